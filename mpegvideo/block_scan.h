#pragma once

#include <cstdint>

#include "mpegvideo/scan_tables.h"

namespace vantorm {

enum class ProcessorClass;

// The levels of one block in the order they are sent, for the run-level writers: bit k of
// nonZero is set when the level at scan position k is not 0, and levels[k] holds that level.
// Positions whose bit is clear may hold anything.
struct ScannedBlock {
    alignas(64) std::int16_t levels[64];
    std::uint64_t nonZero;
};

// Puts the 64 levels of a block (raster order) into scan order.
using BlockScanner = void (*)(const std::int16_t* levels, const ScanOrder& scan, ScannedBlock& block);

// The reference: one step per non-zero level, leaving the zero positions untouched.
void ScanBlockPlain(const std::int16_t* levels, const ScanOrder& scan, ScannedBlock& block);

// Every position through two word permutations (AVX-512 BW); the same levels and bits as the
// plain scanner wherever a bit is set. Only for processors that have AVX-512 BW.
void ScanBlockAvx512(const std::int16_t* levels, const ScanOrder& scan, ScannedBlock& block);

// ScanBlockAvx512's permutation by the scan's raster positions as 64 words (64-byte aligned).
void PermuteBlockAvx512(const std::int16_t* levels, const std::uint16_t* words, ScannedBlock& block);

// The byte shuffles of a scan for ScanBlockAvx2: for every 16 scan positions (o) and every raster
// row (j) of the block, the bytes of row j each position takes, or 0x80 where its level lies in
// another row.
struct ScanShuffles {
    alignas(32) std::uint8_t bytes[4][8][32];
    std::uint32_t rows = 0;  // bit 8 o + j set where row j gives any of the 16 positions o
    explicit ScanShuffles(const ScanOrder& scan);
};

// Every position through in-lane byte shuffles of each raster row (AVX2); the same levels and
// bits as the plain scanner wherever a bit is set. Only for processors that have AVX2.
void ScanBlockAvx2(const std::int16_t* levels, const ScanOrder& scan, ScannedBlock& block);

// ScanBlockAvx2's permutation by the shuffles of a scan.
void PermuteBlockAvx2(const std::int16_t* levels, const ScanShuffles& shuffles, ScannedBlock& block);

// The scanner of a processor class (never beyond what this machine has).
BlockScanner BlockScannerFor(ProcessorClass processorClass);

// The scanner for this machine's processor class (as DetectProcessorClass gives it), chosen once.
BlockScanner SelectBlockScanner();

}  // namespace vantorm
