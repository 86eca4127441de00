#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

struct SwrContext;

namespace vantorm {

// Converts interleaved PCM between channel counts (5.1 mixes down to stereo), sampling rates and
// 8/16-bit samples, over libswresample.
class PcmConverter {
public:
    PcmConverter() = default;
    ~PcmConverter();
    PcmConverter(const PcmConverter&) = delete;
    PcmConverter& operator=(const PcmConverter&) = delete;

    bool Open(int sourceChannels, int sourceRate, int sourceBits, int targetChannels, int targetRate, int targetBits);
    void Close();
    bool IsOpen() const { return resampler_ != nullptr; }
    // Converts whole source sample frames and appends the result to output.
    bool Convert(const std::uint8_t* data, std::size_t bytes, std::vector<std::uint8_t>& output);
    // Appends what the resampler still holds at the end of the source.
    bool Flush(std::vector<std::uint8_t>& output);

private:
    bool Run(const std::uint8_t* data, int frames, std::vector<std::uint8_t>& output);

    SwrContext* resampler_ = nullptr;
    std::size_t sourceBlockAlign_ = 0;
    std::size_t targetBlockAlign_ = 0;
};

}  // namespace vantorm
