// The run-level writing of macroblocks into gathered bits: run-level pairs per second for blocks
// shaped like those of a DVD encode (most levels +-1 to +-3 at low frequencies, some long runs
// and a few escapes), non-intra and intra, with the plain and the detected scanner.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <vector>

#include "mpegaudio/reporter.h"
#include "mpegvideo/bit_buffer.h"
#include "mpegvideo/block_scan.h"
#include "mpegvideo/scan_tables.h"
#include "mpegvideo/vlc_writer.h"

namespace {

using namespace vantorm;

constexpr int kMacroblocks = 1620;  // one 720x576 picture

struct Picture {
    std::vector<std::int16_t> levels;
    std::int64_t pairs = 0;
};

Picture MakePicture(bool intra) {
    std::mt19937 random(intra ? 5 : 3);
    std::geometric_distribution<int> position(0.12), magnitude(0.55);
    std::uniform_int_distribution<int> count(1, 24);
    Picture picture;
    picture.levels.assign(static_cast<std::size_t>(kMacroblocks) * 6 * 64, 0);
    for (int block = 0; block < kMacroblocks * 6; ++block) {
        std::int16_t* levels = picture.levels.data() + static_cast<std::size_t>(block) * 64;
        if (intra) levels[0] = static_cast<std::int16_t>(random() % 256);
        for (int i = count(random); i > 0; --i) {
            const int k = std::min(63, position(random) + (intra ? 1 : 0));
            int level = 1 + magnitude(random);
            if (random() % 200 == 0) level = 60 + static_cast<int>(random() % 100);
            levels[kZigzagScan[k]] = static_cast<std::int16_t>(random() & 1 ? level : -level);
        }
        for (int k = intra ? 1 : 0; k < 64; ++k) picture.pairs += levels[k] != 0;
    }
    return picture;
}

void WriteBlocks(benchmark::State& state, bool intra, BlockScanner scanner) {
    const Picture picture = MakePicture(intra);
    RecordingReporter reporter;
    BitBuffer buffer;
    for (auto _ : state) {
        buffer.Clear();
        int dcPredictor[3] = {128, 128, 128};
        for (int mb = 0; mb < kMacroblocks; ++mb) {
            buffer.Reserve(BitBuffer::kMacroblockBytes);
            WriteMacroblockBlocks(buffer, reporter, picture.levels.data() + static_cast<std::size_t>(mb) * 6 * 64, 6,
                                  63, intra, dcPredictor, kZigzagScan, 1, VideoSyntax::Mpeg2, scanner);
        }
        benchmark::DoNotOptimize(buffer.Bits());
    }
    state.SetItemsProcessed(state.iterations() * picture.pairs);
}

void BM_NonIntraPlainScanner(benchmark::State& state) { WriteBlocks(state, false, ScanBlockPlain); }
void BM_NonIntraDetectedScanner(benchmark::State& state) { WriteBlocks(state, false, SelectBlockScanner()); }
void BM_IntraDetectedScanner(benchmark::State& state) { WriteBlocks(state, true, SelectBlockScanner()); }
BENCHMARK(BM_NonIntraPlainScanner);
BENCHMARK(BM_NonIntraDetectedScanner);
BENCHMARK(BM_IntraDetectedScanner);

}  // namespace

BENCHMARK_MAIN();
