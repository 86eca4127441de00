// The quantisers and dequantisers sixteen coefficients at a time in 16-bit lanes (AVX2): the
// quotients by multiplication with the lanes' magic numbers, the products of the dequantisers by
// low and high 16-bit halves. A block outside the ranges the lanes hold goes to the matrix
// routines, which give the same results.
#include <immintrin.h>

#include "mpegvideo/quantiser_lanes.h"

namespace vantorm::avx2 {

namespace {

inline __m256i Load(const std::int16_t* p) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)); }
inline __m256i Lanes(const std::array<std::uint16_t, 64>& values, int i) {
    return _mm256_load_si256(reinterpret_cast<const __m256i*>(values.data() + i));
}
inline void Store(std::int16_t* p, __m256i v) { _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v); }

// The lanes whose magnitude (|-32768| reads as 32768 unsigned) exceeds largest, non-zero. Each
// routine gathers them over its block as it goes and, where there are any, hands the block to
// the matrix routines afterwards, which write the whole result again: so the input and the
// output of these routines are different arrays.
inline __m256i Beyond(__m256i magnitude, __m256i largest) { return _mm256_subs_epu16(magnitude, largest); }

// Levels of at most 2047 keep 2 |level| + 1 within 16 bits.
inline __m256i LargestLevel() { return _mm256_set1_epi16(2047); }

inline __m256i LevelLimit(VideoSyntax syntax) { return _mm256_set1_epi16(syntax == VideoSyntax::Mpeg1 ? 255 : 2047); }

// floor((32 a + bias) / D) of the sixteen positions from i: mulhi(n & ~1, m) >> l.
inline __m256i Quotients(__m256i magnitude, const QuantiserLanes& lanes, int i) {
    const __m256i numerator = _mm256_add_epi16(_mm256_slli_epi16(magnitude, 5), Lanes(lanes.evenBias, i));
    return _mm256_mulhi_epu16(_mm256_mulhi_epu16(numerator, Lanes(lanes.multiplier, i)), Lanes(lanes.shiftFactor, i));
}

// 1 in the last 16-bit lane where the lanes of every value xor-ed into v sum to an even number,
// zero elsewhere.
inline __m256i LastOneWhereEvenSum(__m256i v) {
    __m128i s = _mm_xor_si128(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1));
    s = _mm_xor_si128(s, _mm_srli_si128(s, 8));
    s = _mm_xor_si128(s, _mm_srli_si128(s, 4));
    s = _mm_xor_si128(s, _mm_srli_si128(s, 2));
    const __m256i lastOne = _mm256_setr_epi16(0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1);
    return _mm256_andnot_si256(_mm256_broadcastw_epi16(s), lastOne);
}

// The dequantised coefficients from unsigned magnitudes r (0xFFFF standing for anything beyond
// 2048) and the levels: MPEG-1 makes non-zero values odd towards zero, then everything is limited
// to -2048..2047; a zero level gives zero.
inline __m256i Coefficients(__m256i r, __m256i level, bool mpeg1) {
    const __m256i one = _mm256_set1_epi16(1);
    if (mpeg1)
        r = _mm256_andnot_si256(_mm256_cmpeq_epi16(r, _mm256_setzero_si256()),
                                _mm256_or_si256(_mm256_sub_epi16(r, one), one));
    const __m256i limit = _mm256_sub_epi16(_mm256_set1_epi16(2047), _mm256_srai_epi16(level, 15));
    return _mm256_sign_epi16(_mm256_min_epu16(r, limit), level);
}

inline __m256i WithFirst(__m256i v, std::int16_t first) { return _mm256_insert_epi16(v, first, 0); }

// Lane 0 cleared: the AC levels among a block's first sixteen.
inline __m256i AcOnly(__m256i v) {
    return _mm256_andnot_si256(_mm256_setr_epi16(-1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0), v);
}

}  // namespace

