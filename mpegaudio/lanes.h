#pragma once

#include <cstring>

// Doubles handled several as one value, for loops the compiler does not vectorise by itself.
// Every operation works lane by lane, in the order written, so a lane gives exactly what the same
// expression gives on one double. The helpers are always inlined, so no vector ever crosses a
// call and the calling convention does not matter (the warning about it is off where this is
// included).
#pragma GCC diagnostic ignored "-Wpsabi"

namespace vantorm {

// Two doubles: one SSE2 register.
typedef double TwoLanes __attribute__((vector_size(2 * sizeof(double))));
// Four doubles: one AVX2 register.
typedef double Lanes __attribute__((vector_size(4 * sizeof(double))));
typedef long long LaneBits __attribute__((vector_size(4 * sizeof(long long))));
// Eight doubles: one AVX-512 register. Only code built for AVX-512 uses it; elsewhere the
// compiler would take it apart through memory.
typedef double EightLanes __attribute__((vector_size(8 * sizeof(double))));

// The number of doubles in a vector type.
template <typename V>
constexpr int kWidthOf = sizeof(V) / sizeof(double);

// The integer vector of the same lanes, for masks and shuffles.
template <typename V>
struct LaneBitsOf;
template <>
struct LaneBitsOf<TwoLanes> {
    typedef long long Type __attribute__((vector_size(2 * sizeof(long long))));
};
template <>
struct LaneBitsOf<Lanes> {
    typedef LaneBits Type;
};
template <>
struct LaneBitsOf<EightLanes> {
    typedef long long Type __attribute__((vector_size(8 * sizeof(long long))));
};
template <typename V>
using BitsOf = typename LaneBitsOf<V>::Type;

[[gnu::always_inline]] inline Lanes LoadLanes(const double* from) {
    Lanes v;
    std::memcpy(&v, from, sizeof v);
    return v;
}

[[gnu::always_inline]] inline void StoreLanes(double* to, Lanes v) { std::memcpy(to, &v, sizeof v); }

// Any vector type from or to memory.
template <typename V>
[[gnu::always_inline]] inline V LoadVector(const double* from) {
    V v;
    std::memcpy(&v, from, sizeof v);
    return v;
}

template <typename V>
[[gnu::always_inline]] inline void StoreVector(double* to, V v) {
    std::memcpy(to, &v, sizeof v);
}

// std::abs of every lane: the sign bit cleared.
template <typename V>
[[gnu::always_inline]] inline V AbsVector(V v) {
    constexpr long long kMagnitude = 0x7FFFFFFFFFFFFFFFLL;
    return reinterpret_cast<V>(reinterpret_cast<BitsOf<V>>(v) & kMagnitude);
}

// std::sqrt of every lane (correctly rounded, as the scalar one).
template <typename V>
[[gnu::always_inline]] inline V SqrtVector(V v) {
    V root;
    for (int i = 0; i < kWidthOf<V>; ++i) root[i] = __builtin_sqrt(v[i]);
    return root;
}

// The lanes in reverse order.
template <typename V>
[[gnu::always_inline]] inline V Reversed(V v) {
    if constexpr (kWidthOf<V> == 2) {
        return __builtin_shuffle(v, BitsOf<V>{1, 0});
    } else if constexpr (kWidthOf<V> == 4) {
        return __builtin_shuffle(v, BitsOf<V>{3, 2, 1, 0});
    } else {
        return __builtin_shuffle(v, BitsOf<V>{7, 6, 5, 4, 3, 2, 1, 0});
    }
}

}  // namespace vantorm
