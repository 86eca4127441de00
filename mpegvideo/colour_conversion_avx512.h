#pragma once

#include <cstdint>

#include "mpegvideo/colour_conversion.h"

// The colour conversion on AVX-512 (F and BW) registers, 64 pixels a step. It has the arguments of
// ConvertRowToYCbCr and gives exactly its results; it may be called only on a processor with
// those instruction sets (routine_table.cpp chooses).

namespace vantorm::avx512 {

void ConvertRowToYCbCr(const std::uint8_t* bgra, int pixels, const ColourCoefficients& matrix, std::uint8_t* y,
                       std::uint8_t* cb, std::uint8_t* cr);

}  // namespace vantorm::avx512
