#pragma once

// The motion search's batched SADs on 128-bit registers: a grid of full-pel positions and the
// nine half-pel positions around one. Included by the SSE2 and the AVX2 translation units, each
// compiling it with its own instruction set; everything here has internal linkage so that the
// two compilations never mix.

#include <emmintrin.h>

#include <cstdint>

namespace vantorm {
namespace {

inline __m128i SearchLoad(const std::uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }

inline int SearchSumOfHalves(__m128i sums) {
    return _mm_cvtsi128_si32(sums) + _mm_cvtsi128_si32(_mm_unpackhi_epi64(sums, sums));
}

// Full SADs of kColumns neighbouring full-pel positions, one current row loaded for all of them;
// kRows is the block's height when fixed at compile time (then the loop unrolls), else 0.
template <int kColumns, int kRows>
inline void SadColumns(const std::uint8_t* reference, const std::uint8_t* current, int stride, int h, int* sads) {
    if constexpr (kRows != 0) h = kRows;
    __m128i sums[kColumns];
    for (__m128i& s : sums) s = _mm_setzero_si128();
    for (int y = 0; y < h; ++y, reference += stride, current += stride) {
        const __m128i c = SearchLoad(current);
        for (int k = 0; k < kColumns; ++k) sums[k] = _mm_add_epi64(sums[k], _mm_sad_epu8(SearchLoad(reference + k), c));
    }
    for (int k = 0; k < kColumns; ++k) sads[k] = SearchSumOfHalves(sums[k]);
}

template <int kRows>
inline void SadGridColumnsOfHeight(const std::uint8_t* reference, const std::uint8_t* current, int stride, int h,
                                   int first, int columns, int rows, int* sads) {
    for (int r = 0; r < rows; ++r) {
        const std::uint8_t* row = reference + static_cast<std::ptrdiff_t>(r) * stride;
        int* out = sads + r * columns;
        int c = first;
        for (; c + 4 <= columns; c += 4) SadColumns<4, kRows>(row + c, current, stride, h, out + c);
        for (; c < columns; ++c) SadColumns<1, kRows>(row + c, current, stride, h, out + c);
    }
}

// Columns [first, columns) of every grid row, four at a time and then one by one.
inline void SadGridColumns128(const std::uint8_t* reference, const std::uint8_t* current, int stride, int h,
                              int first, int columns, int rows, int* sads) {
    if (h == 16)
        SadGridColumnsOfHeight<16>(reference, current, stride, h, first, columns, rows, sads);
    else if (h == 8)
        SadGridColumnsOfHeight<8>(reference, current, stride, h, first, columns, rows, sads);
    else
        SadGridColumnsOfHeight<0>(reference, current, stride, h, first, columns, rows, sads);
}

// One reference row's horizontal interpolations around the full-pel sample: to the left (the
// half-pel between the sample before and this one), in place, and to the right, with the
// differences of the averaged pairs that the four-sample rounding needs.
struct HalfPelRow {
    __m128i left, leftOdd, centre, right, rightOdd;
};

inline HalfPelRow LoadHalfPelRow(const std::uint8_t* row, int leftOffset, int rightOffset) {
    const __m128i a = SearchLoad(row + leftOffset), b = SearchLoad(row), c = SearchLoad(row + rightOffset);
    return {_mm_avg_epu8(a, b), _mm_xor_si128(a, b), b, _mm_avg_epu8(b, c), _mm_xor_si128(b, c)};
}

// The three predictions half-way between two rows: (a + b + c + d + 2) >> 2 from byte averages,
// less one where both roundings went up; the centre is the two-sample average.
struct BetweenRows {
    __m128i left, centre, right;
};

inline __m128i AverageOfAverages(__m128i s, __m128i sOdd, __m128i t, __m128i tOdd) {
    const __m128i correction =
        _mm_and_si128(_mm_and_si128(_mm_or_si128(sOdd, tOdd), _mm_xor_si128(s, t)), _mm_set1_epi8(1));
    return _mm_sub_epi8(_mm_avg_epu8(s, t), correction);
}

inline BetweenRows Between(const HalfPelRow& upper, const HalfPelRow& lower) {
    return {AverageOfAverages(upper.left, upper.leftOdd, lower.left, lower.leftOdd),
            _mm_avg_epu8(upper.centre, lower.centre),
            AverageOfAverages(upper.right, upper.rightOdd, lower.right, lower.rightOdd)};
}

// Two SADs of one row in one register: the first in the low, the second in the high 32 bits of
// each half (a row's SAD fits 16 bits, a block's 17).
inline __m128i PairOfSads(__m128i first, __m128i second, __m128i c) {
    return _mm_add_epi64(_mm_sad_epu8(first, c), _mm_slli_epi64(_mm_sad_epu8(second, c), 32));
}

// Positions that may not be evaluated read the full-pel sample instead of their neighbours, so
// that nothing outside the evaluated positions' samples is read; their sums are dropped.
inline void SadHalfPelNeighbourhood128(const std::uint8_t* reference, const std::uint8_t* current, int stride, int h,
                                       int xFirst, int xLast, int yFirst, int yLast, int* sads) {
    HalfPelRow row = LoadHalfPelRow(reference, xFirst, xLast);
    BetweenRows above = Between(LoadHalfPelRow(reference + yFirst * stride, xFirst, xLast), row);
    __m128i sums[5] = {_mm_setzero_si128(), _mm_setzero_si128(), _mm_setzero_si128(), _mm_setzero_si128(),
                       _mm_setzero_si128()};
    for (int y = 0; y < h; ++y, current += stride) {
        const int nextRow = y + 1 < h ? y + 1 : y + yLast;
        const HalfPelRow next = LoadHalfPelRow(reference + static_cast<std::ptrdiff_t>(nextRow) * stride, xFirst, xLast);
        const BetweenRows below = Between(row, next);
        const __m128i c = SearchLoad(current);
        sums[0] = _mm_add_epi64(sums[0], PairOfSads(above.left, above.centre, c));
        sums[1] = _mm_add_epi64(sums[1], PairOfSads(above.right, row.left, c));
        sums[2] = _mm_add_epi64(sums[2], PairOfSads(row.centre, row.right, c));
        sums[3] = _mm_add_epi64(sums[3], PairOfSads(below.left, below.centre, c));
        sums[4] = _mm_add_epi64(sums[4], _mm_sad_epu8(below.right, c));
        row = next;
        above = below;
    }
    int all[10];
    for (int k = 0; k < 5; ++k) {
        const __m128i total = _mm_add_epi64(sums[k], _mm_unpackhi_epi64(sums[k], sums[k]));
        all[2 * k] = _mm_cvtsi128_si32(total);
        all[2 * k + 1] = _mm_cvtsi128_si32(_mm_srli_epi64(total, 32));
    }
    for (int oy = yFirst; oy <= yLast; ++oy)
        for (int ox = xFirst; ox <= xLast; ++ox) sads[3 * (oy + 1) + ox + 1] = all[3 * (oy + 1) + ox + 1];
}

}  // namespace
}  // namespace vantorm
