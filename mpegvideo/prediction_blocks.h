#pragma once

#include <cstdint>

namespace vantorm {

// block = source - prediction over an 8x8 block; source and prediction rows are stride bytes
// apart, block is 64 int16 in raster order.
void BlockDifference(const std::uint8_t* source, const std::uint8_t* prediction, int stride,
                     std::int16_t* block);

// reconstruction = prediction + block limited to 0..255 over an 8x8 block; prediction and
// reconstruction rows are stride bytes apart (they may be the same store).
void BlockAddition(const std::uint8_t* prediction, const std::int16_t* block,
                   std::uint8_t* reconstruction, int stride);

// Limits v to 0..255 (the encoder's clip table covers -384..639; every value maps the same way).
inline std::uint8_t ClipSample(int v) {
    return static_cast<std::uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v));
}

}  // namespace vantorm
