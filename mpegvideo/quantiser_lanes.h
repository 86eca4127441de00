#pragma once

#include <array>
#include <cstdint>

#include "mpegvideo/block_quantiser.h"
#include "mpegvideo/quantiser_matrices.h"

namespace vantorm {

// Both quantisers divide by D = 2 w mquant: the non-intra one (32 |c| + w / 2) / D, the intra one
// floor(floor((32 |c| + w / 2) / w) + r) / (2 mquant) with r = (3 mquant + 2) >> 2, which equals
// (32 |c| + w / 2 + r w) / D (an integer added to a floor, then floored again). So each position
// takes a numerator 32 |c| + bias and the divisor D. Where the numerator fits 16 bits,
// floor(n / D) = floor(floor(n / 2) / D') with D' = w mquant < 2^15, and for numerators n' < 2^15
// floor(n' / D') = (n' m) >> (15 + l) exactly, with l = ceil(log2 D') and m = ceil(2^(15 + l) / D')
// (Granlund-Montgomery: m D' - 2^(15 + l) < D' <= 2^l, so the error stays below 1 / D'); m fits 16
// bits. With n even (n & ~1 = 2 n'), mulhi(n, m) = (n' m) >> 15, and the remaining shift by l is
// a second mulhi by 2^(16 - l), which needs l >= 1, that is D' >= 2.
struct DivisorMagic {
    std::uint16_t multiplier;  // m
    int shift;                 // l
};
DivisorMagic MagicForDivisor(int divisor);  // D' = 1 .. 32767

// What the lane quantisers and dequantisers need of one matrix at one scale, per raster position.
struct QuantiserLanes {
    const QuantiserMatrix* matrix = nullptr;
    int mquant = 0;
    // Whether every divisor has D' >= 2 (only a weight of 1 with mquant 1 has not); the lane
    // routines otherwise hand the block to the matrix routines.
    bool lanesHold = false;
    alignas(64) std::array<std::uint16_t, 64> multiplier{};    // m; 0 at an intra block's DC
    alignas(64) std::array<std::uint16_t, 64> shiftFactor{};   // 2^(16 - l)
    alignas(64) std::array<std::uint16_t, 64> evenBias{};      // bias & ~1
    alignas(64) std::array<std::uint16_t, 64> largest{};       // largest |c| whose numerator fits 16 bits
    alignas(64) std::array<std::uint16_t, 64> weightScale{};   // w mquant, for the dequantisers
};

// The lanes of one matrix for every scale 1..112, built once and shared by the copies of their
// owner (the table keeps its own copy of the matrix, which the lanes point to).
class QuantiserLaneTable {
public:
    QuantiserLaneTable(const QuantiserMatrix& matrix, bool intra);
    QuantiserLaneTable(const QuantiserLaneTable&) = delete;
    QuantiserLaneTable& operator=(const QuantiserLaneTable&) = delete;

    static constexpr int kLargestScale = 112;
    // mquant 1..112 (the range the scales take; others are refused by the callers' checks).
    const QuantiserLanes& ForScale(int mquant) const { return scales_[static_cast<std::size_t>(mquant)]; }

private:
    QuantiserMatrix matrix_;
    std::array<QuantiserLanes, kLargestScale + 1> scales_;
};

// The routine table's lane entries for the classes without lane variants: the matrix routines
// themselves (QuantiseNonIntraBlock's variant of the class, QuantiseIntraBlock and the
// dequantisers of block_quantiser.h). The dequantisers return whether every level after the
// first is zero.
template <bool (*kQuantise)(const std::int16_t*, std::int16_t*, const QuantiserMatrix&, int, VideoSyntax)>
bool QuantiseNonIntraByMatrix(const std::int16_t* coefficients, std::int16_t* levels, const QuantiserLanes& lanes,
                              VideoSyntax syntax) {
    return kQuantise(coefficients, levels, *lanes.matrix, lanes.mquant, syntax);
}
bool QuantiseIntraByMatrix(const std::int16_t* coefficients, std::int16_t* levels, const QuantiserLanes& lanes,
                           int intra_dc_precision, VideoSyntax syntax);
// The macroblock entry from a block one: each block in turn, its result one bit of the pattern.
template <bool (*kQuantise)(const std::int16_t*, std::int16_t*, const QuantiserLanes&, VideoSyntax)>
int QuantiseNonIntraMacroblockWith(const std::int16_t* coefficients, std::int16_t* levels, int blocks,
                                   const QuantiserLanes& lanes, VideoSyntax syntax) {
    int cbp = 0;
    for (int b = 0; b < blocks; ++b)
        cbp = (cbp << 1) | (kQuantise(coefficients + 64 * b, levels + 64 * b, lanes, syntax) ? 1 : 0);
    return cbp;
}
bool DequantiseIntraByMatrix(const std::int16_t* levels, std::int16_t* coefficients, const QuantiserLanes& lanes,
                             int intra_dc_precision, VideoSyntax syntax);
bool DequantiseNonIntraByMatrix(const std::int16_t* levels, std::int16_t* coefficients, const QuantiserLanes& lanes,
                                VideoSyntax syntax);

// The intra DC level: the DC coefficient over 8 >> intra_dc_precision, rounded to nearest.
inline std::int16_t IntraDcLevel(int dc, int intra_dc_precision) {
    const int step = 8 >> intra_dc_precision;
    return static_cast<std::int16_t>(dc >= 0 ? (dc + step / 2) / step : -((step / 2 - dc) / step));
}

namespace avx2 {
// Sixteen coefficients a step in 16-bit lanes, without a division. The input and the output are
// different arrays.
bool QuantiseNonIntraLanes(const std::int16_t* coefficients, std::int16_t* levels, const QuantiserLanes& lanes,
                           VideoSyntax syntax);
// The same for the blocks of a macroblock in one call, the pattern as the routine table's entry.
int QuantiseNonIntraMacroblockLanes(const std::int16_t* coefficients, std::int16_t* levels, int blocks,
                                    const QuantiserLanes& lanes, VideoSyntax syntax);
bool QuantiseIntraLanes(const std::int16_t* coefficients, std::int16_t* levels, const QuantiserLanes& lanes,
                        int intra_dc_precision, VideoSyntax syntax);
bool DequantiseIntraLanes(const std::int16_t* levels, std::int16_t* coefficients, const QuantiserLanes& lanes,
                          int intra_dc_precision, VideoSyntax syntax);
bool DequantiseNonIntraLanes(const std::int16_t* levels, std::int16_t* coefficients, const QuantiserLanes& lanes,
                             VideoSyntax syntax);
}  // namespace avx2

namespace avx512 {
// The macroblock entry thirty-two coefficients a step (AVX-512 BW).
int QuantiseNonIntraMacroblockLanes(const std::int16_t* coefficients, std::int16_t* levels, int blocks,
                                    const QuantiserLanes& lanes, VideoSyntax syntax);
}  // namespace avx512

}  // namespace vantorm
