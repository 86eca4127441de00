#pragma once

#include <cstdint>

namespace vantorm {

// Halves a chroma plane horizontally: width x rows samples in (rows sourceStride bytes apart),
// width / 2 x rows out. mpeg1Taps selects the 12-tap MPEG-1 filter, else the 7-tap MPEG-2 one.
// Sample indices outside a row take the nearest edge sample; results are limited to 0..255.
// Runs with SIMD instructions where the build has them; FilterChromaHorizontalPlain is the plain
// loop that defines the results.
void FilterChromaHorizontal(const std::uint8_t* source, int sourceStride, int width, int rows,
                            std::uint8_t* destination, int destinationStride, bool mpeg1Taps);
void FilterChromaHorizontalPlain(const std::uint8_t* source, int sourceStride, int width, int rows,
                                 std::uint8_t* destination, int destinationStride, bool mpeg1Taps);

// Halves a chroma plane vertically: width x height in, width x height / 2 out. progressive_frame
// filters the frame as a whole; otherwise each field is filtered on its own so that output rows
// alternate between the fields. height is even (a multiple of 4 for the field filter). As above,
// FilterChromaVerticalPlain is the plain loop that defines the results.
void FilterChromaVertical(const std::uint8_t* source, int sourceStride, int width, int height,
                          std::uint8_t* destination, int destinationStride, bool progressive_frame);
void FilterChromaVerticalPlain(const std::uint8_t* source, int sourceStride, int width, int height,
                               std::uint8_t* destination, int destinationStride, bool progressive_frame);

}  // namespace vantorm
