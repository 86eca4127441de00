#include "input/picture_converter.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

extern "C" {
#include <libavutil/frame.h>
}

namespace vantorm {
namespace {

// A planar 4:2:0 picture whose luma rises from row to row, so every output row differs.
struct Picture {
    Picture(int width, int height) : frame(av_frame_alloc()) {
        frame->width = width;
        frame->height = height;
        frame->format = AV_PIX_FMT_YUV420P;
        av_frame_get_buffer(frame, 0);
        for (int y = 0; y < height; ++y)
            std::memset(frame->data[0] + y * frame->linesize[0], 16 + y * 200 / height, static_cast<std::size_t>(width));
        for (int plane = 1; plane < 3; ++plane)
            for (int y = 0; y < height / 2; ++y)
                std::memset(frame->data[plane] + y * frame->linesize[plane], 128, static_cast<std::size_t>(width / 2));
    }
    ~Picture() { av_frame_free(&frame); }
    AVFrame* frame;
};

TEST(PictureConverterTest, BottomRowFirstIsTheTopRowFirstPictureWithItsRowsReversed) {
    const Picture picture(96, 64);
    PictureConverter converter;
    for (const auto& [width, height] : {std::pair{96, 64}, std::pair{40, 30}, std::pair{176, 144}}) {
        SCOPED_TRACE(testing::Message() << width << "x" << height);
        const std::size_t stride = static_cast<std::size_t>(width) * 4;
        std::vector<std::uint8_t> topFirst(stride * static_cast<std::size_t>(height));
        std::vector<std::uint8_t> bottomFirst(topFirst.size());
        ASSERT_TRUE(converter.Convert(*picture.frame, width, height, true, topFirst.data()));
        ASSERT_TRUE(converter.Convert(*picture.frame, width, height, false, bottomFirst.data()));
        EXPECT_NE(topFirst[0], topFirst[topFirst.size() - 4]);
        for (int row = 0; row < height; ++row)
            ASSERT_EQ(0, std::memcmp(topFirst.data() + static_cast<std::size_t>(row) * stride,
                                     bottomFirst.data() + static_cast<std::size_t>(height - 1 - row) * stride, stride))
                << "row " << row;
    }
}

TEST(PictureConverterTest, OneScalerServesEveryPictureOfTheSameShape) {
    const Picture picture(96, 64);
    const Picture other(128, 64);
    PictureConverter converter;
    std::vector<std::uint8_t> out(176 * 144 * 4);
    for (int i = 0; i < 5; ++i) ASSERT_TRUE(converter.Convert(*picture.frame, 176, 144, i % 2 == 0, out.data()));
    EXPECT_EQ(converter.ScalersMade(), 1);
    ASSERT_TRUE(converter.Convert(*picture.frame, 88, 72, false, out.data()));  // a new output size
    ASSERT_TRUE(converter.Convert(*other.frame, 88, 72, false, out.data()));    // a new source size
    ASSERT_TRUE(converter.Convert(*other.frame, 88, 72, false, out.data()));
    EXPECT_EQ(converter.ScalersMade(), 3);
}

}  // namespace
}  // namespace vantorm
