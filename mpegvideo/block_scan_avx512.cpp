#include <immintrin.h>

#include <array>

#include "mpegvideo/block_scan.h"

namespace vantorm {

namespace {

// A scan as 16-bit word indices, for the permutations.
struct ScanIndices {
    alignas(64) std::array<std::uint16_t, 64> words;
    explicit ScanIndices(const ScanOrder& scan) {
        for (int k = 0; k < 64; ++k) words[static_cast<std::size_t>(k)] = scan[static_cast<std::size_t>(k)];
    }
};

const ScanIndices kZigzagIndices(kZigzagScan);
const ScanIndices kAlternateIndices(kAlternateScan);

}  // namespace

namespace {

void Permute(const std::int16_t* levels, const std::uint16_t* words, ScannedBlock& block) {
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

}  // namespace

void ScanBlockAvx512(const std::int16_t* levels, const ScanOrder& scan, ScannedBlock& block) {
    if (&scan == &kZigzagScan) {
        Permute(levels, kZigzagIndices.words.data(), block);
    } else if (&scan == &kAlternateScan) {
        Permute(levels, kAlternateIndices.words.data(), block);
    } else {
        const ScanIndices indices(scan);
        Permute(levels, indices.words.data(), block);
    }
}

}  // namespace vantorm
