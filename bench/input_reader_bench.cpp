// Media reader and audio source throughput on the shared 720p clip (H.264 and 5.1 AAC).
#include <benchmark/benchmark.h>

#include <filesystem>
#include <vector>

#include "avi/ffmpeg_log.h"
#include "input/audio_source.h"
#include "input/media_reader.h"

namespace {

std::filesystem::path Clip() {
    return std::filesystem::path(VANTORM_SOURCE_DIR) / ".." / "shared" / "media" / "bigbuckbunny.mp4";
}

// Decoding, scaling and copying pictures at an output size (one item = one picture).
void BM_ReadAndCopyFrames(benchmark::State& state) {
    vantorm::LimitFfmpegLogging();
    const int width = static_cast<int>(state.range(0));
    const int height = static_cast<int>(state.range(1));
    vantorm::MediaReader reader(true);
    reader.Initialize(nullptr);
    if (!reader.Open(Clip())) {
        state.SkipWithError("the shared clip is absent");
        return;
    }
    reader.SetOutputSize(width, height, false);
    std::vector<std::uint8_t> frame(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4);
    std::int64_t end = 0;
    std::int64_t duration = 0;
    for (auto _ : state) {
        if (!reader.ReadFrame(end, duration)) {
            state.PauseTiming();
            reader.Open(Clip());
            reader.SetOutputSize(width, height, false);
            reader.ReadFrame(end, duration);
            state.ResumeTiming();
        }
        reader.CopyFrame(frame.data());
        benchmark::DoNotOptimize(frame.data());
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ReadAndCopyFrames)->Args({352, 288})->Args({720, 576})->Args({1280, 720})->Unit(benchmark::kMillisecond);

// Decoding 5.1 AAC and converting it to 44.1 kHz stereo (bytes = output bytes).
void BM_FetchDownmixedSound(benchmark::State& state) {
    vantorm::LimitFfmpegLogging();
    vantorm::AudioSource source;
    if (!source.Create()) {
        state.SkipWithError("the MP3 library is absent");
        return;
    }
    std::vector<std::uint8_t> block(18432);
    std::int64_t output = 0;
    for (auto _ : state) {
        if (!source.Open(Clip()) || !source.SetTarget(0, false, 2, 44100, 16)) {
            state.SkipWithError("the shared clip is absent");
            return;
        }
        bool drain = false;
        for (;;) {
            std::size_t bytes = 0;
            const int result = source.Fetch(block.data(), block.size(), bytes, nullptr, drain);
            if (result == vantorm::kFetchEnded) break;
            output += static_cast<std::int64_t>(bytes);
            drain = result == vantorm::kFetchPending;
        }
        source.Close();
    }
    state.SetBytesProcessed(output);
}
BENCHMARK(BM_FetchDownmixedSound)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
