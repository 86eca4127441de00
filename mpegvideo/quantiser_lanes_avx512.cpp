// The non-intra quantiser of whole macroblocks thirty-two coefficients at a time in 16-bit lanes
// (AVX-512 BW): the AVX2 routine's steps at twice its width, with the signs put back by masks.
// A block outside the ranges the lanes hold goes to the matrix routine, which gives the same
// result.
#include <immintrin.h>

#include "mpegvideo/quantiser_lanes.h"

namespace vantorm::avx512 {

namespace {

inline __m512i Lanes(const std::array<std::uint16_t, 64>& values, int i) {
    return _mm512_load_si512(values.data() + i);
}

// One non-intra block where the lanes hold its scale; whether any level is non-zero. The lanes
// whose magnitude exceeds the largest the lanes hold send the block to the matrix routine,
// which writes the whole result again.
[[gnu::always_inline]] inline bool QuantiseNonIntraInLanes(const std::int16_t* coefficients, std::int16_t* levels,
                                                           const QuantiserLanes& lanes, VideoSyntax syntax,
                                                           __m512i limit) {
    __mmask32 any = 0;
    __m512i beyond = _mm512_setzero_si512();
    for (int i = 0; i < 64; i += 32) {
        const __m512i c = _mm512_loadu_si512(coefficients + i);
        const __m512i magnitude = _mm512_abs_epi16(c);
        beyond = _mm512_or_si512(beyond, _mm512_subs_epu16(magnitude, Lanes(lanes.largest, i)));
        // floor((32 a + bias) / D): mulhi(n & ~1, m) >> l.
        const __m512i numerator = _mm512_add_epi16(_mm512_slli_epi16(magnitude, 5), Lanes(lanes.evenBias, i));
        const __m512i quotient =
            _mm512_mulhi_epu16(_mm512_mulhi_epu16(numerator, Lanes(lanes.multiplier, i)), Lanes(lanes.shiftFactor, i));
        const __m512i magnitudeLevel = _mm512_min_epi16(quotient, limit);
        // The coefficient's sign: the negated magnitude where it is negative, zero where it is zero.
        const __m512i positive = _mm512_maskz_mov_epi16(_mm512_test_epi16_mask(c, c), magnitudeLevel);
        const __m512i level =
            _mm512_mask_sub_epi16(positive, _mm512_movepi16_mask(c), _mm512_setzero_si512(), positive);
        any |= _mm512_test_epi16_mask(level, level);
        _mm512_storeu_si512(levels + i, level);
    }
    if (_mm512_test_epi16_mask(beyond, beyond) != 0)
        return QuantiseNonIntraBlock(coefficients, levels, *lanes.matrix, lanes.mquant, syntax);
    return any != 0;
}

// One block with the lanes where they hold its scale, else with the matrix routine.
bool QuantiseNonIntraBlockLanes(const std::int16_t* coefficients, std::int16_t* levels, const QuantiserLanes& lanes,
                                VideoSyntax syntax) {
    if (!lanes.lanesHold) return QuantiseNonIntraBlock(coefficients, levels, *lanes.matrix, lanes.mquant, syntax);
    return QuantiseNonIntraInLanes(coefficients, levels, lanes, syntax,
                                   _mm512_set1_epi16(syntax == VideoSyntax::Mpeg1 ? 255 : 2047));
}

}  // namespace

int QuantiseNonIntraMacroblockLanes(const std::int16_t* coefficients, std::int16_t* levels, int blocks,
                                    const QuantiserLanes& lanes, VideoSyntax syntax) {
    // The template's copy made here is this file's own: its block routine is.
    return QuantiseNonIntraMacroblockWith<QuantiseNonIntraBlockLanes>(coefficients, levels, blocks, lanes, syntax);
}

}  // namespace vantorm::avx512
