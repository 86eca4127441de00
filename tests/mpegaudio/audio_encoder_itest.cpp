// The encoder's streams judged by an outside decoder: ffmpeg must decode every rate, mode and bit
// rate without error (CRC checked), and the decoded sound must be as close to the input as that
// of ffmpeg's own Layer II encoder.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mpegaudio/audio_encoder.h"
#include "tests/mpegaudio/audio_fixtures.h"
#include "tests/support/test_support.h"

namespace vantorm {
namespace {

using test::EncodeLikeTheJob;
using test::ReadFileBytes;
using test::RunCommand;
using test::Settings;
using test::TempDir;

// Decodes an MPEG audio file to 16-bit PCM with ffmpeg, checking CRCs; empty on any complaint.
std::vector<std::int16_t> Decode(const std::filesystem::path& input, const std::filesystem::path& output) {
    const auto result = RunCommand({"ffmpeg", "-v", "error", "-nostdin", "-y", "-err_detect", "crccheck+explode", "-i",
                                    input.string(), "-f", "s16le", output.string()});
    EXPECT_EQ(result.exitCode, 0) << result.errors;
    EXPECT_EQ(result.errors, "") << input;
    if (result.exitCode != 0 || !result.errors.empty()) return {};
    return test::PcmSamples(ReadFileBytes(output));
}

// Makes PCM with ffmpeg from a filter graph or a media file.
std::vector<std::uint8_t> MakePcm(const std::vector<std::string>& source, int rate, int channels, const TempDir& dir) {
    std::vector<std::string> command = {"ffmpeg", "-v", "error", "-nostdin", "-y"};
    command.insert(command.end(), source.begin(), source.end());
    const auto path = dir / "input.pcm";
    for (const std::string& arg : {std::string("-vn"), std::string("-ac"), std::to_string(channels), std::string("-ar"),
                                   std::to_string(rate), std::string("-f"), std::string("s16le"), path.string()})
        command.push_back(arg);
    const auto result = RunCommand(command);
    EXPECT_EQ(result.exitCode, 0) << result.errors;
    return ReadFileBytes(path);
}

std::vector<std::string> MusicLikeMix(int seconds) {
    const std::string d = std::to_string(seconds);
    return {"-f", "lavfi", "-i",
            "aevalsrc=0.2*sin(2*PI*220*t)+0.12*sin(2*PI*277.2*t)*(0.6+0.4*sin(2*PI*0.7*t))+0.08*sin(2*PI*1318.5*t)"
            "+0.03*sin(2*PI*5274*t)|0.18*sin(2*PI*329.6*t)+0.1*sin(2*PI*440*t)*(0.5+0.5*sin(2*PI*1.3*t))"
            "+0.04*sin(2*PI*2637*t):s=48000:d=" + d,
            "-f", "lavfi", "-i", "anoisesrc=c=pink:a=0.04:seed=7:d=" + d, "-lavfi",
            "[1]asplit[n1][n2];[n1][n2]join=inputs=2:channel_layout=stereo[n];[0][n]amix=inputs=2:normalize=0"};
}

TEST(AudioEncoderStreams, DecodeWithoutErrorAtEveryRateModeAndBitRate) {
    VANTORM_REQUIRE_PROGRAM("ffmpeg");
    TempDir dir;
    for (int channels : {2, 1}) {
        for (int rate : {32000, 44100, 48000}) {
            const auto pcm = MakePcm(MusicLikeMix(1), rate, channels, dir);
            const std::size_t frames = (pcm.size() / (2 * channels) + 1151) / 1152;
            for (int kbps : {32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320}) {
                SCOPED_TRACE(std::to_string(rate) + " Hz, " + std::to_string(kbps) + " kbit/s, " +
                             std::to_string(channels) + " channels");
                RecordingReporter reporter;
                AudioEncoder encoder(reporter);
                const bool crc = (kbps / 16 + channels) % 2 == 0;
                ASSERT_EQ(EncodeLikeTheJob(encoder, Settings(kbps, channels == 1, crc), rate, dir / "out.mp2", pcm,
                                           {18432}),
                          static_cast<int>(frames));
                const auto decoded = Decode(dir / "out.mp2", dir / "decoded.pcm");
                EXPECT_EQ(decoded.size(), frames * 1152 * channels);
                EXPECT_TRUE(reporter.errors.empty());
            }
        }
    }
    // Dual channel codes the two channels as stereo does.
    RecordingReporter reporter;
    AudioEncoder encoder(reporter);
    AudioSettings dual = Settings(192);
    dual.mode = 2;
    const auto pcm = MakePcm(MusicLikeMix(1), 44100, 2, dir);
    ASSERT_GT(EncodeLikeTheJob(encoder, dual, 44100, dir / "dual.mp2", pcm, {18432}), 0);
    EXPECT_FALSE(Decode(dir / "dual.mp2", dir / "dual.pcm").empty());
}

struct QualityCase {
    std::string name;
    int rate;
    int kbps;
};

TEST(AudioEncoderStreams, SoundMatchesTheReferenceEncoderOnMusicAndSpeech) {
    VANTORM_REQUIRE_PROGRAM("ffmpeg");
    TempDir dir;
    const auto media = test::SharedMediaDir();
    for (const QualityCase& c : {QualityCase{"music", 44100, 128}, QualityCase{"music", 48000, 224},
                                 QualityCase{"music", 32000, 64}, QualityCase{"speech", 44100, 128},
                                 QualityCase{"speech", 48000, 192}, QualityCase{"speech", 32000, 96}}) {
        SCOPED_TRACE(c.name + " at " + std::to_string(c.rate) + " Hz, " + std::to_string(c.kbps) + " kbit/s");
        std::vector<std::string> source = MusicLikeMix(3);
        if (c.name == "speech") {
            if (media.empty()) {
                std::cout << "shared media absent: speech skipped\n";
                continue;
            }
            source = {"-t", "3", "-i", (media / "bigbuckbunny.mp4").string()};
        }
        const auto pcm = MakePcm(source, c.rate, 2, dir);
        ASSERT_GT(pcm.size(), 100000u);
        RecordingReporter reporter;
        AudioEncoder encoder(reporter);
        ASSERT_GT(EncodeLikeTheJob(encoder, Settings(c.kbps), c.rate, dir / "ours.mp2", pcm, {18432}), 0);
        // ffmpeg's own Layer II encoder at the same settings, as the figure to match.
        const auto reference = RunCommand({"ffmpeg", "-v", "error", "-nostdin", "-y", "-f", "s16le", "-ar",
                                           std::to_string(c.rate), "-ac", "2", "-i", (dir / "input.pcm").string(),
                                           "-c:a", "mp2", "-b:a", std::to_string(c.kbps) + "k",
                                           (dir / "theirs.mp2").string()});
        ASSERT_EQ(reference.exitCode, 0) << reference.errors;
        const auto input = test::PcmSamples(pcm);
        int lag = 0;
        const double ours = test::AlignedSnr(input, Decode(dir / "ours.mp2", dir / "ours.pcm"), 2, 1200, &lag);
        const double theirs = test::AlignedSnr(input, Decode(dir / "theirs.mp2", dir / "theirs.pcm"), 2, 1200);
        std::cout << c.name << " " << c.rate << " Hz " << c.kbps << " kbit/s: " << ours << " dB (reference " << theirs
                  << " dB), delay " << lag << "\n";
        EXPECT_GE(ours, theirs - 2.0);
        EXPECT_GT(ours, 15.0);
    }
}

}  // namespace
}  // namespace vantorm
