#pragma once

#include <cstdint>

namespace vantorm {

// MPEG-1 audio (ISO/IEC 11172-3) and AC-3 (ATSC A/52) header tables.

// Bit rate in kbit/s of a layer field (3 Layer I, 2 Layer II, 1 Layer III) and bit rate index;
// 0 for the free format, the forbidden index 15 and the reserved layer 0.
int MpegAudioBitRateKbps(std::uint32_t layer, std::uint32_t bitRateIndex);
// Sampling frequency in kHz of index 0, 1, 2 (44.1, 48, 32); 0 for the reserved index 3.
double MpegAudioFrequencyKhz(std::uint32_t frequencyIndex);
// Samples in one frame of a layer field: 384 for Layer I, 1152 otherwise.
int MpegAudioSamplesPerFrame(std::uint32_t layer);
// Frame size in bytes without padding; 0 when the header fields give no fixed size.
std::uint32_t MpegAudioFrameSize(std::uint32_t layer, std::uint32_t bitRateIndex, std::uint32_t frequencyIndex);
// Size of the padding slot: 4 bytes for Layer I, 1 otherwise.
std::uint32_t MpegAudioPaddingSize(std::uint32_t layer);

inline constexpr int kAc3SamplesPerFrame = 1536;
// AC-3 sample rate in kHz of a sample rate code 0, 1, 2 (48, 44.1, 32); 0 for the reserved code 3.
double Ac3FrequencyKhz(std::uint32_t sampleRateCode);
// Bit rate in kbit/s of a frame size code 0..37; 0 for larger codes.
int Ac3BitRateKbps(std::uint32_t frameSizeCode);
// Frame size in bytes; 0 for a reserved code.
std::uint32_t Ac3FrameSize(std::uint32_t sampleRateCode, std::uint32_t frameSizeCode);

}  // namespace vantorm
