/*
 * Declares vectorised block measures, transforms, quantisation, colour conversion and SAD grids,
 * grouped by instruction set into one namespace each. A name that recurs in another namespace
 * keeps the same signature, so one variant can replace another without changing the caller. The
 * sets differ in size: the SSE4.1 one holds four routines, each of which SSE2 and AVX2 also
 * declare.
 */
#pragma once

#include <cstdint>

#include "mpegvideo/block_quantiser.h"
#include "mpegvideo/colour_conversion.h"

// Processor-specific variants of the routine table's entries. Each has the arguments of the
// plain routine it stands for and gives exactly its results; each may be called only on a
// processor with its instruction set (routine_table.cpp chooses).

namespace vantorm::sse2 {

// With hx and hy both set, the rounded four-sample mean is built from byte averages and lowered by
// one where both roundings went up: samples 1, 0, 0, 0 average to 1 and 0, then to 1, and the
// correction gives 0, as (1 + 2) >> 2 does.
int SadHalfPel(const std::uint8_t* reference, const std::uint8_t* current, int stride, int hx, int hy, int h,
               int limit);
int SseHalfPel(const std::uint8_t* reference, const std::uint8_t* current, int stride, int hx, int hy, int h);
int BidirectionalSad(const std::uint8_t* forward, const std::uint8_t* backward, const std::uint8_t* current,
                     int stride, int hxf, int hyf, int hxb, int hyb, int h);
int BidirectionalSse(const std::uint8_t* forward, const std::uint8_t* backward, const std::uint8_t* current,
                     int stride, int hxf, int hyf, int hxb, int hyb, int h);
int Variance16x16(const std::uint8_t* current, int stride);
int ReducedSad4x4(const std::uint8_t* a, const std::uint8_t* b, int stride);
void ForwardDct(std::int16_t* block);
void InverseDct(std::int16_t* block);
// One stride steps through both source and prediction, so the two must share a row pitch.
void BlockDifference(const std::uint8_t* source, const std::uint8_t* prediction, int stride, std::int16_t* block);
void BlockAddition(const std::uint8_t* prediction, const std::int16_t* block, std::uint8_t* reconstruction,
                   int stride);
void ConvertRowToYCbCr(const std::uint8_t* bgra, int pixels, const ColourCoefficients& matrix, std::uint8_t* y,
                       std::uint8_t* cb, std::uint8_t* cr);
bool QuantiseNonIntraBlock(const std::int16_t* coefficients, std::int16_t* levels,
                           const QuantiserMatrix& nonIntraMatrix, int mquant, VideoSyntax syntax);
// Results are packed by grid row: position (r, c) goes to sads[r * columns + c], so with 9 columns
// position (2, 3) lands in entry 21.
void SadGrid(const std::uint8_t* reference, const std::uint8_t* current, int stride, int h, int columns, int rows,
             int* sads);
// The offsets run from -1 to 1 and the result for (ox, oy) goes to sads[3 * (oy + 1) + ox + 1].
// Entries outside the ranges keep their old values: x 0..1 with y -1..0 writes only entries 1, 2,
// 4 and 5.
void SadHalfPelNeighbourhood(const std::uint8_t* reference, const std::uint8_t* current, int stride, int h,
                             int xFirst, int xLast, int yFirst, int yLast, int* sads);
// Unlike SadGrid, the output has its own row pitch, sadsStride. A 9 x 9 grid of the 4 x 4 block
// covers 12 samples of 12 reference rows.
void ReducedSadGrid(const std::uint8_t* reference, const std::uint8_t* block, int stride, int columns, int rows,
                    int* sads, int sadsStride);

}  // namespace vantorm::sse2

namespace vantorm::sse41 {

void ForwardDct(std::int16_t* block);
void InverseDct(std::int16_t* block);
void ConvertRowToYCbCr(const std::uint8_t* bgra, int pixels, const ColourCoefficients& matrix, std::uint8_t* y,
                       std::uint8_t* cb, std::uint8_t* cr);
// Sums can stay in 16-bit words until they are stored, as a 4 x 4 SAD is at most 16 * 255 = 4080.
void ReducedSadGrid(const std::uint8_t* reference, const std::uint8_t* block, int stride, int columns, int rows,
                    int* sads, int sadsStride);

}  // namespace vantorm::sse41

namespace vantorm::avx2 {

int SadHalfPel(const std::uint8_t* reference, const std::uint8_t* current, int stride, int hx, int hy, int h,
               int limit);
int SseHalfPel(const std::uint8_t* reference, const std::uint8_t* current, int stride, int hx, int hy, int h);
int BidirectionalSad(const std::uint8_t* forward, const std::uint8_t* backward, const std::uint8_t* current,
                     int stride, int hxf, int hyf, int hxb, int hyb, int h);
int BidirectionalSse(const std::uint8_t* forward, const std::uint8_t* backward, const std::uint8_t* current,
                     int stride, int hxf, int hyf, int hxb, int hyb, int h);
void ForwardDct(std::int16_t* block);
void InverseDct(std::int16_t* block);
void ConvertRowToYCbCr(const std::uint8_t* bgra, int pixels, const ColourCoefficients& matrix, std::uint8_t* y,
                       std::uint8_t* cb, std::uint8_t* cr);
bool QuantiseNonIntraBlock(const std::int16_t* coefficients, std::int16_t* levels,
                           const QuantiserMatrix& nonIntraMatrix, int mquant, VideoSyntax syntax);
void SadGrid(const std::uint8_t* reference, const std::uint8_t* current, int stride, int h, int columns, int rows,
             int* sads);
void SadHalfPelNeighbourhood(const std::uint8_t* reference, const std::uint8_t* current, int stride, int h,
                             int xFirst, int xLast, int yFirst, int yLast, int* sads);
// Also the fallback of ReducedSadGridSmallestKeys for strides below 24 or grids wider than
// kTabledSide, so it must keep accepting those.
void ReducedSadGrid(const std::uint8_t* reference, const std::uint8_t* block, int stride, int columns, int rows,
                    int* sads, int sadsStride);

}  // namespace vantorm::avx2
