#include "input/picture_converter.h"

#include <cstddef>

extern "C" {
#include <libavutil/frame.h>
#include <libswscale/swscale.h>
}

namespace vantorm {

PictureConverter::~PictureConverter() { sws_freeContext(scaler_); }

bool PictureConverter::Convert(const AVFrame& picture, int width, int height, bool topRowFirst,
                               std::uint8_t* destination) {
    if (destination == nullptr || width <= 0 || height <= 0 || picture.width <= 0 || picture.height <= 0) return false;
    const Shape shape{picture.width, picture.height, picture.format, width, height};
    if (scaler_ == nullptr || !(shape == shape_)) {
        sws_freeContext(scaler_);
        shape_ = Shape{};
        scaler_ = sws_getContext(picture.width, picture.height, static_cast<AVPixelFormat>(picture.format), width,
                                 height, AV_PIX_FMT_BGR0, SWS_BICUBIC, nullptr, nullptr, nullptr);
        if (scaler_ == nullptr) return false;
        shape_ = shape;
        ++scalersMade_;
    }
    // Bottom row first is the same picture written upwards: start at the last row and step
    // back one row at a time, so the scaler writes straight into the destination.
    const std::ptrdiff_t stride = static_cast<std::ptrdiff_t>(width) * 4;
    std::uint8_t* first = topRowFirst ? destination : destination + stride * (height - 1);
    std::uint8_t* planes[4] = {first, nullptr, nullptr, nullptr};
    const int strides[4] = {static_cast<int>(topRowFirst ? stride : -stride), 0, 0, 0};
    return sws_scale(scaler_, picture.data, picture.linesize, 0, picture.height, planes, strides) == height;
}

}  // namespace vantorm
