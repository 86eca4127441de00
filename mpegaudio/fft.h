#pragma once

#include <array>
#include <vector>

#include "mpegaudio/vector_isa.h"

namespace vantorm {

// A 1024-point discrete Fourier transform of real input, by a radix-2 transform of 512 points
// (sample pairs as real and imaginary parts) and a final split. Gives the real and imaginary
// parts of lines 0..512.
class RealFft1024 {
public:
    static constexpr int kSize = 1024;
    static constexpr int kLines = kSize / 2 + 1;

    RealFft1024();
    void Transform(const double input[kSize], double re[kLines], double im[kLines]) const {
        TransformOn(BestVectorIsa(), input, re, im);
    }

    // Transform with the variant for one instruction set (which the processor must have); every
    // variant gives the same results.
    void TransformOn(VectorIsa isa, const double input[kSize], double re[kLines], double im[kLines]) const;

private:
    // The transform a vector of V at a time, and its instances for each instruction set.
    template <typename V>
    void TransformWith(const double* input, double* re, double* im) const;
    void TransformAvx512(const double* input, double* re, double* im) const;
    void TransformAvx2(const double* input, double* re, double* im) const;
    void TransformSse2(const double* input, double* re, double* im) const;

    static constexpr int kHalf = kSize / 2;
    std::array<int, kHalf> bitReverse_{};
    // Per stage of the 512-point transform, the twiddles e^(-2 pi i j / size) for j < size / 2,
    // stored one stage after the other.
    std::vector<double> stageCos_;
    std::vector<double> stageSin_;
    std::array<double, kHalf + 1> splitCos_{};  // e^(-2 pi i k / 1024)
    std::array<double, kHalf + 1> splitSin_{};
};

}  // namespace vantorm
