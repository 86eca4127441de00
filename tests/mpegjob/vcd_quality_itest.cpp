// VideoCD picture quality of real footage against ffmpeg's own `-target pal-vcd` encoding of the
// same BGRA frames: both elementary streams at (nearly) the same number of bits, both decoded by
// ffmpeg, luma PSNR by ffmpeg's psnr filter, each stream against the source converted the way its
// own encoder converts it (our converter scales luma by 219/256, ffmpeg's by 219/255; judged
// against one of the two, the other encoder would lose a few tenths of a dB for its conversion,
// not for its coding).

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "mpegvideo/colour_conversion.h"
#include "tests/mpegjob/video_stream_fixtures.h"
#include "tests/mpegvideo/stream_scan.h"

namespace vantorm::test {
namespace {

constexpr int kWidth = 352, kHeight = 288;
constexpr double kVideoCdBitRate = 1150000;
constexpr std::size_t kLumaBytes = static_cast<std::size_t>(kWidth) * kHeight;

// The luma planes our frame input makes of BGRA frames (top row first).
std::vector<std::uint8_t> OurLuma(const Frames& frames) {
    const ColourCoefficients& matrix = ColourCoefficientsFor(JobSettings(MpegFormat::VideoCd, true).video.matrix_coefficients);
    std::vector<std::uint8_t> luma(kLumaBytes * frames.size()), cb(kWidth), cr(kWidth);
    for (std::size_t f = 0; f < frames.size(); ++f)
        for (int row = 0; row < kHeight; ++row)
            ConvertRowToYCbCr(frames[f].data() + static_cast<std::size_t>(row) * kWidth * 4, kWidth, matrix,
                              luma.data() + f * kLumaBytes + static_cast<std::size_t>(row) * kWidth, cb.data(),
                              cr.data());
    return luma;
}

// Runs ffmpeg and expects success.
void Ffmpeg(std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), {"ffmpeg", "-v", "error", "-y"});
    const CommandResult result = RunCommand(arguments);
    EXPECT_EQ(result.exitCode, 0) << result.errors;
}

// The Y plane of every decoded picture of a stream, untouched by any range conversion.
void DecodeLumaPlanes(const std::filesystem::path& stream, const std::filesystem::path& output) {
    Ffmpeg({"-i", stream.string(), "-fps_mode", "passthrough", "-vf", "extractplanes=y", "-f", "rawvideo",
            "-pix_fmt", "gray", output.string()});
}

// Mean of the per-frame luma PSNR that ffmpeg's psnr filter reports for two raw luma files.
double MeanLumaPsnr(const std::filesystem::path& decoded, const std::filesystem::path& reference,
                    const std::filesystem::path& statistics, int& frames) {
    const std::string size = std::to_string(kWidth) + "x" + std::to_string(kHeight);
    Ffmpeg({"-f", "rawvideo", "-pix_fmt", "gray", "-s", size, "-i", decoded.string(), "-f", "rawvideo", "-pix_fmt",
            "gray", "-s", size, "-i", reference.string(), "-lavfi", "psnr=stats_file=" + statistics.string(), "-f",
            "null", "-"});
    std::ifstream lines(statistics);
    std::string line;
    double sum = 0;
    frames = 0;
    while (std::getline(lines, line)) {
        const std::size_t at = line.find("psnr_y:");
        if (at == std::string::npos) continue;
        const std::string value = line.substr(at + 7, line.find(' ', at) - at - 7);
        sum += value == "inf" ? 99.0 : std::stod(value);
        ++frames;
    }
    return frames == 0 ? 0 : sum / frames;
}

struct ClipCase {
    const char* file;
    int frames;          // at 25 frames/s
    double allowedLoss;  // dB of luma PSNR below ffmpeg's that the test accepts
};

struct Outcome {
    double bytes = 0;
    double psnr = 0;
};

