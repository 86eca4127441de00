#pragma once

// Small streams for the encoder tests: parameters, a moving picture, and pushing as the job does.

#include <cmath>
#include <cstdint>
#include <vector>

#include "mpegvideo/video_encoder.h"

namespace vantorm {

// MPEG-1 at a small size with the hierarchical search and N = 15, M = 3.
inline VideoParameters SmallMpeg1(int constantBitRate = 1) {
    VideoParameters video;
    video.video_type = 0;
    video.constrained_parameters_flag = 0;
    video.bit_rate = 400000;
    video.vbv_buffer_size = 20;
    video.constant_bit_rate = constantBitRate;
    video.motion[0] = {2, 2, 9, 9, 1, 1, 0, 0};
    video.motion[1] = {1, 1, 3, 3, 1, 1, 6, 6};
    video.motion[2] = {1, 1, 6, 6, 1, 1, 3, 3};
    return video;
}

// A moving diagonal pattern, frame k shifted by k pels.
inline std::vector<std::uint8_t> MovingFrame(int width, int height, int k) {
    std::vector<std::uint8_t> frame(static_cast<std::size_t>(width) * height * 4);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            std::uint8_t* p = &frame[static_cast<std::size_t>((y * width + x) * 4)];
            p[0] = static_cast<std::uint8_t>((x + k) * 5 + y * 3);
            p[1] = static_cast<std::uint8_t>(128 + 100 * std::sin((x + k + y) * 0.2));
            p[2] = static_cast<std::uint8_t>(y * 4);
        }
    return frame;
}

// Pushes frames as the encode job does: a coding step whenever the ring is full.
inline bool PushAll(VideoEncoder& encoder, int width, int height, int frames) {
    for (int k = 0; k < frames; ++k) {
        const std::vector<std::uint8_t> frame = MovingFrame(width, height, k);
        while (!encoder.QueueFrame(frame.data()))
            if (!encoder.CodeNextPicture()) return false;
    }
    return true;
}

// Codes what is left once the input has ended and closes the stream.
inline bool FinishStream(VideoEncoder& encoder) {
    encoder.MarkInputEnded();
    while (encoder.CodeNextPicture()) {
    }
    return encoder.EndVideo();
}

}  // namespace vantorm
