// The video encoder's hot routines one by one, on natural-looking pictures: smooth shading, edges
// and fine texture at 720 x 576, with a second picture moved by a few pels as the reference. Each
// routine of the table runs once per processor class this machine has (the argument is the class:
// 0 plain, 5 SSE2, 7 SSE4.1, 8 AVX2, 9 AVX-512), and the run ends with each variant's speed-up over the
// plain routine.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <iostream>
#include <map>
#include <string>
#include <random>
#include <unistd.h>
#include <vector>

#include "mpegaudio/bitstream_writer.h"
#include "mpegvideo/block_quantiser.h"
#include "mpegvideo/colour_conversion.h"
#include "mpegvideo/motion_measures.h"
#include "mpegvideo/quantiser_matrices.h"
#include "mpegvideo/routine_table.h"
#include "mpegvideo/scan_tables.h"
#include "mpegvideo/vlc_writer.h"

namespace {

using namespace vantorm;

constexpr int kWidth = 720;
constexpr int kHeight = 576;

// Luma of a scene: a sky gradient, hills, a textured field and small detail, shifted by (dx, dy).
std::vector<std::uint8_t> Scene(int dx, int dy, unsigned seed) {
    std::mt19937 random(seed);
    std::normal_distribution<double> grain(0.0, 3.0);
    std::vector<std::uint8_t> luma(kWidth * kHeight);
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            const double sx = x + dx, sy = y + dy;
            const double horizon = 250 + 40 * std::sin(sx / 90.0);
            double v = sy < horizon ? 200 - sy / 4 : 90 + 30 * std::sin(sx / 7.0) * std::cos(sy / 5.0);
            if (static_cast<int>(sx / 40 + sy / 60) % 7 == 0) v += 50;
            luma[y * kWidth + x] = static_cast<std::uint8_t>(std::clamp(v + grain(random), 0.0, 255.0));
        }
    return luma;
}

struct Pictures {
    std::vector<std::uint8_t> current = Scene(0, 0, 1);
    std::vector<std::uint8_t> reference = Scene(3, 2, 2);
    std::vector<std::uint8_t> backward = Scene(-2, 1, 3);
};

const Pictures& Data() {
    static const Pictures pictures;
    return pictures;
}

// Registers a benchmark once for each class with variants of its own that this machine has.
void EachClass(benchmark::internal::Benchmark* benchmark) {
    for (ProcessorClass c : {ProcessorClass::Plain, ProcessorClass::Sse2, ProcessorClass::Sse41, ProcessorClass::Avx2,
                              ProcessorClass::Avx512})
        if (c <= DetectedProcessorClass()) benchmark->Arg(static_cast<int>(c));
}

const RoutineTable& Routines(const benchmark::State& state) {
    return SelectRoutines(static_cast<ProcessorClass>(state.range(0)), false);
}

// Visits the 16x16 blocks of the picture, compared with the reference at a small offset.
template <typename Measure>
void MeasureEveryMacroblock(benchmark::State& state, Measure measure) {
    const Pictures& p = Data();
    for (auto _ : state) {
        int total = 0;
        for (int y = 16; y + 32 <= kHeight; y += 16)
            for (int x = 16; x + 32 <= kWidth; x += 16)
                total += measure(p.reference.data() + (y - 2) * kWidth + x - 3, p.backward.data() + (y + 1) * kWidth + x + 2,
                                 p.current.data() + y * kWidth + x);
        benchmark::DoNotOptimize(total);
    }
    state.SetItemsProcessed(state.iterations() * ((kWidth - 32) / 16 + 1) * ((kHeight - 32) / 16 + 1));
}

void BM_SadFullPel(benchmark::State& state) {
    const RoutineTable& r = Routines(state);
    MeasureEveryMacroblock(state, [&](const std::uint8_t* ref, const std::uint8_t*, const std::uint8_t* cur) {
        return r.sad(ref, cur, kWidth, 0, 0, 16, 65536);
    });
}
BENCHMARK(BM_SadFullPel)->Apply(EachClass);

