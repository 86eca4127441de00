#pragma once

#include <cstddef>
#include <cstdint>

#include "mpegvideo/spiral_walk.h"

namespace vantorm {

// Block measures of the motion search, on luma samples. A block is 16 samples wide and h rows
// high (16, or 8 for a 16x8 or field half); stride is the distance between its rows in bytes
// (twice the picture width for a field of a frame). A reference position in half-pels (hx2, hy2)
// is given as the pointer to its full-pel sample (hx2 >> 1, hy2 >> 1) and the half-pel flags
// hx = hx2 & 1, hy = hy2 & 1. The prediction sample is the reference sample, (a + b + 1) >> 1
// between two, or (a + b + c + d + 2) >> 2 between four.

// Sum of |prediction - current| over the block. Rows are added one at a time; once the partial
// sum reaches limit the remaining rows are skipped and that partial sum is returned (it cannot
// win against a best of limit). A limit above 65535 never stops early.
int SadHalfPel(const std::uint8_t* reference, const std::uint8_t* current, int stride, int hx,
               int hy, int h, int limit);

// Sum of (prediction - current)^2 over the block.
int SseHalfPel(const std::uint8_t* reference, const std::uint8_t* current, int stride, int hx,
               int hy, int h);

// Sum of |((forward + backward + 1) >> 1) - current| over the block, where forward and backward
// are the two interpolated predictions (flags hxf, hyf and hxb, hyb).
int BidirectionalSad(const std::uint8_t* forward, const std::uint8_t* backward,
                     const std::uint8_t* current, int stride, int hxf, int hyf, int hxb, int hyb,
                     int h);

// Sum of squares of the same bidirectional prediction error.
int BidirectionalSse(const std::uint8_t* forward, const std::uint8_t* backward,
                     const std::uint8_t* current, int stride, int hxf, int hyf, int hxb, int hyb,
                     int h);

// The three SSEs of a B macroblock's choice in one call: sses[0] SseHalfPel of the forward
// prediction, sses[1] of the backward one, sses[2] BidirectionalSse of the two.
void PredictionSses(const std::uint8_t* forward, const std::uint8_t* backward, const std::uint8_t* current, int stride,
                    int hxf, int hyf, int hxb, int hyb, int h, int* sses);

// PredictionSses from routines with SseHalfPel's and BidirectionalSse's arguments and results.
template <auto kSse, auto kBidirectionalSse>
void PredictionSsesWith(const std::uint8_t* forward, const std::uint8_t* backward, const std::uint8_t* current,
                        int stride, int hxf, int hyf, int hxb, int hyb, int h, int* sses) {
    sses[0] = kSse(forward, current, stride, hxf, hyf, h);
    sses[1] = kSse(backward, current, stride, hxb, hyb, h);
    sses[2] = kBidirectionalSse(forward, backward, current, stride, hxf, hyf, hxb, hyb, h);
}

// Sum x^2 - ((sum x)^2 >> 8) over the 16x16 block at current (rows stride bytes apart).
int Variance16x16(const std::uint8_t* current, int stride);

// Sum of |a - b| over a 4x4 block of two reduced images with the same stride in bytes.
int ReducedSad4x4(const std::uint8_t* a, const std::uint8_t* b, int stride);

// Full SADs (no early exit) of the 16 x h block at current against a grid of full-pel reference
// positions: sads[r * columns + c] = SadHalfPel(reference + r * stride + c, current, stride, 0, 0,
// h, 65536) for c in [0, columns) and r in [0, rows).
void SadGrid(const std::uint8_t* reference, const std::uint8_t* current, int stride, int h, int columns,
             int rows, int* sads);

// Full SADs of the 16 x h block at current against the half-pel positions around the full-pel
// position reference, offsets ox in [xFirst, xLast] and oy in [yFirst, yLast] half-pels
// (xFirst, yFirst -1 or 0; xLast, yLast 0 or 1): sads[3 * (oy + 1) + ox + 1]. Only the samples
// those positions need are read; the other entries are left as they are.
void SadHalfPelNeighbourhood(const std::uint8_t* reference, const std::uint8_t* current, int stride, int h,
                             int xFirst, int xLast, int yFirst, int yLast, int* sads);

// Reduced SADs of a grid of positions: sads[r * sadsStride + c] = ReducedSad4x4(reference + r *
// stride + c, block, stride) for c in [0, columns) and r in [0, rows).
void ReducedSadGrid(const std::uint8_t* reference, const std::uint8_t* block, int stride, int columns, int rows,
                    int* sads, int sadsStride);

// The smallest of key and the keys (value << 10 | place) of a rectangle of values with their
// places: values[r * valuesStride + c] and places[r * placesStride + c] for c in [0, columns)
// and r in [0, rows), counting only places of at least fromPlace. Values are below 2^21 and
// places below 1024, so that the smallest key holds the smallest value and, of the positions
// with it, the one of the smallest place.
int SmallestKey(const int* values, std::ptrdiff_t valuesStride, const std::uint16_t* places,
                std::ptrdiff_t placesStride, int columns, int rows, int fromPlace, int key);

// The keys of the reduced search's nested squares in one pass over the grid of ReducedSadGrid: for
// i < kReducedKeyCount, keys[i] is the smallest key (reduced SAD << 10 | place) of the positions
// whose places (places[r * placesStride + c]) lie below placeLimits[i], INT_MAX where none does.
// columns and rows are at most kTabledSide.
constexpr int kReducedKeyCount = 3;
void ReducedSadGridSmallestKeys(const std::uint8_t* reference, const std::uint8_t* block, int stride, int columns,
                                int rows, const std::uint16_t* places, std::ptrdiff_t placesStride,
                                const int* placeLimits, int* keys);

// The reduced search's first four rings of a whole 9 x 9 window, reference pointing at its top
// left position (centre - 4 in both directions): keys[0], keys[1] and keys[2] the smallest keys of
// rings up to 1, 2 and 4. The same as ReducedSadGridSmallestKeys(reference, block, stride, 9, 9,
// SpiralPlaces(-4, -4), kTabledSide, {9, 25, 81}, keys).
void ReducedRingKeys(const std::uint8_t* reference, const std::uint8_t* block, int stride, int* keys);

// The keys of ReducedSadGridSmallestKeys from SADs already measured: values[r * valuesStride + c].
void SmallestKeysBelow(const int* values, std::ptrdiff_t valuesStride, const std::uint16_t* places,
                       std::ptrdiff_t placesStride, int columns, int rows, const int* placeLimits, int* keys);

// ReducedRingKeys from a routine with ReducedSadGridSmallestKeys' arguments and results.
template <auto kReducedSadGridSmallestKeys>
void ReducedRingKeysWith(const std::uint8_t* reference, const std::uint8_t* block, int stride, int* keys) {
    constexpr int kLimits[kReducedKeyCount] = {9, 25, 81};
    kReducedSadGridSmallestKeys(reference, block, stride, 9, 9, SpiralPlaces(-4, -4), kTabledSide, kLimits, keys);
}

// ReducedSadGridSmallestKeys from a grid routine with ReducedSadGrid's arguments and results and
// one with SmallestKeysBelow's.
template <auto kReducedSadGrid, auto kSmallestKeysBelow = SmallestKeysBelow>
void ReducedSadGridSmallestKeysWith(const std::uint8_t* reference, const std::uint8_t* block, int stride,
                                    int columns, int rows, const std::uint16_t* places, std::ptrdiff_t placesStride,
                                    const int* placeLimits, int* keys) {
    int sads[kTabledSide * kTabledSide];
    kReducedSadGrid(reference, block, stride, columns, rows, sads, columns);
    kSmallestKeysBelow(sads, columns, places, placesStride, columns, rows, placeLimits, keys);
}

// The full-pel search of a whole 9 x 9 window of a 16 x 16 block: the smallest key of SadGrid's
// SADs with the spiral places around the window's centre, reference pointing at the window's top
// left position (centre - 4 in both directions). The same as SadGrid(reference, current, stride,
// 16, 9, 9, sads) then SmallestKey(sads, 9, SpiralPlaces(-4, -4), kTabledSide, 9, 9, 0, INT_MAX).
int SadGridSmallestKey(const std::uint8_t* reference, const std::uint8_t* current, int stride);

// Builds a 4:1 reduced image: reduced sample (x, y) is (sum of the 4x4 luma block at (4x, 4y) +
// 8) >> 4. luma rows are lumaStride bytes apart (pass twice the width to reduce one field);
// reducedWidth x reducedHeight samples are written, rows reducedStride bytes apart.
void ReduceImage(const std::uint8_t* luma, int lumaStride, int reducedWidth, int reducedHeight,
                 std::uint8_t* reduced, int reducedStride);

}  // namespace vantorm
