#pragma once

#include <cstddef>
#include <cstdint>

// AVX2 variants of the motion search's keyed minima, of the reduced search's keys, of the fused
// 9 x 9 full-pel search (simd_block_search_avx2.cpp, with the half-pel neighbourhood), of the
// three SSEs of a B macroblock (simd_avx2.cpp, with the other measures) and of the 4:1 reduction:
// the arguments of the plain SmallestKey, SmallestKeysBelow, ReducedSadGridSmallestKeys,
// ReducedRingKeys, SadGridSmallestKey, PredictionSses and ReduceImage and exactly their results;
// may be called only on a processor with AVX2 (routine_table.cpp chooses).

namespace vantorm::avx2 {

int SmallestKey(const int* values, std::ptrdiff_t valuesStride, const std::uint16_t* places,
                std::ptrdiff_t placesStride, int columns, int rows, int fromPlace, int key);
void SmallestKeysBelow(const int* values, std::ptrdiff_t valuesStride, const std::uint16_t* places,
                       std::ptrdiff_t placesStride, int columns, int rows, const int* placeLimits, int* keys);
int SadGridSmallestKey(const std::uint8_t* reference, const std::uint8_t* current, int stride);
void PredictionSses(const std::uint8_t* forward, const std::uint8_t* backward, const std::uint8_t* current, int stride,
                    int hxf, int hyf, int hxb, int hyb, int h, int* sses);
void ReducedSadGridSmallestKeys(const std::uint8_t* reference, const std::uint8_t* block, int stride, int columns,
                                int rows, const std::uint16_t* places, std::ptrdiff_t placesStride,
                                const int* placeLimits, int* keys);
void ReducedRingKeys(const std::uint8_t* reference, const std::uint8_t* block, int stride, int* keys);
void ReduceImage(const std::uint8_t* luma, int lumaStride, int reducedWidth, int reducedHeight, std::uint8_t* reduced,
                 int reducedStride);

}  // namespace vantorm::avx2
