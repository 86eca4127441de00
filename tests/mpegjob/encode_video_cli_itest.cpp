#include <gtest/gtest.h>

#include <string>

#include "tests/mpegjob/video_stream_fixtures.h"
#include "tests/mpegvideo/stream_scan.h"

namespace vantorm::test {
namespace {

CommandResult EncodeVideo(const std::vector<std::string>& options, const std::filesystem::path& stdinFile = {}) {
    std::vector<std::string> command{CliPath().string(), "encode-video"};
    command.insert(command.end(), options.begin(), options.end());
    return RunCommand(command, stdinFile);
}

TEST(EncodeVideoCommand, RowOrderStandardInputAndATrailingPartialFrame) {
    VANTORM_REQUIRE_PROGRAM("ffmpeg");
    TempDir dir;
    const Frames frames = SyntheticFrames(176, 144, 12, dir / "top.bgra");
    std::vector<std::uint8_t> bottomUp;
    for (const std::vector<std::uint8_t>& frame : frames)
        for (int row = 143; row >= 0; --row)
            bottomUp.insert(bottomUp.end(), frame.begin() + row * 176 * 4, frame.begin() + (row + 1) * 176 * 4);
    WriteFileBytes(dir / "bottom.bgra", bottomUp);
    std::vector<std::uint8_t> withTail = ReadFileBytes(dir / "top.bgra");
    withTail.resize(withTail.size() + 1000, 7);
    WriteFileBytes(dir / "tail.bgra", withTail);

    const std::vector<std::string> common{"--format", "mpeg2", "--size", "176x144"};
    auto run = [&](std::vector<std::string> extra, const std::string& output, const std::filesystem::path& in = {}) {
        std::vector<std::string> options = common;
        options.insert(options.end(), extra.begin(), extra.end());
        options.push_back(output);
        return EncodeVideo(options, in);
    };
    const CommandResult top = run({(dir / "top.bgra").string()}, (dir / "top.m2v").string());
    ASSERT_EQ(top.exitCode, 0) << top.errors;
    const CommandResult bottom = run({"--bottom-up", (dir / "bottom.bgra").string()}, (dir / "bottom.m2v").string());
    ASSERT_EQ(bottom.exitCode, 0) << bottom.errors;
    const CommandResult piped = run({"-"}, (dir / "piped.m2v").string(), dir / "top.bgra");
    ASSERT_EQ(piped.exitCode, 0) << piped.errors;
    const CommandResult tail = run({(dir / "tail.bgra").string()}, (dir / "tail.m2v").string());
    ASSERT_EQ(tail.exitCode, 0) << tail.errors;
    EXPECT_NE(tail.errors.find("warning: ignoring a partial frame of 1000 bytes"), std::string::npos) << tail.errors;

    const std::vector<std::uint8_t> reference = ReadFileBytes(dir / "top.m2v");
    ASSERT_FALSE(reference.empty());
    EXPECT_EQ(ReadFileBytes(dir / "bottom.m2v"), reference);
    EXPECT_EQ(ReadFileBytes(dir / "piped.m2v"), reference);
    EXPECT_EQ(ReadFileBytes(dir / "tail.m2v"), reference);
    EXPECT_NE(top.errors.find("12 pictures"), std::string::npos) << top.errors;
}

TEST(EncodeVideoCommand, FailuresAreClear) {
    TempDir dir;
    WriteFileBytes(dir / "in.bgra", std::vector<std::uint8_t>(352 * 288 * 4, 0));
    const std::string in = (dir / "in.bgra").string();
    struct Case {
        std::vector<std::string> options;
        int exitCode;
        std::string message;
    };
    const Case cases[] = {
        {{"--format", "vcd", "--size", "351x288", in, (dir / "o.m1v").string()}, 1, "Horizontal size must be a even."},
        {{"--format", "vcd", "--size", "352", in, (dir / "o.m1v").string()}, 2, "--size must be WIDTHxHEIGHT"},
        {{"--format", "vcd", "--standard", "ntsc", "--size", "352x288", in, (dir / "o.m1v").string()}, 1,
         "not valid for vcd"},
        {{"--format", "mpeg4", "--size", "352x288", in, (dir / "o.m1v").string()}, 2, "format"},
        {{"--format", "vcd", "--size", "352x288", (dir / "none.bgra").string(), (dir / "o.m1v").string()}, 1,
         "cannot open"},
        {{"--format", "vcd", "--size", "352x288", in, in}, 2, "would overwrite the input"},
        {{"--format", "vcd", "--size", "352x288", in, (dir / "no" / "o.m1v").string()}, 1, "Unable to open file"},
        // Expert settings: each refused combination names its rule.
        {{"--format", "mpeg2", "--size", "352x288", "--gop-length", "13", in, (dir / "o.m2v").string()}, 1,
         "multiple of the I/P distance"},
        {{"--format", "vcd", "--size", "352x288", "--max-bitrate", "1000", in, (dir / "o.m1v").string()}, 2,
         "need variable bit rate"},
        {{"--format", "dvd", "--size", "352x288", "--min-bitrate", "9000", "--avg-bitrate", "5000", in,
          (dir / "o.m2v").string()},
         2, "minimum bit rate must not exceed"},
        {{"--format", "mpeg1", "--size", "352x288", "--field-pictures", in, (dir / "o.m1v").string()}, 2,
         "MPEG-1 has no interlaced coding"},
        {{"--format", "mpeg2", "--size", "352x288", "--pulldown", "1", in, (dir / "o.m2v").string()}, 2,
         "23.976 or 24 frames/s"},
        {{"--format", "vcd", "--size", "352x288", "--ip-distance", "4", in, (dir / "o.m1v").string()}, 2,
         "ip-distance"},
        {{"--format", "vcd", "--size", "352x288", "--intra-matrix", (dir / "none.txt").string(), in,
          (dir / "o.m1v").string()},
         1, "Could not open intra quant matrix file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        const CommandResult result = EncodeVideo(c.options);
        EXPECT_EQ(result.exitCode, c.exitCode);
        EXPECT_NE(result.errors.find(c.message), std::string::npos) << result.errors;
    }
    EXPECT_EQ(ReadFileBytes(dir / "in.bgra").size(), 352u * 288 * 4);  // the input is untouched
}

TEST(EncodeVideoCommand, ExpertSettingsReachTheStream) {
    VANTORM_REQUIRE_PROGRAM("ffmpeg");
    TempDir dir;
    SyntheticFrames(176, 144, 14, dir / "in.bgra");
    std::string matrix;
    for (int k = 0; k < 64; ++k) matrix += std::to_string(16 + k / 4) + " ";
    WriteFileBytes(dir / "m.txt", std::vector<std::uint8_t>(matrix.begin(), matrix.end()));
    const CommandResult result =
        EncodeVideo({"--format", "mpeg2", "--size", "176x144", "--vbr-quantiser", "2", "--max-bitrate", "300",
                     "--ip-distance", "1", "--gop-length", "6", "--motion-search", "3", "--non-intra-matrix",
                     (dir / "m.txt").string(), (dir / "in.bgra").string(), (dir / "out.m2v").string()});
    ASSERT_EQ(result.exitCode, 0) << result.errors;
    const std::vector<std::uint8_t> bytes = ReadFileBytes(dir / "out.m2v");
    const std::vector<ScannedPicture> pictures = ScanPictures(bytes);
    ASSERT_EQ(pictures.size(), 14u);
    for (std::size_t k = 0; k < pictures.size(); ++k)  // M = 1, N = 6: I P P P P P I ...
        EXPECT_EQ(pictures[k].picture_coding_type, k % 6 == 0 ? 1 : 2) << k;
    const ScannedSequence header = ScanSequenceHeader(bytes, 0);
    EXPECT_EQ(header.bit_rate_value, 750u);
    EXPECT_EQ(bytes[11] & 1, 1);  // the non-intra matrix is sent
    std::string errors;
    const Frames decoded = DecodeLuma(dir / "out.m2v", 176, 144, dir / "out.y", errors);
    EXPECT_EQ(errors, "");
    EXPECT_EQ(decoded.size(), 14u);
}

}  // namespace
}  // namespace vantorm::test
