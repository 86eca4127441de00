#pragma once

// Byte averages of 16 samples with the rounding of the half-pel interpolation, for the SSE2 code
// of the prediction (which every x86-64 processor runs).

#if defined(__SSE2__)
#include <emmintrin.h>

namespace vantorm {
namespace {

// (a + b + c + d + 2) >> 2 per byte from byte averages: with s = avg(a, b) and t = avg(c, d),
// avg(s, t) is one too large exactly when a + b or c + d is odd and s + t is odd.
inline __m128i AverageOfFour(__m128i a, __m128i b, __m128i c, __m128i d) {
    const __m128i s = _mm_avg_epu8(a, b), t = _mm_avg_epu8(c, d);
    const __m128i oddPair = _mm_or_si128(_mm_xor_si128(a, b), _mm_xor_si128(c, d));
    const __m128i correction = _mm_and_si128(_mm_and_si128(oddPair, _mm_xor_si128(s, t)), _mm_set1_epi8(1));
    return _mm_sub_epi8(_mm_avg_epu8(s, t), correction);
}

}  // namespace
}  // namespace vantorm
#endif
