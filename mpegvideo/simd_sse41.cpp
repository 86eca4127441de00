// SSE4.1 variants: the transforms and the colour conversion, which multiply and limit 32-bit
// lanes directly. The code is that of the SSE2 variants, compiled for SSE4.1.
#include "mpegvideo/simd_lanes128.h"
#include "mpegvideo/simd_routines.h"

namespace vantorm::sse41 {

void ForwardDct(std::int16_t* block) { ForwardDctLanes4(block); }

void InverseDct(std::int16_t* block) { InverseDctLanes4(block); }

void ConvertRowToYCbCr(const std::uint8_t* bgra, int pixels, const ColourCoefficients& matrix, std::uint8_t* y,
                       std::uint8_t* cb, std::uint8_t* cr) {
    ConvertRowLanes4(bgra, pixels, matrix, y, cb, cr);
}

}  // namespace vantorm::sse41
