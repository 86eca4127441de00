// Motion-compensated prediction of whole 720x576 4:2:0 frame pictures: a P picture (forward
// macroblocks with vectors of every half-pel phase, a few intra ones) and a B picture (half of
// its macroblocks bidirectional), macroblocks per second. The references are larger than the
// caches' nearest levels, as in an encode.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "mpegvideo/macroblock_info.h"
#include "mpegvideo/prediction.h"
#include "mpegvideo/video_geometry.h"

namespace {

using namespace vantorm;

VideoGeometry DvdGeometry() {
    VideoGeometry g;
    g.horizontal_size = g.width = 720;
    g.vertical_size = g.height = 576;
    g.mb_width = 45;
    g.mb_height = 36;
    g.chroma_width = 360;
    g.chroma_height = 288;
    return g;
}

std::vector<MacroblockInfo> RandomMacroblocks(const VideoGeometry& g, bool bidirectional) {
    std::mt19937 random(bidirectional ? 13 : 11);
    std::vector<MacroblockInfo> macroblocks(static_cast<std::size_t>(g.Macroblocks()));
    for (int row = 0; row < g.mb_height; ++row)
        for (int col = 0; col < g.mb_width; ++col) {
            MacroblockInfo& mb = macroblocks[static_cast<std::size_t>(row * g.mb_width + col)];
            const int kind = static_cast<int>(random() % 20);
            mb.mb_type = kind == 0 ? kMbIntra : !bidirectional ? kMbForward : kind % 2 ? kMbForward | kMbBackward
                                                                           : kind % 4 ? kMbBackward : kMbForward;
            for (int s = 0; s < 2; ++s) {
                // Vectors that keep the rectangle (and its half-pel neighbours) inside the picture.
                const int x = 16 * col, y = 16 * row;
                std::uniform_int_distribution<int> dx(std::max(-24, -2 * x), std::min(24, 2 * (g.width - 17 - x)));
                std::uniform_int_distribution<int> dy(std::max(-24, -2 * y), std::min(24, 2 * (g.height - 17 - y)));
                mb.MV[0][s][0] = dx(random);
                mb.MV[0][s][1] = dy(random);
            }
        }
    return macroblocks;
}

void PredictPicture(benchmark::State& state, bool bidirectional) {
    const VideoGeometry g = DvdGeometry();
    Picture forward, backward, prediction;
    forward.Allocate(g);
    backward.Allocate(g);
    prediction.Allocate(g);
    std::mt19937 random(1);
    for (Picture* picture : {&forward, &backward})
        for (auto& plane : picture->planes)
            for (auto& sample : plane) sample = static_cast<std::uint8_t>(random());
    const std::vector<MacroblockInfo> macroblocks = RandomMacroblocks(g, bidirectional);
    for (auto _ : state) {
        Predict(g, macroblocks, &forward, &backward, true, prediction);
        benchmark::DoNotOptimize(prediction.Plane(0));
    }
    state.SetItemsProcessed(state.iterations() * g.Macroblocks());
}

void BM_PredictP(benchmark::State& state) { PredictPicture(state, false); }
void BM_PredictB(benchmark::State& state) { PredictPicture(state, true); }
BENCHMARK(BM_PredictP);
BENCHMARK(BM_PredictB);

}  // namespace

BENCHMARK_MAIN();
