#include <algorithm>
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "mpegvideo/rate_control.h"

namespace vantorm {
namespace {

// The variance of n = 64 samples from their sum and sum of squares, as the plain loop computes it
// (both sums are exact in a double, so the two give the same value).
double VarianceOfSums(double sum, double squares) { return squares / 64.0 - (sum / 64.0) * (sum / 64.0); }

double BlockVariance(const std::uint8_t* p, int stride) {
    double sum = 0, squares = 0;
    for (int y = 0; y < 8; ++y, p += stride)
        for (int x = 0; x < 8; ++x) {
            sum += p[x];
            squares += static_cast<double>(p[x]) * p[x];
        }
    return VarianceOfSums(sum, squares);
}

}  // namespace

double MacroblockActivityPlain(const std::uint8_t* luma, int stride, bool fieldBlocksToo) {
    double smallest = 1e300;
    for (int block = 0; block < 4; ++block) {
        const std::uint8_t* p = luma + 8 * (block & 1) + 8 * (block >> 1) * stride;
        smallest = std::min(smallest, BlockVariance(p, stride));
    }
    if (fieldBlocksToo) {
        for (int block = 0; block < 4; ++block) {
            const std::uint8_t* p = luma + 8 * (block & 1) + (block >> 1) * stride;
            smallest = std::min(smallest, BlockVariance(p, 2 * stride));
        }
    }
    return 1 + smallest;
}

#if defined(__SSE2__)

double MacroblockActivity(const std::uint8_t* luma, int stride, bool fieldBlocksToo) {
    // Sums and sums of squares of the left and right eight samples of the even and odd rows of
    // each half of the macroblock: groups 0 (even rows 0..6), 1 (odd rows 1..7), 2 (even rows
    // 8..14), 3 (odd rows 9..15). The frame blocks add groups 0+1 and 2+3, the field blocks 0+2
    // and 1+3.
    const __m128i zero = _mm_setzero_si128();
    int sums[4][2], squares[4][2];
    for (int group = 0; group < 4; ++group) {
        const std::uint8_t* p = luma + static_cast<std::ptrdiff_t>(8 * (group >> 1) + (group & 1)) * stride;
        __m128i sum = zero, left = zero, right = zero;
        for (int y = 0; y < 4; ++y, p += 2 * stride) {
            const __m128i row = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
            sum = _mm_add_epi64(sum, _mm_sad_epu8(row, zero));
            const __m128i low = _mm_unpacklo_epi8(row, zero), high = _mm_unpackhi_epi8(row, zero);
            left = _mm_add_epi32(left, _mm_madd_epi16(low, low));
            right = _mm_add_epi32(right, _mm_madd_epi16(high, high));
        }
        // [l0 + l2, l1 + l3, r0 + r2, r1 + r3], then each pair added: [L, L, R, R].
        __m128i both = _mm_add_epi32(_mm_unpacklo_epi64(left, right), _mm_unpackhi_epi64(left, right));
        both = _mm_add_epi32(both, _mm_shuffle_epi32(both, _MM_SHUFFLE(2, 3, 0, 1)));
        sums[group][0] = _mm_cvtsi128_si32(sum);
        sums[group][1] = _mm_cvtsi128_si32(_mm_unpackhi_epi64(sum, sum));
        squares[group][0] = _mm_cvtsi128_si32(both);
        squares[group][1] = _mm_cvtsi128_si32(_mm_unpackhi_epi64(both, both));
    }
    const auto variance = [&](int a, int b, int side) {
        return VarianceOfSums(sums[a][side] + sums[b][side], squares[a][side] + squares[b][side]);
    };
    // The blocks in the plain loop's order (the smallest of equal values is the same value).
    double smallest = 1e300;
    smallest = std::min(smallest, variance(0, 1, 0));
    smallest = std::min(smallest, variance(0, 1, 1));
    smallest = std::min(smallest, variance(2, 3, 0));
    smallest = std::min(smallest, variance(2, 3, 1));
    if (fieldBlocksToo) {
        smallest = std::min(smallest, variance(0, 2, 0));
        smallest = std::min(smallest, variance(0, 2, 1));
        smallest = std::min(smallest, variance(1, 3, 0));
        smallest = std::min(smallest, variance(1, 3, 1));
    }
    return 1 + smallest;
}

#else

double MacroblockActivity(const std::uint8_t* luma, int stride, bool fieldBlocksToo) {
    return MacroblockActivityPlain(luma, stride, fieldBlocksToo);
}

#endif

}  // namespace vantorm
