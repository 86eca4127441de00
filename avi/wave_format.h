#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace vantorm {

inline constexpr std::uint16_t kWaveFormatPcm = 1;
inline constexpr std::uint16_t kWaveFormatMpegLayer3 = 0x0055;

// A wave format record with the fields of WAVEFORMATEX; cbSize is the size of extra.
struct WaveFormat {
    std::uint16_t formatTag = kWaveFormatPcm;
    std::uint16_t channels = 0;
    std::uint32_t samplesPerSec = 0;
    std::uint32_t avgBytesPerSec = 0;
    std::uint16_t blockAlign = 0;
    std::uint16_t bitsPerSample = 0;
    std::vector<std::uint8_t> extra;

    std::size_t Size() const { return 18 + extra.size(); }
    // The little-endian record as stored in an AVI stream format: 18 bytes, then cbSize extra bytes.
    std::vector<std::uint8_t> Bytes() const;
    bool operator==(const WaveFormat&) const = default;
};

// PCM: block align = channels × bits / 8, average bytes per second = block align × rate.
WaveFormat MakePcmWaveFormat(int channels, int samplesPerSec, int bitsPerSample);
// MPEG layer 3 with its 12 extra bytes: ID 1, flags 2 (padding off), block size 731,
// 1 frame per block, codec delay 0.
WaveFormat MakeMp3WaveFormat(int channels, int samplesPerSec, int kbps);

}  // namespace vantorm
