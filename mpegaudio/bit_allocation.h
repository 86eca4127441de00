#pragma once

#include <array>

#include "mpegaudio/layer2_tables.h"

namespace vantorm {

// The allocation table (0..3) a stream uses for its bit rate, channel count and sampling rate.
int ChooseAllocationTable(int bitrateKbps, int channels, int sampleRate);

using ChannelSubbandValues = std::array<std::array<double, kSubbands>, kMaxChannels>;
using ChannelSubbandCodes = std::array<std::array<unsigned, kSubbands>, kMaxChannels>;

struct AllocationInput {
    const AllocationTable* table = nullptr;
    int channels = 2;
    int jointStereoBound = 0;      // equals the subband limit: joint stereo is never used
    bool errorProtection = false;
    const ChannelSubbandValues* smr = nullptr;    // signal-to-mask ratios in dB
    const ChannelSubbandCodes* scfsi = nullptr;
};

// Greedy allocation: raises the subband with the worst mask-to-noise ratio while its next step
// fits the frame. Fills alloc (0 above the limit) and returns the bits left over from
// frameBits, which the frame fills with zeros.
int AllocateBits(const AllocationInput& input, int frameBits, ChannelSubbandCodes& alloc);
// The same allocation by a full scan for the worst ratio before every step; AllocateBits equals
// it exactly.
int ReferenceAllocateBits(const AllocationInput& input, int frameBits, ChannelSubbandCodes& alloc);

}  // namespace vantorm
