#include "avi/wave_format.h"

namespace vantorm {
namespace {

void PutLe(std::vector<std::uint8_t>& out, std::uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

}  // namespace

std::vector<std::uint8_t> WaveFormat::Bytes() const {
    std::vector<std::uint8_t> out;
    out.reserve(Size());
    PutLe(out, formatTag, 2);
    PutLe(out, channels, 2);
    PutLe(out, samplesPerSec, 4);
    PutLe(out, avgBytesPerSec, 4);
    PutLe(out, blockAlign, 2);
    PutLe(out, bitsPerSample, 2);
    PutLe(out, static_cast<std::uint32_t>(extra.size()), 2);
    out.insert(out.end(), extra.begin(), extra.end());
    return out;
}

WaveFormat MakePcmWaveFormat(int channels, int samplesPerSec, int bitsPerSample) {
    WaveFormat format;
    format.formatTag = kWaveFormatPcm;
    format.channels = static_cast<std::uint16_t>(channels);
    format.samplesPerSec = static_cast<std::uint32_t>(samplesPerSec);
    format.bitsPerSample = static_cast<std::uint16_t>(bitsPerSample);
    format.blockAlign = static_cast<std::uint16_t>(channels * bitsPerSample / 8);
    format.avgBytesPerSec = static_cast<std::uint32_t>(format.blockAlign) * format.samplesPerSec;
    return format;
}

WaveFormat MakeMp3WaveFormat(int channels, int samplesPerSec, int kbps) {
    WaveFormat format;
    format.formatTag = kWaveFormatMpegLayer3;
    format.channels = static_cast<std::uint16_t>(channels);
    format.samplesPerSec = static_cast<std::uint32_t>(samplesPerSec);
    format.avgBytesPerSec = static_cast<std::uint32_t>(kbps / 8) * 1000;
    format.blockAlign = 1;
    format.bitsPerSample = 0;
    PutLe(format.extra, 1, 2);    // ID: MPEG layer 3
    PutLe(format.extra, 2, 4);    // flags: padding off
    PutLe(format.extra, 731, 2);  // block size
    PutLe(format.extra, 1, 2);    // frames per block
    PutLe(format.extra, 0, 2);    // codec delay
    return format;
}

}  // namespace vantorm
