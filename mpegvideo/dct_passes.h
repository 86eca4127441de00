#pragma once

// The one-dimensional passes of the integer forward and inverse DCT, written once for any value
// type that has +, -, multiplication by an int, and arithmetic shifts: int for the plain routines,
// vectors of 32-bit lanes for the processor-specific ones (which run a pass on several rows or
// columns at a time). x(i) gives the i-th of the eight values of the pass, by reference. The passes
// are always inlined, so that the values stay in registers.

namespace vantorm::dct_passes {

// 13-bit fixed-point constants of the Loeffler-Ligtenberg-Moschytz factorisation.
constexpr int kFix0_298631336 = 2446;
constexpr int kFix0_390180644 = 3196;
constexpr int kFix0_541196100 = 4433;
constexpr int kFix0_765366865 = 6270;
constexpr int kFix0_899976223 = 7373;
constexpr int kFix1_175875602 = 9633;
constexpr int kFix1_501321110 = 12299;
constexpr int kFix1_847759065 = 15137;
constexpr int kFix1_961570560 = 16069;
constexpr int kFix2_053119869 = 16819;
constexpr int kFix2_562915447 = 20995;
constexpr int kFix3_072711026 = 25172;

// Forward pass. The row pass keeps two extra bits of precision (even outputs << 2, odd outputs
// >> 11); the column pass removes them again.
template <bool kColumnPass, typename T, typename Access>
[[gnu::always_inline]] inline void ForwardPass(Access x) {
    const T t0 = x(0) + x(7), t7 = x(0) - x(7);
    const T t1 = x(1) + x(6), t6 = x(1) - x(6);
    const T t2 = x(2) + x(5), t5 = x(2) - x(5);
    const T t3 = x(3) + x(4), t4 = x(3) - x(4);

    const T t10 = t0 + t3, t13 = t0 - t3, t11 = t1 + t2, t12 = t1 - t2;
    constexpr int kShift = kColumnPass ? 15 : 11;
    constexpr int kRound = 1 << (kShift - 1);
    if constexpr (kColumnPass) {
        x(0) = (t10 + t11 + 2) >> 2;
        x(4) = (t10 - t11 + 2) >> 2;
    } else {
        x(0) = (t10 + t11) << 2;
        x(4) = (t10 - t11) << 2;
    }
    const T e = (t12 + t13) * kFix0_541196100;
    x(2) = (e + t13 * kFix0_765366865 + kRound) >> kShift;
    x(6) = (e - t12 * kFix1_847759065 + kRound) >> kShift;

    const T z1 = (t4 + t7) * -kFix0_899976223, z2 = (t5 + t6) * -kFix2_562915447;
    const T z5 = (t4 + t6 + t5 + t7) * kFix1_175875602;
    const T z3 = (t4 + t6) * -kFix1_961570560 + z5;
    const T z4 = (t5 + t7) * -kFix0_390180644 + z5;
    x(7) = (t4 * kFix0_298631336 + z1 + z3 + kRound) >> kShift;
    x(5) = (t5 * kFix2_053119869 + z2 + z4 + kRound) >> kShift;
    x(3) = (t6 * kFix3_072711026 + z2 + z3 + kRound) >> kShift;
    x(1) = (t7 * kFix1_501321110 + z1 + z4 + kRound) >> kShift;
}

// 2048 sqrt(2) cos(k pi / 16).
constexpr int kW1 = 2841;
constexpr int kW2 = 2676;
constexpr int kW3 = 2408;
constexpr int kW5 = 1609;
constexpr int kW6 = 1108;
constexpr int kW7 = 565;

inline int Clip256(int v) { return v < -256 ? -256 : (v > 255 ? 255 : v); }

// Inverse (Chen-Wang) row pass: 8 bits of extra precision stay in the results for the column
// pass.
template <typename T, typename Access>
[[gnu::always_inline]] inline void InverseRowPass(Access x) {
    const T a = (x(0) << 11) + 128, b = x(4) << 11;
    const T e1 = x(1) * kW1 + x(7) * kW7, e7 = x(1) * kW7 - x(7) * kW1;
    const T e3 = x(3) * kW3 + x(5) * kW5, e5 = x(5) * kW3 - x(3) * kW5;
    const T e2 = x(2) * kW2 + x(6) * kW6, e6 = x(2) * kW6 - x(6) * kW2;
    const T c0 = a + b, c1 = a - b;
    const T s1 = e1 + e3, d1 = e1 - e3, s7 = e7 + e5, d7 = e7 - e5;
    const T u = ((d1 + d7) * 181 + 128) >> 8, v = ((d1 - d7) * 181 + 128) >> 8;
    x(0) = (c0 + e2 + s1) >> 8;
    x(7) = (c0 + e2 - s1) >> 8;
    x(1) = (c1 + e6 + u) >> 8;
    x(6) = (c1 + e6 - u) >> 8;
    x(2) = (c1 - e6 + v) >> 8;
    x(5) = (c1 - e6 - v) >> 8;
    x(3) = (c0 - e2 + s7) >> 8;
    x(4) = (c0 - e2 - s7) >> 8;
}

// Inverse column pass, ending in samples limited to -256..255.
template <typename T, typename Access>
[[gnu::always_inline]] inline void InverseColumnPass(Access x) {
    const T a = (x(0) << 8) + 8192, b = x(4) << 8;
    const T e1 = (x(1) * kW1 + x(7) * kW7 + 4) >> 3, e7 = (x(1) * kW7 - x(7) * kW1 + 4) >> 3;
    const T e3 = (x(3) * kW3 + x(5) * kW5 + 4) >> 3, e5 = (x(5) * kW3 - x(3) * kW5 + 4) >> 3;
    const T e2 = (x(2) * kW2 + x(6) * kW6 + 4) >> 3, e6 = (x(2) * kW6 - x(6) * kW2 + 4) >> 3;
    const T c0 = a + b, c1 = a - b;
    const T s1 = e1 + e3, d1 = e1 - e3, s7 = e7 + e5, d7 = e7 - e5;
    const T u = ((d1 + d7) * 181 + 128) >> 8, v = ((d1 - d7) * 181 + 128) >> 8;
    x(0) = Clip256((c0 + e2 + s1) >> 14);
    x(7) = Clip256((c0 + e2 - s1) >> 14);
    x(1) = Clip256((c1 + e6 + u) >> 14);
    x(6) = Clip256((c1 + e6 - u) >> 14);
    x(2) = Clip256((c1 - e6 + v) >> 14);
    x(5) = Clip256((c1 - e6 - v) >> 14);
    x(3) = Clip256((c0 - e2 + s7) >> 14);
    x(4) = Clip256((c0 - e2 - s7) >> 14);
}

}  // namespace vantorm::dct_passes
