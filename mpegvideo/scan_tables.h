#pragma once

#include <array>
#include <cstdint>

namespace vantorm {

// A scan order: entry k is the raster position (row * 8 + column) of the k-th coefficient sent.
using ScanOrder = std::array<std::uint8_t, 64>;

// The zig-zag scan (alternate_scan = 0); also the order in which quantiser matrices are sent.
extern const ScanOrder kZigzagScan;
// The alternate scan (alternate_scan = 1) for interlaced material.
extern const ScanOrder kAlternateScan;

// The scan of a picture: zig-zag for alternate_scan 0, the alternate scan otherwise.
const ScanOrder& ScanFor(int alternate_scan);

}  // namespace vantorm
