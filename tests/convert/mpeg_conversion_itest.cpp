#include <gtest/gtest.h>

#include "convert/entry_conversion.h"
#include "convert/output_path.h"
#include "tests/convert/conversion_fixture.h"
#include "tests/support/referees.h"
#include "tests/support/test_support.h"

namespace vantorm {
namespace {

using test::RunCommand;

using test::Conversion;
using test::DecodeErrors;
using test::Probe;

std::filesystem::path MakeClip(const test::TempDir& dir, const std::string& name, double seconds, bool sound,
                               const std::string& size = "320x240") {
    return test::MakeTestClip(dir / name, seconds, sound, size, 44100);
}

// Converts a one-second clip, with or without sound, to every MPEG type: each file is a program
// stream that decodes cleanly with every picture, sound only where the input has it, and nothing
// but the outputs is left beside the input.
void ConvertToEveryMpegType(bool sound) {
    test::TempDir dir;
    const auto input = MakeClip(dir, "clip.avi", 1.0, sound);
    for (OutputType type : {OutputType::MPEG1, OutputType::VCD, OutputType::MPEG2, OutputType::SVCD, OutputType::DVD}) {
        SCOPED_TRACE(TabText(type));
        Conversion c;
        ASSERT_TRUE(c.converter.Create());
        ConvertItem& item = c.Add(type, input);
        item.outputPath = dir / (std::string(TabText(type).substr(2)) + ".mpg");
        ASSERT_TRUE(c.converter.ConvertEntry(item)) << (c.frontEnd.messages.empty() ? "" : c.frontEnd.messages[0]);
        EXPECT_EQ(DecodeErrors(item.outputPath), "");
        EXPECT_EQ(Probe(item.outputPath, "v:0", "stream=nb_read_frames"), "25\n");
        EXPECT_EQ(Probe(item.outputPath, "a", "stream=codec_name"), sound ? "mp2\n" : "");
        EXPECT_EQ(RunCommand({"ffprobe", "-v", "error", "-show_entries", "format=format_name", "-of",
                              "default=noprint_wrappers=1:nokey=1", item.outputPath.string()})
                      .output,
                  "mpeg\n");
        EXPECT_GT(c.frontEnd.Count(UM_FINISH_PROGRESS), 0);
    }
    int files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir.Path())) {
        ++files;
        EXPECT_TRUE(entry.path().extension() == ".mpg" || entry.path() == input) << entry.path();
    }
    EXPECT_EQ(files, 6) << "no temporary is left behind";
}

TEST(MpegConversion, EveryTypeDecodesWithEveryPictureAndLeavesNoTemporaries) {
    VANTORM_REQUIRE_PROGRAM("ffmpeg");
    ConvertToEveryMpegType(true);
}

TEST(MpegConversion, AnInputWithoutSoundGivesAProgramStreamOfVideoAloneForEveryType) {
    VANTORM_REQUIRE_PROGRAM("ffmpeg");
    ConvertToEveryMpegType(false);
}

TEST(MpegConversion, StoppedWithDiscardLeavesNothingAndWithoutDiscardAPlayableFile) {
    VANTORM_REQUIRE_PROGRAM("ffmpeg");
    test::TempDir dir;
    const auto input = MakeClip(dir, "clip.avi", 3.0, true, "176x144");
    for (bool discard : {true, false}) {
        Conversion c;
        ASSERT_TRUE(c.converter.Create());
        ConvertItem& item = c.Add(OutputType::MPEG1, input);
        // Stop after 30 pictures, as the stop dialog's choices would.
        std::thread stopper([&] {
            while (c.frontEnd.Count(UM_PROGRESS) < 30) std::this_thread::sleep_for(std::chrono::milliseconds(1));
            c.context.stopCurrent = 1;
            if (discard) c.context.discardPartial = 1;
        });
        EXPECT_TRUE(c.converter.ConvertEntry(item));
        stopper.join();
        if (discard) {
            EXPECT_FALSE(std::filesystem::exists(item.outputPath));
        } else {
            EXPECT_EQ(DecodeErrors(item.outputPath), "");
            const int pictures = std::stoi(Probe(item.outputPath, "v:0", "stream=nb_read_frames"));
            EXPECT_GT(pictures, 20);
            EXPECT_LT(pictures, 75);
        }
        EXPECT_FALSE(std::filesystem::exists(dir / "clip.m1v"));
        EXPECT_FALSE(std::filesystem::exists(dir / "clip.mp2"));
    }
}

}  // namespace
}  // namespace vantorm
