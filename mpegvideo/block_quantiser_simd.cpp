// The intra quantiser and both dequantisers eight coefficients at a time (SSE2, which every
// x86-64 processor has), with exactly the plain loops' integer results; elsewhere, and for
// parameters outside the ranges the lanes hold, the plain loops themselves.
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "mpegvideo/block_quantiser.h"

namespace vantorm {

#if defined(__SSE2__)
namespace {

inline __m128i Load(const std::int16_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
inline void Store(std::int16_t* p, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }

// Eight matrix weights as 16-bit lanes.
inline __m128i Weights(const QuantiserMatrix& matrix, int i) {
    return _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(matrix.values.data() + i)),
                             _mm_setzero_si128());
}

// |v| of 16-bit lanes, read as unsigned (-32768 gives 32768), given sign = v >> 15.
inline __m128i Magnitude(__m128i v, __m128i sign) { return _mm_sub_epi16(_mm_xor_si128(v, sign), sign); }

// floor(n / d) of non-negative 32-bit lanes with n * (quotient) < 2^24: the single-precision
// quotient then lies within less than 1/d of the true one, so truncation gives the integer one.
inline __m128i Quotient(__m128i n, __m128 d) { return _mm_cvttps_epi32(_mm_div_ps(_mm_cvtepi32_ps(n), d)); }

// The products a * b of unsigned 16-bit lanes as 32-bit lanes (low four, high four).
inline void WideProducts(__m128i a, __m128i b, __m128i& low, __m128i& high) {
    const __m128i lo = _mm_mullo_epi16(a, b), hi = _mm_mulhi_epu16(a, b);
    low = _mm_unpacklo_epi16(lo, hi);
    high = _mm_unpackhi_epi16(lo, hi);
}

// MPEG-1 oddification of magnitudes: an even non-zero value moves one step towards zero.
inline __m128i MakeOddTowardsZero(__m128i m) {
    const __m128i odd = _mm_or_si128(_mm_sub_epi32(m, _mm_set1_epi32(1)), _mm_set1_epi32(1));
    return _mm_andnot_si128(_mm_cmpeq_epi32(m, _mm_setzero_si128()), odd);
}

// Signed coefficients from 32-bit magnitudes and the 16-bit signs of their levels, limited to
// -2048..2047: the pack saturates beyond 32767, and the limit of a magnitude is 2047, or 2048
// where it is negative.
inline __m128i SignedAndClipped(__m128i low, __m128i high, __m128i sign) {
    const __m128i limit = _mm_sub_epi16(_mm_set1_epi16(2047), sign);
    const __m128i magnitude = _mm_min_epi16(_mm_packs_epi32(low, high), limit);
    return _mm_sub_epi16(_mm_xor_si128(magnitude, sign), sign);
}

// Whether the sum of the 16-bit lanes of every value xor-ed into v is odd: only the lowest bits
// decide it.
inline int OddSum(__m128i v) {
    v = _mm_xor_si128(v, _mm_srli_si128(v, 8));
    v = _mm_xor_si128(v, _mm_srli_si128(v, 4));
    v = _mm_xor_si128(v, _mm_srli_si128(v, 2));
    return _mm_cvtsi128_si32(v) & 1;
}

// Scale values the lanes hold: 2 * mquant and weight * mquant stay within 16 unsigned bits.
constexpr bool LanesHoldScale(int mquant) { return mquant >= 1 && mquant <= 112; }

}  // namespace

