#include <gtest/gtest.h>

#include "mpegvideo/rate_control.h"

namespace vantorm {
namespace {

// Start complexities and the floor target are per coded picture: a field picture, half a frame,
// starts from half the frame values (3 Mbit/s at 25 frames/s), so that the complexity measured
// on the I frame's second field meets start values on its own scale. Given parameters stand.
TEST(FieldRateControl, FieldPicturesStartFromHalfAFrame) {
    struct Case {
        int fieldPictures;
        int givenXb;
        int Xi, Xp, Xb;
        double floorTarget;
    };
    const Case cases[] = {
        {0, 0, 4173913, 1565217, 1095652, 40000},
        {1, 0, 2086957, 782609, 547826, 20000},
        {1, 900000, 2086957, 782609, 900000, 20000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "field pictures " << c.fieldPictures << ", Xb " << c.givenXb);
        VideoParameters video;
        video.video_type = 2;
        video.bit_rate = 3000000;
        video.frame_rate = 25;
        video.frame_rate_code = 3;
        video.vbv_buffer_size = 112;
        video.progressive_sequence = 0;
        video.constant_bit_rate = 1;
        video.field_pictures = c.fieldPictures;
        video.Xb = c.givenXb;
        RateControl rc;
        rc.Start(video);
        EXPECT_EQ(rc.Xi, c.Xi);
        EXPECT_EQ(rc.Xp, c.Xp);
        EXPECT_EQ(rc.Xb, c.Xb);
        EXPECT_EQ(rc.floorTarget, c.floorTarget);
        // A group whose budget is spent gives every picture the floor target.
        rc.StartGroup(3, 8);
        rc.R = -1;
        rc.StartPicture(PictureType::B, 0);
        EXPECT_EQ(rc.T, c.floorTarget);
    }
}

}  // namespace
}  // namespace vantorm