void BM_SadHalfPelDiagonal(benchmark::State& state) {
    const RoutineTable& r = Routines(state);
    MeasureEveryMacroblock(state, [&](const std::uint8_t* ref, const std::uint8_t*, const std::uint8_t* cur) {
        return r.sad(ref, cur, kWidth, 1, 1, 16, 65536);
    });
}
BENCHMARK(BM_SadHalfPelDiagonal)->Apply(EachClass);

void BM_SadEarlyExit(benchmark::State& state) {
    const RoutineTable& r = Routines(state);
    MeasureEveryMacroblock(state, [&](const std::uint8_t* ref, const std::uint8_t*, const std::uint8_t* cur) {
        return r.sad(ref, cur, kWidth, 0, 0, 16, 600);
    });
}
BENCHMARK(BM_SadEarlyExit)->Apply(EachClass);

void BM_SseHalfPel(benchmark::State& state) {
    const RoutineTable& r = Routines(state);
    MeasureEveryMacroblock(state, [&](const std::uint8_t* ref, const std::uint8_t*, const std::uint8_t* cur) {
        return r.sse(ref, cur, kWidth, 1, 0, 16);
    });
}
BENCHMARK(BM_SseHalfPel)->Apply(EachClass);

void BM_BidirectionalSad(benchmark::State& state) {
    const RoutineTable& r = Routines(state);
    MeasureEveryMacroblock(state, [&](const std::uint8_t* ref, const std::uint8_t* back, const std::uint8_t* cur) {
        return r.bidirectionalSad(ref, back, cur, kWidth, 1, 0, 0, 1, 16);
    });
}
BENCHMARK(BM_BidirectionalSad)->Apply(EachClass);

void BM_BidirectionalSse(benchmark::State& state) {
    const RoutineTable& r = Routines(state);
    MeasureEveryMacroblock(state, [&](const std::uint8_t* ref, const std::uint8_t* back, const std::uint8_t* cur) {
        return r.bidirectionalSse(ref, back, cur, kWidth, 1, 1, 0, 0, 16);
    });
}
BENCHMARK(BM_BidirectionalSse)->Apply(EachClass);

void BM_Variance(benchmark::State& state) {
    const RoutineTable& r = Routines(state);
    MeasureEveryMacroblock(state, [&](const std::uint8_t*, const std::uint8_t*, const std::uint8_t* cur) {
        return r.variance(cur, kWidth);
    });
}
BENCHMARK(BM_Variance)->Apply(EachClass);

