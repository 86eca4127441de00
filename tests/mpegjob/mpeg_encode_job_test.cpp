#include <gtest/gtest.h>

#include <vector>

#include "mpegjob/mpeg_encode_job.h"
#include "tests/support/test_support.h"

namespace vantorm {
namespace {

MpegJobParams Params(const std::filesystem::path& output, int formatIndex, int width = 176, int height = 144) {
    MpegJobParams p;
    p.outputPath = output;
    p.formatIndex = formatIndex;
    p.width = width;
    p.height = height;
    p.audioSampleRate = 44100;
    p.audioKbps = 224;
    return p;
}

TEST(MpegEncodeJob, NamesItsTemporariesBesideTheOutputAfterTheFormat) {
    test::TempDir dir;
    RecordingReporter reporter;
    std::vector<std::uint8_t> block(4608, 0);
    struct Case {
        int formatIndex;
        const char* video;
    };
    for (const Case c : {Case{0, "movie.m1v"}, Case{1, "movie.m1v"}, Case{2, "movie.m2v"}, Case{3, "movie.m2v"}, Case{4, "movie.m2v"}}) {
        MpegEncodeJob job(reporter);
        auto params = Params(dir / "movie.mpg", c.formatIndex, c.formatIndex == 3 ? 720 : 352, c.formatIndex == 3 ? 576 : 288);
        if (c.formatIndex == 4) params.width = 480, params.height = 576;
        ASSERT_TRUE(job.Open(params, block.data(), block.size())) << c.formatIndex;
        EXPECT_EQ(job.VideoName(), dir / c.video);
        EXPECT_EQ(job.AudioName(), dir / "movie.mp2");
        job.Abort();
        job.DeleteTemporaries();
        EXPECT_FALSE(std::filesystem::exists(dir / c.video));
    }
}

TEST(MpegEncodeJob, AFileOfATemporaryNameThatIsNotOursIsNeitherOverwrittenNorDeleted) {
    test::TempDir dir;
    RecordingReporter reporter;
    test::WriteFileBytes(dir / "movie.m1v", {1, 2, 3});
    test::WriteFileBytes(dir / "movie.mp2", {4, 5});
    std::vector<std::uint8_t> block(4608, 0);
    MpegEncodeJob job(reporter);
    auto params = Params(dir / "movie.mpg", 0);
    ASSERT_TRUE(job.Open(params, block.data(), block.size()));
    EXPECT_EQ(job.VideoName(), dir / "movie-1.m1v");
    EXPECT_EQ(job.AudioName(), dir / "movie-1.mp2");
    job.Abort();
    job.DeleteTemporaries();
    EXPECT_EQ(test::ReadFileBytes(dir / "movie.m1v"), (std::vector<std::uint8_t>{1, 2, 3}));
    EXPECT_EQ(test::ReadFileBytes(dir / "movie.mp2"), (std::vector<std::uint8_t>{4, 5}));
    EXPECT_FALSE(std::filesystem::exists(dir / "movie-1.m1v"));
}

TEST(MpegEncodeJob, OpenChecksTheAudioBitRateOnlyWithSound) {
    test::TempDir dir;
    RecordingReporter reporter;
    std::vector<std::uint8_t> block(4608, 0);
    for (int kbps : {384, 0, 100}) {
        MpegEncodeJob job(reporter);
        auto params = Params(dir / "a.mpg", 0);
        params.audioKbps = kbps;
        EXPECT_FALSE(job.Open(params, block.data(), block.size())) << kbps;
        job.DeleteTemporaries();
    }
    MpegEncodeJob job(reporter);
    auto params = Params(dir / "a.mpg", 0);
    params.audioKbps = 384;
    ASSERT_TRUE(job.Open(params, nullptr, 0)) << "without a first block the rate is ignored";
    EXPECT_EQ(params.audioEnded, 1);
    EXPECT_FALSE(job.AudioEnabled());
    EXPECT_TRUE(job.AudioName().empty());
    job.Abort();
    job.DeleteTemporaries();
}

TEST(MpegEncodeJob, FrameRateSelectsThePresetFormAndTheRateCode) {
    test::TempDir dir;
    RecordingReporter reporter;
    struct Case {
        double rate;
        int frameRateCode;
        int gopLength;  // DVD PAL 12, NTSC 15
    };
    for (const Case c : {Case{25.0, 3, 12}, Case{25.000001, 3, 15}, Case{29.97, 4, 15}, Case{15.0, 4, 15}}) {
        MpegEncodeJob job(reporter);
        auto params = Params(dir / "a.mpg", 3, 720, 480);  // within Main Level's sample rate at 30 frames/s
        params.frameRate = c.rate;
        params.videoKbps = 5000;
        ASSERT_TRUE(job.Open(params, nullptr, 0)) << c.rate;
        EXPECT_EQ(job.Settings().video.frame_rate_code, c.frameRateCode) << c.rate;
        EXPECT_EQ(job.Settings().video.gop_length, c.gopLength) << c.rate;
        EXPECT_EQ(job.Settings().video.bit_rate, 5'000'000.0);
        job.Abort();
        job.DeleteTemporaries();
    }
}

TEST(MpegEncodeJob, AnEmptyOutputPathMeansTempMpg) {
    RecordingReporter reporter;
    MpegEncodeJob job(reporter);
    const auto cwd = std::filesystem::current_path();
    test::TempDir dir;
    std::filesystem::current_path(dir.Path());
    auto params = Params("", 2);
    std::vector<std::uint8_t> block(4608, 0);
    ASSERT_TRUE(job.Open(params, block.data(), block.size()));
    EXPECT_EQ(job.OutputName(), "temp.mpg");
    EXPECT_EQ(job.VideoName(), "temp.m2v");
    EXPECT_EQ(job.AudioName(), "temp.mp2");
    job.Abort();
    job.DeleteTemporaries();
    std::filesystem::current_path(cwd);
}

}  // namespace
}  // namespace vantorm

