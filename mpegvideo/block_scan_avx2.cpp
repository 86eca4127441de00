#include <immintrin.h>

#include <utility>

#include "mpegvideo/block_scan.h"

namespace vantorm {

namespace {

// The rows of the zig-zag scan's shuffles (ScanShuffles::rows): its first 16 positions lie in
// rows 0 to 4, the next in 0 to 6, then 1 to 7 and 3 to 7.
constexpr std::uint32_t kZigzagRows = 0xF8FE7F1Fu;
constexpr std::uint32_t kAllRows = 0xFFFFFFFFu;

// The permutation with the shuffles of the rows set in kRows only: the others give nothing.
template <std::uint32_t kRows>
[[gnu::always_inline]] inline void Permute(const std::int16_t* levels, const ScanShuffles& shuffles,
                                           ScannedBlock& block) {
    // Each raster row in both halves of a register: a byte shuffle of it gives any 16 scan
    // positions their levels from that row, zero elsewhere, and the rows' shuffles OR together.
    __m256i rows[8];
    for (int j = 0; j < 8; ++j)
        rows[j] = _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(levels + 8 * j)));
    __m256i scanned[4];
    const auto positions = [&]<int o, int... j>(std::integer_sequence<int, j...>) {
        __m256i v = _mm256_setzero_si256();
        ((v = (kRows >> (8 * o + j)) & 1
                  ? _mm256_or_si256(v, _mm256_shuffle_epi8(rows[j], _mm256_load_si256(reinterpret_cast<const __m256i*>(
                                                                         shuffles.bytes[o][j]))))
                  : v),
         ...);
        scanned[o] = v;
        _mm256_store_si256(reinterpret_cast<__m256i*>(block.levels + 16 * o), v);
    };
    const auto eachRow = std::make_integer_sequence<int, 8>();
    positions.template operator()<0>(eachRow);
    positions.template operator()<1>(eachRow);
    positions.template operator()<2>(eachRow);
    positions.template operator()<3>(eachRow);
    // A non-zero level packs (with saturation) into a non-zero byte; the pack interleaves the
    // registers' halves, which the 64-bit permutation puts back in order.
    const __m256i zero = _mm256_setzero_si256();
    const auto nonZero = [&](__m256i a, __m256i b) {
        const __m256i packed = _mm256_permute4x64_epi64(_mm256_packs_epi16(a, b), 0xD8);
        return static_cast<std::uint32_t>(~_mm256_movemask_epi8(_mm256_cmpeq_epi8(packed, zero)));
    };
    block.nonZero = nonZero(scanned[0], scanned[1]) | static_cast<std::uint64_t>(nonZero(scanned[2], scanned[3])) << 32;
}

}  // namespace

// Only the permutation lives here, built for AVX2: nothing in this file runs before the processor
// is known to have it (the shuffles are made by the plain code).
void PermuteBlockAvx2(const std::int16_t* levels, const ScanShuffles& shuffles, ScannedBlock& block) {
    if (shuffles.rows == kZigzagRows)
        Permute<kZigzagRows>(levels, shuffles, block);
    else
        Permute<kAllRows>(levels, shuffles, block);
}

}  // namespace vantorm
