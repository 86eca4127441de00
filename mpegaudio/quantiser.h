#pragma once

#include <array>
#include <cstdint>

#include "mpegaudio/layer2_tables.h"

namespace vantorm {

// The code of one subband sample already divided by its scale factor (-1.0 <= x <= 1.0): the top
// bit is the inverted sign. A sample exactly at its scale factor takes the top code rather than
// one past the class's steps.
inline std::uint32_t QuantiseSample(double x, const QuantiserClass& quantiser) {
    x = x * quantiser.a + quantiser.b;
    std::uint32_t sign = 1;
    if (x < 0) {
        sign = 0;
        x += 1.0;
    }
    auto code = static_cast<std::uint32_t>(x * quantiser.half);
    if (sign == 1) code |= quantiser.half;
    const auto top = static_cast<std::uint32_t>(quantiser.steps - 1);
    return code > top ? top : code;
}

// The weights of three codes in the codeword of a grouped class: c0 + steps (c1 + steps c2).
inline std::array<std::uint64_t, 3> GroupWeights(int steps) {
    const auto n = static_cast<std::uint64_t>(steps);
    return {1, n, n * n};
}

// One codeword for three codes of a grouped class.
inline std::uint32_t GroupCodes(std::uint32_t c0, std::uint32_t c1, std::uint32_t c2, int steps) {
    const auto w = GroupWeights(steps);
    return static_cast<std::uint32_t>(c0 * w[0] + c1 * w[1] + c2 * w[2]);
}

}  // namespace vantorm
