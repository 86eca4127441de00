#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <thread>
#include <string>
#include <vector>

#include "avi/ffmpeg_log.h"
#include "input/media_reader.h"
#include "tests/input/media_fixtures.h"

namespace vantorm {
namespace {

using test::MediaFixtureFiles;
using test::ProbeStream;

std::int64_t PeriodFromRate(const std::string& rate) {
    const std::size_t slash = rate.find('/');
    const std::int64_t num = std::atoll(rate.substr(0, slash).c_str());
    const std::int64_t den = std::atoll(rate.substr(slash + 1).c_str());
    return num > 0 ? 10'000'000 * den / num : 0;
}

class MediaReaderTest : public ::testing::Test {
protected:
    void SetUp() override {
        VANTORM_REQUIRE_PROGRAM("ffprobe");
        LimitFfmpegLogging();
    }
};

// What the video and audio readers see agrees with ffprobe, and reading every picture gives
// as many as ffmpeg decodes.
void ExpectReadersAgreeWithFfprobe(const std::filesystem::path& file, bool hasSound) {
    SCOPED_TRACE(file.filename().string());
    MediaReader video(true);
    ASSERT_TRUE(video.Initialize(nullptr));
    ASSERT_TRUE(video.Open(file));
    EXPECT_EQ(std::to_string(video.Width()), ProbeStream(file, "v:0", "width"));
    EXPECT_EQ(std::to_string(video.Height()), ProbeStream(file, "v:0", "height"));
    EXPECT_EQ(video.FramePeriod(), PeriodFromRate(ProbeStream(file, "v:0", "avg_frame_rate")));
    EXPECT_EQ(video.TimeScale(), 10'000'000u);
    const std::int64_t decoded = std::atoll(ProbeStream(file, "v:0", "nb_read_frames", true).c_str());
    EXPECT_NEAR(static_cast<double>(video.FrameCount()), static_cast<double>(decoded), 1.0);
    std::int64_t end = 0;
    std::int64_t duration = 0;
    std::int64_t previousStart = -1;
    std::int64_t pictures = 0;
    ASSERT_TRUE(video.ReadFirstFrame(end));
    for (pictures = 1; video.ReadFrame(end, duration); ++pictures) {
        EXPECT_GT(end - duration, previousStart);
        previousStart = end - duration;
    }
    EXPECT_EQ(pictures, decoded);

    MediaReader audio(false);
    ASSERT_TRUE(audio.Initialize(nullptr));
    ASSERT_EQ(audio.Open(file), hasSound);
    if (!hasSound) return;
    const PcmFormat format = audio.AudioFormat();
    EXPECT_EQ(std::to_string(format.channels), ProbeStream(file, "a:0", "channels"));
    EXPECT_EQ(std::to_string(format.samplesPerSec), ProbeStream(file, "a:0", "sample_rate"));
    EXPECT_EQ(format.bitsPerSample, ProbeStream(file, "a:0", "sample_fmt") == "u8" ? 8 : 16);
    std::vector<std::uint8_t> block(MediaReader::kAudioBufferBytes);
    std::size_t bytes = 0;
    std::size_t samples = 0;
    ASSERT_TRUE(audio.ReadAudio(block.data(), block.size(), bytes, samples));
    EXPECT_GT(bytes, 0u);
    EXPECT_EQ(bytes % static_cast<std::size_t>(format.channels * format.bitsPerSample / 8), 0u);
    EXPECT_EQ(samples, bytes / static_cast<std::size_t>(format.bitsPerSample / 8));
    std::int64_t start = 0;
    ASSERT_TRUE(audio.AudioTimes(start, end));
    EXPECT_EQ(end - start, static_cast<std::int64_t>(bytes / static_cast<std::size_t>(format.channels * format.bitsPerSample / 8)) *
                               10'000'000 / format.samplesPerSec);
}

TEST_F(MediaReaderTest, ContainersAndCodecsAgreeWithFfprobe) {
    for (const char* name : {"mpeg4-mp3.avi", "mpeg4-pcm.avi", "wmv2-wmav2.wmv", "mpeg1-mp2.mpg", "h264-aac.mp4",
                             "h264-aac51.mkv", "mono-u8.avi"})
        ExpectReadersAgreeWithFfprobe(MediaFixtureFiles::Get().Path(name), true);
    ExpectReadersAgreeWithFfprobe(MediaFixtureFiles::Get().Path("silent.mkv"), false);
}

TEST_F(MediaReaderTest, SharedClipsAgreeWithFfprobe) {
    const std::filesystem::path media = test::SharedMediaDir();
    if (media.empty()) GTEST_SKIP() << "../shared/media is absent";
    ExpectReadersAgreeWithFfprobe(media / "bigbuckbunny.mp4", true);
    ExpectReadersAgreeWithFfprobe(media / "carphone_pristine.mp4", false);
}

class RecordingSink : public PreviewSink {
public:
    void ShowPicture(const std::uint8_t* pixels, int width, int height, std::size_t stride) override {
        this->width = width;
        this->height = height;
        firstPixel.assign(pixels, pixels + 4);
        lastRowPixel.assign(pixels + static_cast<std::size_t>(height - 1) * stride, pixels + static_cast<std::size_t>(height - 1) * stride + 4);
    }
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> firstPixel;
    std::vector<std::uint8_t> lastRowPixel;
};

// "red", "blue" or "other" for a pixel of bytes blue, green, red, unused.
std::string Colour(const std::uint8_t* pixel) {
    if (pixel[3] != 0 || pixel[1] > 8) return "other";
    if (pixel[2] > 240 && pixel[0] < 8) return "red";
    if (pixel[0] > 240 && pixel[2] < 8) return "blue";
    return "other";
}

std::string RowColour(const std::vector<std::uint8_t>& frame, int width, int row) {
    return Colour(&frame[static_cast<std::size_t>(row) * static_cast<std::size_t>(width) * 4]);
}

TEST_F(MediaReaderTest, PicturesComeAtTheOutputSizeBottomRowFirstUnlessReversed) {
    RecordingSink sink;
    MediaReader reader(true);
    ASSERT_TRUE(reader.Initialize(&sink));
    ASSERT_TRUE(reader.Open(MediaFixtureFiles::Get().Path("split.mkv")));
    EXPECT_FALSE(reader.CopyFrame(std::vector<std::uint8_t>(64 * 48 * 4).data()));  // nothing decoded yet
    std::int64_t end = 0;
    ASSERT_TRUE(reader.ReadFirstFrame(end));
    EXPECT_EQ(end, 400'000);

    EXPECT_FALSE(reader.SetOutputSize(15, 240, false));
    EXPECT_FALSE(reader.SetOutputSize(240, 15, false));
    ASSERT_TRUE(reader.SetOutputSize(16, 16, false));
    for (const bool reverse : {false, true}) {
        SCOPED_TRACE(reverse ? "reverse" : "bottom-up");
        constexpr int kWidth = 32;
        constexpr int kHeight = 20;
        ASSERT_TRUE(reader.SetOutputSize(kWidth, kHeight, reverse));
        std::vector<std::uint8_t> frame(kWidth * kHeight * 4);
        ASSERT_TRUE(reader.CopyFrame(frame.data()));
        const std::string red = "red";
        const std::string blue = "blue";
        EXPECT_EQ(RowColour(frame, kWidth, 0), reverse ? red : blue);
        EXPECT_EQ(RowColour(frame, kWidth, kHeight - 1), reverse ? blue : red);
        ASSERT_TRUE(reader.PaintPreview());
        EXPECT_EQ(sink.width, 64);
        EXPECT_EQ(sink.height, 48);
        EXPECT_EQ(Colour(sink.firstPixel.data()), reverse ? blue : red);  // the preview shows the stored picture
        EXPECT_EQ(Colour(sink.lastRowPixel.data()), reverse ? red : blue);
    }
}

TEST_F(MediaReaderTest, AStreamWithoutAFrameRateGetsItMeasuredWhenSeekableElseNone) {
    const auto file = MediaFixtureFiles::Get().Path("vp8.ivf");
    ASSERT_EQ(ProbeStream(file, "v:0", "avg_frame_rate"), "0/0");
    MediaReader reader(true);
    ASSERT_TRUE(reader.Initialize(nullptr));
    ASSERT_TRUE(reader.Open(file));
    EXPECT_EQ(reader.FramePeriod(), 1'000'000u);
    EXPECT_EQ(reader.FrameCount(), 15);
    // Measuring read pictures; the stream was taken back to its start.
    std::int64_t end = 0;
    std::int64_t duration = 0;
    ASSERT_TRUE(reader.ReadFrame(end, duration));
    EXPECT_EQ(end - duration, 0);
    int pictures = 1;
    while (reader.ReadFrame(end, duration)) ++pictures;
    EXPECT_EQ(pictures, 15);

    // The same stream through a pipe cannot seek: no frame duration at all.
    test::TempDir dir;
    const auto pipe = dir / "stream.ivf";
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    std::thread writer([&] {
        const std::vector<std::uint8_t> bytes = test::ReadFileBytes(file);
        if (FILE* out = std::fopen(pipe.c_str(), "wb")) {
            std::fwrite(bytes.data(), 1, bytes.size(), out);
            std::fclose(out);
        }
    });
    MediaReader piped(true);
    ASSERT_TRUE(piped.Initialize(nullptr));
    const bool opened = piped.Open(pipe);
    EXPECT_TRUE(opened);
    EXPECT_FALSE(piped.IsSeekable());
    EXPECT_EQ(piped.FramePeriod(), 0u);
    EXPECT_EQ(piped.TimeScale(), 0u);
    EXPECT_EQ(piped.FrameCount(), 0);
    EXPECT_EQ(opened && piped.ReadFirstFrame(end), opened);
    while (piped.ReadFrame(end, duration)) {
    }
    writer.join();
}

TEST_F(MediaReaderTest, FilesWithoutTheStreamOrNotMediaDoNotOpen) {
    test::TempDir dir;
    test::WriteFileBytes(dir / "text.avi", std::vector<std::uint8_t>(5000, 'x'));
    MediaReader video(true);
    MediaReader audio(false);
    ASSERT_TRUE(video.Initialize(nullptr));
    ASSERT_TRUE(audio.Initialize(nullptr));
    EXPECT_FALSE(video.Open(dir / "text.avi"));
    EXPECT_FALSE(video.Open(dir / "absent.avi"));
    EXPECT_EQ(video.Width(), 0);
    EXPECT_EQ(video.FrameCount(), 0);
    std::int64_t end = 0;
    EXPECT_FALSE(video.ReadFirstFrame(end));
    EXPECT_FALSE(audio.Open(MediaFixtureFiles::Get().Path("silent.mkv")));
    // A file cut short reads up to the cut, and then ends.
    std::vector<std::uint8_t> bytes = test::ReadFileBytes(MediaFixtureFiles::Get().Path("mpeg4-mp3.avi"));
    bytes.resize(bytes.size() / 2);
    test::WriteFileBytes(dir / "cut.avi", bytes);
    for (MediaReader* reader : {&video, &audio}) {
        ASSERT_TRUE(reader->Open(dir / "cut.avi"));
        std::vector<std::uint8_t> block(MediaReader::kAudioBufferBytes);
        std::size_t size = 0;
        std::size_t samples = 0;
        std::int64_t duration = 0;
        int reads = 0;
        while (reader->IsVideo() ? reader->ReadFrame(end, duration) : reader->ReadAudio(block.data(), block.size(), size, samples))
            ++reads;
        EXPECT_GT(reads, 5);
        EXPECT_LT(reads, reader->IsVideo() ? 50 : 200);
    }
    MediaReader uninitialized(true);
    EXPECT_FALSE(uninitialized.Open(MediaFixtureFiles::Get().Path("silent.mkv")));
}

}  // namespace
}  // namespace vantorm
