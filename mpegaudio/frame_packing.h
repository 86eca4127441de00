#pragma once

#include <array>
#include <cstdint>

#include "mpegaudio/bit_allocation.h"
#include "mpegaudio/bitstream_writer.h"
#include "mpegaudio/layer2_tables.h"

namespace vantorm {

// The fields of a Layer II frame header.
struct FrameHeader {
    int version = 1;
    int layer = 2;
    int errorProtection = 0;
    int bitrateIndex = 0;
    int samplingFrequency = 0;
    int padding = 0;
    int privateBit = 0;
    int mode = 0;
    int modeExtension = 0;
    int copyright = 0;
    int original = 0;
    int emphasis = 0;
};

// What one frame carries besides its header: [ch][part][s][sb] samples and codes, [ch][part][sb]
// scale factor indexes, [ch][sb] scfsi and allocation.
struct FrameData {
    using Samples = std::array<std::array<std::array<std::array<double, kSubbands>, 12>, 3>, kMaxChannels>;
    using Codes = std::array<std::array<std::array<std::array<std::uint32_t, kSubbands>, 12>, 3>, kMaxChannels>;
    Samples samples{};
    Codes codes{};
    std::array<std::array<std::array<unsigned, kSubbands>, 3>, kMaxChannels> scf{};
    ChannelSubbandCodes scfsi{};
    ChannelSubbandCodes alloc{};
};

// How the frame's subbands are laid out.
struct FrameLayout {
    const AllocationTable* table = nullptr;
    int channels = 2;
    int jointStereoBound = 0;
};

void WriteFrameHeader(BitstreamWriter& writer, const FrameHeader& header);

// The error check over the header bits after the protection bit, the allocation and the scfsi.
std::uint16_t ComputeFrameCrc(const FrameHeader& header, const FrameLayout& layout, const FrameData& frame);

// Scale factor indexes of every channel, part and coded subband.
void ComputeScaleFactors(const FrameLayout& layout, FrameData& frame);
// Scale factor selection information of every channel and coded subband; adjusts the indexes.
void ComputeScfsi(const FrameLayout& layout, FrameData& frame);
// Codes of every allocated sample (0 for the others).
void QuantiseFrame(const FrameLayout& layout, FrameData& frame);
// Allocation, scfsi, scale factors and samples, in the order of the frame.
void WriteFrameBody(BitstreamWriter& writer, const FrameLayout& layout, const FrameData& frame);

}  // namespace vantorm
