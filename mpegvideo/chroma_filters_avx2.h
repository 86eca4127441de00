#pragma once

#include <cstdint>

#include "mpegvideo/chroma_tap_plan.h"

// AVX2 inner loops of the chroma filters (chroma_filters.cpp calls them on processors that have
// the instruction set). Each writes the outputs it can take in whole steps from the start and
// returns how many; the caller finishes the rest with the plain loop.

namespace vantorm::avx2 {

// Outputs 0.. of one row halved horizontally; row points at sample 0 of a copy of the row whose
// edge samples are repeated at least eight places beyond both ends.
int HalveChromaRow(const std::uint8_t* row, int outputs, std::uint8_t* out, bool mpeg1Taps);

// Columns 0.. of (256 + sum of weight * row) >> 9 over twelve rows, limited to 0..255.
int WeightTwelveRows(const std::uint8_t* const (&rows)[12], const int (&weights)[12], int width, std::uint8_t* out);

// The same for a filter that plan fits (ByteTapPlan::Fits).
int WeightTwelveRowsByPlan(const std::uint8_t* const (&rows)[12], const int (&weights)[12], const ByteTapPlan& plan,
                           int width, std::uint8_t* out);

}  // namespace vantorm::avx2
