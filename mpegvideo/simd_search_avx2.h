#pragma once

#include <cstddef>
#include <cstdint>

// AVX2 variant of the motion search's keyed minimum: the arguments of the plain SmallestKey and
// exactly its result; may be called only on a processor with AVX2 (routine_table.cpp chooses).

namespace vantorm::avx2 {

int SmallestKey(const int* values, std::ptrdiff_t valuesStride, const std::uint16_t* places,
                std::ptrdiff_t placesStride, int columns, int rows, int fromPlace, int key);

}  // namespace vantorm::avx2
