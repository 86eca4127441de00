#include "mpegaudio/fft.h"

#include <cmath>
#include <numbers>

namespace vantorm {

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
    // Even samples as real parts, odd samples as imaginary parts of 512 complex points.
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
    const double* wc = stageCos_.data() + 1 + 2;
    const double* ws = stageSin_.data() + 1 + 2;
    for (int size = 8; size <= kHalf; size *= 2) {
        const int half = size / 2;
        for (int start = 0; start < kHalf; start += size) {
            double* __restrict ar = zr + start;
            double* __restrict ai = zi + start;
            double* __restrict br = zr + start + half;
            double* __restrict bi = zi + start + half;
            for (int j = 0; j < half; ++j) {
                const double tr = wc[j] * br[j] - ws[j] * bi[j];
                const double ti = wc[j] * bi[j] + ws[j] * br[j];
                br[j] = ar[j] - tr;
                bi[j] = ai[j] - ti;
                ar[j] += tr;
                ai[j] += ti;
            }
        }
        wc += half;
        ws += half;
    }
    // X[k] = E[k] + W^k O[k], E and O being the transforms of the even and odd samples:
    // E[k] = (Z[k] + conj Z[512 - k]) / 2, O[k] = -i (Z[k] - conj Z[512 - k]) / 2.
    for (int k = 0; k <= kHalf; ++k) {
        const int a = k & (kHalf - 1);
        const int b = (kHalf - k) & (kHalf - 1);
        const double evenRe = 0.5 * (zr[a] + zr[b]);
        const double evenIm = 0.5 * (zi[a] - zi[b]);
        const double oddRe = 0.5 * (zi[a] + zi[b]);
        const double oddIm = -0.5 * (zr[a] - zr[b]);
        re[k] = evenRe + splitCos_[k] * oddRe - splitSin_[k] * oddIm;
        im[k] = evenIm + splitCos_[k] * oddIm + splitSin_[k] * oddRe;
    }
}

}  // namespace vantorm
