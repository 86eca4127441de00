// Layer II encoder speed: the whole encoder as a multiple of real time (44.1 kHz stereo at
// 224 kbit/s), and the filter bank and the psychoacoustic model on their own.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <numbers>
#include <unistd.h>
#include <vector>

#include "mpegaudio/audio_encoder.h"
#include "mpegaudio/psychoacoustic_model.h"
#include "mpegaudio/subband_filter.h"

namespace {

constexpr int kRate = 44100;

// A few seconds of a music-like stereo mix: tones with vibrato and a little noise.
std::vector<std::int16_t> MusicLike(int frames) {
    std::vector<std::int16_t> pcm(2 * static_cast<std::size_t>(frames));
    unsigned noise = 1;
    for (int n = 0; n < frames; ++n) {
        const double t = static_cast<double>(n) / kRate;
        for (int ch = 0; ch < 2; ++ch) {
            noise = noise * 1103515245u + 12345u;
            const double value = 6000 * std::sin(2 * std::numbers::pi * (220 + 110 * ch) * t) +
                                 3000 * std::sin(2 * std::numbers::pi * 1318.5 * t + std::sin(6 * t)) +
                                 800 * std::sin(2 * std::numbers::pi * 5274 * t) +
                                 static_cast<double>(static_cast<int>((noise >> 16) & 1023) - 512);
            pcm[2 * static_cast<std::size_t>(n) + ch] = static_cast<std::int16_t>(std::lround(value));
        }
    }
    return pcm;
}

void BM_EncodeStereo44100At224(benchmark::State& state) {
    const int seconds = 5;
    const auto pcm = MusicLike(seconds * kRate);
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(pcm.data());
    const std::size_t size = pcm.size() * 2;
    const auto path = std::filesystem::temp_directory_path() / ("vantorm-bench-" + std::to_string(getpid()) + ".mp2");
    vantorm::Reporter reporter;
    vantorm::AudioSettings settings;  // stereo, 224 kbit/s
    for (auto _ : state) {
        vantorm::AudioEncoder encoder(reporter);
        constexpr std::size_t kBlock = 18432;
        encoder.Start(settings, kRate, path, bytes, kBlock);
        for (std::size_t position = kBlock; position < size; position += kBlock) {
            const std::size_t length = std::min(kBlock, size - position);
            while (!encoder.PushBlock(bytes + position, length)) encoder.EncodeFrame();
        }
        encoder.PushBlock(nullptr, 0);
        while (encoder.EncodeFrame() != 0) {
        }
        encoder.Close();
    }
    state.counters["x_realtime"] =
        benchmark::Counter(static_cast<double>(seconds) * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    std::filesystem::remove(path);
}
BENCHMARK(BM_EncodeStereo44100At224)->Unit(benchmark::kMillisecond);

// One frame of one channel through the filter bank: 36 steps.
template <bool kReference>
void BM_FilterBankFrame(benchmark::State& state) {
    const auto pcm = MusicLike(vantorm::kSamplesPerFrame);
    std::vector<std::int16_t> left(vantorm::kSamplesPerFrame);
    for (int i = 0; i < vantorm::kSamplesPerFrame; ++i) left[i] = pcm[2 * i];
    vantorm::SubbandFilter filter;
    filter.Reset();
    double out[36 * vantorm::kSubbands];
    for (auto _ : state) {
        // The encoder's way: the 36 steps of the frame in one call.
        if constexpr (kReference) {
            for (int s = 0; s < 36; ++s) filter.ReferenceStep(0, left.data() + 32 * s, out + vantorm::kSubbands * s);
        } else {
            filter.Steps(0, left.data(), 36, out);
        }
        benchmark::DoNotOptimize(out);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_FilterBankFrame<false>)->Name("BM_FilterBankFrame");
BENCHMARK(BM_FilterBankFrame<true>)->Name("BM_FilterBankFrameReference");

// One frame of one channel through the psychoacoustic model: two passes.
void BM_PsychoacousticModelFrame(benchmark::State& state) {
    const auto pcm = MusicLike(8 * vantorm::kSamplesPerFrame);
    std::vector<std::int16_t> left(pcm.size() / 2);
    for (std::size_t i = 0; i < left.size(); ++i) left[i] = pcm[2 * i];
    vantorm::PsychoacousticModel model;
    model.Reset();
    int frame = 0;
    for (auto _ : state) {
        auto smr = model.Run(left.data() + vantorm::kSamplesPerFrame * frame, 0, kRate);
        benchmark::DoNotOptimize(smr);
        frame = (frame + 1) % 8;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PsychoacousticModelFrame);

}  // namespace

BENCHMARK_MAIN();
