// The cost of sharing one step of a picture among threads: a ParallelFor over 36 items (the
// macroblock rows of a 576-line picture), with no work and with about 20 microseconds per item,
// for pools of 1 to 16 threads; the thread count is the argument.
#include <benchmark/benchmark.h>

#include <atomic>

#include "mpegvideo/thread_pool.h"

namespace {

constexpr int kRows = 36;

void Spin(int units) {
    volatile int sink = 0;
    for (int i = 0; i < units; ++i) sink = sink + i;
}

void BM_ParallelForEmpty(benchmark::State& state) {
    vantorm::ThreadPool pool(static_cast<int>(state.range(0)));
    std::atomic<int> items{0};
    for (auto _ : state) pool.ParallelFor(kRows, [&](int begin, int end, int) { items += end - begin; });
    benchmark::DoNotOptimize(items.load());
}
BENCHMARK(BM_ParallelForEmpty)->Arg(1)->Arg(2)->Arg(4)->Arg(8)->Arg(16)->UseRealTime();

void BM_ParallelForRows(benchmark::State& state) {
    vantorm::ThreadPool pool(static_cast<int>(state.range(0)));
    for (auto _ : state)
        pool.ParallelFor(kRows, [&](int begin, int end, int) {
            for (int row = begin; row < end; ++row) Spin(20000);
        });
    state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_ParallelForRows)->Arg(1)->Arg(2)->Arg(4)->Arg(8)->Arg(16)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
