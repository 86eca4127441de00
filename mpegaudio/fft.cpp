#include "mpegaudio/fft.h"

#include <cmath>
#include <numbers>

namespace vantorm {

namespace {

// Plain complex product (the library's operator handles infinities, at a high cost).
inline std::complex<double> Mul(std::complex<double> a, std::complex<double> b) {
    return {a.real() * b.real() - a.imag() * b.imag(), a.real() * b.imag() + a.imag() * b.real()};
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
    for (int k = 0; k < kHalf / 2; ++k) twiddles_[k] = std::polar(1.0, -2.0 * std::numbers::pi * k / kHalf);
    for (int k = 0; k < kHalf; ++k) splitTwiddles_[k] = std::polar(1.0, -2.0 * std::numbers::pi * k / kSize);
}

void RealFft1024::Transform(const double input[kSize], std::complex<double> output[kLines]) const {
    // Even samples as real parts, odd samples as imaginary parts.
    std::complex<double> z[kHalf];
    for (int i = 0; i < kHalf; ++i) z[bitReverse_[i]] = {input[2 * i], input[2 * i + 1]};
    for (int size = 2; size <= kHalf; size *= 2) {
        const int half = size / 2;
        const int stride = kHalf / size;
        for (int start = 0; start < kHalf; start += size)
            for (int j = 0; j < half; ++j) {
                const std::complex<double> t = Mul(twiddles_[j * stride], z[start + j + half]);
                z[start + j + half] = z[start + j] - t;
                z[start + j] += t;
            }
    }
    // X[k] = E[k] + W^k O[k], with E and O the transforms of the even and odd samples.
    for (int k = 0; k <= kHalf; ++k) {
        const std::complex<double> a = z[k % kHalf];
        const std::complex<double> b = std::conj(z[(kHalf - k) % kHalf]);
        const std::complex<double> even = 0.5 * (a + b);
        const std::complex<double> d = a - b;
        const std::complex<double> odd(0.5 * d.imag(), -0.5 * d.real());
        const std::complex<double> w = k < kHalf ? splitTwiddles_[k] : std::complex<double>(-1, 0);
        output[k] = even + Mul(w, odd);
    }
}

}  // namespace vantorm
