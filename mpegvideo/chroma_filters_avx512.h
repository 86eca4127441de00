#pragma once

#include <cstdint>

#include "mpegvideo/chroma_tap_plan.h"

// AVX-512 (F and BW) inner loops of the chroma filters, with the arguments and results of the
// AVX2 ones (chroma_filters_avx2.h); chroma_filters.cpp calls them on processors that have the
// instruction sets.

namespace vantorm::avx512 {

int HalveChromaRow(const std::uint8_t* row, int outputs, std::uint8_t* out, bool mpeg1Taps);

int WeightTwelveRows(const std::uint8_t* const (&rows)[12], const int (&weights)[12], int width, std::uint8_t* out);

// The same for a filter that plan fits (ByteTapPlan::Fits).
int WeightTwelveRowsByPlan(const std::uint8_t* const (&rows)[12], const int (&weights)[12], const ByteTapPlan& plan,
                           int width, std::uint8_t* out);

}  // namespace vantorm::avx512