bool QuantiseIntraBlock(const std::int16_t* coefficients, std::int16_t* levels,
                        const QuantiserMatrix& intraMatrix, int mquant, int intra_dc_precision,
                        VideoSyntax syntax) {
    if (!LanesHoldScale(mquant) || intra_dc_precision < 0 || intra_dc_precision > 3)
        return QuantiseIntraBlockPlain(coefficients, levels, intraMatrix, mquant, intra_dc_precision, syntax);
    const int step = 8 >> intra_dc_precision;
    const int dc = coefficients[0];
    const auto dcLevel = static_cast<std::int16_t>(dc >= 0 ? (dc + step / 2) / step : -((step / 2 - dc) / step));
    // Both divisions of the plain loop: n = 32 |c| + w / 2 < 2^21 over w <= 255, then at most
    // 2^21 + 84 over 2 mquant <= 224, each within the single-precision bound.
    const __m128i rounding = _mm_set1_epi32((3 * mquant + 2) >> 2);
    const __m128 divisor = _mm_set1_ps(static_cast<float>(2 * mquant));
    const __m128i limit = _mm_set1_epi16(static_cast<short>(MaxLevel(syntax)));
    const __m128i largest = _mm_set1_epi32(255);
    const __m128i zero = _mm_setzero_si128();
    __m128i large = zero;
    for (int i = 0; i < 64; i += 8) {
        const __m128i c = Load(coefficients + i);
        const __m128i sign = _mm_srai_epi16(c, 15);
        const __m128i magnitude = Magnitude(c, sign);
        const __m128i w = Weights(intraMatrix, i);
        const __m128i halfWeight = _mm_srli_epi16(w, 1);
        const auto level = [&](__m128i m, __m128i half, __m128i weight) {
            const __m128i scaled = Quotient(_mm_add_epi32(_mm_slli_epi32(m, 5), half), _mm_cvtepi32_ps(weight));
            return Quotient(_mm_add_epi32(scaled, rounding), divisor);
        };
        __m128i low = level(_mm_unpacklo_epi16(magnitude, zero), _mm_unpacklo_epi16(halfWeight, zero),
                            _mm_unpacklo_epi16(w, zero));
        const __m128i high = level(_mm_unpackhi_epi16(magnitude, zero), _mm_unpackhi_epi16(halfWeight, zero),
                                   _mm_unpackhi_epi16(w, zero));
        if (i == 0) low = _mm_andnot_si128(_mm_cvtsi32_si128(-1), low);  // the DC takes its own rule
        large = _mm_or_si128(large, _mm_or_si128(_mm_cmpgt_epi32(low, largest), _mm_cmpgt_epi32(high, largest)));
        // Levels beyond the limit (MPEG-1: 255, so every large one) are limited before the sign.
        const __m128i limited = _mm_min_epi16(_mm_packs_epi32(low, high), limit);
        Store(levels + i, _mm_sub_epi16(_mm_xor_si128(limited, sign), sign));
    }
    levels[0] = dcLevel;
    return _mm_movemask_epi8(large) != 0;
}

void DequantiseIntraBlock(const std::int16_t* levels, std::int16_t* coefficients,
                          const QuantiserMatrix& intraMatrix, int mquant, int intra_dc_precision,
                          VideoSyntax syntax) {
    if (!LanesHoldScale(mquant) || intra_dc_precision < 0 || intra_dc_precision > 3) {
        DequantiseIntraBlockPlain(levels, coefficients, intraMatrix, mquant, intra_dc_precision, syntax);
        return;
    }
    const bool mpeg1 = syntax == VideoSyntax::Mpeg1;
    const auto dc = static_cast<std::int16_t>(levels[0] * (1 << (mpeg1 ? 3 : 3 - intra_dc_precision)));
    const __m128i scale = _mm_set1_epi16(static_cast<short>(mquant));
    __m128i parity = _mm_setzero_si128();
    __m128i first = _mm_setzero_si128();
    for (int i = 0; i < 64; i += 8) {
        const __m128i level = Load(levels + i);
        const __m128i sign = _mm_srai_epi16(level, 15);
        // |level| * w * mquant / 16 truncates towards zero: the magnitude's floor, signed after.
        __m128i low, high;
        WideProducts(Magnitude(level, sign), _mm_mullo_epi16(Weights(intraMatrix, i), scale), low, high);
        low = _mm_srli_epi32(low, 4);
        high = _mm_srli_epi32(high, 4);
        if (mpeg1) {
            low = MakeOddTowardsZero(low);
            high = MakeOddTowardsZero(high);
        }
        const __m128i result = SignedAndClipped(low, high, sign);
        if (i == 0) first = result;
        parity = _mm_xor_si128(parity, result);
        Store(coefficients + i, result);
    }
    coefficients[0] = dc;
    // The sum's parity with the DC in place of the lane computed for position 0.
    if (!mpeg1 && !(OddSum(parity) ^ (_mm_cvtsi128_si32(first) & 1) ^ (dc & 1)))
        coefficients[63] = static_cast<std::int16_t>(coefficients[63] ^ 1);
}

