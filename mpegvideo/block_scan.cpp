/*
 * Reorders a block's 64 levels from raster order into a scan order and records in a 64-bit mask
 * which scan positions are non-zero. SelectBlockScanner picks a routine by processor class: the
 * plain one visits just the non-zero levels through an inverse scan, while the AVX ones hand a
 * prepared index table to a permutation routine. Tables for the zigzag and alternate scans are
 * built once and recognised by the address of the scan object; another scan gets its tables
 * rebuilt on each call.
 */
#include "mpegvideo/block_scan.h"

#include <algorithm>
#include <array>
#include <bit>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "mpegvideo/routine_table.h"

namespace vantorm {

namespace {

// Bit i set when the level at raster position i is non-zero.
std::uint64_t NonZeroMask(const std::int16_t* levels) {
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    std::uint64_t mask = 0;
    for (int i = 0; i < 64; i += 16) {
        const __m128i low = _mm_loadu_si128(reinterpret_cast<const __m128i*>(levels + i));
        const __m128i high = _mm_loadu_si128(reinterpret_cast<const __m128i*>(levels + i + 8));
        // The saturating pack turns 0xFFFF into 0xFF and keeps 0 as 0, with the low eight lanes
        // first, so byte n stands for levels[i + n].
        const __m128i zeros = _mm_packs_epi16(_mm_cmpeq_epi16(low, zero), _mm_cmpeq_epi16(high, zero));
        // The complement also sets the bits above the sixteen lanes, and the 0xFFFF mask removes
        // them before they reach other groups.
        mask |= static_cast<std::uint64_t>(~_mm_movemask_epi8(zeros) & 0xFFFF) << i;
    }
    return mask;
#else
    std::uint64_t mask = 0;
    for (int i = 0; i < 64; ++i) mask |= static_cast<std::uint64_t>(levels[i] != 0) << i;
    return mask;
#endif
}

// The inverse of a scan: the scan position of every raster position.
std::array<std::uint8_t, 64> InverseScan(const ScanOrder& scan) {
    std::array<std::uint8_t, 64> inverse{};
    // Relies on the scan holding each of 0..63 once. If scan[2] is 8, inverse[8] becomes 2.
    for (int k = 0; k < 64; ++k) inverse[scan[k]] = static_cast<std::uint8_t>(k);
    return inverse;
}

const std::array<std::uint8_t, 64> kInverseZigzag = InverseScan(kZigzagScan);
const std::array<std::uint8_t, 64> kInverseAlternate = InverseScan(kAlternateScan);

// A scan as 16-bit word indices, for the permutation.
struct ScanWords {
    alignas(64) std::uint16_t words[64];
    explicit ScanWords(const ScanOrder& scan) {
        for (int k = 0; k < 64; ++k) words[k] = scan[static_cast<std::size_t>(k)];
    }
};

const ScanWords kZigzagWords(kZigzagScan);
const ScanWords kAlternateWords(kAlternateScan);

const ScanShuffles kZigzagShuffles(kZigzagScan);
const ScanShuffles kAlternateShuffles(kAlternateScan);

}  // namespace

ScanShuffles::ScanShuffles(const ScanOrder& scan) {
    for (int o = 0; o < 4; ++o)
        for (int j = 0; j < 8; ++j)
            for (int p = 0; p < 16; ++p) {
                // Byte 2p and 2p + 1 of the output hold scan position 16 o + p; the shuffle works
                // within each 16-byte half, whose bytes index that half of the row copied to both.
                const int raster = scan[static_cast<std::size_t>(16 * o + p)];
                // Each output position draws on one raster row, so the shuffled rows of a group
                // can be combined with OR. Raster 19 is row 2, column 3: for j = 2 the bytes are 6
                // and 7, and for the other rows 0x80, which a byte shuffle turns into zero.
                const bool here = raster / 8 == j;
                const int byte = 2 * (raster % 8);
                // Bit 8 * o + j says that output group o takes at least one level from row j; a
                // row whose bit is clear contributes nothing to that group.
                if (here) rows |= std::uint32_t{1} << (8 * o + j);
                bytes[o][j][2 * p] = static_cast<std::uint8_t>(here ? byte : 0x80);
                bytes[o][j][2 * p + 1] = static_cast<std::uint8_t>(here ? byte + 1 : 0x80);
            }
}

void ScanBlockPlain(const std::int16_t* levels, const ScanOrder& scan, ScannedBlock& block) {
    // Declared outside the selection because inverse may point into it until the loop ends.
    std::array<std::uint8_t, 64> other;
    const std::uint8_t* inverse = &scan == &kZigzagScan      ? kInverseZigzag.data()
                                  : &scan == &kAlternateScan ? kInverseAlternate.data()
                                                             : (other = InverseScan(scan)).data();
    std::uint64_t mask = 0;
    // Clearing the lowest set bit each time gives one pass per non-zero level, and none for an
    // empty block.
    for (std::uint64_t raster = NonZeroMask(levels); raster != 0; raster &= raster - 1) {
        const int i = std::countr_zero(raster);
        const int k = inverse[i];
        // Zero levels are not written, so entries whose bit is clear in nonZero keep their earlier
        // content.
        block.levels[k] = levels[i];
        mask |= std::uint64_t{1} << k;
    }
    block.nonZero = mask;
}

void ScanBlockAvx512(const std::int16_t* levels, const ScanOrder& scan, ScannedBlock& block) {
    if (&scan == &kZigzagScan) {
        PermuteBlockAvx512(levels, kZigzagWords.words, block);
    } else if (&scan == &kAlternateScan) {
        PermuteBlockAvx512(levels, kAlternateWords.words, block);
    } else {
        // An equal copy of a known scan also lands here: the result is the same, at the cost of
        // building the table.
        const ScanWords words(scan);
        PermuteBlockAvx512(levels, words.words, block);
    }
}

void ScanBlockAvx2(const std::int16_t* levels, const ScanOrder& scan, ScannedBlock& block) {
    if (&scan == &kZigzagScan) {
        PermuteBlockAvx2(levels, kZigzagShuffles, block);
    } else if (&scan == &kAlternateScan) {
        PermuteBlockAvx2(levels, kAlternateShuffles, block);
    } else {
        const ScanShuffles shuffles(scan);
        PermuteBlockAvx2(levels, shuffles, block);
    }
}

BlockScanner BlockScannerFor(ProcessorClass processorClass) {
    // The request can lower the class but not raise it above what the processor offers, so asking
    // for AVX-512 on an AVX2 machine yields the AVX2 routine. This depends on the enumerators
    // being ordered by capability.
    const ProcessorClass usable = std::min(processorClass, DetectedProcessorClass());
    if (usable >= ProcessorClass::Avx512) return ScanBlockAvx512;
    if (usable >= ProcessorClass::Avx2) return ScanBlockAvx2;
    return ScanBlockPlain;
}

BlockScanner SelectBlockScanner() {
    // The first call makes the choice, and later calls return the same pointer; initialisation of
    // a local static is thread-safe.
    static const BlockScanner scanner = BlockScannerFor(DetectProcessorClass());
    return scanner;
}

}  // namespace vantorm
