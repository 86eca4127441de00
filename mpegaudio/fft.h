#pragma once

#include <array>
#include <complex>

namespace vantorm {

// A 1024-point discrete Fourier transform of real input, by a radix-2 transform of 512 complex
// points and a final split. Gives lines 0..512.
class RealFft1024 {
public:
    static constexpr int kSize = 1024;
    static constexpr int kLines = kSize / 2 + 1;

    RealFft1024();
    void Transform(const double input[kSize], std::complex<double> output[kLines]) const;

private:
    static constexpr int kHalf = kSize / 2;
    std::array<int, kHalf> bitReverse_{};
    std::array<std::complex<double>, kHalf / 2> twiddles_{};   // e^(-2 pi i k / 512)
    std::array<std::complex<double>, kHalf> splitTwiddles_{};  // e^(-2 pi i k / 1024)
};

}  // namespace vantorm
