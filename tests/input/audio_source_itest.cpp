#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "avi/ffmpeg_log.h"
#include "avi/mp3_frames.h"
#include "input/audio_source.h"
#include "tests/input/media_fixtures.h"

namespace vantorm {
namespace {

using test::MediaFixtureFiles;

struct Fetched {
    std::vector<std::uint8_t> bytes;
    std::int64_t duration = 0;              // summed over the non-drain fetches
    std::vector<int> results;
    std::vector<std::size_t> blockSizes;
    bool drainReportedDuration = false;
};

// Fetches until the source ends, draining whenever it says more is pending, as the loops do.
Fetched FetchAll(AudioSource& source, std::size_t capacity) {
    Fetched fetched;
    std::vector<std::uint8_t> buffer(capacity);
    bool drain = false;
    for (int calls = 0; calls < 100000; ++calls) {
        std::size_t bytes = 0;
        std::int64_t duration = -1;
        const int result = source.Fetch(buffer.data(), capacity, bytes, &duration, drain);
        if (result == kFetchEnded) break;
        if (drain && duration != 0) fetched.drainReportedDuration = true;
        if (!drain) fetched.duration += duration;
        fetched.results.push_back(result);
        fetched.blockSizes.push_back(bytes);
        fetched.bytes.insert(fetched.bytes.end(), buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(bytes));
        drain = result == kFetchPending;
    }
    return fetched;
}

// The sound of a file as ffmpeg decodes it, in 16-bit samples of its own channels and rate.
std::string Decoded(const std::filesystem::path& file) {
    return test::RunCommand({"ffmpeg", "-v", "error", "-i", file.string(), "-map", "0:a:0", "-f", "s16le", "-"}).output;
}

// When the first sound of a file begins, in seconds from the start of the file.
double FirstSoundTime(const std::filesystem::path& file) {
    // The first decoded frame: a decoder that holds its first packets back starts late.
    const std::string first = test::RunCommand({"ffprobe", "-v", "error", "-select_streams", "a:0", "-show_entries",
                                                "frame=pts_time", "-of", "default=nw=1:nk=1", file.string()})
                                  .output;
    const std::string start = test::RunCommand({"ffprobe", "-v", "error", "-show_entries", "format=start_time", "-of",
                                                "default=nw=1:nk=1", file.string()})
                                  .output;
    return std::atof(first.c_str()) - std::atof(start.c_str());
}

class AudioSourceTest : public ::testing::Test {
protected:
    void SetUp() override {
        VANTORM_REQUIRE_PROGRAM("ffprobe");
        LimitFfmpegLogging();
        ASSERT_TRUE(source_.Create());
    }
    std::filesystem::path Fixture(const char* name) { return MediaFixtureFiles::Get().Path(name); }
    AudioSource source_;
};

TEST_F(AudioSourceTest, SourceInTheTargetFormatIsDeliveredUntouchedInBlocksOfTheCapacity) {
    const auto file = Fixture("mpeg4-pcm.avi");
    ASSERT_TRUE(source_.Open(file));
    WaveFormat target;
    std::size_t size = 0;
    ASSERT_TRUE(source_.GetTarget(target, size));
    EXPECT_EQ(size, 18u);
    EXPECT_EQ(target, MakePcmWaveFormat(2, 44100, 16));
    ASSERT_TRUE(source_.SetTarget(0, false, 2, 44100, 16));
    const Fetched fetched = FetchAll(source_, 18432);
    const std::string decoded = Decoded(file);
    ASSERT_EQ(fetched.bytes.size(), decoded.size());
    EXPECT_TRUE(std::equal(fetched.bytes.begin(), fetched.bytes.end(), decoded.begin(),
                           [](std::uint8_t a, char b) { return a == static_cast<std::uint8_t>(b); }));
    EXPECT_TRUE(std::all_of(fetched.results.begin(), fetched.results.end(), [](int r) { return r == kFetchBlock; }));
    for (std::size_t i = 0; i + 1 < fetched.blockSizes.size(); ++i) EXPECT_EQ(fetched.blockSizes[i], 18432u);
    EXPECT_NEAR(static_cast<double>(fetched.duration), decoded.size() * 1e7 / 176400, fetched.blockSizes.size());
}

TEST_F(AudioSourceTest, ConversionReachesTheTargetRateAndChannelsWithTheSourceDurations) {
    struct Case { const char* file; int channels; int rate; };
    for (const Case& c : {Case{"mono-u8.avi", 2, 44100}, Case{"h264-aac51.mkv", 2, 48000},
                          Case{"wmv2-wmav2.wmv", 1, 32000}, Case{"mpeg1-mp2.mpg", 2, 44100}}) {
        SCOPED_TRACE(c.file);
        const auto file = Fixture(c.file);
        ASSERT_TRUE(source_.Open(file));
        const WaveFormat sourceFormat = source_.SourceFormat();
        ASSERT_TRUE(source_.SetTarget(0, false, c.channels, c.rate, 16));
        const Fetched fetched = FetchAll(source_, 18432);
        // The decoded sound, and the silence that keeps a late start in step.
        const double sourceSeconds = static_cast<double>(Decoded(file).size()) /
                                         (2.0 * sourceFormat.channels * sourceFormat.samplesPerSec) +
                                     FirstSoundTime(file);
        const double outputSeconds = static_cast<double>(fetched.bytes.size()) / (2.0 * c.channels * c.rate);
        EXPECT_NEAR(outputSeconds, sourceSeconds, 0.002);
        EXPECT_NEAR(static_cast<double>(fetched.duration) / 1e7, sourceSeconds, 0.002);
        EXPECT_EQ(fetched.bytes.size() % static_cast<std::size_t>(2 * c.channels), 0u);
        EXPECT_FALSE(fetched.drainReportedDuration);
        // The sine is there on every output channel.
        const auto loudest = [&](int channel) {
            int peak = 0;
            for (std::size_t at = static_cast<std::size_t>(channel) * 2; at + 1 < fetched.bytes.size(); at += static_cast<std::size_t>(2 * c.channels))
                peak = std::max(peak, std::abs(static_cast<int>(static_cast<std::int16_t>(fetched.bytes[at] | (fetched.bytes[at + 1] << 8)))));
            return peak;
        };
        for (int channel = 0; channel < c.channels; ++channel) EXPECT_GT(loudest(channel), 1000);
        source_.Close();
    }
}

TEST_F(AudioSourceTest, EachSourceChunkOfAnUpsampledSourceIsDeliveredOverSeveralCalls) {
    ASSERT_TRUE(source_.Open(Fixture("mono-u8.avi")));  // 22 050 Hz mono 8-bit
    ASSERT_TRUE(source_.SetTarget(0, false, 2, 44100, 16));
    std::vector<std::uint8_t> buffer(18432);
    std::size_t bytes = 0;
    std::int64_t duration = 0;
    ASSERT_EQ(source_.Fetch(buffer.data(), buffer.size(), bytes, &duration, false), kFetchPending);
    EXPECT_EQ(bytes, 18432u);
    EXPECT_EQ(duration, 16384LL * 10'000'000 / 22050);  // the source bytes taken, not those delivered
    std::size_t chunkOutput = bytes;
    int result = kFetchPending;
    while (result == kFetchPending) {
        result = source_.Fetch(buffer.data(), buffer.size(), bytes, &duration, true);
        EXPECT_EQ(duration, 0);
        chunkOutput += bytes;
    }
    EXPECT_EQ(result, kFetchBlock);
    EXPECT_NEAR(static_cast<double>(chunkOutput), 131072.0, 256.0);  // 8 × 16 384, less the resampler's delay
}

TEST_F(AudioSourceTest, SoundThatStartsLateGetsSilenceInFront) {
    ASSERT_TRUE(source_.Open(Fixture("late-sound.mkv")));
    ASSERT_TRUE(source_.SetTarget(0, false, 2, 44100, 16));
    const Fetched fetched = FetchAll(source_, 18432);
    const auto firstSound = std::find_if(fetched.bytes.begin(), fetched.bytes.end(), [](std::uint8_t b) { return b != 0; });
    const auto silence = static_cast<std::size_t>(firstSound - fetched.bytes.begin());
    EXPECT_GE(silence, 88200u);  // 0.5 s at 176 400 bytes/s
    EXPECT_LT(silence, 88200u + 16);
    EXPECT_NEAR(static_cast<double>(fetched.bytes.size()), 88200.0 + 176400.0, 8.0);
}

TEST_F(AudioSourceTest, Mp3TargetGivesConstantRateFramesOfTheSourceDuration) {
    ASSERT_TRUE(source_.Open(Fixture("wmv2-wmav2.wmv")));  // 22 050 Hz: converted before encoding
    EXPECT_FALSE(source_.SetTarget(128, true, 2, 44000, 16));  // not an MP3 sampling rate
    ASSERT_TRUE(source_.SetTarget(128, true, 2, 44100, 16));
    WaveFormat target;
    std::size_t size = 0;
    ASSERT_TRUE(source_.GetTarget(target, size));
    EXPECT_EQ(size, 30u);
    EXPECT_EQ(target, MakeMp3WaveFormat(2, 44100, 128));
    const Fetched fetched = FetchAll(source_, 18432);
    std::size_t at = 0;
    int frames = 0;
    while (at + 4 <= fetched.bytes.size()) {
        const Mp3FrameInfo frame = ParseMp3FrameHeader(&fetched.bytes[at]);
        ASSERT_GT(frame.bytes, 0u) << "at " << at;
        at += frame.bytes;
        ++frames;
    }
    EXPECT_EQ(at, fetched.bytes.size());
    const double seconds = frames * 1152 / 44100.0;
    EXPECT_NEAR(seconds, static_cast<double>(fetched.duration) / 1e7, 0.08);
    EXPECT_FALSE(source_.SetTarget(0, false, 2, 44100, 16));  // fetching has begun
}

TEST_F(AudioSourceTest, FilesWithoutSoundDoNotOpenAndAClosedSourceDeliversNothing) {
    EXPECT_FALSE(source_.Open(Fixture("silent.mkv")));
    EXPECT_FALSE(source_.SetTarget(0, false, 2, 44100, 16));
    std::vector<std::uint8_t> buffer(64);
    std::size_t bytes = 7;
    EXPECT_EQ(source_.Fetch(buffer.data(), buffer.size(), bytes, nullptr, false), kFetchEnded);
    EXPECT_EQ(bytes, 0u);
    ASSERT_TRUE(source_.Open(Fixture("mpeg4-pcm.avi")));
    EXPECT_FALSE(source_.SetTarget(0, false, 3, 44100, 16));
    EXPECT_FALSE(source_.SetTarget(0, false, 2, 44100, 24));
    AudioSource withoutMp3("libno-such-mp3-library.so.0");
    EXPECT_FALSE(withoutMp3.Create());
    EXPECT_FALSE(withoutMp3.Open(Fixture("mpeg4-pcm.avi")));
}

}  // namespace
}  // namespace vantorm
