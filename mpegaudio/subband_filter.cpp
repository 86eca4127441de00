#include "mpegaudio/subband_filter.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "mpegaudio/lanes.h"

namespace vantorm {

SubbandFilter::SubbandFilter() {
    for (int i = 0; i < kSubbands; ++i)
        for (int k = 0; k < 64; ++k) {
            matrix_[i][k] = MatrixCoefficient(i, k);
            if (i < kHalfRows) lowerByColumn_[k][i] = matrix_[i][k];
        }
}

double SubbandFilter::MatrixCoefficient(int i, int k) {
    constexpr double kPi = 3.14159265358979;
    double t = 1e9 * std::cos((2 * i + 1) * (16 - k) * kPi / 64);
    t = t >= 0 ? std::trunc(t + 0.5) : std::trunc(t - 0.5);
    return t * 1e-9;
}

void SubbandFilter::Reset() {
    for (auto& channel : history_) channel.fill(0.0);
}

namespace {

// Moves the carried samples behind the room for count steps' new ones, and puts the new ones in
// front, newest first.
[[gnu::always_inline]] inline double* ShiftSamplesIn(double* history, int carried, const std::int16_t* pcm, int count) {
    const int fresh = 32 * count;
    std::memmove(history + fresh, history, carried * sizeof(double));
    // Position d holds sample fresh - 1 - d: written in position order, the loop vectorises.
    const std::int16_t* last = pcm + fresh - 1;
    for (int d = 0; d < fresh; ++d) history[d] = last[-d] / 32768.0;
    return history;
}

constexpr int kMatrixColumns = SubbandFilter::kMatrixColumns;
constexpr int kHalfRows = SubbandFilter::kHalfRows;
using LowerMatrixByColumn = SubbandFilter::LowerMatrixByColumn;

// y[i] = the sum over j of x[i + 64 j] C[i + 64 j], added in order of j, a vector of i at a
// time, each sum kept in a register through its eight terms.
template <typename V>
[[gnu::always_inline]] inline void Window(const double* x, double y[kMatrixColumns]) {
    constexpr int kWidth = kWidthOf<V>;
    const double* c = kAnalysisWindow.data();
    for (int i = 0; i < 64; i += kWidth) {
        V sum = LoadVector<V>(x + i) * LoadVector<V>(c + i);
        for (int j = 1; j < 8; ++j) sum += LoadVector<V>(x + i + 64 * j) * LoadVector<V>(c + i + 64 * j);
        StoreVector(y + i, sum);
    }
}

// The 32 sums of matrix times y for kSteps windows at once, each added in k order. Row 31 - i
// of the matrix is row i with the sign of every odd column flipped, so one product serves both
// rows: added to the sum of row i and, at odd k subtracted, to the sum of row 31 - i, which is
// exactly adding the product of the flipped coefficient. The upper rows' sums are kept in
// reverse order and put back in order at the end.
// The lower rows go kRows at a time (all 16, or fewer where the registers would not hold the
// sums), and so do their mirrors.
template <typename V, int kRows, int kSteps>
struct MatrixPass {
    static constexpr int kWidth = kWidthOf<V>;
    static constexpr int kVectors = kRows / kWidth;  // per step, of the lower rows and of the upper
    static_assert(kRows % kWidth == 0 && kHalfRows % kRows == 0);

    // Column k of kSteps sums: lane i of low[s][h] is row first + kWidth h + i, lane i of
    // high[s][h] row 31 - (first + kWidth h + i).
    template <bool kOdd>
    [[gnu::always_inline]] static void AddColumn(const LowerMatrixByColumn& matrix, const double (*y)[kMatrixColumns],
                                                 int first, int k, V (&low)[kSteps][kVectors],
                                                 V (&high)[kSteps][kVectors]) {
        V m[kVectors];
        for (int h = 0; h < kVectors; ++h) m[h] = LoadVector<V>(matrix[k].data() + first + kWidth * h);
        for (int s = 0; s < kSteps; ++s)
            for (int h = 0; h < kVectors; ++h) {
                const V p = m[h] * y[s][k];
                low[s][h] += p;
                if constexpr (kOdd) {
                    high[s][h] -= p;
                } else {
                    high[s][h] += p;
                }
            }
    }

