#pragma once

#include <cstddef>
#include <cstdint>

// AVX2 variants of the motion search's keyed minimum, of the fused 9 x 9 full-pel search
// (defined with the other grid SADs in simd_avx2.cpp) and of the 4:1 reduction: the arguments of the plain SmallestKey,
// SadGridSmallestKey and ReduceImage and exactly their results; may be called only on a processor with AVX2
// (routine_table.cpp chooses).

namespace vantorm::avx2 {

int SmallestKey(const int* values, std::ptrdiff_t valuesStride, const std::uint16_t* places,
                std::ptrdiff_t placesStride, int columns, int rows, int fromPlace, int key);
int SadGridSmallestKey(const std::uint8_t* reference, const std::uint8_t* current, int stride);
void ReduceImage(const std::uint8_t* luma, int lumaStride, int reducedWidth, int reducedHeight, std::uint8_t* reduced,
                 int reducedStride);

}  // namespace vantorm::avx2