namespace {

// One non-intra block where the lanes hold its scale.
[[gnu::always_inline]] inline bool QuantiseNonIntraInLanes(const std::int16_t* coefficients, std::int16_t* levels,
                                                           const QuantiserLanes& lanes, VideoSyntax syntax,
                                                           __m256i limit) {
    __m256i any = _mm256_setzero_si256(), beyond = any;
    for (int i = 0; i < 64; i += 16) {
        const __m256i c = Load(coefficients + i);
        const __m256i magnitude = _mm256_abs_epi16(c);
        beyond = _mm256_or_si256(beyond, Beyond(magnitude, Lanes(lanes.largest, i)));
        const __m256i y = _mm256_sign_epi16(_mm256_min_epi16(Quotients(magnitude, lanes, i), limit), c);
        any = _mm256_or_si256(any, y);
        Store(levels + i, y);
    }
    if (!_mm256_testz_si256(beyond, beyond))
        return QuantiseNonIntraBlock(coefficients, levels, *lanes.matrix, lanes.mquant, syntax);
    return !_mm256_testz_si256(any, any);
}

}  // namespace

bool QuantiseNonIntraLanes(const std::int16_t* coefficients, std::int16_t* levels, const QuantiserLanes& lanes,
                           VideoSyntax syntax) {
    if (!lanes.lanesHold) return QuantiseNonIntraBlock(coefficients, levels, *lanes.matrix, lanes.mquant, syntax);
    return QuantiseNonIntraInLanes(coefficients, levels, lanes, syntax, LevelLimit(syntax));
}

int QuantiseNonIntraMacroblockLanes(const std::int16_t* coefficients, std::int16_t* levels, int blocks,
                                    const QuantiserLanes& lanes, VideoSyntax syntax) {
    // The shared templates are not instantiated here: built for AVX2, their copy could be the
    // one the plain table's entries end up with.
    const __m256i limit = LevelLimit(syntax);
    int cbp = 0;
    for (int b = 0; b < blocks; ++b) {
        const bool coded =
            lanes.lanesHold
                ? QuantiseNonIntraInLanes(coefficients + 64 * b, levels + 64 * b, lanes, syntax, limit)
                : QuantiseNonIntraBlock(coefficients + 64 * b, levels + 64 * b, *lanes.matrix, lanes.mquant, syntax);
        cbp = (cbp << 1) | (coded ? 1 : 0);
    }
    return cbp;
}

bool QuantiseIntraLanes(const std::int16_t* coefficients, std::int16_t* levels, const QuantiserLanes& lanes,
                        int intra_dc_precision, VideoSyntax syntax) {
    if (!lanes.lanesHold || intra_dc_precision < 0 || intra_dc_precision > 3)
        return QuantiseIntraBlock(coefficients, levels, *lanes.matrix, lanes.mquant, intra_dc_precision, syntax);
    const std::int16_t dc = IntraDcLevel(coefficients[0], intra_dc_precision);
    const __m256i limit = LevelLimit(syntax);
    const __m256i largestSmall = _mm256_set1_epi16(255);
    __m256i large = _mm256_setzero_si256(), beyond = large;
    for (int i = 0; i < 64; i += 16) {
        // The DC lane's multiplier is 0: its quotient is 0 and never large (nor beyond).
        const __m256i c = Load(coefficients + i);
        const __m256i magnitude = _mm256_abs_epi16(c);
        beyond = _mm256_or_si256(beyond, Beyond(magnitude, Lanes(lanes.largest, i)));
        const __m256i y = Quotients(magnitude, lanes, i);
        large = _mm256_or_si256(large, _mm256_cmpgt_epi16(y, largestSmall));
        const __m256i level = _mm256_sign_epi16(_mm256_min_epi16(y, limit), c);
        Store(levels + i, i == 0 ? WithFirst(level, dc) : level);
    }
    if (!_mm256_testz_si256(beyond, beyond))
        return QuantiseIntraBlock(coefficients, levels, *lanes.matrix, lanes.mquant, intra_dc_precision, syntax);
    return !_mm256_testz_si256(large, large);
}

