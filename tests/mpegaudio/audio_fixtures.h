#pragma once

// Helpers of the audio encoder tests: PCM signals, files and the comparison of decoded sound.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <numbers>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "mpegaudio/audio_encoder.h"
#include "mpegaudio/layer2_tables.h"

namespace vantorm::test {

inline std::vector<std::uint8_t> PcmBytes(const std::vector<std::int16_t>& samples) {
    std::vector<std::uint8_t> bytes(2 * samples.size());
    for (std::size_t i = 0; i < samples.size(); ++i) {
        const auto v = static_cast<std::uint16_t>(samples[i]);
        bytes[2 * i] = static_cast<std::uint8_t>(v & 0xFF);
        bytes[2 * i + 1] = static_cast<std::uint8_t>(v >> 8);
    }
    return bytes;
}

inline std::vector<std::int16_t> PcmSamples(const std::vector<std::uint8_t>& bytes) {
    std::vector<std::int16_t> samples(bytes.size() / 2);
    for (std::size_t i = 0; i < samples.size(); ++i)
        samples[i] = static_cast<std::int16_t>(static_cast<std::uint16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8)));
    return samples;
}

// Interleaved sine tones: one frequency per channel.
inline std::vector<std::int16_t> Tones(int sampleRate, int frames, const std::vector<double>& hz, double amplitude) {
    const auto channels = hz.size();
    std::vector<std::int16_t> samples(static_cast<std::size_t>(frames) * channels);
    for (int n = 0; n < frames; ++n)
        for (std::size_t ch = 0; ch < channels; ++ch)
            samples[n * channels + ch] = static_cast<std::int16_t>(
                std::lround(amplitude * std::sin(2 * std::numbers::pi * hz[ch] * n / sampleRate)));
    return samples;
}

// Signal-to-noise ratio in dB of the first channel of decoded against reference, at the delay
// (0..maxLag samples) that fits best; leading and trailing edges are left out.
inline double AlignedSnr(const std::vector<std::int16_t>& reference, const std::vector<std::int16_t>& decoded,
                         int channels, int maxLag = 1600, int* bestLag = nullptr) {
    const auto frames = [&](const std::vector<std::int16_t>& v) { return static_cast<long>(v.size()) / channels; };
    const long margin = 1152;
    const long length = std::min(frames(reference), frames(decoded) - maxLag) - 2 * margin;
    if (length <= 0) return -100;
    double best = -1e9;
    for (int lag = 0; lag <= maxLag; ++lag) {
        double signal = 0;
        double noise = 0;
        for (long n = margin; n < margin + length; ++n) {
            const double a = reference[n * channels];
            const double e = a - decoded[(n + lag) * channels];
            signal += a * a;
            noise += e * e;
        }
        const double snr = 10 * std::log10(signal / std::max(noise, 1e-9));
        if (snr > best) {
            best = snr;
            if (bestLag) *bestLag = lag;
        }
    }
    return best;
}

// Feeds PCM to the encoder the way the encode job does, in blocks of the given sizes (the last
// size repeats). Returns the number of frames EncodeFrame reported.
inline int EncodeLikeTheJob(AudioEncoder& encoder, const AudioSettings& settings, int rate, const std::filesystem::path& path,
                     const std::vector<std::uint8_t>& pcm, const std::vector<std::size_t>& blockSizes) {
    std::size_t position = 0;
    std::size_t sizeIndex = 0;
    auto nextBlock = [&] {
        const std::size_t size = std::min(blockSizes[std::min(sizeIndex++, blockSizes.size() - 1)], pcm.size() - position);
        const std::uint8_t* block = pcm.data() + position;
        position += size;
        return std::pair{block, size};
    };
    auto [first, firstLength] = nextBlock();
    if (!encoder.Start(settings, rate, path, first, firstLength)) return -1;
    int frames = 0;
    while (position < pcm.size()) {
        auto [block, length] = nextBlock();
        while (!encoder.PushBlock(block, length)) {
            if (encoder.EncodeFrame() == 0) return -1;
            ++frames;
        }
    }
    EXPECT_FALSE(encoder.PushBlock(nullptr, 0));
    while (encoder.EncodeFrame() == 1) ++frames;
    EXPECT_EQ(encoder.EncodeFrame(), 0);
    encoder.Close();
    return frames;
}

inline AudioSettings Settings(int kbps, bool mono = false, bool crc = false) {
    AudioSettings settings;
    for (int i = 1; i <= 14; ++i)
        if (kLayer2Bitrates[i] == kbps) settings.bitrateIndex = i;
    settings.mode = mono ? 3 : 0;
    settings.errorProtection = crc ? 1 : 0;
    return settings;
}

}  // namespace vantorm::test
