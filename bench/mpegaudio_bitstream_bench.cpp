// Bit writer and reader throughput.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <unistd.h>

#include "mpegaudio/bitstream_reader.h"
#include "mpegaudio/bitstream_writer.h"

namespace {

std::filesystem::path ScratchFile() {
    return std::filesystem::temp_directory_path() / ("vantorm-bench-" + std::to_string(getpid()) + ".bin");
}

void BM_PutBitsMixedWidths(benchmark::State& state) {
    vantorm::Reporter reporter;
    const auto path = ScratchFile();
    for (auto _ : state) {
        vantorm::BitstreamWriter writer(reporter);
        writer.OpenForWriting(path);
        for (int i = 0; i < 1 << 20; ++i) writer.PutBits(static_cast<std::uint32_t>(i), 1 + (i % 13));
        writer.CloseWriter();
    }
    state.SetItemsProcessed(state.iterations() * (1 << 20));
    std::filesystem::remove(path);
}
BENCHMARK(BM_PutBitsMixedWidths)->Unit(benchmark::kMillisecond);

void BM_GetBitsMixedWidths(benchmark::State& state) {
    vantorm::Reporter reporter;
    const auto path = ScratchFile();
    {
        vantorm::BitstreamWriter writer(reporter);
        writer.OpenForWriting(path);
        for (int i = 0; i < 1 << 22; ++i) writer.PutBits(static_cast<std::uint32_t>(i), 8);
    }
    for (auto _ : state) {
        vantorm::BitstreamReader reader(reporter);
        reader.OpenForReading(path);
        std::uint32_t v = 0;
        std::uint64_t sum = 0;
        for (int i = 0; i < 1 << 20; ++i) {
            reader.GetBits(1 + (i % 13), v);
            sum += v;
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * (1 << 20));
    std::filesystem::remove(path);
}
BENCHMARK(BM_GetBitsMixedWidths)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
