// The encoder's input side on its own: frames pushed into the frame input (colour conversion,
// extension to the coded area, chroma filters) and taken in order, for the DVD and VideoCD
// pictures, on one thread and on a pool. The frames cycle through more memory than the caches
// hold, as a stream of raw frames does.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "mpegvideo/frame_input.h"

namespace vantorm {
namespace {

struct Format {
    int video_type, progressive_frame, width, height;
};
constexpr Format kFormats[] = {{4, 0, 720, 576}, {1, 1, 352, 288}};  // DVD (field filter), VideoCD
constexpr int kDistinctFrames = 16;

void BM_FrameInput(benchmark::State& state) {
    const Format& format = kFormats[state.range(0)];
    const int threads = static_cast<int>(state.range(1));
    VideoParameters video;
    video.video_type = format.video_type;
    video.progressive_frame = video.progressive_sequence = format.progressive_frame;
    video.gop_length = 12;
    const VideoGeometry geometry = ComputeGeometry(video, format.width, format.height);
    std::vector<std::vector<std::uint8_t>> frames(kDistinctFrames);
    std::uint32_t seed = 3;
    for (auto& frame : frames) {
        frame.resize(static_cast<std::size_t>(format.width) * format.height * 4);
        for (std::size_t i = 0; i < frame.size(); ++i) {  // smooth colours with a little noise
            seed = seed * 1664525u + 1013904223u;
            frame[i] = static_cast<std::uint8_t>((i / 4 % format.width) / 3 + (i & 3) * 40 + (seed >> 29));
        }
    }
    std::unique_ptr<ThreadPool> pool = threads > 1 ? std::make_unique<ThreadPool>(threads) : nullptr;
    FrameInput input;
    const char* failed = nullptr;
    if (!input.Allocate(video, geometry, SelectRoutines(DetectProcessorClass(), false), failed, pool.get())) {
        state.SkipWithError("allocation failed");
        return;
    }
    int next = 0;
    for (auto _ : state) {
        input.QueueFrame(frames[static_cast<std::size_t>(next % kDistinctFrames)].data(), FrameRowOrder::TopRowFirst);
        benchmark::DoNotOptimize(input.GetFrame(next));
        ++next;
    }
    state.SetItemsProcessed(state.iterations());
    state.SetLabel(format.video_type == 4 ? "DVD frames" : "VideoCD frames");
}
BENCHMARK(BM_FrameInput)->Args({0, 1})->Args({0, 8})->Args({1, 1})->Args({1, 8})->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vantorm

BENCHMARK_MAIN();
