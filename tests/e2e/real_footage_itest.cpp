// Real footage through vantorm-cli convert with the automatic settings, judged by outside tools:
// ffmpeg decodes every file, vcdimager and dvdauthor accept the disc formats.
#include <gtest/gtest.h>

#include <cmath>

#include "tests/support/referees.h"

namespace vantorm {
namespace {

using test::RunCommand;

using test::CountPictures;
using test::DecodedAudioSeconds;
using test::DecodeErrors;
using test::Probe;

class RealFootage : public ::testing::Test {
protected:
    void SetUp() override {
        if (test::SharedMediaDir().empty()) GTEST_SKIP() << "../shared/media is absent";
        for (const char* program : {"ffmpeg", "ffprobe", "vcdimager", "dvdauthor"})
            if (!test::HaveProgram(program)) GTEST_SKIP() << program << " is not installed";
    }
    std::filesystem::path Convert(const std::string& type, const std::filesystem::path& input, const std::string& name) {
        const auto output = dir_ / name;
        const auto result = RunCommand({test::CliPath().string(), "convert", "--type", type, "--output", output.string(),
                                        input.string()});
        EXPECT_EQ(result.exitCode, 0) << result.errors;
        return output;
    }
    test::TempDir dir_;
};

TEST_F(RealFootage, DiscFormatsAreAcceptedByTheAuthoringToolsAndLastAsLongAsTheSource) {
    const auto clip = test::SharedMediaDir() / "bigbuckbunny.mp4";
    const int sourcePictures = CountPictures(clip);
    const double sourceSeconds = DecodedAudioSeconds(clip);
    ASSERT_GT(sourcePictures, 100);

    const auto vcd = Convert("vcd", clip, "vcd.mpg");
    const auto svcd = Convert("svcd", clip, "svcd.mpg");
    const auto dvd = Convert("dvd", clip, "dvd.mpg");
    for (const auto& file : {vcd, svcd, dvd}) {
        SCOPED_TRACE(file.filename().string());
        EXPECT_EQ(DecodeErrors(file), "");
        EXPECT_NEAR(CountPictures(file), sourcePictures, 2);
        EXPECT_NEAR(DecodedAudioSeconds(file), sourceSeconds, 0.08);
    }
    EXPECT_EQ(Probe(vcd, "v:0", "stream=width,height"), "352\n288\n");
    EXPECT_EQ(Probe(svcd, "v:0", "stream=width,height"), "480\n576\n");

    for (const auto& [file, kind] : {std::pair{vcd, "vcd2"}, std::pair{svcd, "svcd"}}) {
        const auto image = RunCommand({"vcdimager", "-t", kind, "-c", (dir_ / "disc.cue").string(), "-b",
                                       (dir_ / "disc.bin").string(), file.string()});
        EXPECT_EQ(image.exitCode, 0) << image.errors;
        EXPECT_EQ((image.output + image.errors).find("WARN"), std::string::npos) << image.output << image.errors;
        std::filesystem::remove(dir_ / "disc.cue");
        std::filesystem::remove(dir_ / "disc.bin");
    }
    const auto authored = RunCommand({"env", "VIDEO_FORMAT=PAL", "dvdauthor", "-o", (dir_ / "DVD").string(), "-t", dvd.string()});
    EXPECT_EQ(authored.exitCode, 0) << authored.errors;
    EXPECT_EQ(authored.errors.find("WARN"), std::string::npos) << authored.errors;
    EXPECT_EQ(authored.errors.find("ERR"), std::string::npos) << authored.errors;
}

TEST_F(RealFootage, MpegOneAndTwoKeepTheSourceSizeAndEveryPicture) {
    const auto clip = test::SharedMediaDir() / "carphone_pristine.mp4";
    const int sourcePictures = CountPictures(clip);
    for (const auto& [type, codec] : {std::pair{"mpeg1", "mpeg1video"}, std::pair{"mpeg2", "mpeg2video"}}) {
        const auto file = Convert(type, clip, std::string(type) + ".mpg");
        SCOPED_TRACE(type);
        EXPECT_EQ(DecodeErrors(file), "");
        EXPECT_EQ(Probe(file, "v:0", "stream=codec_name,width,height"), std::string(codec) + "\n176\n144\n");
        EXPECT_NEAR(CountPictures(file), sourcePictures, 2);
    }
}

TEST_F(RealFootage, AviUsesXvidAndMp3ByDefault) {
    const auto clip = test::SharedMediaDir() / "bigbuckbunny.mp4";
    const auto avi = Convert("avi", clip, "clip.avi");
    EXPECT_EQ(Probe(avi, "v:0", "stream=codec_tag_string,width,height"), "XVID\n1280\n720\n");
    EXPECT_EQ(Probe(avi, "a:0", "stream=codec_name,channels"), "mp3\n2\n");
    EXPECT_NEAR(CountPictures(avi), CountPictures(clip), 2);
    EXPECT_NEAR(DecodedAudioSeconds(avi), DecodedAudioSeconds(clip), 0.1);
}

}  // namespace
}  // namespace vantorm
