#pragma once

#include <array>
#include <cstdint>

#include "mpegaudio/layer2_tables.h"
#include "mpegaudio/vector_isa.h"

namespace vantorm {

// The polyphase analysis filter bank: each step takes 32 new samples of one channel and gives
// one sample of each of the 32 subbands.
class SubbandFilter {
public:
    SubbandFilter();

    // Starts a stream from silence.
    void Reset();

    // One step for channel ch: pcm holds the channel's next 32 samples in time order.
    void Step(int ch, const std::int16_t* pcm, double subbandSamples[kSubbands]) { Steps(ch, pcm, 1, subbandSamples); }

    // count steps in a row for channel ch: pcm holds 32 * count samples, subbandSamples receives
    // count rows of 32, each exactly what Step gives. Where the registers hold their sums
    // (AVX-512), several steps share every load of the matrix.
    void Steps(int ch, const std::int16_t* pcm, int count, double* subbandSamples);

    // Steps with the variant for one instruction set (which the processor must have); every
    // variant gives the same results.
    void StepsOn(VectorIsa isa, int ch, const std::int16_t* pcm, int count, double* subbandSamples);

    // The same step computed directly from the definition, sum after sum; Step equals it exactly.
    void ReferenceStep(int ch, const std::int16_t* pcm, double subbandSamples[kSubbands]);

    // M[i][k] = cos((2i + 1)(16 - k) pi / 64), rounded to nine decimals.
    static double MatrixCoefficient(int i, int k);

    static constexpr int kMatrixColumns = 64;
    static constexpr int kHalfRows = kSubbands / 2;
    using LowerMatrixByColumn = std::array<std::array<double, kHalfRows>, kMatrixColumns>;

private:
    static constexpr int kWindowLength = 512;
    static constexpr int kCarried = kWindowLength - 32;
    static constexpr int kMaxRun = 36;  // steps taken in by one shift: a whole frame

    // Shifts the next count (at most kMaxRun) steps' samples in; returns the channel's history
    // newest first, where step s of the run (in time order) sees its window at
    // 32 (count - 1 - s).
    const double* ShiftIn(int ch, const std::int16_t* pcm, int count);

    // Each channel's samples, newest first: after a shift the new ones, then the kCarried
    // samples before them, so that every window reads 512 consecutive values. Between runs the
    // newest kCarried samples lie at the front.
    std::array<std::array<double, kCarried + 32 * kMaxRun>, kMaxChannels> history_{};
    // Rows 0..15 of the matrix by column, so that their sums run side by side in k order; the
    // other rows mirror them (M[31 - i][k] = (-1)^k M[i][k]).
    LowerMatrixByColumn lowerByColumn_{};
    std::array<std::array<double, 64>, kSubbands> matrix_{};
};

}  // namespace vantorm