namespace {

// The pass both dequantisers share: rebuild(magnitudes, w mquant) gives the rebuilt magnitudes
// (0xFFFF standing for anything beyond 2048); with replaceFirst the value at position 0 becomes
// first. Returns -1 where some level lies beyond the lanes' range (the caller then hands the
// block to the matrix routine), else 1 where every level after the first is zero, 0 where not.
template <typename Rebuild>
inline int DequantisePass(const std::int16_t* levels, std::int16_t* coefficients, const QuantiserLanes& lanes,
                          bool mpeg1, bool replaceFirst, std::int16_t first, Rebuild rebuild) {
    __m256i parity = _mm256_setzero_si256(), ac = parity, beyond = parity, f;
    for (int i = 0; i < 64; i += 16) {
        const __m256i level = Load(levels + i);
        ac = _mm256_or_si256(ac, i == 0 ? AcOnly(level) : level);
        const __m256i magnitude = _mm256_abs_epi16(level);
        beyond = _mm256_or_si256(beyond, Beyond(magnitude, LargestLevel()));
        f = Coefficients(rebuild(magnitude, Lanes(lanes.weightScale, i)), level, mpeg1);
        if (i == 0 && replaceFirst) f = WithFirst(f, first);
        parity = _mm256_xor_si256(parity, f);
        if (i < 48) Store(coefficients + i, f);
    }
    // Mismatch control on the last sixteen before they are stored, without a branch on the sum
    // (which goes either way at random) and without a store of the one value over the wider
    // store, which the inverse transform's loads could then not take straight from the stores.
    if (!mpeg1) f = _mm256_xor_si256(f, LastOneWhereEvenSum(parity));
    Store(coefficients + 48, f);
    if (!_mm256_testz_si256(beyond, beyond)) return -1;
    return _mm256_testz_si256(ac, ac) ? 1 : 0;
}

}  // namespace

bool DequantiseNonIntraLanes(const std::int16_t* levels, std::int16_t* coefficients, const QuantiserLanes& lanes,
                             VideoSyntax syntax) {
    const int onlyFirst = DequantisePass(levels, coefficients, lanes, syntax == VideoSyntax::Mpeg1, false, 0,
                                         [](__m256i magnitude, __m256i ws) {
        // (2 |level| + 1) w mquant >> 5 from the product's halves: exact below 2^16 (high half
        // 0 or 1), and beyond 2048 anyway where the high half is 2 or more. A zero level's lane
        // is cleared by the sign.
        const __m256i one = _mm256_set1_epi16(1);
        const __m256i x = _mm256_add_epi16(_mm256_add_epi16(magnitude, magnitude), one);
        const __m256i low = _mm256_mullo_epi16(x, ws), high = _mm256_mulhi_epu16(x, ws);
        return _mm256_or_si256(_mm256_or_si256(_mm256_slli_epi16(high, 11), _mm256_srli_epi16(low, 5)),
                               _mm256_cmpgt_epi16(high, one));
    });
    return onlyFirst < 0 ? DequantiseNonIntraByMatrix(levels, coefficients, lanes, syntax) : onlyFirst != 0;
}

bool DequantiseIntraLanes(const std::int16_t* levels, std::int16_t* coefficients, const QuantiserLanes& lanes,
                          int intra_dc_precision, VideoSyntax syntax) {
    if (intra_dc_precision < 0 || intra_dc_precision > 3)
        return DequantiseIntraByMatrix(levels, coefficients, lanes, intra_dc_precision, syntax);
    const bool mpeg1 = syntax == VideoSyntax::Mpeg1;
    const auto dc = static_cast<std::int16_t>(levels[0] * (1 << (mpeg1 ? 3 : 3 - intra_dc_precision)));
    const int onlyFirst = DequantisePass(levels, coefficients, lanes, mpeg1, true, dc, [](__m256i magnitude, __m256i ws) {
        // |level| w mquant >> 4: exact where the high half is 0, beyond 2048 where it is not.
        const __m256i low = _mm256_mullo_epi16(magnitude, ws), high = _mm256_mulhi_epu16(magnitude, ws);
        return _mm256_or_si256(_mm256_srli_epi16(low, 4), _mm256_cmpgt_epi16(high, _mm256_setzero_si256()));
    });
    return onlyFirst < 0 ? DequantiseIntraByMatrix(levels, coefficients, lanes, intra_dc_precision, syntax)
                         : onlyFirst != 0;
}

}  // namespace vantorm::avx2
