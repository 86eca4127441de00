#include "mpegaudio/subband_filter.h"

#include <cmath>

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
    offset_.fill(0);
}

// Puts the 32 new samples into the circular history (newest at the top of the block) and moves
// the offset down one block.
const double* SubbandFilter::ShiftIn(int ch, const std::int16_t* pcm) {
    auto& history = history_[ch];
    const int offset = offset_[ch];
    for (int t = 0; t < 32; ++t) {
        const double sample = pcm[t] / 32768.0;
        history[offset + 31 - t] = sample;
        history[offset + 512 + 31 - t] = sample;
    }
    offset_[ch] = (offset - 32) & 511;
    return history.data() + offset;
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
    int done = 0;
    for (; done + kBatch <= count; done += kBatch) {
        for (int s = 0; s < kBatch; ++s) Window(ShiftIn(ch, pcm + 32 * (done + s)), y[s]);
        Matrix<kBatch>(matrixByColumn_, y, subbandSamples + kSubbands * done);
    }
    for (; done < count; ++done) {
        Window(ShiftIn(ch, pcm + 32 * done), y[0]);
        Matrix<1>(matrixByColumn_, y, subbandSamples + kSubbands * done);
    }
}

void SubbandFilter::ReferenceStep(int ch, const std::int16_t* pcm, double subbandSamples[kSubbands]) {
    const double* history = history_[ch].data();
    const int offset = offset_[ch];
    ShiftIn(ch, pcm);
    double z[512];
    for (int i = 0; i < 512; ++i) z[i] = history[(i + offset) & 511] * kAnalysisWindow[i];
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
