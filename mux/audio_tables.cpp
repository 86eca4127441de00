#include "mux/audio_tables.h"

namespace vantorm {
namespace {

constexpr int kLayerBitRates[3][15] = {
    {0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448},  // Layer I
    {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384},     // Layer II
    {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320},      // Layer III
};

constexpr int kAc3BitRates[19] = {32,  40,  48,  56,  64,  80,  96,  112, 128, 160,
                                  192, 224, 256, 320, 384, 448, 512, 576, 640};

}  // namespace

int MpegAudioBitRateKbps(std::uint32_t layer, std::uint32_t bitRateIndex) {
    if (layer < 1 || layer > 3 || bitRateIndex >= 15) return 0;
    return kLayerBitRates[3 - layer][bitRateIndex];
}

double MpegAudioFrequencyKhz(std::uint32_t frequencyIndex) {
    switch (frequencyIndex) {
        case 0: return 44.1;
        case 1: return 48.0;
        case 2: return 32.0;
        default: return 0.0;
    }
}

int MpegAudioSamplesPerFrame(std::uint32_t layer) { return layer == 3 ? 384 : 1152; }

std::uint32_t MpegAudioFrameSize(std::uint32_t layer, std::uint32_t bitRateIndex, std::uint32_t frequencyIndex) {
    const int kbps = MpegAudioBitRateKbps(layer, bitRateIndex);
    const double khz = MpegAudioFrequencyKhz(frequencyIndex);
    if (kbps == 0 || khz == 0) return 0;
    if (layer == 3) return static_cast<std::uint32_t>(12.0 * kbps / khz) * 4;
    return static_cast<std::uint32_t>(144.0 * kbps / khz);
}

std::uint32_t MpegAudioPaddingSize(std::uint32_t layer) { return layer == 3 ? 4 : 1; }

double Ac3FrequencyKhz(std::uint32_t sampleRateCode) {
    switch (sampleRateCode) {
        case 0: return 48.0;
        case 1: return 44.1;
        case 2: return 32.0;
        default: return 0.0;
    }
}

int Ac3BitRateKbps(std::uint32_t frameSizeCode) {
    return frameSizeCode < 38 ? kAc3BitRates[frameSizeCode / 2] : 0;
}

// Words of 16 bits per frame: 2 per kbit/s at 48 kHz, 3 at 32 kHz, and at 44.1 kHz the rate scaled
// by 48/44.1, rounded down, with one word more for the odd size codes.
std::uint32_t Ac3FrameSize(std::uint32_t sampleRateCode, std::uint32_t frameSizeCode) {
    const int kbps = Ac3BitRateKbps(frameSizeCode);
    if (kbps == 0) return 0;
    std::uint32_t words = 0;
    switch (sampleRateCode) {
        case 0: words = 2u * kbps; break;
        case 1: words = static_cast<std::uint32_t>(kbps * 96000 / 44100) + (frameSizeCode & 1u); break;
        case 2: words = 3u * kbps; break;
        default: return 0;
    }
    return 2 * words;
}

}  // namespace vantorm
