#include <immintrin.h>

#include "mpegvideo/block_scan.h"

namespace vantorm {

// Only the permutation lives here, built for AVX2: nothing in this file runs before the processor
// is known to have it (the shuffles are made by the plain code).
void PermuteBlockAvx2(const std::int16_t* levels, const ScanShuffles& shuffles, ScannedBlock& block) {
    // Each raster row in both halves of a register: a byte shuffle of it gives any 16 scan
    // positions their levels from that row, zero elsewhere, and the rows' shuffles OR together.
    __m256i rows[8];
    for (int j = 0; j < 8; ++j)
        rows[j] = _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(levels + 8 * j)));
    __m256i scanned[4];
    for (int o = 0; o < 4; ++o) {
        const auto take = [&](int j) {
            return _mm256_shuffle_epi8(rows[j], _mm256_load_si256(reinterpret_cast<const __m256i*>(shuffles.bytes[o][j])));
        };
        const __m256i v = _mm256_or_si256(_mm256_or_si256(_mm256_or_si256(take(0), take(1)), _mm256_or_si256(take(2), take(3))),
                                          _mm256_or_si256(_mm256_or_si256(take(4), take(5)), _mm256_or_si256(take(6), take(7))));
        scanned[o] = v;
        _mm256_store_si256(reinterpret_cast<__m256i*>(block.levels + 16 * o), v);
    }
    // A non-zero level packs (with saturation) into a non-zero byte; the pack interleaves the
    // registers' halves, which the 64-bit permutation puts back in order.
    const __m256i zero = _mm256_setzero_si256();
    const auto nonZero = [&](__m256i a, __m256i b) {
        const __m256i packed = _mm256_permute4x64_epi64(_mm256_packs_epi16(a, b), 0xD8);
        return static_cast<std::uint32_t>(~_mm256_movemask_epi8(_mm256_cmpeq_epi8(packed, zero)));
    };
    block.nonZero = nonZero(scanned[0], scanned[1]) | static_cast<std::uint64_t>(nonZero(scanned[2], scanned[3])) << 32;
}

}  // namespace vantorm
