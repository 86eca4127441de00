#pragma once

#include <cstdint>

namespace vantorm {

// Inverse 8x8 DCT in place (Chen-Wang integer algorithm): 64 dequantised coefficients in raster
// order in, 64 sample differences limited to -256..255 out.
void InverseDct(std::int16_t* block);

}  // namespace vantorm
