#include "mpegvideo/video_encoder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "tests/mpegvideo/encoder_fixtures.h"
#include "tests/mpegvideo/stream_scan.h"
#include "tests/support/test_support.h"

namespace vantorm {
namespace {

TEST(VideoEncoder, FourthPushRunsTheFirstStep) {
    test::TempDir dir;
    RecordingReporter reporter;
    VideoEncoder encoder(reporter);
    encoder.SetParameters(SmallMpeg1());
    encoder.SetPictureSize(64, 48);
    ASSERT_TRUE(encoder.BeginVideo(dir / "a.m1v"));
    const std::vector<std::uint8_t> frame = MovingFrame(64, 48, 0);
    for (int k = 0; k < 3; ++k) ASSERT_TRUE(encoder.QueueFrame(frame.data()));
    EXPECT_FALSE(encoder.QueueFrame(frame.data()));
    EXPECT_EQ(encoder.PicturesCoded(), 0);
    ASSERT_TRUE(encoder.CodeNextPicture());
    EXPECT_EQ(encoder.QueuedFrames(), 2);
    EXPECT_TRUE(encoder.QueueFrame(frame.data()));
    EXPECT_TRUE(encoder.EndVideo());
    EXPECT_TRUE(reporter.errors.empty());
}

TEST(VideoEncoder, EveryPushedFrameIsCodedOnceTheEndIsKnown) {
    // One encoder for all streams: nothing of a finished stream carries over to the next.
    RecordingReporter reporter;
    VideoEncoder encoder(reporter);
    for (int frames : {101, 1, 14}) {
        SCOPED_TRACE(frames);
        test::TempDir dir;
        encoder.SetParameters(SmallMpeg1());
        encoder.SetPictureSize(64, 48);
        ASSERT_TRUE(encoder.BeginVideo(dir / "a.m1v"));
        ASSERT_TRUE(PushAll(encoder, 64, 48, frames));
        encoder.MarkInputEnded();
        while (encoder.CodeNextPicture()) {
        }
        ASSERT_TRUE(encoder.EndVideo());
        EXPECT_EQ(encoder.PicturesCoded(), frames);

        // The stream holds every frame once, with temporal references that restore display order.
        const std::vector<std::uint8_t> bytes = test::ReadFileBytes(dir / "a.m1v");
        const std::vector<test::ScannedPicture> pictures = test::ScanPictures(bytes);
        ASSERT_EQ(static_cast<int>(pictures.size()), frames);
        const std::vector<CodedPictureInfo>& coded = encoder.CodedPictures();
        std::vector<int> seen(static_cast<std::size_t>(frames), 0);
        for (std::size_t k = 0; k < pictures.size(); ++k) {
            EXPECT_EQ(pictures[k].picture_coding_type, static_cast<int>(coded[k].type));
            EXPECT_EQ(pictures[k].temporal_reference, coded[k].temporal_reference);
            ++seen[static_cast<std::size_t>(coded[k].frame)];
        }
        for (int count : seen) EXPECT_EQ(count, 1);
        EXPECT_EQ(test::FindStartCodes(bytes).back().code, 0xB7);  // sequence_end_code
    }
}

TEST(VideoEncoder, StartFailuresAreReportedAndReleaseIsSafe) {
    RecordingReporter reporter;
    VideoEncoder encoder(reporter);
    encoder.SetParameters(SmallMpeg1());
    encoder.SetPictureSize(64, 48);
    test::TempDir dir;
    EXPECT_FALSE(encoder.BeginVideo(dir / "missing" / "a.m1v"));
    EXPECT_EQ(reporter.errors.size(), 1u);
    EXPECT_FALSE(encoder.CodeNextPicture());
    EXPECT_FALSE(encoder.QueueFrame(MovingFrame(64, 48, 0).data()));
    encoder.ReleaseVideo();
    encoder.ReleaseVideo();

    VideoParameters badMatrix = SmallMpeg1();
    badMatrix.intra_matrix_file = (dir / "intra.txt").string();
    std::string numbers;
    for (int k = 0; k < 64; ++k) numbers += k == 10 ? "256 " : "16 ";
    test::WriteFileBytes(dir / "intra.txt", std::vector<std::uint8_t>(numbers.begin(), numbers.end()));
    encoder.SetParameters(badMatrix);
    EXPECT_FALSE(encoder.BeginVideo(dir / "b.m1v"));
    EXPECT_EQ(reporter.errors.back(), "Invalid value in intra quant matrix file " + badMatrix.intra_matrix_file + ".");
}

TEST(VideoEncoder, ConstantRateStreamKeepsItsRateAndBuffer) {
    test::TempDir dir;
    RecordingReporter reporter;
    VideoEncoder encoder(reporter);
    VideoParameters video = SmallMpeg1();
    video.vbv_buffer_size = 8;  // a third of a second: every delay fits its 16 bits
    encoder.SetParameters(video);
    encoder.SetPictureSize(64, 48);
    ASSERT_TRUE(encoder.BeginVideo(dir / "a.m1v"));
    ASSERT_TRUE(PushAll(encoder, 64, 48, 50));
    encoder.MarkInputEnded();
    while (encoder.CodeNextPicture()) {
    }
    ASSERT_TRUE(encoder.EndVideo());
    const std::vector<std::uint8_t> bytes = test::ReadFileBytes(dir / "a.m1v");
    const double expected = video.bit_rate * 50 / 25 / 8;
    EXPECT_NEAR(static_cast<double>(bytes.size()), expected, expected * 0.05);
    EXPECT_EQ(test::CountVbvViolations(bytes, video.bit_rate, video.vbv_buffer_size * 16384.0), 0);
    for (const test::ScannedPicture& picture : test::ScanPictures(bytes)) EXPECT_LT(picture.vbv_delay, 0xFFFF);
}

}  // namespace
}  // namespace vantorm
