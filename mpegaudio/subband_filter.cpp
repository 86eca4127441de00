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

// Moves the carried samples behind the room for the new ones, and puts the new ones in front,
// newest first.
const double* SubbandFilter::ShiftIn(int ch, const std::int16_t* pcm, int count) {
    double* history = history_[ch].data();
    const int fresh = 32 * count;
    std::memmove(history + fresh, history, kCarried * sizeof(double));
    // Position d holds sample fresh - 1 - d: written in position order, the loop vectorises.
    const std::int16_t* last = pcm + fresh - 1;
    for (int d = 0; d < fresh; ++d) history[d] = last[-d] / 32768.0;
    return history;
}

namespace {

constexpr int kMatrixColumns = SubbandFilter::kMatrixColumns;
constexpr int kHalfRows = SubbandFilter::kHalfRows;
using LowerMatrixByColumn = SubbandFilter::LowerMatrixByColumn;

// y[i] = the sum over j of x[i + 64 j] C[i + 64 j], added in order of j, 64 lanes at a time.
// Eight i at a time, each sum kept in a register through its eight terms.
[[gnu::always_inline]] inline void Window(const double* x, double y[kMatrixColumns]) {
    const double* c = kAnalysisWindow.data();
    for (int i = 0; i < 64; i += 8) {
        EightLanes sum = LoadEightLanes(x + i) * LoadEightLanes(c + i);
        for (int j = 1; j < 8; ++j) sum += LoadEightLanes(x + i + 64 * j) * LoadEightLanes(c + i + 64 * j);
        StoreEightLanes(y + i, sum);
    }
}

// The 32 sums of matrix times y for kSteps windows at once, each added in k order. Row 31 - i
// of the matrix is row i with the sign of every odd column flipped, so one product serves both
// rows: added to the sum of row i and, at odd k subtracted, to the sum of row 31 - i, which is
// exactly adding the product of the flipped coefficient. The upper rows' sums are kept in
// reverse order and put back in order at the end.
// Column k of kSteps sums: two vectors of eight hold a step's lower rows, two its upper rows
// (lane i of high[s][h] being row 31 - (8 h + i)).
template <int kSteps, bool kOdd>
[[gnu::always_inline]] inline void AddColumn(const LowerMatrixByColumn& matrix, const double (*y)[kMatrixColumns], int k,
                                             EightLanes (&low)[kSteps][2], EightLanes (&high)[kSteps][2]) {
    const EightLanes m0 = LoadEightLanes(matrix[k].data()), m1 = LoadEightLanes(matrix[k].data() + 8);
    for (int s = 0; s < kSteps; ++s) {
        const EightLanes p0 = m0 * y[s][k];
        const EightLanes p1 = m1 * y[s][k];
        low[s][0] += p0;
        low[s][1] += p1;
        if constexpr (kOdd) {
            high[s][0] -= p0;
            high[s][1] -= p1;
        } else {
            high[s][0] += p0;
            high[s][1] += p1;
        }
    }
}

template <int kSteps>
[[gnu::always_inline]] inline void Matrix(const LowerMatrixByColumn& matrix, const double (*y)[kMatrixColumns], double* out) {
    EightLanes low[kSteps][2];
    EightLanes high[kSteps][2];
    const EightLanes m0 = LoadEightLanes(matrix[0].data()), m1 = LoadEightLanes(matrix[0].data() + 8);
    for (int s = 0; s < kSteps; ++s) {
        low[s][0] = high[s][0] = m0 * y[s][0];
        low[s][1] = high[s][1] = m1 * y[s][0];
    }
    for (int k = 1; k + 1 < kMatrixColumns; k += 2) {
        AddColumn<kSteps, true>(matrix, y, k, low, high);
        AddColumn<kSteps, false>(matrix, y, k + 1, low, high);
    }
    AddColumn<kSteps, true>(matrix, y, kMatrixColumns - 1, low, high);
    for (int s = 0; s < kSteps; ++s)
        for (int h = 0; h < 2; ++h)
            for (int i = 0; i < 8; ++i) {
                out[kSubbands * s + 8 * h + i] = low[s][h][i];
                out[kSubbands * s + kSubbands - 1 - (8 * h + i)] = high[s][h][i];
            }
}

}  // namespace

// Eight doubles to a register where the processor has AVX-512; six windows share each matrix
// column.
__attribute__((target_clones("avx512f", "avx2", "default"))) void SubbandFilter::Steps(int ch, const std::int16_t* pcm, int count, double* subbandSamples) {
    constexpr int kBatch = 6;
    double y[kBatch][kMatrixColumns];
    while (count > 0) {
        const int run = std::min(count, kMaxRun);
        const double* history = ShiftIn(ch, pcm, run);
        auto window = [&](int s) { return history + 32 * (run - 1 - s); };
        int s = 0;
        for (; s + kBatch <= run; s += kBatch) {
            for (int b = 0; b < kBatch; ++b) Window(window(s + b), y[b]);
            Matrix<kBatch>(lowerByColumn_, y, subbandSamples + kSubbands * s);
        }
        for (; s < run; ++s) {
            Window(window(s), y[0]);
            Matrix<1>(lowerByColumn_, y, subbandSamples + kSubbands * s);
        }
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
