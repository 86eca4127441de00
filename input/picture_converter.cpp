#include "input/picture_converter.h"

#include <cstring>

extern "C" {
#include <libavutil/frame.h>
#include <libswscale/swscale.h>
}

namespace vantorm {

PictureConverter::~PictureConverter() { sws_freeContext(scaler_); }

bool PictureConverter::Convert(const AVFrame& picture, int width, int height, bool topRowFirst,
                               std::uint8_t* destination) {
    if (destination == nullptr || width <= 0 || height <= 0 || picture.width <= 0 || picture.height <= 0) return false;
    scaler_ = sws_getCachedContext(scaler_, picture.width, picture.height, static_cast<AVPixelFormat>(picture.format),
                                   width, height, AV_PIX_FMT_BGR0,
                                   SWS_BICUBIC, nullptr, nullptr, nullptr);
    if (scaler_ == nullptr) return false;
    const std::size_t stride = static_cast<std::size_t>(width) * 4;
    std::uint8_t* target = destination;
    if (!topRowFirst) {
        rows_.resize(stride * static_cast<std::size_t>(height));
        target = rows_.data();
    }
    std::uint8_t* planes[4] = {target, nullptr, nullptr, nullptr};
    const int strides[4] = {static_cast<int>(stride), 0, 0, 0};
    if (sws_scale(scaler_, picture.data, picture.linesize, 0, picture.height, planes, strides) != height) return false;
    if (!topRowFirst)
        for (int row = 0; row < height; ++row)
            std::memcpy(destination + static_cast<std::size_t>(height - 1 - row) * stride,
                        rows_.data() + static_cast<std::size_t>(row) * stride, stride);
    return true;
}

}  // namespace vantorm
