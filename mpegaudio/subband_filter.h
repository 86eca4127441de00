#pragma once

#include <array>
#include <cstdint>

#include "mpegaudio/layer2_tables.h"

namespace vantorm {

// The polyphase analysis filter bank: each step takes 32 new samples of one channel and gives
// one sample of each of the 32 subbands.
class SubbandFilter {
public:
    SubbandFilter();

    // Starts a stream from silence.
    void Reset();

    // One step for channel ch: pcm holds the channel's next 32 samples in time order.
    void Step(int ch, const std::int16_t* pcm, double subbandSamples[kSubbands]);

    // The same step computed directly from the definition, sum after sum; Step equals it exactly.
    void ReferenceStep(int ch, const std::int16_t* pcm, double subbandSamples[kSubbands]);

    // M[i][k] = cos((2i + 1)(16 - k) pi / 64), rounded to nine decimals.
    static double MatrixCoefficient(int i, int k);

private:
    void Window(int ch, const std::int16_t* pcm, double y[64]);

    std::array<std::array<double, 512>, kMaxChannels> history_{};
    std::array<int, kMaxChannels> offset_{};
    // The matrix stored by column, so that the 32 sums run side by side in k order.
    std::array<std::array<double, kSubbands>, 64> matrixByColumn_{};
    std::array<std::array<double, 64>, kSubbands> matrix_{};
};

}  // namespace vantorm
