#include <immintrin.h>

#include "mpegvideo/block_scan.h"

namespace vantorm {

// Only the permutation lives here, built for AVX-512: nothing in this file runs before the
// processor is known to have it (the word indices are made by the plain code).
void PermuteBlockAvx512(const std::int16_t* levels, const std::uint16_t* words, ScannedBlock& block) {
    // Each 32 positions of the scan take their levels from anywhere in the 64 of the block.
    const __m512i low = _mm512_loadu_si512(levels);
    const __m512i high = _mm512_loadu_si512(levels + 32);
    const __m512i first = _mm512_permutex2var_epi16(low, _mm512_load_si512(words), high);
    const __m512i second = _mm512_permutex2var_epi16(low, _mm512_load_si512(words + 32), high);
    _mm512_store_si512(block.levels, first);
    _mm512_store_si512(block.levels + 32, second);
    block.nonZero = static_cast<std::uint64_t>(_mm512_test_epi16_mask(first, first)) |
                    static_cast<std::uint64_t>(_mm512_test_epi16_mask(second, second)) << 32;
}

}  // namespace vantorm
