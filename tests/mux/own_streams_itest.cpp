#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <map>
#include <tuple>
#include <sstream>

#include "tests/mux/mux_test_streams.h"
#include "tests/support/test_support.h"

// Our own video and Layer II streams, coded by vantorm-cli, multiplexed by vantorm-cli mux and
// judged by the referees.

namespace vantorm {
namespace {

using test::CliPath;
using test::ReadFileBytes;
using test::RunCommand;
using test::TempDir;

struct Target {
    const char* format;
    const char* size;
    int sampleRate;
    bool crc;
    std::size_t sector;
    bool mpeg2;
    std::uint64_t firstPts;  // 90 kHz: initial SCR + start delay + one frame period
    int frames = 30;         // SuperVCD takes more: a disc track needs at least 75 sectors
};

class OwnStreams : public ::testing::Test {
protected:
    void SetUp() override { VANTORM_REQUIRE_PROGRAM("ffmpeg"); }

    // Codes a short test picture and a tone with our encoders and multiplexes them.
    std::filesystem::path Make(const Target& t) {
        const std::string d = dir_.Path().string() + "/";
        const std::string format = t.format;
        const std::string video = d + format + (t.mpeg2 ? ".m2v" : ".m1v");
        const std::string audio = d + format + ".mp2";
        const std::string output = d + format + ".mpg";
        EXPECT_EQ(RunCommand({"ffmpeg", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                              std::string("testsrc=rate=25:size=") + t.size, "-frames:v", std::to_string(t.frames),
                              "-pix_fmt", "bgra", "-f", "rawvideo", d + "frames.bgra"})
                      .exitCode,
                  0);
        EXPECT_EQ(RunCommand({"ffmpeg", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                              "sine=frequency=440:duration=" + std::to_string(t.frames / 25.0) +
                                  ":sample_rate=" + std::to_string(t.sampleRate), "-ac", "2",
                              "-f", "s16le", d + "sound.pcm"})
                      .exitCode,
                  0);
        const auto coded = RunCommand({CliPath().string(), "encode-video", "--format", format, "--size", t.size,
                                       d + "frames.bgra", video});
        EXPECT_EQ(coded.exitCode, 0) << coded.errors;
        std::vector<std::string> encodeAudio = {CliPath().string(), "encode-audio", "--rate",
                                                std::to_string(t.sampleRate), d + "sound.pcm", audio};
        if (t.crc) encodeAudio.insert(encodeAudio.begin() + 2, "--crc");
        const auto sound = RunCommand(encodeAudio);
        EXPECT_EQ(sound.exitCode, 0) << sound.errors;
        const auto muxed = RunCommand({CliPath().string(), "mux", "--format", format, video, audio, output});
        EXPECT_EQ(muxed.exitCode, 0) << muxed.errors;

        std::vector<test::ReadPack> packs;
        bool end = false;
        EXPECT_TRUE(test::ReadProgramFile(ReadFileBytes(output), t.sector, t.mpeg2, packs, end)) << format;
        EXPECT_TRUE(end) << format;
        EXPECT_EQ(test::StreamPayload(packs, 0xC0), ReadFileBytes(audio)) << format;
        std::optional<std::uint64_t> firstVideo, firstAudio;
        for (const auto& pack : packs)
            for (const auto& packet : pack.packets) {
                if (packet.streamId == 0xE0 && !firstVideo) firstVideo = packet.pts;
                if (packet.streamId == 0xC0 && !firstAudio) firstAudio = packet.pts;
            }
        EXPECT_EQ(firstVideo, t.firstPts) << format;
        EXPECT_EQ(firstAudio, t.firstPts) << format;
        return output;
    }

