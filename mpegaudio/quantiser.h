#pragma once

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

// One codeword for three codes of a grouped class.
inline std::uint32_t GroupCodes(std::uint32_t c0, std::uint32_t c1, std::uint32_t c2, int steps) {
    const auto n = static_cast<std::uint32_t>(steps);
    return c0 + n * (c1 + n * c2);
}

}  // namespace vantorm
