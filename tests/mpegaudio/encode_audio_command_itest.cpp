#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/mpegaudio/audio_fixtures.h"
#include "tests/support/test_support.h"

namespace vantorm {
namespace {

using test::CliPath;
using test::ReadFileBytes;
using test::RunCommand;
using test::TempDir;

TEST(EncodeAudioCommand, CodesStandardInputAndFiles) {
    VANTORM_REQUIRE_PROGRAM("ffprobe");
    TempDir dir;
    const auto stereo = dir / "stereo.pcm";
    const auto mono = dir / "mono.pcm";
    test::WriteFileBytes(stereo, test::PcmBytes(test::Tones(48000, 20000, {440, 880}, 8000)));
    test::WriteFileBytes(mono, test::PcmBytes(test::Tones(32000, 20000, {440}, 8000)));
    struct Case {
        std::vector<std::string> args;
        std::filesystem::path stdinFile;
        std::string expected;  // ffprobe's sample_rate, channels
    };
    for (const Case& c : {Case{{"--rate", "48000", "--bitrate", "256", "-"}, stereo, "48000,2"},
                          Case{{"--rate", "32000", "--bitrate", "96", "--mono", "--crc", mono.string()}, {}, "32000,1"},
                          Case{{"--mono", "--bitrate", "320", mono.string()}, {}, "44100,1"}}) {
        std::vector<std::string> command = {CliPath().string(), "encode-audio"};
        command.insert(command.end(), c.args.begin(), c.args.end());
        command.push_back((dir / "out.mp2").string());
        const auto result = RunCommand(command, c.stdinFile);
        ASSERT_EQ(result.exitCode, 0) << result.errors;
        const auto probe = RunCommand({"ffprobe", "-v", "error", "-show_entries", "stream=sample_rate,channels", "-of",
                                       "csv=p=0", (dir / "out.mp2").string()});
        EXPECT_EQ(probe.output, c.expected + "\n");
    }
    // A single-channel stream above 192 kbit/s is coded at 192, and says so.
    const auto lowered = RunCommand({CliPath().string(), "encode-audio", "--mono", "--bitrate", "320", mono.string(),
                                     (dir / "m.mp2").string()});
    EXPECT_NE(lowered.errors.find("192"), std::string::npos);
    EXPECT_EQ(ReadFileBytes(dir / "m.mp2")[2] >> 4, 10);
}

TEST(EncodeAudioCommand, RefusesWhatItCannotCode) {
    TempDir dir;
    const auto input = dir / "in.pcm";
    const auto pcm = test::PcmBytes(test::Tones(44100, 5000, {440, 880}, 8000));
    test::WriteFileBytes(input, pcm);
    struct Case {
        std::vector<std::string> args;
        int exitCode;
        std::string message;
    };
    const std::string out = (dir / "out.mp2").string();
    for (const Case& c : {Case{{"--rate", "22050", input.string(), out}, 2, "unsupported sample rate 22050"},
                          Case{{"--bitrate", "384", input.string(), out}, 2, "unsupported bit rate 384"},
                          Case{{"--bitrate", "100", input.string(), out}, 2, "unsupported bit rate 100"},
                          Case{{input.string(), input.string()}, 2, "would overwrite the input"},
                          Case{{(dir / "missing.pcm").string(), out}, 1, "cannot open"},
                          Case{{input.string()}, 2, ""}}) {
        std::vector<std::string> command = {CliPath().string(), "encode-audio"};
        command.insert(command.end(), c.args.begin(), c.args.end());
        const auto result = RunCommand(command);
        EXPECT_EQ(result.exitCode, c.exitCode) << c.message << ": " << result.errors;
        EXPECT_NE(result.errors.find(c.message), std::string::npos) << result.errors;
        EXPECT_FALSE(std::filesystem::exists(out)) << c.message;
    }
    EXPECT_EQ(ReadFileBytes(input), pcm);
}

}  // namespace
}  // namespace vantorm
