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

// Shifts the 32 new samples into the circular history (newest at the top of the block) and
// folds the windowed 512 values into 64 partial sums.
void SubbandFilter::Window(int ch, const std::int16_t* pcm, double y[64]) {
    auto& history = history_[ch];
    const int offset = offset_[ch];
    for (int t = 0; t < 32; ++t) history[offset + 31 - t] = pcm[t] / 32768.0;
    double z[512];
    for (int i = 0; i < 512; ++i) z[i] = history[(i + offset) & 511] * kAnalysisWindow[i];
    offset_[ch] = (offset - 32) & 511;
    for (int i = 0; i < 64; ++i) {
        double sum = z[i];
        for (int j = 1; j < 8; ++j) sum += z[i + 64 * j];
        y[i] = sum;
    }
}

void SubbandFilter::Step(int ch, const std::int16_t* pcm, double subbandSamples[kSubbands]) {
    double y[64];
    Window(ch, pcm, y);
    double sums[kSubbands];
    for (int sb = 0; sb < kSubbands; ++sb) sums[sb] = matrixByColumn_[0][sb] * y[0];
    for (int k = 1; k < 64; ++k) {
        const double yk = y[k];
        const auto& column = matrixByColumn_[k];
        for (int sb = 0; sb < kSubbands; ++sb) sums[sb] += column[sb] * yk;
    }
    for (int sb = 0; sb < kSubbands; ++sb) subbandSamples[sb] = sums[sb];
}

void SubbandFilter::ReferenceStep(int ch, const std::int16_t* pcm, double subbandSamples[kSubbands]) {
    double y[64];
    Window(ch, pcm, y);
    for (int sb = 0; sb < kSubbands; ++sb) {
        double sum = matrix_[sb][0] * y[0];
        for (int k = 1; k < 64; ++k) sum += matrix_[sb][k] * y[k];
        subbandSamples[sb] = sum;
    }
}

}  // namespace vantorm
