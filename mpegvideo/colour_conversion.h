#pragma once

#include <cstdint>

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

// Halves a chroma plane horizontally: width x rows samples in (rows sourceStride bytes apart),
// width / 2 x rows out. mpeg1Taps selects the 12-tap MPEG-1 filter, else the 7-tap MPEG-2 one.
// Sample indices outside a row take the nearest edge sample; results are limited to 0..255.
void FilterChromaHorizontal(const std::uint8_t* source, int sourceStride, int width, int rows,
                            std::uint8_t* destination, int destinationStride, bool mpeg1Taps);

// Halves a chroma plane vertically: width x height in, width x height / 2 out. progressive_frame
// filters the frame as a whole; otherwise each field is filtered on its own so that output rows
// alternate between the fields. height is even (a multiple of 4 for the field filter).
void FilterChromaVertical(const std::uint8_t* source, int sourceStride, int width, int height,
                          std::uint8_t* destination, int destinationStride, bool progressive_frame);

}  // namespace vantorm