    [[gnu::always_inline]] static void Run(const LowerMatrixByColumn& matrix, const double (*y)[kMatrixColumns],
                                           double* out) {
        for (int first = 0; first < kHalfRows; first += kRows) {
            V low[kSteps][kVectors];
            V high[kSteps][kVectors];
            for (int h = 0; h < kVectors; ++h) {
                const V m = LoadVector<V>(matrix[0].data() + first + kWidth * h);
                for (int s = 0; s < kSteps; ++s) low[s][h] = high[s][h] = m * y[s][0];
            }
            for (int k = 1; k + 1 < kMatrixColumns; k += 2) {
                AddColumn<true>(matrix, y, first, k, low, high);
                AddColumn<false>(matrix, y, first, k + 1, low, high);
            }
            AddColumn<true>(matrix, y, first, kMatrixColumns - 1, low, high);
            for (int s = 0; s < kSteps; ++s)
                for (int h = 0; h < kVectors; ++h)
                    for (int i = 0; i < kWidth; ++i) {
                        const int row = first + kWidth * h + i;
                        out[kSubbands * s + row] = low[s][h][i];
                        out[kSubbands * s + kSubbands - 1 - row] = high[s][h][i];
                    }
        }
    }
};

// The steps of one run: its samples shifted into the history, then step s seeing its window at
// history + 32 (run - 1 - s); kBatch windows share each matrix column.
template <typename V, int kRows, int kBatch>
[[gnu::always_inline]] inline void FilterRun(const LowerMatrixByColumn& matrix, double* channelHistory, int carried,
                                             const std::int16_t* pcm, int run, double* subbandSamples) {
    const double* history = ShiftSamplesIn(channelHistory, carried, pcm, run);
    double y[kBatch][kMatrixColumns];
    auto window = [&](int s) { return history + 32 * (run - 1 - s); };
    int s = 0;
    for (; s + kBatch <= run; s += kBatch) {
        for (int b = 0; b < kBatch; ++b) Window<V>(window(s + b), y[b]);
        MatrixPass<V, kRows, kBatch>::Run(matrix, y, subbandSamples + kSubbands * s);
    }
    for (; s < run; ++s) {
        Window<V>(window(s), y[0]);
        MatrixPass<V, kRows, 1>::Run(matrix, y, subbandSamples + kSubbands * s);
    }
}

// Each instruction set with sums that fit its registers: AVX-512 holds six steps' 32 sums in 24
// of its 32 registers; AVX2 one step's in 8 of its 16; SSE2 half a step's in 8 of its 16.
__attribute__((target("avx512f"))) void FilterRunAvx512(const LowerMatrixByColumn& matrix, double* history, int carried,
                                                        const std::int16_t* pcm, int run, double* subbandSamples) {
    FilterRun<EightLanes, 16, 6>(matrix, history, carried, pcm, run, subbandSamples);
}

__attribute__((target("avx2"))) void FilterRunAvx2(const LowerMatrixByColumn& matrix, double* history, int carried,
                                                   const std::int16_t* pcm, int run, double* subbandSamples) {
    FilterRun<Lanes, 16, 1>(matrix, history, carried, pcm, run, subbandSamples);
}

void FilterRunSse2(const LowerMatrixByColumn& matrix, double* history, int carried, const std::int16_t* pcm, int run,
                   double* subbandSamples) {
    FilterRun<TwoLanes, 8, 1>(matrix, history, carried, pcm, run, subbandSamples);
}

}  // namespace

const double* SubbandFilter::ShiftIn(int ch, const std::int16_t* pcm, int count) {
    return ShiftSamplesIn(history_[ch].data(), kCarried, pcm, count);
}

void SubbandFilter::Steps(int ch, const std::int16_t* pcm, int count, double* subbandSamples) {
    StepsOn(BestVectorIsa(), ch, pcm, count, subbandSamples);
}

void SubbandFilter::StepsOn(VectorIsa isa, int ch, const std::int16_t* pcm, int count, double* subbandSamples) {
    auto* filterRun = VariantFor(isa, FilterRunAvx512, FilterRunAvx2, FilterRunSse2);
    while (count > 0) {
        const int run = std::min(count, kMaxRun);
        filterRun(lowerByColumn_, history_[ch].data(), kCarried, pcm, run, subbandSamples);
        pcm += 32 * run;
        subbandSamples += kSubbands * run;
        count -= run;
    }
}

void SubbandFilter::ReferenceStep(int ch, const std::int16_t* pcm, double subbandSamples[kSubbands]) {
    const double* x = ShiftIn(ch, pcm, 1);
    double z[512];
    for (int i = 0; i < 512; ++i) z[i] = x[i] * kAnalysisWindow[i];
    double y[64];
    for (int i = 0; i < 64; ++i) {
        double sum = z[i];
        for (int j = 1; j < 8; ++j) sum += z[i + 64 * j];
        y[i] = sum;
    }
    for (int sb = 0; sb < kSubbands; ++sb) {
        double sum = matrix_[sb][0] * y[0];
        for (int k = 1; k < 64; ++k) sum += matrix_[sb][k] * y[k];
        subbandSamples[sb] = sum;
    }
}

}  // namespace vantorm
