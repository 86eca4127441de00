#include "mpegaudio/subband_filter.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace vantorm {

SubbandFilter::SubbandFilter() {
    for (int i = 0; i < kSubbands; ++i)
        for (int k = 0; k < 64; ++k) {
            matrix_[i][k] = MatrixCoefficient(i, k);
            matrixByColumn_[k][i] = matrix_[i][k];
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
    for (int t = 0; t < fresh; ++t) history[fresh - 1 - t] = pcm[t] / 32768.0;
    return history;
}

namespace {

constexpr int kMatrixColumns = 64;
using MatrixByColumn = std::array<std::array<double, kSubbands>, kMatrixColumns>;

// y[i] = the sum over j of x[i + 64 j] C[i + 64 j], added in order of j, 64 lanes at a time.
[[gnu::always_inline]] inline void Window(const double* x, double y[kMatrixColumns]) {
    for (int i = 0; i < 64; ++i) y[i] = x[i] * kAnalysisWindow[i];
    for (int j = 1; j < 8; ++j)
        for (int i = 0; i < 64; ++i) y[i] += x[i + 64 * j] * kAnalysisWindow[i + 64 * j];
}

// The 32 sums of matrix times y for kSteps windows at once, each added in k order.
template <int kSteps>
[[gnu::always_inline]] inline void Matrix(const MatrixByColumn& matrix, const double (*y)[kMatrixColumns], double* out) {
    double sums[kSteps][kSubbands];
    for (int s = 0; s < kSteps; ++s)
        for (int sb = 0; sb < kSubbands; ++sb) sums[s][sb] = matrix[0][sb] * y[s][0];
    for (int k = 1; k < kMatrixColumns; ++k) {
        const auto& column = matrix[k];
        for (int s = 0; s < kSteps; ++s) {
            const double yk = y[s][k];
            for (int sb = 0; sb < kSubbands; ++sb) sums[s][sb] += column[sb] * yk;
        }
    }
    for (int s = 0; s < kSteps; ++s)
        for (int sb = 0; sb < kSubbands; ++sb) out[kSubbands * s + sb] = sums[s][sb];
}

}  // namespace

// Eight doubles a lane where the processor has AVX-512: the matrix sums take half the steps.
__attribute__((target_clones("avx512f", "avx2", "default"))) void SubbandFilter::Steps(int ch, const std::int16_t* pcm, int count, double* subbandSamples) {
    constexpr int kBatch = 4;
    double y[kBatch][kMatrixColumns];
    while (count > 0) {
        const int run = std::min(count, kMaxRun);
        const double* history = ShiftIn(ch, pcm, run);
        auto window = [&](int s) { return history + 32 * (run - 1 - s); };
        int s = 0;
        for (; s + kBatch <= run; s += kBatch) {
            for (int b = 0; b < kBatch; ++b) Window(window(s + b), y[b]);
            Matrix<kBatch>(matrixByColumn_, y, subbandSamples + kSubbands * s);
        }
        for (; s < run; ++s) {
            Window(window(s), y[0]);
            Matrix<1>(matrixByColumn_, y, subbandSamples + kSubbands * s);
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
