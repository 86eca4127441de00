// AVX2 variants of the full-pel grid, the fused 9 x 9 full-pel search and the half-pel
// neighbourhood of a 16-wide block. Both use the plain SAD instruction on two 16-sample rows per register; it does twice the
// work per cycle of the multiple-SAD instruction on this class of processor.
#include <immintrin.h>

#include <algorithm>
#include <climits>
#include <cstddef>
#include <cstdint>

#include "mpegvideo/motion_measures.h"
#include "mpegvideo/simd_routines.h"
#include "mpegvideo/simd_search128.h"
#include "mpegvideo/simd_search_avx2.h"
#include "mpegvideo/spiral_walk.h"

namespace vantorm::avx2 {

namespace {

inline __m128i Load128(const std::uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }

// Rows p and p + stride, 16 bytes each.
inline __m256i LoadRowPair(const std::uint8_t* p, int stride) {
    return _mm256_inserti128_si256(_mm256_castsi128_si256(Load128(p)), Load128(p + stride), 1);
}

// Eight SADs from their 64-bit partial sums (a position's four sums in one register): pair(a, b)
// puts b's sums in the high halves of a's; Quad gives the lanes' SADs of four positions, Eight
// the whole SADs of eight, [a b c d | e f g h] from Quad(a b, c d) and Quad(e f, g h).
inline __m256i Pair(__m256i a, __m256i b) { return _mm256_or_si256(a, _mm256_slli_epi64(b, 32)); }

inline __m256i Quad(__m256i ab, __m256i cd) {
    return _mm256_add_epi32(_mm256_unpacklo_epi64(ab, cd), _mm256_unpackhi_epi64(ab, cd));
}

inline __m256i Eight(__m256i abcd, __m256i efgh) {
    return _mm256_add_epi32(_mm256_permute2x128_si256(abcd, efgh, 0x20), _mm256_permute2x128_si256(abcd, efgh, 0x31));
}

// The order in which Eight gives the positions it is handed as Pair(0, 2), Pair(1, 3), ...
constexpr int kFoldOrder[8] = {0, 2, 1, 3, 4, 6, 5, 7};

// The spiral places of the window: rows 0..7 of each column in that order, and row 8 of each
// column.
struct GridPlaces {
    alignas(32) int columns[9][8] = {};
    int lastRow[9] = {};
};

constexpr GridPlaces MakeGridPlaces() {
    GridPlaces g;
    for (int c = 0; c < 9; ++c)
        for (int i = 0; i < 8; ++i) g.columns[c][i] = SpiralOrder(c - 4, kFoldOrder[i] - 4);
    for (int c = 0; c < 9; ++c) g.lastRow[c] = SpiralOrder(c - 4, 4);
    return g;
}

constexpr GridPlaces kGridPlaces = MakeGridPlaces();

inline __m256i Keys(__m256i sads, const int* places) {
    return _mm256_or_si256(_mm256_slli_epi32(sads, kPlaceBits),
                           _mm256_load_si256(reinterpret_cast<const __m256i*>(places)));
}

// Ends the compiler's freedom to regroup the sums across this point: left free, it computes
// every SAD of a column first and keeps them on the stack.
inline void InRegister(__m256i& v) { asm("" : "+x"(v)); }

// The partial sums of the grid rows of one parity (kFirst 0 or 1) of one column: acc[n] for grid
// row kFirst + 2n, from the reference row pairs of that parity, blocks[i] holding block rows 2i
// and 2i + 1.
template <int kFirst, int kCount, int kPairs>
inline void SumsOfParity(const std::uint8_t* column, int stride, const __m256i* blocks, __m256i* acc) {
    // Reference rows k and k + 1 serve grid row r = k - 2i with block rows 2i, 2i + 1.
#pragma GCC unroll 16
    for (int k = kFirst; k <= kFirst + 2 * (kCount - 1) + 2 * (kPairs - 1); k += 2) {
        const __m256i rows = LoadRowPair(column + static_cast<std::ptrdiff_t>(k) * stride, stride);
#pragma GCC unroll 16
        for (int n = 0; n < kCount; ++n) {
            const int i = (k - kFirst) / 2 - n;
            if (i == 0) acc[n] = _mm256_sad_epu8(rows, blocks[0]);
            if (i > 0 && i < kPairs) acc[n] = _mm256_add_epi64(acc[n], _mm256_sad_epu8(rows, blocks[i]));
        }
#pragma GCC unroll 16
        for (int n = 0; n < kCount; ++n) {
            const int i = (k - kFirst) / 2 - n;
            if (i >= 0 && i < kPairs - 1) InRegister(acc[n]);
        }
    }
}

// The SADs of grid rows 0 .. kRows - 1 (at most 9) of one column over kPairs pairs of block rows,
// grid row r comparing blocks[i] with the reference rows r + 2i and r + 2i + 1 from column on:
// rows 0..7 in kFoldOrder (those from kRows on zero), and the partial sums of row 8.
struct ColumnSads {
    __m256i firstEight, lastPartials;
};

template <int kRows, int kPairs>
inline ColumnSads SadsOfColumn(const std::uint8_t* column, int stride, const __m256i* blocks) {
    // The even grid rows, then the odd ones, each from its own reference row pairs, so that the
    // block and the partial sums stay in registers.
    __m256i even[5], odd[4];
    for (__m256i& v : even) v = _mm256_setzero_si256();
    for (__m256i& v : odd) v = _mm256_setzero_si256();
    SumsOfParity<0, (kRows + 1) / 2, kPairs>(column, stride, blocks, even);
    const __m256i pair02 = Pair(even[0], even[1]), pair46 = Pair(even[2], even[3]);
    if constexpr (kRows > 1) SumsOfParity<1, kRows / 2, kPairs>(column, stride, blocks, odd);
    return {Eight(Quad(pair02, Pair(odd[0], odd[1])), Quad(pair46, Pair(odd[2], odd[3]))), even[4]};
}

inline int SumOfPartials(__m256i partials) {
    const __m128i halves = _mm_add_epi64(_mm256_castsi256_si128(partials), _mm256_extracti128_si256(partials, 1));
    return _mm_cvtsi128_si32(halves) + _mm_extract_epi32(halves, 2);
}

inline __m256i BlockRowPairs(const std::uint8_t* current, int stride, int pair) {
    return LoadRowPair(current + static_cast<std::ptrdiff_t>(2 * pair) * stride, stride);
}

// SadGrid of kRows grid rows and a block of 2 kPairs rows.
template <int kRows, int kPairs>
void SadGridBand(const std::uint8_t* reference, const std::uint8_t* current, int stride, int columns, int* sads) {
    __m256i blocks[kPairs];
    for (int i = 0; i < kPairs; ++i) blocks[i] = BlockRowPairs(current, stride, i);
    for (int c = 0; c < columns; ++c) {
        const ColumnSads column = SadsOfColumn<kRows, kPairs>(reference + c, stride, blocks);
        alignas(32) int firstEight[8];
        _mm256_store_si256(reinterpret_cast<__m256i*>(firstEight), column.firstEight);
        for (int i = 0; i < 8; ++i)
            if (kFoldOrder[i] < kRows) sads[kFoldOrder[i] * columns + c] = firstEight[i];
        if constexpr (kRows == 9) sads[8 * columns + c] = SumOfPartials(column.lastPartials);
    }
}

template <int kPairs>
void SadGridBands(const std::uint8_t* reference, const std::uint8_t* current, int stride, int columns, int rows,
                  int* sads) {
    for (int r = 0; r < rows; r += 9) {
        const std::uint8_t* band = reference + static_cast<std::ptrdiff_t>(r) * stride;
        int* out = sads + r * columns;
        switch (std::min(9, rows - r)) {
            case 1: SadGridBand<1, kPairs>(band, current, stride, columns, out); break;
            case 2: SadGridBand<2, kPairs>(band, current, stride, columns, out); break;
            case 3: SadGridBand<3, kPairs>(band, current, stride, columns, out); break;
            case 4: SadGridBand<4, kPairs>(band, current, stride, columns, out); break;
            case 5: SadGridBand<5, kPairs>(band, current, stride, columns, out); break;
            case 6: SadGridBand<6, kPairs>(band, current, stride, columns, out); break;
            case 7: SadGridBand<7, kPairs>(band, current, stride, columns, out); break;
            case 8: SadGridBand<8, kPairs>(band, current, stride, columns, out); break;
            default: SadGridBand<9, kPairs>(band, current, stride, columns, out); break;
        }
    }
}

}  // namespace

void SadGrid(const std::uint8_t* reference, const std::uint8_t* current, int stride, int h, int columns, int rows,
             int* sads) {
    // Bands of up to nine grid rows, column by column. Position (c, r) reads samples c .. c + 15
    // of rows r .. r + h - 1.
    if (h == 16)
        SadGridBands<8>(reference, current, stride, columns, rows, sads);
    else if (h == 8)
        SadGridBands<4>(reference, current, stride, columns, rows, sads);
    else
        SadGridColumns128(reference, current, stride, h, 0, columns, rows, sads);
}

int SadGridSmallestKey(const std::uint8_t* reference, const std::uint8_t* current, int stride) {
    // As SadGrid, the SADs turned into keys with their spiral places and folded into a running
    // minimum instead of being stored. The centre column first, then the others outwards, each
    // over the block's first eight rows before the rest: a column whose keys over those rows
    // already lie above the smallest key so far cannot hold the smallest (SADs only grow with
    // more rows, and places are unique), so its other rows are left out.
    __m256i blocks[8];
    for (int i = 0; i < 8; ++i) blocks[i] = BlockRowPairs(current, stride, i);
    const auto keysOf = [](const ColumnSads& sads, int c, int& lastKey) {
        lastKey = SumOfPartials(sads.lastPartials) << kPlaceBits | kGridPlaces.lastRow[c];
        return Keys(sads.firstEight, kGridPlaces.columns[c]);
    };
    const auto foldKeys = [](__m256i keys, int lastKey, int smallest) {
        __m128i m = _mm_min_epi32(_mm256_castsi256_si128(keys), _mm256_extracti128_si256(keys, 1));
        m = _mm_min_epi32(m, _mm_shuffle_epi32(m, _MM_SHUFFLE(1, 0, 3, 2)));
        m = _mm_min_epi32(m, _mm_shuffle_epi32(m, _MM_SHUFFLE(2, 3, 0, 1)));
        return std::min({_mm_cvtsi128_si32(m), lastKey, smallest});
    };
    int lastKey;
    const __m256i centreKeys = keysOf(SadsOfColumn<9, 8>(reference + 4, stride, blocks), 4, lastKey);
    int smallest = foldKeys(centreKeys, lastKey, INT_MAX);
    // The first eight block rows of every other column before any decision, so that those
    // columns' sums overlap rather than wait on each other.
    constexpr int kOthers[8] = {3, 5, 2, 6, 1, 7, 0, 8};
    ColumnSads upper[8];
    __m256i upperKeys[8];
    int upperLastKeys[8];
    for (int n = 0; n < 8; ++n) {
        upper[n] = SadsOfColumn<9, 4>(reference + kOthers[n], stride, blocks);
        upperKeys[n] = keysOf(upper[n], kOthers[n], upperLastKeys[n]);
    }
    for (int n = 0; n < 8; ++n) {
        const __m256i above = _mm256_cmpgt_epi32(upperKeys[n], _mm256_set1_epi32(smallest));
        if (upperLastKeys[n] > smallest && _mm256_movemask_ps(_mm256_castsi256_ps(above)) == 0xFF) continue;
        const int c = kOthers[n];
        const ColumnSads lower =
            SadsOfColumn<9, 4>(reference + c + static_cast<std::ptrdiff_t>(8) * stride, stride, blocks + 4);
        const ColumnSads whole = {_mm256_add_epi32(upper[n].firstEight, lower.firstEight),
                                  _mm256_add_epi64(upper[n].lastPartials, lower.lastPartials)};
        const __m256i keys = keysOf(whole, c, lastKey);
        smallest = foldKeys(keys, lastKey, smallest);
    }
    return smallest;
}

namespace {

// One reference row for the half-pel neighbourhood: the row in both lanes, and its horizontal
// interpolations to the left (low lane) and to the right (high lane) with the differences of the
// averaged pairs, which the four-sample rounding needs. A side that may not be evaluated reads
// the row itself instead of its neighbour.
struct SidesRow {
    __m256i centre, sides, sidesOdd;
};

inline SidesRow LoadSidesRow(const std::uint8_t* row, int leftOffset, int rightOffset) {
    const __m256i centre = _mm256_broadcastsi128_si256(Load128(row));
    const __m256i neighbours =
        _mm256_inserti128_si256(_mm256_castsi128_si256(Load128(row + leftOffset)), Load128(row + rightOffset), 1);
    return {centre, _mm256_avg_epu8(neighbours, centre), _mm256_xor_si256(neighbours, centre)};
}

// (a + b + c + d + 2) >> 2 from the byte averages of two rows' pairs, less one where both
// roundings went up.
inline __m256i AverageOfAverages(__m256i s, __m256i sOdd, __m256i t, __m256i tOdd) {
    const __m256i correction =
        _mm256_and_si256(_mm256_and_si256(_mm256_or_si256(sOdd, tOdd), _mm256_xor_si256(s, t)), _mm256_set1_epi8(1));
    return _mm256_sub_epi8(_mm256_avg_epu8(s, t), correction);
}

}  // namespace

void SadHalfPelNeighbourhood(const std::uint8_t* reference, const std::uint8_t* current, int stride, int h,
                             int xFirst, int xLast, int yFirst, int yLast, int* sads) {
    // Each block row against the nine predictions in five registers: the sides of the row above
    // (half-way between the rows), of this row and of the row below in the low and the high lane,
    // the centres above and below, and the full-pel row. Positions that may not be evaluated read
    // the full-pel samples instead of their neighbours; their sums are dropped.
    SidesRow row = LoadSidesRow(reference, xFirst, xLast);
    const SidesRow first = LoadSidesRow(reference + static_cast<std::ptrdiff_t>(yFirst) * stride, xFirst, xLast);
    __m256i aboveSides = AverageOfAverages(first.sides, first.sidesOdd, row.sides, row.sidesOdd);
    __m256i aboveCentre = _mm256_avg_epu8(first.centre, row.centre);
    __m256i sumsAbove = _mm256_setzero_si256(), sumsLevel = sumsAbove, sumsBelow = sumsAbove, sumsCentres = sumsAbove,
            sumsFullPel = sumsAbove;
    for (int y = 0; y < h; ++y, current += stride) {
        const int nextRow = y + 1 < h ? y + 1 : y + yLast;
        const SidesRow next = LoadSidesRow(reference + static_cast<std::ptrdiff_t>(nextRow) * stride, xFirst, xLast);
        const __m256i belowSides = AverageOfAverages(row.sides, row.sidesOdd, next.sides, next.sidesOdd);
        const __m256i belowCentre = _mm256_avg_epu8(row.centre, next.centre);
        const __m256i c = _mm256_broadcastsi128_si256(Load128(current));
        sumsAbove = _mm256_add_epi64(sumsAbove, _mm256_sad_epu8(aboveSides, c));
        sumsLevel = _mm256_add_epi64(sumsLevel, _mm256_sad_epu8(row.sides, c));
        sumsBelow = _mm256_add_epi64(sumsBelow, _mm256_sad_epu8(belowSides, c));
        sumsCentres = _mm256_add_epi64(sumsCentres, _mm256_sad_epu8(_mm256_blend_epi32(aboveCentre, belowCentre, 0xF0), c));
        sumsFullPel = _mm256_add_epi64(sumsFullPel, _mm256_sad_epu8(row.centre, c));
        row = next;
        aboveSides = belowSides;
        aboveCentre = belowCentre;
    }
    // Lane sums: low lanes (-1, -1), (-1, 0), (-1, +1), (0, -1); high lanes (+1, -1), (+1, 0),
    // (+1, +1), (0, +1).
    alignas(32) int all[8];
    _mm256_store_si256(reinterpret_cast<__m256i*>(all),
                       Quad(Pair(sumsAbove, sumsLevel), Pair(sumsBelow, sumsCentres)));
    constexpr int kIndex[8] = {0, 3, 6, 1, 2, 5, 8, 7};  // 3 * (oy + 1) + ox + 1 of each
    const auto evaluated = [&](int index) {
        const int ox = index % 3 - 1, oy = index / 3 - 1;
        return ox >= xFirst && ox <= xLast && oy >= yFirst && oy <= yLast;
    };
    for (int i = 0; i < 8; ++i)
        if (evaluated(kIndex[i])) sads[kIndex[i]] = all[i];
    const __m128i centre = _mm256_castsi256_si128(sumsFullPel);  // both lanes hold it
    sads[4] = _mm_cvtsi128_si32(centre) + _mm_extract_epi32(centre, 2);
}

}  // namespace vantorm::avx2
