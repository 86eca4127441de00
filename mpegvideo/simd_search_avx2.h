#pragma once

#include <cstddef>
#include <cstdint>

// AVX2 variants of the motion search's keyed minimum and of the fused 9 x 9 full-pel search
// (defined with the other grid SADs in simd_avx2.cpp): the arguments of the plain SmallestKey and
// SadGridSmallestKey and exactly their results; may be called only on a processor with AVX2
// (routine_table.cpp chooses).

namespace vantorm::avx2 {

int SmallestKey(const int* values, std::ptrdiff_t valuesStride, const std::uint16_t* places,
                std::ptrdiff_t placesStride, int columns, int rows, int fromPlace, int key);
int SadGridSmallestKey(const std::uint8_t* reference, const std::uint8_t* current, int stride);

}  // namespace vantorm::avx2
