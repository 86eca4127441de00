#pragma once

// Interpolated predictions of the motion measures two 16-sample rows to a 256-bit register.
// Included by the AVX2 and the AVX-512 translation units, each compiling it with its own
// instruction set; everything here has internal linkage so that the two compilations never mix.

#include <immintrin.h>

#include <cstdint>
#include <type_traits>

#include "mpegvideo/half_pel_flags.h"

namespace vantorm {
namespace {

inline __m128i RowsLoad128(const std::uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }

// Rows p and p + stride, 16 bytes each.
inline __m256i LoadRows(const std::uint8_t* p, int stride) {
    return _mm256_inserti128_si256(_mm256_castsi128_si256(RowsLoad128(p)), RowsLoad128(p + stride), 1);
}

template <int kHx, int kHy>
inline __m256i PredictRows(const std::uint8_t* p, int stride) {
    if constexpr (kHx && kHy) {
        // As the SSE2 variant: byte averages, less one where both roundings went up.
        const __m256i a = LoadRows(p, stride), b = LoadRows(p + 1, stride);
        const __m256i c = LoadRows(p + stride, stride), d = LoadRows(p + stride + 1, stride);
        const __m256i s = _mm256_avg_epu8(a, b), t = _mm256_avg_epu8(c, d);
        const __m256i oddPair = _mm256_or_si256(_mm256_xor_si256(a, b), _mm256_xor_si256(c, d));
        const __m256i correction =
            _mm256_and_si256(_mm256_and_si256(oddPair, _mm256_xor_si256(s, t)), _mm256_set1_epi8(1));
        return _mm256_sub_epi8(_mm256_avg_epu8(s, t), correction);
    } else if constexpr (kHx) {
        return _mm256_avg_epu8(LoadRows(p, stride), LoadRows(p + 1, stride));
    } else if constexpr (kHy) {
        return _mm256_avg_epu8(LoadRows(p, stride), LoadRows(p + stride, stride));
    } else {
        return LoadRows(p, stride);
    }
}

}  // namespace
}  // namespace vantorm
