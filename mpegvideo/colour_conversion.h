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

// The same row conversion in double precision (precise arithmetic).
void ConvertRowToYCbCrPrecise(const std::uint8_t* bgra, int pixels,
                              const ColourCoefficients& matrix, std::uint8_t* y, std::uint8_t* cb,
                              std::uint8_t* cr);

}  // namespace vantorm
