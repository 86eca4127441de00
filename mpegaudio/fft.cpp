#include "mpegaudio/fft.h"

#include <cmath>
#include <numbers>

namespace vantorm {

namespace {

struct ComplexNumber {
    double re;
    double im;
};

// (re + i im) times the twiddle (c + i s).
inline ComplexNumber Twiddle(double c, double s, double re, double im) { return {c * re - s * im, c * im + s * re}; }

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

__attribute__((target_clones("avx2", "default"))) void RealFft1024::Transform(const double input[kSize], double re[kLines], double im[kLines]) const {
    // Even samples as real parts, odd samples as imaginary parts of 512 points.
    // Real and imaginary parts apart by a little more than 4 KiB, which keeps the loads of one
    // from waiting on the stores of the other at the same address bits.
    double parts[2 * kHalf + 8];
    double* zr = parts;
    double* zi = parts + kHalf + 8;
    for (int i = 0; i < kHalf; ++i) {
        zr[bitReverse_[i]] = input[2 * i];
        zi[bitReverse_[i]] = input[2 * i + 1];
    }
    // The first two stages together: four-point transforms need no multiplications.
    for (int start = 0; start < kHalf; start += 4) {
        double* __restrict r = zr + start;
        double* __restrict i = zi + start;
        const double ar = r[0] + r[1], ai = i[0] + i[1];
        const double br = r[0] - r[1], bi = i[0] - i[1];
        const double cr = r[2] + r[3], ci = i[2] + i[3];
        const double dr = r[2] - r[3], di = i[2] - i[3];
        r[0] = ar + cr;
        i[0] = ai + ci;
        r[2] = ar - cr;
        i[2] = ai - ci;
        // (dr, di) times -i is (di, -dr).
        r[1] = br + di;
        i[1] = bi - dr;
        r[3] = br - di;
        i[3] = bi + dr;
    }
    // Then two stages at a time (block sizes 2m and 4m in one sweep), and a last single stage.
    // The twiddles of the stage of block size s start at s / 2 - 1 in the stage tables.
    int m = 4;
    for (; 4 * m <= kHalf; m *= 4) {
        const double* c1 = stageCos_.data() + m - 1;      // block size 2m
        const double* s1 = stageSin_.data() + m - 1;
        const double* c2 = stageCos_.data() + 2 * m - 1;  // block size 4m
        const double* s2 = stageSin_.data() + 2 * m - 1;
        for (int start = 0; start < kHalf; start += 4 * m) {
            double* __restrict r0 = zr + start;
            double* __restrict i0 = zi + start;
            for (int j = 0; j < m; ++j) {
                // First stage: (a0, a1) and (a2, a3) with the twiddle w1.
                const ComplexNumber t1 = Twiddle(c1[j], s1[j], r0[j + m], i0[j + m]);
                const ComplexNumber t3 = Twiddle(c1[j], s1[j], r0[j + 3 * m], i0[j + 3 * m]);
                const ComplexNumber b0{r0[j] + t1.re, i0[j] + t1.im};
                const ComplexNumber b1{r0[j] - t1.re, i0[j] - t1.im};
                const ComplexNumber b2{r0[j + 2 * m] + t3.re, i0[j + 2 * m] + t3.im};
                const ComplexNumber b3{r0[j + 2 * m] - t3.re, i0[j + 2 * m] - t3.im};
                // Second stage: (b0, b2) with w2, (b1, b3) with -i w2; -i (x + i y) = y - i x.
                const ComplexNumber u2 = Twiddle(c2[j], s2[j], b2.re, b2.im);
                const ComplexNumber v3 = Twiddle(c2[j], s2[j], b3.re, b3.im);
                r0[j] = b0.re + u2.re;
                i0[j] = b0.im + u2.im;
                r0[j + 2 * m] = b0.re - u2.re;
                i0[j + 2 * m] = b0.im - u2.im;
                r0[j + m] = b1.re + v3.im;
                i0[j + m] = b1.im - v3.re;
                r0[j + 3 * m] = b1.re - v3.im;
                i0[j + 3 * m] = b1.im + v3.re;
            }
        }
    }
    for (; 2 * m <= kHalf; m *= 2) {
        const double* wc = stageCos_.data() + m - 1;
        const double* ws = stageSin_.data() + m - 1;
        for (int start = 0; start < kHalf; start += 2 * m) {
            double* __restrict ar = zr + start;
            double* __restrict ai = zi + start;
            for (int j = 0; j < m; ++j) {
                const ComplexNumber t = Twiddle(wc[j], ws[j], ar[j + m], ai[j + m]);
                ar[j + m] = ar[j] - t.re;
                ai[j + m] = ai[j] - t.im;
                ar[j] += t.re;
                ai[j] += t.im;
            }
        }
    }
    // X[k] = E[k] + W^k O[k], E and O being the transforms of the even and odd samples:
    // E[k] = (Z[k] + conj Z[512 - k]) / 2, O[k] = -i (Z[k] - conj Z[512 - k]) / 2.
    // Lines 0 and 512 take Z[0] alone; W^0 = 1 and W^512 = -1.
    re[0] = zr[0] + zi[0];
    im[0] = 0.0;
    re[kHalf] = zr[0] - zi[0];
    im[kHalf] = 0.0;
    for (int k = 1; k < kHalf; ++k) {
        const int b = kHalf - k;
        const double evenRe = 0.5 * (zr[k] + zr[b]);
        const double evenIm = 0.5 * (zi[k] - zi[b]);
        const double oddRe = 0.5 * (zi[k] + zi[b]);
        const double oddIm = -0.5 * (zr[k] - zr[b]);
        re[k] = evenRe + splitCos_[k] * oddRe - splitSin_[k] * oddIm;
        im[k] = evenIm + splitCos_[k] * oddIm + splitSin_[k] * oddRe;
    }
}

}  // namespace vantorm
