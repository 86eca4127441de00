#pragma once

#include <cstdint>
#include <vector>

namespace vantorm {

// The forms of the chroma filters' inner loops: the plain loops define the results, the SIMD ones
// give exactly the same. A form this machine cannot run falls back to the best one it can.
enum class ChromaFilterForm { Plain, Sse2, Avx2, Avx512 };

// The form the filters below use: the best this machine has, lowered like the routine table by
// the processor class that VANTORM_CPU names.
ChromaFilterForm BestChromaFilterForm();

// Halves a chroma plane horizontally: width x rows samples in (rows sourceStride bytes apart),
// width / 2 x rows out. mpeg1Taps selects the 12-tap MPEG-1 filter, else the 7-tap MPEG-2 one.
// Sample indices outside a row take the nearest edge sample; results are limited to 0..255.
void FilterChromaHorizontal(const std::uint8_t* source, int sourceStride, int width, int rows,
                            std::uint8_t* destination, int destinationStride, bool mpeg1Taps,
                            ChromaFilterForm form = BestChromaFilterForm());

// One row to be halved horizontally: the caller writes width samples into Samples(), and Halve
// filters them as FilterChromaHorizontal filters a row, without copying them first.
class ChromaRow {
public:
    void Allocate(int width);
    std::uint8_t* Samples() { return samples_.data() + kMargin; }
    // width / 2 outputs of the samples.
    void Halve(std::uint8_t* out, bool mpeg1Taps, ChromaFilterForm form = BestChromaFilterForm());

    // The edge samples are repeated this many places beyond both ends, so that every tap of every
    // output reads inside the row (the taps reach 5 before and 6 beyond 2i, and the SIMD loads
    // from 2i - 6 to 5 beyond the row's last sample).
    static constexpr int kMargin = 8;

private:
    std::vector<std::uint8_t> samples_;
    int width_ = 0;
};

// Halves a chroma plane vertically: width x height in, width x height / 2 out. progressive_frame
// filters the frame as a whole; otherwise each field is filtered on its own so that output rows
// alternate between the fields. height is even (a multiple of 4 for the field filter).
void FilterChromaVertical(const std::uint8_t* source, int sourceStride, int width, int height,
                          std::uint8_t* destination, int destinationStride, bool progressive_frame,
                          ChromaFilterForm form = BestChromaFilterForm());

// Output rows firstOutput .. endOutput - 1 of FilterChromaVertical over a plane of height rows
// whose rows from usedHeight on repeat row usedHeight - 1: source holds only rows 0 ..
// usedHeight - 1; output row i goes to destination + i * destinationStride. For the field filter
// firstOutput and endOutput are even.
void FilterChromaVerticalRows(const std::uint8_t* source, int sourceStride, int width, int height, int usedHeight,
                              int firstOutput, int endOutput, std::uint8_t* destination, int destinationStride,
                              bool progressive_frame, ChromaFilterForm form = BestChromaFilterForm());

// How many output rows from the first on FilterChromaVerticalRows can make from the source rows
// 0 .. rowsReady - 1 alone (an even number for the field filter); all height / 2 once rowsReady
// reaches usedHeight.
int ChromaVerticalOutputsReady(int rowsReady, int height, int usedHeight, bool progressive_frame);

}  // namespace vantorm
