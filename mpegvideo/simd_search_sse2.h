#pragma once

#include <cstdint>

// SSE2 variant of the motion search's 4:1 reduction: the arguments of the plain ReduceImage and
// exactly its results (defined with the other SSE2 search routines in simd_sse2.cpp).

namespace vantorm::sse2 {

void ReduceImage(const std::uint8_t* luma, int lumaStride, int reducedWidth, int reducedHeight, std::uint8_t* reduced,
                 int reducedStride);

}  // namespace vantorm::sse2
