#pragma once

#include <cstdint>

namespace vantorm {

// The forms of the chroma filters' inner loops: the plain loops define the results, the SIMD ones
// give exactly the same. A form this machine cannot run falls back to the best one it can.
enum class ChromaFilterForm { Plain, Sse2, Avx2 };

// The form the filters below use: the best this machine has, lowered like the routine table by
// the processor class that VANTORM_CPU names.
ChromaFilterForm BestChromaFilterForm();

// Halves a chroma plane horizontally: width x rows samples in (rows sourceStride bytes apart),
// width / 2 x rows out. mpeg1Taps selects the 12-tap MPEG-1 filter, else the 7-tap MPEG-2 one.
// Sample indices outside a row take the nearest edge sample; results are limited to 0..255.
void FilterChromaHorizontal(const std::uint8_t* source, int sourceStride, int width, int rows,
                            std::uint8_t* destination, int destinationStride, bool mpeg1Taps,
                            ChromaFilterForm form = BestChromaFilterForm());

// Halves a chroma plane vertically: width x height in, width x height / 2 out. progressive_frame
// filters the frame as a whole; otherwise each field is filtered on its own so that output rows
// alternate between the fields. height is even (a multiple of 4 for the field filter).
void FilterChromaVertical(const std::uint8_t* source, int sourceStride, int width, int height,
                          std::uint8_t* destination, int destinationStride, bool progressive_frame,
                          ChromaFilterForm form = BestChromaFilterForm());

}  // namespace vantorm
