#pragma once

// How the SIMD vertical filters take a twelve-tap filter whose taps all fit signed bytes but two:
// those two rows as 16-bit lanes in one multiply-add, the other ten in five pairs of rows, each
// pair's interleaved bytes times its two weights in one byte product. The pairs go in two groups
// (pairs 0-2 and 3-4) whose products are summed in 16-bit lanes before they are widened.

namespace vantorm {

struct ByteTapPlan {
    int wide[2];      // tap indices
    int pairs[5][2];  // tap indices

    // Whether the plan takes every tap once and no byte product or group sum can leave its lanes
    // (of 0..255 samples): the two wide taps fit 16 bits, the others signed bytes, and the
    // positive and the negative weights of each group add up to at most 128 each.
    constexpr bool Fits(const int (&weights)[12]) const {
        int uses[12] = {};
        for (int t : wide) {
            if (t < 0 || t > 11 || weights[t] < -32768 || weights[t] > 32767) return false;
            ++uses[t];
        }
        for (int group = 0; group < 2; ++group) {
            int positive = 0, negative = 0;
            for (int p = group * 3; p < (group == 0 ? 3 : 5); ++p)
                for (int t : pairs[p]) {
                    if (t < 0 || t > 11 || weights[t] < -128 || weights[t] > 127) return false;
                    ++uses[t];
                    (weights[t] < 0 ? negative : positive) += weights[t] < 0 ? -weights[t] : weights[t];
                }
            if (positive > 128 || negative > 128) return false;
        }
        for (int u : uses)
            if (u != 1) return false;
        return true;
    }
};

}  // namespace vantorm
