#include "mpegvideo/rate_control.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "mpegaudio/bitstream_writer.h"
#include "mpegvideo/block_quantiser.h"
#include "tests/support/test_support.h"

namespace vantorm {
namespace {

VideoParameters VideoCd() {
    VideoParameters video;
    video.video_type = 1;
    video.bit_rate = 1150000;
    video.frame_rate = 25;
    video.frame_rate_code = 3;
    video.vbv_buffer_size = 20;
    video.constant_bit_rate = 1;
    return video;
}

TEST(RateControl, StartValuesForVideoCd) {
    RateControl rc;
    rc.Start(VideoCd());
    EXPECT_EQ(rc.r, 92000);
    EXPECT_EQ(rc.Xi, 1600000);
    EXPECT_EQ(rc.Xp, 600000);
    EXPECT_EQ(rc.Xb, 420000);
    EXPECT_EQ(rc.d0i, 29677);
    EXPECT_EQ(rc.d0p, 29677);
    EXPECT_EQ(rc.d0b, 41548);
    EXPECT_EQ(rc.avg_act, 400);
    EXPECT_NEAR(rc.vbvMaximumDelay, 25644.52, 0.01);

    rc.StartGroup(4, 8);
    EXPECT_EQ(rc.R, 598000);
    rc.StartPicture(PictureType::I, 0);
    EXPECT_EQ(rc.d, 29677);
    rc.ComputeVbvDelay({PictureType::I, false, false}, 32);
    EXPECT_NEAR(rc.decodingTime, 286720.0 * 90000 / 1150000, 1e-6);
    EXPECT_EQ(rc.vbv_delay, static_cast<int>(std::floor(rc.decodingTime - 32 * 90000.0 / 1150000)));
}

TEST(RateControl, LinearQuantiserHysteresis) {
    RateControl rc;
    rc.Start(VideoCd());
    rc.StartGroup(4, 8);
    rc.StartPicture(PictureType::P, 0);
    // Steer the request through the virtual buffer: Q = d * 31 / r with activity equal to average.
    auto request = [&](double code, int last) {
        rc.lastMquant = last;
        rc.d = code * rc.r / 31.0;
        rc.T = 0;
        return rc.MacroblockQuantiser(0, 1, rc.avg_act, rc.S0, false);
    };
    EXPECT_EQ(request(5, 12), 12);  // 10 after 12: within 4, the last stays
    EXPECT_EQ(request(3, 8), 6);    // below 8 no hysteresis
    EXPECT_EQ(request(8, 10), 16);
    EXPECT_EQ(request(0.1, 10), 2);
    EXPECT_EQ(request(100, 40), 62);
}

// Requests on and beside the rounding and limit boundaries of both scales: the scale of the
// request rounded to nearest (floor(x + 0.5)) and limited, as the definition reads.
TEST(RateControl, RequestsRoundAndLimitExactlyAtTheBoundaries) {
    RateControl rc;
    rc.Start(VideoCd());
    rc.StartGroup(4, 8);
    rc.StartPicture(PictureType::P, 0);
    rc.T = 0;
    rc.lastMquant = 1000;  // no hysteresis
    for (double target : {-3.0, 0.0, 0.5, 1.5, 3.5, 30.5, 31.0, 31.5, 55.75, 56.0, 200.0})
        for (double step : {-1e-9, 0.0, 1e-9}) {
            rc.d = (target + step) * rc.r / 31.0;
            // With the activity at its average the request is exactly d * 31 / r.
            const double q = rc.d * 31.0 / rc.r;
            const double linear = std::floor(q + 0.5);
            const int expectedLinear = linear < 1 ? 2 : 2 * static_cast<int>(std::min(linear, 31.0));
            EXPECT_EQ(rc.MacroblockQuantiser(0, 1, rc.avg_act, rc.S0, false), expectedLinear) << "q " << q;
            const int expectedNonLinear =
                NonLinearScaleForRequest(static_cast<int>(std::clamp(std::floor(2 * q + 0.5), 1.0, 112.0)));
            EXPECT_EQ(rc.MacroblockQuantiser(0, 1, rc.avg_act, rc.S0, true), expectedNonLinear) << "q " << q;
        }
}

TEST(RateControl, PictureShortOfTheMinimumIsStuffed) {
    test::TempDir dir;
    RecordingReporter reporter;
    BitstreamWriter out(reporter);
    ASSERT_TRUE(out.OpenForWriting(dir / "s.bin"));
    RateControl rc;
    rc.Start(VideoCd());
    rc.StartGroup(4, 8);
    rc.StartPicture(PictureType::I, out.TotalBits());
    out.PutBits(0x5, 3);
    rc.minPictureBits = 1003;  // 1000 bits short
    rc.EndPicture(out, PictureType::I, 396);
    EXPECT_EQ(out.TotalBits(), 3 + 1024 + 5);
    EXPECT_EQ(rc.bitcntEop, 3 + 1024 + 5);
    out.CloseWriter();
}

TEST(RateControl, VbvDelayStaysInItsField) {
    RateControl rc;
    rc.Start(VideoCd());
    rc.StartGroup(4, 8);
    rc.StartPicture(PictureType::I, 0);
    rc.ComputeVbvDelay({PictureType::I, false, false}, 0);
    // A picture far too large makes the delay negative, a long pause makes it huge: both clamp.
    EXPECT_EQ(rc.ComputeVbvDelay({PictureType::B, false, false}, 5e7), 0);
    rc.decodingTime = 1e9;
    EXPECT_EQ(rc.ComputeVbvDelay({PictureType::B, false, false}, 0), 0xFFFF);
}

// Field pictures of an interlaced sequence: whatever the picture types, every frame of two fields
// advances the decoding time by one frame time (3600 ticks at 25 frames/s).
TEST(RateControl, FieldPicturesAdvanceTheDecodingTimeByFrames) {
    VideoParameters video = VideoCd();
    video.progressive_sequence = 0;
    RateControl rc;
    rc.Start(video);
    const double start = std::trunc(20 * 114688.0 / 8) * 90000.0 / video.bit_rate;
    // Coding order I P B B P B B, each frame as two fields; the I frame's second field is a P field.
    const PictureType frames[] = {PictureType::I, PictureType::P, PictureType::B, PictureType::B,
                                  PictureType::P, PictureType::B, PictureType::B};
    for (int f = 0; f < 7; ++f) {
        SCOPED_TRACE(f);
        rc.ComputeVbvDelay({frames[f], false, false, true, true}, 0);
        const PictureType second = frames[f] == PictureType::I ? PictureType::P : frames[f];
        rc.ComputeVbvDelay({second, false, false, true, false}, 0);
        EXPECT_NEAR(rc.decodingTime, start + 1800.0 + 3600.0 * f, 1e-6);
    }
}

TEST(RateControl, WindowMeasureKeepsTheBusiestSecond) {
    RateControl rc;
    rc.Start(VideoCd());
    double bits = 0;
    for (int frame = 1; frame <= 75; ++frame) {
        bits += frame <= 25 ? 1000 : frame <= 50 ? 3000 : 2000;
        rc.MeasureFrame(bits);
    }
    EXPECT_EQ(rc.largestWindowBits, 75000);
}

}  // namespace
}  // namespace vantorm
