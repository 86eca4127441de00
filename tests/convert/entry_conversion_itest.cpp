#include <gtest/gtest.h>

#include "convert/codec_list.h"
#include "convert/convert_worker.h"
#include "convert/entry_conversion.h"
#include "convert/output_path.h"
#include "tests/convert/conversion_fixture.h"
#include "tests/support/referees.h"
#include "tests/support/test_support.h"

namespace vantorm {
namespace {

using test::RunCommand;

using test::Conversion;
using test::DecodedAudioSeconds;
using test::Probe;

std::filesystem::path MakeClip(const test::TempDir& dir, const std::string& name, double seconds, bool sound) {
    return test::MakeTestClip(dir / name, seconds, sound);
}

TEST(AviConversion, WritesEveryPictureWithXvidAndMp3ByDefault) {
    VANTORM_REQUIRE_PROGRAM("ffmpeg");
    test::TempDir dir;
    const auto input = MakeClip(dir, "clip.avi", 2.0, true);
    Conversion c;
    ASSERT_TRUE(c.converter.Create());
    ConvertItem& item = c.Add(OutputType::AVI, input);
    EXPECT_EQ(item.outputPath, dir / "clip.avi.avi");
    ASSERT_TRUE(c.converter.ConvertEntry(item)) << (c.frontEnd.messages.empty() ? "" : c.frontEnd.messages[0]);
    EXPECT_EQ(Probe(item.outputPath, "v:0", "stream=codec_tag_string,nb_read_frames"), "XVID\n50\n");
    EXPECT_EQ(Probe(item.outputPath, "a:0", "stream=codec_name"), "mp3\n");
    EXPECT_NEAR(DecodedAudioSeconds(item.outputPath), 2.0, 0.1);
    EXPECT_EQ(item.settings.audioMode, 2);
    EXPECT_EQ(item.settings.audioKbps, 128);
    EXPECT_EQ(c.frontEnd.Count(UM_FRAMES_START), 1);
}

TEST(AviConversion, WaveMonoWithAChosenCompressorAndNoSoundInput) {
    VANTORM_REQUIRE_PROGRAM("ffmpeg");
    test::TempDir dir;
    const auto withSound = MakeClip(dir, "tone.avi", 1.0, true);
    const auto silent = MakeClip(dir, "silent.avi", 1.0, false);
    Conversion c;
    ASSERT_TRUE(c.converter.Create());
    c.context.defaults.settings.audioType = AudioType::Wave;
    c.context.defaults.settings.audioMode = 1;
    c.context.defaults.settings.codecFourcc = MakeFourcc('M', 'J', 'P', 'G');
    ConvertItem& a = c.Add(OutputType::AVI, withSound);
    ConvertItem& b = c.Add(OutputType::AVI, silent);
    ASSERT_TRUE(c.converter.ConvertEntry(a));
    ASSERT_TRUE(c.converter.ConvertEntry(b));
    EXPECT_EQ(Probe(a.outputPath, "a:0", "stream=codec_name,channels"), "pcm_s16le\n1\n");
    EXPECT_EQ(Probe(a.outputPath, "v:0", "stream=codec_tag_string,nb_read_frames"), "MJPG\n25\n");
    EXPECT_EQ(Probe(b.outputPath, "a", "stream=codec_name"), "") << "no audio stream without sound";
    EXPECT_EQ(Probe(b.outputPath, "v:0", "stream=nb_read_frames"), "25\n");
}

TEST(EntryPreparation, BadInputsFailWithTheirMessagesAndLeaveNothingBehind) {
    VANTORM_REQUIRE_PROGRAM("ffmpeg");
    test::TempDir dir;
    test::WriteFileBytes(dir / "notes.avi", std::vector<std::uint8_t>(5000, 'x'));
    // An MP4 cut short loses its index at the end and cannot be played.
    ASSERT_EQ(RunCommand({"ffmpeg", "-v", "error", "-f", "lavfi", "-i", "testsrc=size=176x144:rate=25:duration=2",
                          (dir / "whole.mp4").string()}).exitCode, 0);
    auto bytes = test::ReadFileBytes(dir / "whole.mp4");
    bytes.resize(bytes.size() / 2);
    test::WriteFileBytes(dir / "cut.mp4", bytes);
    for (FailurePolicy policy : {FailurePolicy::Prompt, FailurePolicy::Continue}) {
        for (const char* name : {"notes.avi", "missing.avi", "cut.mp4"}) {
            Conversion c;
            ASSERT_TRUE(c.converter.Create());
            c.context.general.failurePolicy = policy;
            ConvertItem& item = c.Add(OutputType::AVI, dir / name);
            EXPECT_FALSE(c.converter.ConvertEntry(item)) << name;
            if (policy == FailurePolicy::Continue) {
                EXPECT_TRUE(c.frontEnd.messages.empty());
            } else {
                ASSERT_EQ(c.frontEnd.messages.size(), 1u);
                EXPECT_EQ(c.frontEnd.messages[0], (dir / name).string() + " is not a valid media file");
            }
            EXPECT_FALSE(std::filesystem::exists(item.outputPath));
        }
    }
    EXPECT_EQ(std::filesystem::file_size(dir / "notes.avi"), 5000u);
}

TEST(EntryPreparation, AnOutputThatNamesTheInputItselfFailsAndLeavesItUntouched) {
    VANTORM_REQUIRE_PROGRAM("ffmpeg");
    test::TempDir dir;
    const auto input = MakeClip(dir, "clip.avi", 0.5, false);
    std::filesystem::create_symlink(input, dir / "link.avi");
    const auto before = test::ReadFileBytes(input);
    Conversion c;
    ASSERT_TRUE(c.converter.Create());
    ConvertItem& item = c.Add(OutputType::AVI, input);
    item.outputPath = dir / "link.avi";
    EXPECT_FALSE(c.converter.ConvertEntry(item));
    ASSERT_EQ(c.frontEnd.messages.size(), 1u);
    EXPECT_NE(c.frontEnd.messages[0].find("is the input file itself"), std::string::npos);
    EXPECT_EQ(test::ReadFileBytes(input), before);
}

TEST(AviConversion, AStoppedEntryKeepsAPlayableFileAndEndsCanceled) {
    VANTORM_REQUIRE_PROGRAM("ffmpeg");
    test::TempDir dir;
    const auto input = MakeClip(dir, "clip.avi", 4.0, true);
    Conversion c;
    ASSERT_TRUE(c.converter.Create());
    test::FakeShutdown shutdown;
    ConvertWorker worker(c.context, c.converter, c.frontEnd, shutdown);
    ConvertItem& item = c.Add(OutputType::AVI, input);
    QueueRows(c.context, c.frontEnd, OutputType::AVI, {0});
    // The user presses Stop once 40 pictures have been taken.
    std::thread stopper([&] {
        while (c.frontEnd.Count(UM_PROGRESS) < 40) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        StopConversion(c.context, c.frontEnd);
    });
    worker.WalkQueue();
    stopper.join();
    EXPECT_EQ(item.status, ItemStatus::Canceled);
    const int frames = std::stoi(Probe(item.outputPath, "v:0", "stream=nb_read_frames"));
    EXPECT_GT(frames, 20);
    EXPECT_LT(frames, 100);
    EXPECT_GT(DecodedAudioSeconds(item.outputPath), 0.5);
}

}  // namespace
}  // namespace vantorm

namespace vantorm {
namespace {

TEST(CodecList, OffersXvidAndDivxAmongTheInstalledCompressors) {
    VideoCompressor compressor;
    const auto list = BuildCodecList(compressor);
    const auto has = [&](const char* code) {
        for (const CodecEntry& entry : list)
            if (FourccText(entry.fourcc) == code) return !entry.description.empty();
        return false;
    };
    EXPECT_TRUE(has("XVID"));
    EXPECT_TRUE(has("DIVX"));
}

}  // namespace
}  // namespace vantorm
