#pragma once

#include <cstdint>

#include "mpegvideo/chroma_filters.h"  // the chroma halving filters that follow the conversion

namespace vantorm {

// RGB to YCbCr coefficients of one matrix_coefficients value: integer triples (R, G, B) scaled by
// 32768 and the decimal triples of the precise path.
struct ColourCoefficients {
    int y[3];
    int cb[3];
    int cr[3];
    double yPrecise[3];
    double cbPrecise[3];
    double crPrecise[3];
};

// The coefficients for matrix_coefficients: 1 (BT.709), 4 (FCC), 7 (SMPTE 240M); every other
// value takes the BT.601 set of 2, 3, 5 and 6.
const ColourCoefficients& ColourCoefficientsFor(int matrix_coefficients);

// Converts one row of pixels (4 bytes each: blue, green, red, unused) into studio-range Y and
// full-resolution Cb, Cr samples, one per pixel, with the integer path.
void ConvertRowToYCbCr(const std::uint8_t* bgra, int pixels, const ColourCoefficients& matrix,
                       std::uint8_t* y, std::uint8_t* cb, std::uint8_t* cr);

// The integer path's constants: (((S * scale) >> 8) + offset) >> 15 of the weighted sum S of each
// plane, the offsets being 16.5 and 128.5 in units of 1/32768 with the rounding folded in.
inline constexpr int kLumaScale = 219;
inline constexpr int kChromaScale = 224;
inline constexpr int kLumaOffset = 540672;
inline constexpr int kChromaOffset = 4210688;
// The two shifts in one: (S * scale + bias) >> 23 with bias = 256 * offset gives the same value,
// as floor((floor(x / 256) + offset) / 32768) = floor((x + 256 * offset) / 2^23).
inline constexpr int kLumaBias = 256 * kLumaOffset;
inline constexpr int kChromaBias = 256 * kChromaOffset;

// Whether the SIMD forms, which take each weight as 16 bits and (S * scale + bias) in 32 bits and
// store the results with saturation, give the plain routine's result for every pixel with these
// coefficients: every weight fits 16 bits and every S * scale + bias lies in 0 .. 2^31 - 1.
bool FitsColourLanes(const ColourCoefficients& matrix);

// The same row conversion in double precision (precise arithmetic).
void ConvertRowToYCbCrPrecise(const std::uint8_t* bgra, int pixels,
                              const ColourCoefficients& matrix, std::uint8_t* y, std::uint8_t* cb,
                              std::uint8_t* cr);

}  // namespace vantorm
