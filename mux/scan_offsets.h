#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <filesystem>

#include "mpegaudio/reporter.h"
#include "mux/stream_records.h"

namespace vantorm {

// The three-byte disc address of a pack number: minutes, seconds and sector (75 per second) in
// BCD, the last two with the top bit set.
std::array<std::uint8_t, 3> SectorAddress(std::uint32_t packNumber);

// The number of I pictures that lie about seven seconds apart.
std::uint32_t ScanJump(const VideoStreamInfo& info);

// Fills the four addresses (previous, next, back and forward I picture) of every scan-offset user
// data block of a finished SuperVCD program file. offsetsFile holds the pack number of each I
// picture as little-endian u32; output is the program file's open write handle.
bool ScanOffsetsPass(const VideoStreamInfo& info, const std::filesystem::path& programFile, std::FILE* output,
                     const std::filesystem::path& offsetsFile, Reporter& reporter);

}  // namespace vantorm
