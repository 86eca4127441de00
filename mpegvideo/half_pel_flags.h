#pragma once

#include <type_traits>

namespace vantorm {

// Calls body(std::integral_constant<int, kHx>, std::integral_constant<int, kHy>) for the half-pel
// flags, so that each of the four cases is compiled on its own.
template <typename Body>
inline auto WithFlags(int hx, int hy, Body body) {
    using Zero = std::integral_constant<int, 0>;
    using One = std::integral_constant<int, 1>;
    if (hx && hy) return body(One{}, One{});
    if (hx) return body(One{}, Zero{});
    if (hy) return body(Zero{}, One{});
    return body(Zero{}, Zero{});
}

}  // namespace vantorm
