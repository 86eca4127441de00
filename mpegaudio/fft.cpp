#include "mpegaudio/fft.h"

#include <cmath>
#include <numbers>
#include <type_traits>

#include "mpegaudio/lanes.h"

namespace vantorm {

namespace {

constexpr int kHalfSize = RealFft1024::kSize / 2;

// Two radix-2 stages in one sweep (block sizes 2m and 4m) over the 512 points, kWidth j at a
// time. The twiddles of the stage of block size s start at s / 2 - 1 in the stage tables.
template <typename V>
[[gnu::always_inline]] inline void RadixFourStages(int m, const double* stageCos, const double* stageSin, double* zr,
                                                   double* zi) {
    constexpr int kWidth = sizeof(V) / sizeof(double);
    constexpr int kHalf = kHalfSize;
    const double* __restrict c1 = stageCos + m - 1;      // block size 2m
    const double* __restrict s1 = stageSin + m - 1;
    const double* __restrict c2 = stageCos + 2 * m - 1;  // block size 4m
    const double* __restrict s2 = stageSin + 2 * m - 1;
    for (int start = 0; start < kHalf; start += 4 * m) {
        // The four quarters of a block, apart, so that the loop runs several j at once.
        double* __restrict r0 = zr + start;
        double* __restrict r1 = r0 + m;
        double* __restrict r2 = r0 + 2 * m;
        double* __restrict r3 = r0 + 3 * m;
        double* __restrict i0 = zi + start;
        double* __restrict i1 = i0 + m;
        double* __restrict i2 = i0 + 2 * m;
        double* __restrict i3 = i0 + 3 * m;
        // m is a multiple of the width: several j at a time, each lane doing what one j
        // does alone.
        for (int j = 0; j < m; j += kWidth) {
            const V w1c = LoadVector<V>(c1 + j), w1s = LoadVector<V>(s1 + j);
            const V w2c = LoadVector<V>(c2 + j), w2s = LoadVector<V>(s2 + j);
            // First stage: (a0, a1) and (a2, a3) with the twiddle w1.
            const V a1r = LoadVector<V>(r1 + j), a1i = LoadVector<V>(i1 + j);
            const V a3r = LoadVector<V>(r3 + j), a3i = LoadVector<V>(i3 + j);
            const V t1r = w1c * a1r - w1s * a1i, t1i = w1c * a1i + w1s * a1r;
            const V t3r = w1c * a3r - w1s * a3i, t3i = w1c * a3i + w1s * a3r;
            const V a0r = LoadVector<V>(r0 + j), a0i = LoadVector<V>(i0 + j);
            const V a2r = LoadVector<V>(r2 + j), a2i = LoadVector<V>(i2 + j);
            const V b0r = a0r + t1r, b0i = a0i + t1i;
            const V b1r = a0r - t1r, b1i = a0i - t1i;
            const V b2r = a2r + t3r, b2i = a2i + t3i;
            const V b3r = a2r - t3r, b3i = a2i - t3i;
            // Second stage: (b0, b2) with w2, (b1, b3) with -i w2; -i (x + i y) = y - i x.
            const V u2r = w2c * b2r - w2s * b2i, u2i = w2c * b2i + w2s * b2r;
            const V v3r = w2c * b3r - w2s * b3i, v3i = w2c * b3i + w2s * b3r;
            StoreVector(r0 + j, b0r + u2r);
            StoreVector(i0 + j, b0i + u2i);
            StoreVector(r2 + j, b0r - u2r);
            StoreVector(i2 + j, b0i - u2i);
            StoreVector(r1 + j, b1r + v3i);
            StoreVector(i1 + j, b1i - v3r);
            StoreVector(r3 + j, b1r - v3i);
            StoreVector(i3 + j, b1i + v3r);
        }
    }
}

// One radix-2 stage of block size 2m, kWidth j at a time.
template <typename V>
[[gnu::always_inline]] inline void RadixTwoStage(int m, const double* stageCos, const double* stageSin, double* zr,
                                                 double* zi) {
    constexpr int kWidth = sizeof(V) / sizeof(double);
    constexpr int kHalf = kHalfSize;
    const double* __restrict wc = stageCos + m - 1;
    const double* __restrict ws = stageSin + m - 1;
    for (int start = 0; start < kHalf; start += 2 * m) {
        double* __restrict lowRe = zr + start;
        double* __restrict lowIm = zi + start;
        double* __restrict highRe = lowRe + m;
        double* __restrict highIm = lowIm + m;
        // Several j at a time, the twiddle product as above.
        for (int j = 0; j < m; j += kWidth) {
            const V c = LoadVector<V>(wc + j), s = LoadVector<V>(ws + j);
            const V hr = LoadVector<V>(highRe + j), hi = LoadVector<V>(highIm + j);
            const V lr = LoadVector<V>(lowRe + j), li = LoadVector<V>(lowIm + j);
            const V tr = c * hr - s * hi, ti = c * hi + s * hr;
            StoreVector(highRe + j, lr - tr);
            StoreVector(highIm + j, li - ti);
            StoreVector(lowRe + j, lr + tr);
            StoreVector(lowIm + j, li + ti);
        }
    }
}

}  // namespace

RealFft1024::RealFft1024() {
    int bits = 0;
    while ((1 << bits) < kHalf) ++bits;
    for (int i = 0; i < kHalf; ++i) {
        int r = 0;
        for (int b = 0; b < bits; ++b)
            if (i & (1 << b)) r |= 1 << (bits - 1 - b);
        bitReverse_[i] = r;
    }
    for (int size = 2; size <= kHalf; size *= 2)
        for (int j = 0; j < size / 2; ++j) {
            const double angle = -2.0 * std::numbers::pi * j / size;
            stageCos_.push_back(std::cos(angle));
            stageSin_.push_back(std::sin(angle));
        }
    for (int k = 0; k <= kHalf; ++k) {
        const double angle = -2.0 * std::numbers::pi * k / kSize;
        splitCos_[k] = std::cos(angle);
        splitSin_[k] = std::sin(angle);
    }
}

template <typename V>
[[gnu::always_inline]] inline void RealFft1024::TransformWith(const double* __restrict input, double* __restrict re,
                                                              double* __restrict im) const {
    constexpr int kWidth = kWidthOf<V>;
    // Even samples as real parts, odd samples as imaginary parts of 512 points.
    // Real and imaginary parts apart by a little more than 4 KiB, which keeps the loads of one
    // from waiting on the stores of the other at the same address bits.
    double parts[2 * kHalf + 8];
    double* zr = parts;
    double* zi = parts + kHalf + 8;
    // The sample order and the first two stages together, four blocks at a time (two where a
    // register holds two doubles). Point 4 b + t of the bit-reversed order holds sample pair
    // rev2(t) * 128 + rev7(b); for consecutive c = rev7(b) the pairs of each t lie side by side in
    // the input, one lane per block. The four-point transforms need no multiplications; each lane
    // does exactly what one block alone does. A transpose then gives each block its four points.
    using B = std::conditional_t<kWidth == 2, TwoLanes, Lanes>;
    using BBits = BitsOf<B>;
    constexpr int kBlocks = kWidthOf<B>;
    constexpr int kQuarter = kHalf / 4;
    constexpr int kPairOffset[4] = {0, 2 * kQuarter, kQuarter, 3 * kQuarter};  // rev2(t) * 128
    for (int c = 0; c < kQuarter; c += kBlocks) {
        B r[4];
        B i[4];
        for (int t = 0; t < 4; ++t) {
            const double* pairs = input + 2 * (kPairOffset[t] + c);
            const B low = LoadVector<B>(pairs), high = LoadVector<B>(pairs + kBlocks);
            if constexpr (kBlocks == 4) {
                r[t] = __builtin_shuffle(low, high, BBits{0, 2, 4, 6});
                i[t] = __builtin_shuffle(low, high, BBits{1, 3, 5, 7});
            } else {
                r[t] = __builtin_shuffle(low, high, BBits{0, 2});
                i[t] = __builtin_shuffle(low, high, BBits{1, 3});
            }
        }
        const B ar = r[0] + r[1], ai = i[0] + i[1];
        const B br = r[0] - r[1], bi = i[0] - i[1];
        const B cr = r[2] + r[3], ci = i[2] + i[3];
        const B dr = r[2] - r[3], di = i[2] - i[3];
        // (dr, di) times -i is (di, -dr).
        const B outRe[4] = {ar + cr, br + di, ar - cr, br - di};
        const B outIm[4] = {ai + ci, bi - dr, ai - ci, bi + dr};
        auto storeBlocks = [&](const B (&out)[4], double* to) {
            if constexpr (kBlocks == 4) {
                const B t0 = __builtin_shuffle(out[0], out[1], BBits{0, 4, 2, 6});
                const B t1 = __builtin_shuffle(out[0], out[1], BBits{1, 5, 3, 7});
                const B t2 = __builtin_shuffle(out[2], out[3], BBits{0, 4, 2, 6});
                const B t3 = __builtin_shuffle(out[2], out[3], BBits{1, 5, 3, 7});
                StoreVector(to + 4 * bitReverse_[4 * c], __builtin_shuffle(t0, t2, BBits{0, 1, 4, 5}));
                StoreVector(to + 4 * bitReverse_[4 * (c + 1)], __builtin_shuffle(t1, t3, BBits{0, 1, 4, 5}));
                StoreVector(to + 4 * bitReverse_[4 * (c + 2)], __builtin_shuffle(t0, t2, BBits{2, 3, 6, 7}));
                StoreVector(to + 4 * bitReverse_[4 * (c + 3)], __builtin_shuffle(t1, t3, BBits{2, 3, 6, 7}));
            } else {
                double* first = to + 4 * bitReverse_[4 * c];
                double* second = to + 4 * bitReverse_[4 * (c + 1)];
                StoreVector(first, __builtin_shuffle(out[0], out[1], BBits{0, 2}));
                StoreVector(first + 2, __builtin_shuffle(out[2], out[3], BBits{0, 2}));
                StoreVector(second, __builtin_shuffle(out[0], out[1], BBits{1, 3}));
                StoreVector(second + 2, __builtin_shuffle(out[2], out[3], BBits{1, 3}));
            }
        };
        storeBlocks(outRe, zr);
        storeBlocks(outIm, zi);
    }
    // Then two stages at a time, and a last single stage; a whole vector of j at a time where
    // the blocks allow, four otherwise.
    int m = 4;
    for (; 4 * m <= kHalf; m *= 4) {
        if (m % kWidth == 0) {
            RadixFourStages<V>(m, stageCos_.data(), stageSin_.data(), zr, zi);
        } else {
            RadixFourStages<Lanes>(m, stageCos_.data(), stageSin_.data(), zr, zi);
        }
    }
    for (; 2 * m <= kHalf; m *= 2) RadixTwoStage<V>(m, stageCos_.data(), stageSin_.data(), zr, zi);
    // X[k] = E[k] + W^k O[k], E and O being the transforms of the even and odd samples:
    // E[k] = (Z[k] + conj Z[512 - k]) / 2, O[k] = -i (Z[k] - conj Z[512 - k]) / 2.
    // Lines 0 and 512 take Z[0] alone; W^0 = 1 and W^512 = -1.
    re[0] = zr[0] + zi[0];
    im[0] = 0.0;
    re[kHalf] = zr[0] - zi[0];
    im[kHalf] = 0.0;
    // A vector of lines at a time, the mirrored points read as one vector turned round, then the
    // last lines alone; each with the same expression.
    int k = 1;
    for (; k + kWidth <= kHalf; k += kWidth) {
        const int b = kHalf - k - (kWidth - 1);
        const V rk = LoadVector<V>(zr + k), ik = LoadVector<V>(zi + k);
        const V rb = Reversed(LoadVector<V>(zr + b));
        const V ib = Reversed(LoadVector<V>(zi + b));
        const V evenRe = 0.5 * (rk + rb);
        const V evenIm = 0.5 * (ik - ib);
        const V oddRe = 0.5 * (ik + ib);
        const V oddIm = -0.5 * (rk - rb);
        const V c = LoadVector<V>(splitCos_.data() + k), s = LoadVector<V>(splitSin_.data() + k);
        StoreVector(re + k, evenRe + c * oddRe - s * oddIm);
        StoreVector(im + k, evenIm + c * oddIm + s * oddRe);
    }
    for (; k < kHalf; ++k) {
        const int b = kHalf - k;
        const double evenRe = 0.5 * (zr[k] + zr[b]);
        const double evenIm = 0.5 * (zi[k] - zi[b]);
        const double oddRe = 0.5 * (zi[k] + zi[b]);
        const double oddIm = -0.5 * (zr[k] - zr[b]);
        re[k] = evenRe + splitCos_[k] * oddRe - splitSin_[k] * oddIm;
        im[k] = evenIm + splitCos_[k] * oddIm + splitSin_[k] * oddRe;
    }
}

__attribute__((target("avx512f"))) void RealFft1024::TransformAvx512(const double* input, double* re, double* im) const {
    TransformWith<EightLanes>(input, re, im);
}

__attribute__((target("avx2"))) void RealFft1024::TransformAvx2(const double* input, double* re, double* im) const {
    TransformWith<Lanes>(input, re, im);
}

void RealFft1024::TransformSse2(const double* input, double* re, double* im) const { TransformWith<TwoLanes>(input, re, im); }

void RealFft1024::TransformOn(VectorIsa isa, const double input[kSize], double re[kLines], double im[kLines]) const {
    const auto variant =
        VariantFor(isa, &RealFft1024::TransformAvx512, &RealFft1024::TransformAvx2, &RealFft1024::TransformSse2);
    (this->*variant)(input, re, im);
}

}  // namespace vantorm
