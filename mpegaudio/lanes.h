#pragma once

#include <cstring>

// Four doubles handled as one value, for loops the compiler does not vectorise by itself. Every
// operation works lane by lane, in the order written, so a lane gives exactly what the same
// expression gives on one double. The helpers are always inlined, so no vector ever crosses a
// call and the calling convention does not matter (the warning about it is off where this is
// included).
#pragma GCC diagnostic ignored "-Wpsabi"

namespace vantorm {

typedef double Lanes __attribute__((vector_size(4 * sizeof(double))));
typedef long long LaneBits __attribute__((vector_size(4 * sizeof(long long))));

// Eight doubles: one AVX-512 register, two AVX2 ones.
typedef double EightLanes __attribute__((vector_size(8 * sizeof(double))));

[[gnu::always_inline]] inline EightLanes LoadEightLanes(const double* from) {
    EightLanes v;
    std::memcpy(&v, from, sizeof v);
    return v;
}

[[gnu::always_inline]] inline void StoreEightLanes(double* to, EightLanes v) { std::memcpy(to, &v, sizeof v); }

// std::abs of every lane: the sign bit cleared.
[[gnu::always_inline]] inline EightLanes AbsEightLanes(EightLanes v) {
    typedef long long EightLaneBits __attribute__((vector_size(8 * sizeof(long long))));
    constexpr long long kMagnitude = 0x7FFFFFFFFFFFFFFFLL;
    return reinterpret_cast<EightLanes>(reinterpret_cast<EightLaneBits>(v) & kMagnitude);
}

// std::sqrt of every lane (correctly rounded, as the scalar one).
[[gnu::always_inline]] inline EightLanes SqrtEightLanes(EightLanes v) {
    EightLanes root;
    for (int i = 0; i < 8; ++i) root[i] = __builtin_sqrt(v[i]);
    return root;
}

[[gnu::always_inline]] inline Lanes LoadLanes(const double* from) {
    Lanes v;
    std::memcpy(&v, from, sizeof v);
    return v;
}

[[gnu::always_inline]] inline void StoreLanes(double* to, Lanes v) { std::memcpy(to, &v, sizeof v); }

// std::abs of every lane: the sign bit cleared.
[[gnu::always_inline]] inline Lanes AbsLanes(Lanes v) {
    constexpr long long kMagnitude = 0x7FFFFFFFFFFFFFFFLL;
    return reinterpret_cast<Lanes>(reinterpret_cast<LaneBits>(v) & kMagnitude);
}

// Either vector type from or to memory.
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

}  // namespace vantorm
