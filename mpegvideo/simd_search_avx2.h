#pragma once

#include <cstddef>
#include <cstdint>

// AVX2 variants of the motion search's keyed minimum, of the fused 9 x 9 full-pel search
// and of the three SSEs of a B macroblock (defined with the other measures in simd_avx2.cpp) and
// of the 4:1 reduction: the arguments of the plain SmallestKey,
// SmallestKeysBelow, SadGridSmallestKey, PredictionSses and ReduceImage and exactly their results; may be called only on a processor with AVX2
// (routine_table.cpp chooses).

namespace vantorm::avx2 {

int SmallestKey(const int* values, std::ptrdiff_t valuesStride, const std::uint16_t* places,
                std::ptrdiff_t placesStride, int columns, int rows, int fromPlace, int key);
void SmallestKeysBelow(const int* values, std::ptrdiff_t valuesStride, const std::uint16_t* places,
                       std::ptrdiff_t placesStride, int columns, int rows, const int* placeLimits, int* keys);
int SadGridSmallestKey(const std::uint8_t* reference, const std::uint8_t* current, int stride);
void PredictionSses(const std::uint8_t* forward, const std::uint8_t* backward, const std::uint8_t* current, int stride,
                    int hxf, int hyf, int hxb, int hyb, int h, int* sses);
void ReduceImage(const std::uint8_t* luma, int lumaStride, int reducedWidth, int reducedHeight, std::uint8_t* reduced,
                 int reducedStride);

}  // namespace vantorm::avx2
