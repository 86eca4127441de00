#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "avi/avi_writer.h"
#include "avi/ffmpeg_log.h"
#include "avi/fourcc.h"
#include "avi/video_compressor.h"
#include "input/audio_source.h"
#include "input/media_reader.h"
#include "tests/input/media_fixtures.h"

namespace vantorm {
namespace {

using test::ProbeStream;

struct Conversion {
    const char* input;
    const char* fourcc;
    bool mp3;
    int width;
    int height;
};

// Reads pictures and sound from the input and writes them into an AVI file, one output picture
// per source picture, with the sound fetched as the pictures go.
void ConvertToAvi(const std::filesystem::path& input, const std::filesystem::path& output, const Conversion& c) {
    MediaReader reader(true);
    ASSERT_TRUE(reader.Initialize(nullptr));
    ASSERT_TRUE(reader.Open(input));
    ASSERT_TRUE(reader.SetOutputSize(c.width, c.height, false));
    AudioSource sound;
    ASSERT_TRUE(sound.Create());
    ASSERT_TRUE(sound.Open(input));
    ASSERT_TRUE(c.mp3 ? sound.SetTarget(128, true, 2, 44100, 16) : sound.SetTarget(0, false, 2, 44100, 16));
    WaveFormat soundFormat;
    std::size_t soundFormatSize = 0;
    ASSERT_TRUE(sound.GetTarget(soundFormat, soundFormatSize));

    VideoCompressor compressor;
    VideoFormat videoFormat;
    ASSERT_TRUE(compressor.Open(FourccFromText(c.fourcc)));
    compressor.SetFrameRate(10'000'000, reader.FramePeriod());
    ASSERT_TRUE(compressor.SetInputFormat(RgbFrameHeader(c.width, c.height)));
    ASSERT_TRUE(compressor.GetOutputFormat(videoFormat));
    ASSERT_TRUE(compressor.StartSequence());
    AviWriter writer;
    ASSERT_TRUE(Succeeded(writer.CreateFile(output)));
    ASSERT_TRUE(Succeeded(writer.AddVideoStream(videoFormat, reader.TimeScale(), reader.FramePeriod(), -1)));
    ASSERT_TRUE(Succeeded(writer.AddAudioStream(soundFormat)));

    std::vector<std::uint8_t> picture(static_cast<std::size_t>(c.width) * static_cast<std::size_t>(c.height) * 4);
    std::vector<std::uint8_t> compressed(picture.size());
    std::vector<std::uint8_t> block(18432);
    std::int64_t end = 0;
    std::int64_t duration = 0;
    std::int64_t soundTime = 0;
    bool soundRunning = true;
    bool drain = false;
    for (bool running = reader.ReadFirstFrame(end); running; running = reader.ReadFrame(end, duration)) {
        ASSERT_TRUE(reader.CopyFrame(picture.data()));
        std::size_t size = 0;
        bool key = false;
        std::size_t written = 0;
        ASSERT_TRUE(compressor.CompressFrame(picture.data(), compressed.data(), compressed.size(), size, key));
        ASSERT_TRUE(Succeeded(writer.WriteVideo(compressed.data(), size, key, written)));
        while (soundRunning && (drain || soundTime <= end)) {
            std::size_t bytes = 0;
            std::int64_t blockTime = 0;
            const int result = sound.Fetch(block.data(), block.size(), bytes, &blockTime, drain);
            soundRunning = result != kFetchEnded;
            soundTime += blockTime;
            drain = result == kFetchPending;
            ASSERT_TRUE(Succeeded(writer.WriteAudio(block.data(), bytes, written)));
        }
    }
    while (soundRunning) {
        std::size_t bytes = 0;
        std::size_t written = 0;
        const int result = sound.Fetch(block.data(), block.size(), bytes, nullptr, drain);
        soundRunning = result != kFetchEnded;
        drain = result == kFetchPending;
        ASSERT_TRUE(Succeeded(writer.WriteAudio(block.data(), bytes, written)));
    }
    compressor.EndSequence();
    ASSERT_TRUE(Succeeded(writer.CloseFile()));
}

void ExpectConverted(const std::filesystem::path& input, const Conversion& c) {
    SCOPED_TRACE(input.filename().string() + " -> " + c.fourcc + (c.mp3 ? " + MP3" : " + PCM"));
    test::TempDir dir;
    const auto output = dir / "out.avi";
    ConvertToAvi(input, output, c);
    if (::testing::Test::HasFatalFailure()) return;
    EXPECT_EQ(test::DecodeErrors(output), "");
    EXPECT_EQ(ProbeStream(output, "v:0", "codec_tag_string"), c.fourcc);
    EXPECT_EQ(ProbeStream(output, "v:0", "width"), std::to_string(c.width));
    EXPECT_EQ(ProbeStream(output, "v:0", "nb_read_frames", true), ProbeStream(input, "v:0", "nb_read_frames", true));
    EXPECT_EQ(ProbeStream(output, "a:0", "codec_name"), c.mp3 ? "mp3" : "pcm_s16le");
    const double sourceSeconds = static_cast<double>(test::DecodedSound(input).size()) /
                                 (2.0 * std::atof(ProbeStream(input, "a:0", "channels").c_str()) *
                                  std::atof(ProbeStream(input, "a:0", "sample_rate").c_str()));
    const double outputSeconds = static_cast<double>(test::DecodedSound(output).size()) / (4.0 * 44100);
    EXPECT_NEAR(outputSeconds, sourceSeconds, c.mp3 ? 0.12 : 0.1);
}

TEST(AviFromMedia, FixturesConvertWithTheAutomaticCompressorsAndEitherSound) {
    VANTORM_REQUIRE_PROGRAM("ffprobe");
    LimitFfmpegLogging();
    ExpectConverted(test::MediaFixtureFiles::Get().Path("wmv2-wmav2.wmv"), {"", "XVID", true, 176, 144});
    ExpectConverted(test::MediaFixtureFiles::Get().Path("mono-u8.avi"), {"", "DIVX", false, 160, 120});
}

TEST(AviFromMedia, SharedClipWithSurroundSoundConvertsToSmallXvidWithMp3) {
    VANTORM_REQUIRE_PROGRAM("ffprobe");
    const std::filesystem::path media = test::SharedMediaDir();
    if (media.empty()) GTEST_SKIP() << "../shared/media is absent";
    LimitFfmpegLogging();
    ExpectConverted(media / "bigbuckbunny.mp4", {"", "XVID", true, 352, 288});
}

}  // namespace
}  // namespace vantorm