void DequantiseNonIntraBlock(const std::int16_t* levels, std::int16_t* coefficients,
                             const QuantiserMatrix& nonIntraMatrix, int mquant, VideoSyntax syntax) {
    if (!LanesHoldScale(mquant)) {
        DequantiseNonIntraBlockPlain(levels, coefficients, nonIntraMatrix, mquant, syntax);
        return;
    }
    const bool mpeg1 = syntax == VideoSyntax::Mpeg1;
    const __m128i scale = _mm_set1_epi16(static_cast<short>(mquant));
    const __m128i zero = _mm_setzero_si128();
    __m128i parity = zero;
    for (int i = 0; i < 64; i += 8) {
        const __m128i level = Load(levels + i);
        const __m128i zeroLevels = _mm_cmpeq_epi16(level, zero);
        if (_mm_movemask_epi8(zeroLevels) == 0xFFFF) {
            // Most groups of a coded block hold no level: they rebuild to zeros.
            Store(coefficients + i, zero);
            continue;
        }
        const __m128i sign = _mm_srai_epi16(level, 15);
        const __m128i product = _mm_mullo_epi16(Weights(nonIntraMatrix, i), scale);  // w * mquant
        // (2 |level| + 1) * w * mquant / 32 = (2 |level| w mquant + w mquant) >> 5, for levels
        // that are not zero (which give zero).
        __m128i low, high;
        WideProducts(Magnitude(level, sign), product, low, high);
        const __m128i nonZero = _mm_xor_si128(zeroLevels, _mm_set1_epi16(-1));
        const __m128i addend = _mm_and_si128(product, nonZero);
        low = _mm_srli_epi32(_mm_add_epi32(_mm_slli_epi32(low, 1), _mm_unpacklo_epi16(addend, zero)), 5);
        high = _mm_srli_epi32(_mm_add_epi32(_mm_slli_epi32(high, 1), _mm_unpackhi_epi16(addend, zero)), 5);
        if (mpeg1) {
            low = MakeOddTowardsZero(low);
            high = MakeOddTowardsZero(high);
        }
        const __m128i result = SignedAndClipped(low, high, sign);
        parity = _mm_xor_si128(parity, result);
        Store(coefficients + i, result);
    }
    if (!mpeg1 && !OddSum(parity)) coefficients[63] = static_cast<std::int16_t>(coefficients[63] ^ 1);
}

#else

bool QuantiseIntraBlock(const std::int16_t* coefficients, std::int16_t* levels,
                        const QuantiserMatrix& intraMatrix, int mquant, int intra_dc_precision,
                        VideoSyntax syntax) {
    return QuantiseIntraBlockPlain(coefficients, levels, intraMatrix, mquant, intra_dc_precision, syntax);
}

void DequantiseIntraBlock(const std::int16_t* levels, std::int16_t* coefficients,
                          const QuantiserMatrix& intraMatrix, int mquant, int intra_dc_precision,
                          VideoSyntax syntax) {
    DequantiseIntraBlockPlain(levels, coefficients, intraMatrix, mquant, intra_dc_precision, syntax);
}

void DequantiseNonIntraBlock(const std::int16_t* levels, std::int16_t* coefficients,
                             const QuantiserMatrix& nonIntraMatrix, int mquant, VideoSyntax syntax) {
    DequantiseNonIntraBlockPlain(levels, coefficients, nonIntraMatrix, mquant, syntax);
}

#endif

}  // namespace vantorm