    TempDir dir_;
};

std::string AllOutput(const test::CommandResult& result) { return result.output + result.errors; }

TEST_F(OwnStreams, VcdimagerAcceptsVideoCdAndSuperVcd) {
    VANTORM_REQUIRE_PROGRAM("vcdimager");
    for (const auto& [target, type] : {std::pair{Target{"vcd", "352x288", 44100, false, 2324, false, 70560}, "vcd2"},
                                       std::pair{Target{"svcd", "480x576", 44100, true, 2324, true, 19800, 60}, "svcd"}}) {
        const auto program = Make(target);
        const auto image = RunCommand({"vcdimager", "-t", type, "-c", (dir_ / (std::string(type) + ".cue")).string(),
                                       "-b", (dir_ / (std::string(type) + ".bin")).string(), program.string()});
        EXPECT_EQ(image.exitCode, 0) << AllOutput(image);
        EXPECT_EQ(AllOutput(image).find("WARN"), std::string::npos) << AllOutput(image);
    }
}

TEST_F(OwnStreams, DvdauthorAcceptsDvd) {
    VANTORM_REQUIRE_PROGRAM("dvdauthor");
    const auto program = Make({"dvd", "720x576", 48000, true, 2048, true, 19800});
    setenv("VIDEO_FORMAT", "PAL", 1);
    const auto author = RunCommand({"dvdauthor", "-o", (dir_ / "dvd").string(), "-t", program.string()});
    EXPECT_EQ(author.exitCode, 0) << AllOutput(author);
    EXPECT_EQ(AllOutput(author).find("WARN"), std::string::npos) << AllOutput(author);
    EXPECT_EQ(AllOutput(author).find("ERR"), std::string::npos) << AllOutput(author);
}

TEST_F(OwnStreams, MpegFilesPlayWithTheDurationsOfTheirStreams) {
    VANTORM_REQUIRE_PROGRAM("ffprobe");
    for (const Target& target : {Target{"mpeg1", "352x288", 44100, false, 2048, false, 19800},
                                 Target{"mpeg2", "720x576", 48000, false, 2048, true, 19800}}) {
        const auto program = Make(target);
        const auto decode = RunCommand({"ffmpeg", "-v", "error", "-xerror", "-i", program.string(), "-f", "null", "-"});
        EXPECT_EQ(decode.exitCode, 0) << decode.errors;
        EXPECT_EQ(decode.errors, "");
        if (test::HaveProgram("mpeg2dec")) {
            // A second, independent decoder demultiplexes the file and decodes every picture.
            const auto second = RunCommand({"mpeg2dec", "-s", program.string(), "-o", "null"});
            EXPECT_NE((second.output + second.errors).find(std::to_string(target.frames) + " frames decoded"),
                      std::string::npos)
                << second.output << second.errors;
        }
        // Every picture and every audio frame decodes; the streams start at the start delay and last
        // as long as their elementary streams (to within a frame: pictures without a time stamp of
        // their own get theirs by interpolation).
        const double audioFrame = 1152.0 / target.sampleRate;
        const auto audioFrames = static_cast<std::size_t>(std::round(
            std::filesystem::file_size(dir_ / (std::string(target.format) + ".mp2")) /
            (144.0 * 224 / (target.sampleRate / 1000.0))));
        for (const auto& [stream, frame, count] : {std::tuple{"v", 1 / 25.0, static_cast<std::size_t>(target.frames)},
                                                   std::tuple{"a", audioFrame, audioFrames}}) {
            const auto probe = RunCommand({"ffprobe", "-v", "error", "-count_frames", "-select_streams", stream,
                                           "-show_entries", "stream=nb_read_frames,start_time,duration", "-of",
                                           "default=nw=1", program.string()});
            std::map<std::string, double> values;
            std::istringstream lines(probe.output);
            for (std::string line; std::getline(lines, line);) {
                const auto equals = line.find('=');
                if (equals != std::string::npos) values[line.substr(0, equals)] = std::atof(line.c_str() + equals + 1);
            }
            EXPECT_EQ(values["nb_read_frames"], count) << target.format << stream << probe.output;
            EXPECT_NEAR(values["start_time"], target.firstPts / 90000.0, 0.001) << target.format << stream;
            EXPECT_NEAR(values["duration"], count * frame, frame * 1.01) << target.format << stream;
        }
    }
}

}  // namespace
}  // namespace vantorm
