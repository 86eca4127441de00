/*
 * Turns rows of BGRA pixels into studio-range Y, Cb and Cr, in integer arithmetic or in double
 * precision. A caller picks one of four constant tables by matrix code and hands it to a row
 * routine. The tables are checked at compile time against the lane limits of the SIMD forms, and
 * other coefficients are checked when FitsColourLanes is called.
 */
#include "mpegvideo/colour_conversion.h"

#include <cmath>
#include <cstdint>

namespace vantorm {

namespace {

constexpr ColourCoefficients kBt709 = {
    {6963, 23442, 2363}, {-3768, -12648, 16384}, {16384, -14877, -1507},
    {0.2125, 0.7154, 0.0721}, {-0.115, -0.386, 0.5}, {0.5, -0.454, -0.046}};
constexpr ColourCoefficients kBt601 = {
    {9798, 19235, 3736}, {-5538, -10846, 16384}, {16384, -13730, -2654},
    {0.299, 0.587, 0.114}, {-0.169, -0.331, 0.5}, {0.5, -0.419, -0.081}};
constexpr ColourCoefficients kFcc = {
    {9830, 19333, 3604}, {-5538, -10846, 16384}, {16384, -13795, -2589},
    {0.3, 0.59, 0.11}, {-0.169, -0.331, 0.5}, {0.5, -0.421, -0.079}};
constexpr ColourCoefficients kSmpte240 = {
    {6947, 22970, 2851}, {-3801, -12583, 16384}, {16384, -14582, -1802},
    {0.212, 0.701, 0.087}, {-0.116, -0.384, 0.5}, {0.5, -0.445, -0.055}};

inline int WeightedSum(const int* k, int r, int g, int b) { return k[0] * r + k[1] * g + k[2] * b; }
inline double WeightedSum(const double* k, int r, int g, int b) { return k[0] * r + k[1] * g + k[2] * b; }

// Counts 255 for each sample whose weight pushes the sum towards a bound and 0 for the rest, which
// gives the true extremes of S * scale + bias; scale must be positive. The 64-bit sums keep the
// test itself from overflowing.
constexpr bool PlaneFitsLanes(const int* k, int scale, int bias) {
    std::int64_t lowest = bias, highest = bias;
    for (int i = 0; i < 3; ++i) {
        if (k[i] < INT16_MIN || k[i] > INT16_MAX) return false;
        (k[i] < 0 ? lowest : highest) += std::int64_t{255} * k[i] * scale;
    }
    // 2^31 - 1 shifted right by 23 is 255, so a sum within these bounds always yields a byte
    // without clipping.
    return lowest >= 0 && highest <= INT32_MAX;
}

}  // namespace

const ColourCoefficients& ColourCoefficientsFor(int matrix_coefficients) {
    switch (matrix_coefficients) {
        case 1: return kBt709;
        case 4: return kFcc;
        case 7: return kSmpte240;
        default: return kBt601;
    }
}

namespace {

constexpr bool MatrixFitsLanes(const ColourCoefficients& matrix) {
    return PlaneFitsLanes(matrix.y, kLumaScale, kLumaBias) && PlaneFitsLanes(matrix.cb, kChromaScale, kChromaBias) &&
           PlaneFitsLanes(matrix.cr, kChromaScale, kChromaBias);
}
// FitsColourLanes accepts these four by address on the strength of this assertion, so a table
// added to its shortcut belongs here too.
static_assert(MatrixFitsLanes(kBt709) && MatrixFitsLanes(kBt601) && MatrixFitsLanes(kFcc) &&
              MatrixFitsLanes(kSmpte240));

}  // namespace

bool FitsColourLanes(const ColourCoefficients& matrix) {
    // The SIMD conversions ask for every row; the four tables are known to fit.
    if (&matrix == &kBt709 || &matrix == &kBt601 || &matrix == &kFcc || &matrix == &kSmpte240) return true;
    return MatrixFitsLanes(matrix);
}

void ConvertRowToYCbCr(const std::uint8_t* bgra, int pixels, const ColourCoefficients& matrix,
                       std::uint8_t* y, std::uint8_t* cb, std::uint8_t* cr) {
    for (int i = 0; i < pixels; ++i, bgra += 4) {
        const int b = bgra[0], g = bgra[1], r = bgra[2];
        // White with the BT.709 row: S = 255 * 32768, times 219 and shifted by 8 is 7148160;
        // adding 540672 gives 7688832, which shifts down to 234.
        y[i] = static_cast<std::uint8_t>((((WeightedSum(matrix.y, r, g, b) * kLumaScale) >> 8) + kLumaOffset) >> 15);
        cb[i] = static_cast<std::uint8_t>((((WeightedSum(matrix.cb, r, g, b) * kChromaScale) >> 8) + kChromaOffset) >> 15);
        cr[i] = static_cast<std::uint8_t>((((WeightedSum(matrix.cr, r, g, b) * kChromaScale) >> 8) + kChromaOffset) >> 15);
    }
}

void ConvertRowToYCbCrPrecise(const std::uint8_t* bgra, int pixels,
                              const ColourCoefficients& matrix, std::uint8_t* y, std::uint8_t* cb,
                              std::uint8_t* cr) {
    for (int i = 0; i < pixels; ++i, bgra += 4) {
        const int b = bgra[0], g = bgra[1], r = bgra[2];
        // The factors are the integer path's scales over 256: 219/256 here and 224/256 for chroma.
        y[i] = static_cast<std::uint8_t>(std::trunc(WeightedSum(matrix.yPrecise, r, g, b) * 0.85546875 + 16.5));
        cb[i] = static_cast<std::uint8_t>(std::trunc(WeightedSum(matrix.cbPrecise, r, g, b) * 0.875 + 128.5));
        cr[i] = static_cast<std::uint8_t>(std::trunc(WeightedSum(matrix.crPrecise, r, g, b) * 0.875 + 128.5));
    }
}

}  // namespace vantorm