namespace vantorm {
namespace {

TEST(MpegEncodeJob, AnUnsupportedSampleRateFailsOpenWithAMessageAndLeavesNoTemporary) {
    test::TempDir dir;
    RecordingReporter reporter;
    std::vector<std::uint8_t> block(4608, 0);
    MpegEncodeJob job(reporter);
    auto params = Params(dir / "a.mpg", 0);
    params.audioSampleRate = 22050;
    EXPECT_FALSE(job.Open(params, block.data(), block.size()));
    EXPECT_FALSE(reporter.errors.empty());
    job.Abort();
    job.DeleteTemporaries();
    EXPECT_TRUE(std::filesystem::is_empty(dir.Path()));
}

}  // namespace
}  // namespace vantorm

#include <cmath>

namespace vantorm {
namespace {

std::vector<std::uint8_t> ToneBlock(int index, std::size_t bytes) {
    std::vector<std::uint8_t> block(bytes);
    for (std::size_t i = 0; i + 1 < bytes; i += 2) {
        const double t = static_cast<double>(index * bytes + i) / 4.0 / 44100.0;
        const auto sample = static_cast<std::int16_t>(8000 * std::sin(2 * 3.14159265 * 440 * t) +
                                                      3000 * std::sin(2 * 3.14159265 * 3100 * t));
        block[i] = static_cast<std::uint8_t>(sample & 0xFF);
        block[i + 1] = static_cast<std::uint8_t>((sample >> 8) & 0xFF);
    }
    return block;
}

TEST(MpegEncodeJob, SoundCodedBesideTheVideoIsByteForByteWhatTheEncoderAloneWrites) {
    test::TempDir dir;
    RecordingReporter reporter;
    constexpr int kBlocks = 60;
    MpegEncodeJob job(reporter);
    auto params = Params(dir / "a.mpg", 2);
    const auto first = ToneBlock(0, 18432);
    ASSERT_TRUE(job.Open(params, first.data(), first.size()));
    std::vector<std::uint8_t> frame(176 * 144 * 4, 90);
    for (int i = 1; i < kBlocks; ++i) {
        const auto block = ToneBlock(i, i % 7 == 0 ? 4000 : 18432);
        ASSERT_TRUE(job.PushAudio(params, block.size(), block.data()));
        ASSERT_TRUE(job.PushFrame(params, frame.data()));
    }
    ASSERT_TRUE(job.PushAudio(params, 0, nullptr));
    ASSERT_TRUE(job.PushFrame(params, nullptr));
    const auto viaJob = test::ReadFileBytes(job.AudioName());

    AudioEncoder alone(reporter);
    ASSERT_TRUE(alone.Start(job.Settings().audio, 44100, dir / "alone.mp2", first.data(), first.size()));
    for (int i = 1; i < kBlocks; ++i) {
        const auto block = ToneBlock(i, i % 7 == 0 ? 4000 : 18432);
        while (!alone.PushBlock(block.data(), block.size())) ASSERT_NE(alone.EncodeFrame(), 0);
    }
    alone.PushBlock(nullptr, 0);
    while (alone.EncodeFrame() != 0) {
    }
    alone.Close();
    EXPECT_GT(viaJob.size(), 100'000u);
    EXPECT_EQ(viaJob, test::ReadFileBytes(dir / "alone.mp2"));
    EXPECT_TRUE(reporter.errors.empty());
    job.DeleteTemporaries();
}

}  // namespace
}  // namespace vantorm
