#pragma once

#include <cstddef>
#include <cstdint>

// AVX-512 (F, BW and VL) variants of the motion search's batched SADs, keyed minima and SSEs. Each has the arguments of
// the plain routine it stands for and gives exactly its results; each may be called only on a
// processor with those instruction sets (routine_table.cpp chooses).

namespace vantorm::avx512 {

void SadGrid(const std::uint8_t* reference, const std::uint8_t* current, int stride, int h, int columns, int rows,
             int* sads);
void SadHalfPelNeighbourhood(const std::uint8_t* reference, const std::uint8_t* current, int stride, int h,
                             int xFirst, int xLast, int yFirst, int yLast, int* sads);
void ReducedSadGrid(const std::uint8_t* reference, const std::uint8_t* block, int stride, int columns, int rows,
                    int* sads, int sadsStride);
int SadGridSmallestKey(const std::uint8_t* reference, const std::uint8_t* current, int stride);
void ReducedSadGridSmallestKeys(const std::uint8_t* reference, const std::uint8_t* block, int stride, int columns,
                                int rows, const std::uint16_t* places, std::ptrdiff_t placesStride,
                                const int* placeLimits, int* keys);
void ReducedRingKeys(const std::uint8_t* reference, const std::uint8_t* block, int stride, int* keys);
int SseHalfPel(const std::uint8_t* reference, const std::uint8_t* current, int stride, int hx, int hy, int h);
void PredictionSses(const std::uint8_t* forward, const std::uint8_t* backward, const std::uint8_t* current, int stride,
                    int hxf, int hyf, int hxb, int hyb, int h, int* sses);
int SmallestKey(const int* values, std::ptrdiff_t valuesStride, const std::uint16_t* places,
                std::ptrdiff_t placesStride, int columns, int rows, int fromPlace, int key);

}  // namespace vantorm::avx512
