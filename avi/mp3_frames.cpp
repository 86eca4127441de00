#include "avi/mp3_frames.h"

namespace vantorm {

Mp3FrameInfo ParseMp3FrameHeader(const std::uint8_t* header) {
    constexpr int kMpeg1Kbps[16] = {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0};
    constexpr int kMpeg2Kbps[16] = {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0};
    constexpr int kMpeg1Rates[3] = {44100, 48000, 32000};
    Mp3FrameInfo info;
    if (header[0] != 0xFF || (header[1] & 0xE0) != 0xE0) return info;
    const int version = (header[1] >> 3) & 3;  // 0 MPEG-2.5, 2 MPEG-2, 3 MPEG-1
    const int layer = (header[1] >> 1) & 3;    // 1 = layer III
    const int bitrateIndex = header[2] >> 4;
    const int rateIndex = (header[2] >> 2) & 3;
    const int padding = (header[2] >> 1) & 1;
    if (version == 1 || layer != 1 || rateIndex == 3) return info;
    const bool mpeg1 = version == 3;
    const int kbps = mpeg1 ? kMpeg1Kbps[bitrateIndex] : kMpeg2Kbps[bitrateIndex];
    if (kbps == 0) return info;
    const int divisor = version == 3 ? 1 : (version == 2 ? 2 : 4);
    info.samplesPerSec = kMpeg1Rates[rateIndex] / divisor;
    info.samples = mpeg1 ? 1152 : 576;
    const int slotsFactor = mpeg1 ? 144 : 72;
    info.bytes = static_cast<std::size_t>(slotsFactor * kbps * 1000 / info.samplesPerSec + padding);
    return info;
}

}  // namespace vantorm