void BM_ReduceImageAndReducedSad(benchmark::State& state) {
    const Pictures& p = Data();
    std::vector<std::uint8_t> a(kWidth / 4 * kHeight / 4), b(a.size());
    ReduceImage(p.reference.data(), kWidth, kWidth / 4, kHeight / 4, b.data(), kWidth / 4);
    const RoutineTable& r = Routines(state);
    for (auto _ : state) {
        ReduceImage(p.current.data(), kWidth, kWidth / 4, kHeight / 4, a.data(), kWidth / 4);
        int total = 0;
        for (int y = 0; y + 4 <= kHeight / 4; y += 4)
            for (int x = 0; x + 4 <= kWidth / 4; x += 4)
                total += r.reducedSad(a.data() + y * kWidth / 4 + x, b.data() + y * kWidth / 4 + x, kWidth / 4);
        benchmark::DoNotOptimize(total);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ReduceImageAndReducedSad)->Apply(EachClass)->Unit(benchmark::kMicrosecond);

// The batched SADs of the motion search, once per macroblock: the 9 x 9 full-pel grid of a radius
// 4 spiral, the nine half-pel positions around its winner, and a reduced search's first four
// rings (9 x 9 positions of 4 x 4 blocks).
void BM_SadGrid9x9(benchmark::State& state) {
    const RoutineTable& r = Routines(state);
    int sads[81];
    MeasureEveryMacroblock(state, [&](const std::uint8_t* ref, const std::uint8_t*, const std::uint8_t* cur) {
        r.sadGrid(ref - 4 * kWidth - 4 + 3, cur, kWidth, 16, 9, 9, sads);
        return sads[40];
    });
}
BENCHMARK(BM_SadGrid9x9)->Apply(EachClass);

void BM_SadHalfPelNeighbourhood(benchmark::State& state) {
    const RoutineTable& r = Routines(state);
    int sads[9];
    MeasureEveryMacroblock(state, [&](const std::uint8_t* ref, const std::uint8_t*, const std::uint8_t* cur) {
        r.sadHalfPelNeighbourhood(ref, cur, kWidth, 16, -1, 1, -1, 1, sads);
        return sads[4];
    });
}
BENCHMARK(BM_SadHalfPelNeighbourhood)->Apply(EachClass);

void BM_ReducedSadGrid9x9(benchmark::State& state) {
    const Pictures& p = Data();
    constexpr int kReducedWidth = kWidth / 4, kReducedHeight = kHeight / 4;
    std::vector<std::uint8_t> a(kReducedWidth * kReducedHeight), b(a.size());
    ReduceImage(p.current.data(), kWidth, kReducedWidth, kReducedHeight, a.data(), kReducedWidth);
    ReduceImage(p.reference.data(), kWidth, kReducedWidth, kReducedHeight, b.data(), kReducedWidth);
    const RoutineTable& r = Routines(state);
    int sads[81];
    for (auto _ : state) {
        int total = 0;
        for (int y = 4; y + 8 <= kReducedHeight; y += 4)
            for (int x = 4; x + 8 <= kReducedWidth; x += 4) {
                r.reducedSadGrid(b.data() + (y - 4) * kReducedWidth + x - 4, a.data() + y * kReducedWidth + x,
                                 kReducedWidth, 9, 9, sads, 9);
                total += sads[40];
            }
        benchmark::DoNotOptimize(total);
    }
    state.SetItemsProcessed(state.iterations() * (kReducedWidth / 4 - 2) * (kReducedHeight / 4 - 2));
}
BENCHMARK(BM_ReducedSadGrid9x9)->Apply(EachClass);

// Prediction errors of every 8x8 block of the picture against the moved reference.
std::vector<std::array<std::int16_t, 64>> ErrorBlocks() {
    const Pictures& p = Data();
    std::vector<std::array<std::int16_t, 64>> blocks;
    for (int y = 0; y + 8 <= kHeight; y += 8)
        for (int x = 0; x + 8 <= kWidth; x += 8) {
            blocks.emplace_back();
            PlainRoutines().blockDifference(p.current.data() + y * kWidth + x, p.reference.data() + y * kWidth + x, kWidth,
                            blocks.back().data());
        }
    return blocks;
}

template <typename Transform>
void TransformEveryBlock(benchmark::State& state, std::vector<std::array<std::int16_t, 64>> input, Transform transform) {
    std::vector<std::array<std::int16_t, 64>> work = input;
    for (auto _ : state) {
        state.PauseTiming();
        work = input;
        state.ResumeTiming();
        for (auto& block : work) transform(block.data());
        benchmark::DoNotOptimize(work.data());
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(input.size()));
}

void BM_ForwardDct(benchmark::State& state) { TransformEveryBlock(state, ErrorBlocks(), Routines(state).forwardDct); }
BENCHMARK(BM_ForwardDct)->Apply(EachClass)->Unit(benchmark::kMicrosecond);

void BM_PreciseForwardDct(benchmark::State& state) {
    TransformEveryBlock(state, ErrorBlocks(), SelectRoutines(ProcessorClass::Plain, true).forwardDct);
}
BENCHMARK(BM_PreciseForwardDct)->Unit(benchmark::kMicrosecond);

// Dequantised coefficients as the encoder reconstructs them (non-intra, mquant 8, flat matrix).
std::vector<std::array<std::int16_t, 64>> DequantisedBlocks() {
    const QuantiserMatrix flat = MakeQuantiserMatrix(kFlatMatrix, false);
    std::vector<std::array<std::int16_t, 64>> blocks = ErrorBlocks();
    for (auto& block : blocks) {
        PlainRoutines().forwardDct(block.data());
        QuantiseNonIntraBlock(block.data(), block.data(), flat, 8, VideoSyntax::Mpeg2);
        DequantiseNonIntraBlock(block.data(), block.data(), flat, 8, VideoSyntax::Mpeg2);
    }
    return blocks;
}

void BM_InverseDct(benchmark::State& state) { TransformEveryBlock(state, DequantisedBlocks(), Routines(state).inverseDct); }
BENCHMARK(BM_InverseDct)->Apply(EachClass)->Unit(benchmark::kMicrosecond);

void BM_BlockDifferenceAndAddition(benchmark::State& state) {
    const Pictures& p = Data();
    std::vector<std::uint8_t> reconstruction(kWidth * kHeight);
    const RoutineTable& r = Routines(state);
    std::array<std::int16_t, 64> block;
    for (auto _ : state) {
        for (int y = 0; y + 8 <= kHeight; y += 8)
            for (int x = 0; x + 8 <= kWidth; x += 8) {
                const int offset = y * kWidth + x;
                r.blockDifference(p.current.data() + offset, p.reference.data() + offset, kWidth, block.data());
                r.blockAddition(p.reference.data() + offset, block.data(), reconstruction.data() + offset, kWidth);
            }
        benchmark::DoNotOptimize(reconstruction.data());
    }
    state.SetItemsProcessed(state.iterations() * (kWidth / 8) * (kHeight / 8));
}
BENCHMARK(BM_BlockDifferenceAndAddition)->Apply(EachClass)->Unit(benchmark::kMicrosecond);

void BM_QuantiseNonIntra(benchmark::State& state) {
    std::vector<std::array<std::int16_t, 64>> coefficients = ErrorBlocks();
    for (auto& block : coefficients) PlainRoutines().forwardDct(block.data());
    const QuantiserMatrix matrix = MakeQuantiserMatrix(kBuiltInNonIntraMatrix, true);
    const RoutineTable& r = Routines(state);
    std::array<std::int16_t, 64> levels;
    for (auto _ : state) {
        int coded = 0;
        for (const auto& block : coefficients) coded += r.quantiseNonIntra(block.data(), levels.data(), matrix, 8, VideoSyntax::Mpeg2);
        benchmark::DoNotOptimize(coded);
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(coefficients.size()));
}
BENCHMARK(BM_QuantiseNonIntra)->Apply(EachClass)->Unit(benchmark::kMicrosecond);

void BM_QuantiseIntra(benchmark::State& state) {
    const Pictures& p = Data();
    std::vector<std::uint8_t> grey(kWidth * kHeight, 128);
    std::vector<std::array<std::int16_t, 64>> coefficients;
    for (int y = 0; y + 8 <= kHeight; y += 8)
        for (int x = 0; x + 8 <= kWidth; x += 8) {
            coefficients.emplace_back();
            PlainRoutines().blockDifference(p.current.data() + y * kWidth + x, grey.data(), kWidth, coefficients.back().data());
            PlainRoutines().forwardDct(coefficients.back().data());
        }
    const QuantiserMatrix matrix = MakeQuantiserMatrix(kDefaultIntraMatrix, false);
    std::array<std::int16_t, 64> levels;
    for (auto _ : state) {
        int large = 0;
        for (const auto& block : coefficients) large += QuantiseIntraBlock(block.data(), levels.data(), matrix, 8, 0, VideoSyntax::Mpeg2);
        benchmark::DoNotOptimize(large);
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(coefficients.size()));
}
BENCHMARK(BM_QuantiseIntra)->Unit(benchmark::kMicrosecond);

void BM_ColourConversionRow(benchmark::State& state) {
    const bool precise = state.range(1) != 0;
    std::mt19937 random(5);
    std::vector<std::uint8_t> bgra(4 * kWidth);
    const std::vector<std::uint8_t> luma = Data().current;
    for (int i = 0; i < kWidth; ++i) {  // colours that follow the scene's shading
        bgra[4 * i] = static_cast<std::uint8_t>(luma[i] / 2 + 60);
        bgra[4 * i + 1] = luma[i];
        bgra[4 * i + 2] = static_cast<std::uint8_t>(255 - luma[i] / 3);
    }
    std::vector<std::uint8_t> y(kWidth), cb(kWidth), cr(kWidth);
    const RoutineTable& r = SelectRoutines(static_cast<ProcessorClass>(state.range(0)), precise);
    const ColourCoefficients& matrix = ColourCoefficientsFor(5);
    for (auto _ : state) {
        for (int row = 0; row < kHeight; ++row) r.convertRow(bgra.data(), kWidth, matrix, y.data(), cb.data(), cr.data());
        benchmark::DoNotOptimize(y.data());
    }
    state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
}
BENCHMARK(BM_ColourConversionRow)
    ->Apply([](benchmark::internal::Benchmark* benchmark) {
        for (ProcessorClass c : {ProcessorClass::Plain, ProcessorClass::Sse2, ProcessorClass::Sse41, ProcessorClass::Avx2,
                              ProcessorClass::Avx512})
            if (c <= DetectedProcessorClass()) benchmark->Args({static_cast<int>(c), 0});
        benchmark->Args({0, 1});  // precise arithmetic
    })
    ->Unit(benchmark::kMillisecond);

void BM_ChromaFilters420(benchmark::State& state) {
    const std::vector<std::uint8_t>& plane = Data().current;  // a full-resolution chroma plane
    std::vector<std::uint8_t> half(kWidth / 2 * kHeight), quarter(kWidth / 2 * kHeight / 2);
    const bool progressive = state.range(0) != 0;
    for (auto _ : state) {
        FilterChromaHorizontal(plane.data(), kWidth, kWidth, kHeight, half.data(), kWidth / 2, false);
        FilterChromaVertical(half.data(), kWidth / 2, kWidth / 2, kHeight, quarter.data(), kWidth / 2, progressive);
        benchmark::DoNotOptimize(quarter.data());
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ChromaFilters420)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

void BM_WriteNonIntraBlocks(benchmark::State& state) {
    std::vector<std::array<std::int16_t, 64>> levels = ErrorBlocks();
    const QuantiserMatrix matrix = MakeQuantiserMatrix(kBuiltInNonIntraMatrix, true);
    std::vector<std::array<std::int16_t, 64>> coded;
    for (auto& block : levels) {
        PlainRoutines().forwardDct(block.data());
        if (QuantiseNonIntraBlock(block.data(), block.data(), matrix, 4, VideoSyntax::Mpeg2)) coded.push_back(block);
    }
    Reporter reporter;
    const auto path = std::filesystem::temp_directory_path() / ("vantorm-bench-" + std::to_string(getpid()) + ".m2v");
    for (auto _ : state) {
        BitstreamWriter writer(reporter);
        writer.OpenForWriting(path);
        for (const auto& block : coded) WriteNonIntraBlock(writer, reporter, block.data(), kZigzagScan, VideoSyntax::Mpeg2);
        writer.CloseWriter();
    }
    std::filesystem::remove(path);
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(coded.size()));
}
BENCHMARK(BM_WriteNonIntraBlocks)->Unit(benchmark::kMicrosecond);

// The usual console output, then for each routine run per class, its speed-up over the plain run.
class SpeedUpReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            const std::string name = run.benchmark_name();
            const auto slash = name.find('/');
            if (slash == std::string::npos || run.run_type != Run::RT_Iteration) continue;
            const std::string family = name.substr(0, slash), argument = name.substr(slash + 1);
            if (argument.find("/1") != std::string::npos) continue;  // precise arithmetic
            const std::string processorClass = argument.substr(0, argument.find('/'));
            if (processorClass == "0" || kClassNames.count(processorClass))
                times_[family][processorClass] = run.GetAdjustedRealTime();
        }
    }
    void Finalize() override {
        ConsoleReporter::Finalize();
        std::cout << "\nSpeed-up over the plain routine:\n";
        for (const auto& [family, byClass] : times_) {
            const auto plain = byClass.find("0");
            if (plain == byClass.end() || byClass.size() < 2) continue;
            std::cout << "  " << family;
            for (const auto& [argument, time] : byClass)
                if (argument != "0") std::cout << "  " << kClassNames.at(argument) << " " << plain->second / time << "x";
            std::cout << "\n";
        }
    }

private:
    // The benchmark argument of each processor class with variants of its own.
    const std::map<std::string, std::string> kClassNames = {{"5", "sse2"}, {"7", "sse4.1"}, {"8", "avx2"},
                                                                    {"9", "avx512"}};
    std::map<std::string, std::map<std::string, double>> times_;
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    SpeedUpReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