TEST(VideoCdQuality, RealFootageAgainstFfmpegAtTheSameRate) {
    VANTORM_REQUIRE_PROGRAM("ffmpeg");
    const std::filesystem::path media = SharedMediaDir();
    if (media.empty()) GTEST_SKIP() << "no shared media";
    // Big Buck Bunny is held to the aim of 0.5 dB. The carphone clip (176 x 144 scaled up, so
    // most macroblocks are smooth) loses about 1.3 dB, and the coding rules account for most of
    // it: the activity modulation of the quantiser alone costs 0.9 dB there, the rule that codes
    // a P macroblock without motion whenever its zero-vector error is below 2304 another 0.05 dB
    // (0.45 dB at a fixed quantiser without B pictures), the f_codes that the widest vector of
    // the hierarchical search sets 0.15 dB.
    const ClipCase cases[] = {{"bigbuckbunny.mp4", 132, 0.5}, {"carphone_pristine.mp4", 102, 1.5}};
    for (const ClipCase& c : cases) {
        SCOPED_TRACE(c.file);
        if (!std::filesystem::exists(media / c.file)) GTEST_SKIP() << "no " << c.file;
        TempDir dir;
        const Frames input = FfmpegFrames({"-i", (media / c.file).string(), "-r", "25"}, kWidth, kHeight, c.frames,
                                          "bgra", dir / "in.bgra");
        ASSERT_EQ(static_cast<int>(input.size()), c.frames);

        RecordingReporter reporter;
        ASSERT_TRUE(EncodeFrames(JobSettings(MpegFormat::VideoCd, true).video, kWidth, kHeight, input,
                                 dir / "ours.m1v", reporter));
        const std::string size = std::to_string(kWidth) + "x" + std::to_string(kHeight);
        Ffmpeg({"-f", "rawvideo", "-pix_fmt", "bgra", "-s", size, "-r", "25", "-i", (dir / "in.bgra").string(), "-an",
                "-target", "pal-vcd", (dir / "theirs.mpg").string()});
        Ffmpeg({"-i", (dir / "theirs.mpg").string(), "-c:v", "copy", "-f", "mpeg1video", (dir / "theirs.m1v").string()});

        WriteFileBytes(dir / "ours.ref", OurLuma(input));
        Ffmpeg({"-f", "rawvideo", "-pix_fmt", "bgra", "-s", size, "-i", (dir / "in.bgra").string(), "-vf",
                "format=yuv420p,extractplanes=y", "-f", "rawvideo", "-pix_fmt", "gray", (dir / "theirs.ref").string()});

        Outcome outcome[2];
        for (int k = 0; k < 2; ++k) {
            const std::string name = k == 0 ? "ours" : "theirs";
            const std::filesystem::path stream = dir / (name + ".m1v");
            DecodeLumaPlanes(stream, dir / (name + ".y"));
            int frames = 0;
            outcome[k].psnr = MeanLumaPsnr(dir / (name + ".y"), dir / (name + ".ref"), dir / (name + ".psnr"), frames);
            EXPECT_EQ(frames, c.frames) << name;
            outcome[k].bytes = static_cast<double>(std::filesystem::file_size(stream));
        }
        std::printf("%s: ours %.0f bytes %.2f dB, ffmpeg %.0f bytes %.2f dB\n", c.file, outcome[0].bytes,
                    outcome[0].psnr, outcome[1].bytes, outcome[1].psnr);

        // The rate holds, and the buffer model accepts every vbv_delay.
        const std::vector<std::uint8_t> bytes = ReadFileBytes(dir / "ours.m1v");
        const double expected = kVideoCdBitRate * c.frames / 25 / 8;
        EXPECT_NEAR(outcome[0].bytes, expected, 0.05 * expected);
        EXPECT_EQ(CountVbvViolations(bytes, kVideoCdBitRate, 20 * 16384.0), 0);
        // The comparison is at (nearly) equal bits: ffmpeg overshoots a little on short clips,
        // never by enough to buy it more than a few hundredths of a dB.
        EXPECT_NEAR(outcome[1].bytes, outcome[0].bytes, 0.02 * outcome[0].bytes);
        EXPECT_GT(outcome[0].psnr, outcome[1].psnr - c.allowedLoss);
    }
}

}  // namespace
}  // namespace vantorm::test
