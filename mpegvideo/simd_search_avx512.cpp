// AVX-512 variants of the motion search's batched SADs. The full-pel and the reduced grids use
// the double-block SAD instruction: per 64-bit element it compares two 4-sample groups of the
// first operand with 4-sample windows of the second at four consecutive offsets, so one
// instruction gives 32 SADs of 4-sample groups. The half-pel neighbourhood keeps the left, centre
// and right predictions of a row in three 128-bit lanes of one register.
#include "mpegvideo/simd_search_avx512.h"

#include "mpegvideo/avx512_intrinsics.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "mpegvideo/motion_measures.h"
#include "mpegvideo/simd_routines.h"
#include "mpegvideo/simd_rows256.h"
#include "mpegvideo/simd_search_avx2.h"
#include "mpegvideo/spiral_walk.h"

namespace vantorm::avx512 {

namespace {

inline __m128i Load128(const void* p) { return _mm_loadu_si128(static_cast<const __m128i*>(p)); }

// Selection controls of the double-block SAD: which 32-bit words of each 128-bit lane of the
// second operand form the windows of the lane's two 64-bit elements. Words (0, 1) and (1, 2):
// offsets 0..3 and 4..7 from the lane's first sample; words (s, s + 1) in both elements: offsets
// 4s..4s + 3 twice.
constexpr int kOffsetsZeroToSeven = 0 | 1 << 2 | 1 << 4 | 2 << 6;
template <int kWord>
constexpr int kFourOffsetsAt = kWord | (kWord + 1) << 2 | kWord << 4 | (kWord + 1) << 6;

// Word masks of the first and the second 64-bit element of every lane.
constexpr __mmask32 kFirstElements = 0x0F0F0F0F;
constexpr __mmask32 kSecondElements = 0xF0F0F0F0;

// The 16 samples of a current row as four groups, lane q holding group q in all four words.
inline __m512i GroupsOfRow(const std::uint8_t* row) {
    const __m512i spread = _mm512_setr_epi32(0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3);
    return _mm512_permutexvar_epi32(spread, _mm512_castsi128_si512(Load128(row)));
}

// A reference row from a grid column on: lane q holds its samples 4q .. 4q + 15, so that group q
// of the current row meets the reference at the same column offsets in every lane. Only the
// bytes the grid reads are loaded (mask), the others are zero.
inline __m512i ReferenceWindows(const std::uint8_t* row, __mmask32 mask) {
    const __m512i windows = _mm512_setr_epi32(0, 1, 2, 3, 1, 2, 3, 4, 2, 3, 4, 5, 3, 4, 5, 6);
    return _mm512_permutexvar_epi32(windows, _mm512_castsi256_si512(_mm256_maskz_loadu_epi8(mask, row)));
}

// The sum over the four lanes: the eight 16-bit words of one lane.
inline __m128i SumOfLanes(__m512i v) {
    const __m256i half = _mm256_add_epi16(_mm512_castsi512_si256(v), _mm512_extracti64x4_epi64(v, 1));
    return _mm_add_epi16(_mm256_castsi256_si128(half), _mm256_extracti128_si256(half, 1));
}

inline __mmask8 FirstBits(int count) { return static_cast<__mmask8>((1u << count) - 1); }

// Grid rows first .. first + count - 1 of one band of at most 12 columns: windows[y] is the
// reference row (first + y), groups[y] the current row y, pairs[u] current row u in the first and
// row u - 1 in the second element of each lane. Columns 0..7 take one instruction per current
// row; the rest (up to four, from column tail) one per current row and two grid rows.
template <int kTailWord>
void SadBand(const __m512i* windows, const __m512i* groups, const __m512i* pairs, int h, int columns, int count,
             int* sads, int sadsStride) {
    const int tail = kTailWord * 4;
    if (tail > 0) {
        for (int d = 0; d < count; ++d) {
            __m512i sums = _mm512_setzero_si512();
            for (int y = 0; y < h; ++y)
                sums = _mm512_add_epi16(sums, _mm512_dbsad_epu8(groups[y], windows[d + y], kOffsetsZeroToSeven));
            const __m256i values = _mm256_cvtepu16_epi32(SumOfLanes(sums));
            _mm256_mask_storeu_epi32(sads + d * sadsStride, FirstBits(std::min(8, columns)), values);
        }
    }
    if (columns <= tail) return;
    // Two grid rows d and d + 1 at once: the first element of each lane compares current row u
    // with reference row d + u, the second current row u - 1; the ends of u leave one out.
    const __mmask8 tailMask = FirstBits(columns - tail);
    for (int d = 0; d < count; d += 2) {
        const bool pair = d + 1 < count;
        __m512i sums = _mm512_mask_add_epi16(_mm512_setzero_si512(), kFirstElements, _mm512_setzero_si512(),
                                             _mm512_dbsad_epu8(groups[0], windows[d], kFourOffsetsAt<kTailWord>));
        for (int u = 1; u < h; ++u)
            sums = _mm512_add_epi16(sums, _mm512_dbsad_epu8(pairs[u], windows[d + u], kFourOffsetsAt<kTailWord>));
        if (pair)
            sums = _mm512_mask_add_epi16(sums, kSecondElements, sums,
                                         _mm512_dbsad_epu8(groups[h - 1], windows[d + h], kFourOffsetsAt<kTailWord>));
        const __m256i values = _mm256_cvtepu16_epi32(SumOfLanes(sums));
        _mm_mask_storeu_epi32(sads + d * sadsStride + tail, tailMask, _mm256_castsi256_si128(values));
        if (pair)
            _mm_mask_storeu_epi32(sads + (d + 1) * sadsStride + tail, tailMask, _mm256_extracti128_si256(values, 1));
    }
}

}  // namespace

void SadGrid(const std::uint8_t* reference, const std::uint8_t* current, int stride, int h, int columns, int rows,
             int* sads) {
    // Sums of 16-bit words: a position's SAD over up to 16 rows fits them (16 x 16 x 255).
    if (h < 1 || h > 16) return avx2::SadGrid(reference, current, stride, h, columns, rows, sads);
    __m512i groups[16], pairs[16];
    for (int y = 0; y < h; ++y) groups[y] = GroupsOfRow(current + static_cast<std::ptrdiff_t>(y) * stride);
    if (columns <= 4 || columns > 8)  // a band with columns outside its first eight
        for (int u = 1; u < h; ++u) pairs[u] = _mm512_mask_blend_epi64(0xAA, groups[u], groups[u - 1]);
    constexpr int kBandRows = 16;
    __m512i windows[kBandRows + 16];
    for (int c = 0; c < columns; c += 12) {
        const int bandColumns = std::min(12, columns - c);
        // Position c + k reads samples c + k .. c + k + 15.
        const __mmask32 mask = static_cast<__mmask32>((1u << (bandColumns + 15)) - 1);
        for (int r = 0; r < rows; r += kBandRows) {
            const int count = std::min(kBandRows, rows - r);
            const std::uint8_t* first = reference + static_cast<std::ptrdiff_t>(r) * stride + c;
            for (int y = 0; y < count + h - 1; ++y)
                windows[y] = ReferenceWindows(first + static_cast<std::ptrdiff_t>(y) * stride, mask);
            int* out = sads + r * columns + c;
            if (bandColumns <= 4)
                SadBand<0>(windows, groups, pairs, h, bandColumns, count, out, columns);
            else
                SadBand<2>(windows, groups, pairs, h, bandColumns, count, out, columns);
        }
    }
}

int SadGridSmallestKey(const std::uint8_t* reference, const std::uint8_t* current, int stride) {
    // As SadGrid's band of 9 columns and 16 rows, the SADs turned into keys with their spiral
    // places and folded into a running minimum in registers instead of being stored.
    constexpr int h = 16;
    __m512i groups[h], pairs[h];
    for (int y = 0; y < h; ++y) groups[y] = GroupsOfRow(current + static_cast<std::ptrdiff_t>(y) * stride);
    for (int u = 1; u < h; ++u) pairs[u] = _mm512_mask_blend_epi64(0xAA, groups[u], groups[u - 1]);
    // Position c reads samples c .. c + 15 of rows r .. r + 15.
    constexpr __mmask32 kMask = (1u << (9 + 15)) - 1;
    __m512i windows[9 + h - 1];
    for (int y = 0; y < 9 + h - 1; ++y)
        windows[y] = ReferenceWindows(reference + static_cast<std::ptrdiff_t>(y) * stride, kMask);
    __m256i smallest = _mm256_set1_epi32(INT_MAX);
    // Columns 0..7, one grid row at a time.
    for (int d = 0; d < 9; ++d) {
        __m512i sums = _mm512_setzero_si512();
        for (int y = 0; y < h; ++y)
            sums = _mm512_add_epi16(sums, _mm512_dbsad_epu8(groups[y], windows[d + y], kOffsetsZeroToSeven));
        const __m256i places = _mm256_cvtepu16_epi32(Load128(SpiralPlaces(-4, d - 4)));
        smallest = _mm256_min_epi32(smallest, _mm256_or_si256(_mm256_slli_epi32(_mm256_cvtepu16_epi32(SumOfLanes(sums)), 10), places));
    }
    // Column 8 of two grid rows at once (SadBand's tail): elements 0 and 4 of each result.
    for (int d = 0; d < 9; d += 2) {
        const bool pair = d + 1 < 9;
        __m512i sums = _mm512_mask_add_epi16(_mm512_setzero_si512(), kFirstElements, _mm512_setzero_si512(),
                                             _mm512_dbsad_epu8(groups[0], windows[d], kFourOffsetsAt<2>));
        for (int u = 1; u < h; ++u)
            sums = _mm512_add_epi16(sums, _mm512_dbsad_epu8(pairs[u], windows[d + u], kFourOffsetsAt<2>));
        if (pair)
            sums = _mm512_mask_add_epi16(sums, kSecondElements, sums,
                                         _mm512_dbsad_epu8(groups[h - 1], windows[d + h], kFourOffsetsAt<2>));
        const __m256i places = _mm256_setr_epi32(SpiralPlaces(4, d - 4)[0], 0, 0, 0,
                                                 pair ? SpiralPlaces(4, d - 3)[0] : 0, 0, 0, 0);
        const __m256i keys = _mm256_or_si256(_mm256_slli_epi32(_mm256_cvtepu16_epi32(SumOfLanes(sums)), 10), places);
        smallest = _mm256_mask_min_epi32(smallest, pair ? 0x11 : 0x01, smallest, keys);
    }
    __m128i m = _mm_min_epi32(_mm256_castsi256_si128(smallest), _mm256_extracti128_si256(smallest, 1));
    m = _mm_min_epi32(m, _mm_shuffle_epi32(m, _MM_SHUFFLE(1, 0, 3, 2)));
    m = _mm_min_epi32(m, _mm_shuffle_epi32(m, _MM_SHUFFLE(2, 3, 0, 1)));
    return _mm_cvtsi128_si32(m);
}

namespace {

// One reference row's predictions at the horizontal offsets -1, 0 and +1 half-pels (lanes 0, 1
// and 2), with the low bits of the differences of the averaged pairs, which the four-sample
// rounding needs. An offset that may not be evaluated reads the full-pel samples instead.
struct HalfPelLanes {
    __m512i average, odd;
};

// Three-input logic: (a ^ b) & c and (a | b) & c.
constexpr int kXorAnd = 0x28, kOrAnd = 0xA8;

inline HalfPelLanes LoadHalfPelLanes(const std::uint8_t* row, int leftOffset, int rightOffset) {
    const __m512i centre = _mm512_broadcast_i32x4(Load128(row));
    const __m512i a = _mm512_mask_broadcast_i32x4(centre, 0x000F, Load128(row + leftOffset));
    const __m512i b = _mm512_mask_broadcast_i32x4(centre, 0x0F00, Load128(row + rightOffset));
    return {_mm512_avg_epu8(a, b), _mm512_ternarylogic_epi32(a, b, _mm512_set1_epi8(1), kXorAnd)};
}

// Half-way between two rows: (a + b + c + d + 2) >> 2 from the byte averages, less one where both
// roundings went up (in the centre lane, whose pairs differ by nothing, the two-sample average).
inline __m512i Between(const HalfPelLanes& upper, const HalfPelLanes& lower) {
    const __m512i correction = _mm512_ternarylogic_epi32(
        upper.odd, lower.odd, _mm512_xor_si512(upper.average, lower.average), kOrAnd);
    return _mm512_sub_epi8(_mm512_avg_epu8(upper.average, lower.average), correction);
}

}  // namespace

void SadHalfPelNeighbourhood(const std::uint8_t* reference, const std::uint8_t* current, int stride, int h,
                             int xFirst, int xLast, int yFirst, int yLast, int* sads) {
    HalfPelLanes row = LoadHalfPelLanes(reference, xFirst, xLast);
    __m512i above = Between(LoadHalfPelLanes(reference + yFirst * stride, xFirst, xLast), row);
    __m512i sums[3] = {_mm512_setzero_si512(), _mm512_setzero_si512(), _mm512_setzero_si512()};
    for (int y = 0; y < h; ++y, current += stride) {
        const int nextRow = y + 1 < h ? y + 1 : y + yLast;
        const HalfPelLanes next =
            LoadHalfPelLanes(reference + static_cast<std::ptrdiff_t>(nextRow) * stride, xFirst, xLast);
        const __m512i below = Between(row, next);
        const __m512i c = _mm512_broadcast_i32x4(Load128(current));
        sums[0] = _mm512_add_epi64(sums[0], _mm512_sad_epu8(above, c));
        sums[1] = _mm512_add_epi64(sums[1], _mm512_sad_epu8(row.average, c));
        sums[2] = _mm512_add_epi64(sums[2], _mm512_sad_epu8(below, c));
        row = next;
        above = below;
    }
    for (int oy = yFirst; oy <= yLast; ++oy) {
        alignas(64) long long lanes[8];
        _mm512_store_si512(lanes, _mm512_add_epi64(sums[oy + 1], _mm512_shuffle_epi32(sums[oy + 1], _MM_PERM_BADC)));
        for (int ox = xFirst; ox <= xLast; ++ox) sads[3 * (oy + 1) + ox + 1] = static_cast<int>(lanes[2 * (ox + 1)]);
    }
}

void ReducedSadGrid(const std::uint8_t* reference, const std::uint8_t* block, int stride, int columns, int rows,
                    int* sads, int sadsStride) {
    // Every lane compares block row r, in all four words, with one reference row: lane l that of
    // grid row g + l, so that four grid rows take four instructions (one per block row).
    __m512i blockRows[4];
    for (int r = 0; r < 4; ++r) {
        int quad;
        std::memcpy(&quad, block + r * stride, 4);
        blockRows[r] = _mm512_set1_epi32(quad);
    }
    for (int c = 0; c < columns; c += 12) {
        const int bandColumns = std::min(12, columns - c);
        // Position c + k reads samples c + k .. c + k + 3 of rows 0 .. rows + 2; further rows are
        // zero (their sums are not stored).
        const __mmask16 mask = static_cast<__mmask16>((1u << (bandColumns + 3)) - 1);
        const std::uint8_t* band = reference + c;
        const auto loadRow = [&](int k) {
            return k < rows + 3 ? _mm_maskz_loadu_epi8(mask, band + static_cast<std::ptrdiff_t>(k) * stride)
                                : _mm_setzero_si128();
        };
        __m512i staircase = _mm512_castsi128_si512(loadRow(0));
        staircase = _mm512_inserti32x4(staircase, loadRow(1), 1);
        staircase = _mm512_inserti32x4(staircase, loadRow(2), 2);
        staircase = _mm512_inserti32x4(staircase, loadRow(3), 3);
        for (int g = 0; g < rows; g += 4) {
            __m512i low = _mm512_setzero_si512(), high = _mm512_setzero_si512();
            for (int r = 0; r < 4; ++r) {
                // staircase: reference rows g + r .. g + r + 3.
                low = _mm512_add_epi16(low, _mm512_dbsad_epu8(blockRows[r], staircase, kOffsetsZeroToSeven));
                if (bandColumns > 8)
                    high = _mm512_add_epi16(high, _mm512_dbsad_epu8(blockRows[r], staircase, kFourOffsetsAt<2>));
                staircase = _mm512_alignr_epi64(_mm512_castsi128_si512(loadRow(g + r + 4)), staircase, 2);
            }
            alignas(64) std::uint16_t lowWords[32], highWords[32];
            _mm512_store_si512(lowWords, low);
            _mm512_store_si512(highWords, high);
            for (int l = 0; l < std::min(4, rows - g); ++l) {
                int* out = sads + static_cast<std::ptrdiff_t>(g + l) * sadsStride + c;
                _mm256_mask_storeu_epi32(out, FirstBits(std::min(8, bandColumns)),
                                         _mm256_cvtepu16_epi32(_mm_load_si128(reinterpret_cast<const __m128i*>(lowWords + 8 * l))));
                if (bandColumns > 8)
                    _mm_mask_storeu_epi32(
                        out + 8, FirstBits(bandColumns - 8),
                        _mm_cvtepu16_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(highWords + 8 * l))));
            }
        }
    }
}

namespace {

// ReducedSadGridSmallestKeys with kLimits distinct place limits (1: all three the same).
template <int kLimits>
void ReducedKeys(const std::uint8_t* reference, const std::uint8_t* block, int stride, int columns, int rows,
                 const std::uint16_t* places, std::ptrdiff_t placesStride, const int* placeLimits, int* keys) {
    // As ReducedSadGrid in bands of eight columns (one instruction per block row gives four grid
    // rows of a band), the SADs turned into keys with their places and folded into running
    // minima in registers instead of being stored.
    __m512i blockRows[4];
    for (int r = 0; r < 4; ++r) {
        int quad;
        std::memcpy(&quad, block + r * stride, 4);
        blockRows[r] = _mm512_set1_epi32(quad);
    }
    __m512i limits[kLimits], smallest[kLimits];
    for (int i = 0; i < kLimits; ++i) {
        limits[i] = _mm512_set1_epi32(placeLimits[i]);
        smallest[i] = _mm512_set1_epi32(INT_MAX);
    }
    const auto fold = [&](__m256i sads, __m256i placeWords, __mmask16 valid) {
        const __m512i p = _mm512_cvtepu16_epi32(placeWords);
        const __m512i k = _mm512_or_si512(_mm512_slli_epi32(_mm512_cvtepu16_epi32(sads), 10), p);
        for (int i = 0; i < kLimits; ++i)
            smallest[i] = _mm512_mask_min_epi32(smallest[i], _mm512_mask_cmplt_epi32_mask(valid, p, limits[i]),
                                                smallest[i], k);
    };
    for (int c = 0; c < columns; c += 8) {
        const int bandColumns = std::min(8, columns - c);
        // Position c + k reads samples c + k .. c + k + 3 of rows 0 .. rows + 2; further rows are
        // zero (their keys are left out).
        const __mmask16 mask = static_cast<__mmask16>((1u << (bandColumns + 3)) - 1);
        const __mmask8 inBand = FirstBits(bandColumns);
        const std::uint8_t* band = reference + c;
        const std::uint16_t* bandPlaces = places + c;
        const auto loadRow = [&](int k) {
            return k < rows + 3 ? _mm_maskz_loadu_epi8(mask, band + static_cast<std::ptrdiff_t>(k) * stride)
                                : _mm_setzero_si128();
        };
        const auto placesOfRows = [&](int g) {
            const __m128i first = _mm_maskz_loadu_epi16(inBand, bandPlaces + static_cast<std::ptrdiff_t>(g) * placesStride);
            const __m128i second =
                g + 1 < rows ? _mm_maskz_loadu_epi16(inBand, bandPlaces + static_cast<std::ptrdiff_t>(g + 1) * placesStride)
                             : _mm_setzero_si128();
            return _mm256_inserti128_si256(_mm256_castsi128_si256(first), second, 1);
        };
        const auto validRows = [&](int g) {
            return static_cast<__mmask16>(inBand | (g + 1 < rows ? inBand << 8 : 0));
        };
        __m512i staircase = _mm512_castsi128_si512(loadRow(0));
        staircase = _mm512_inserti32x4(staircase, loadRow(1), 1);
        staircase = _mm512_inserti32x4(staircase, loadRow(2), 2);
        staircase = _mm512_inserti32x4(staircase, loadRow(3), 3);
        for (int g = 0; g < rows; g += 4) {
            // Lane l: the eight columns of grid row g + l.
            __m512i sums = _mm512_setzero_si512();
            for (int r = 0; r < 4; ++r) {
                sums = _mm512_add_epi16(sums, _mm512_dbsad_epu8(blockRows[r], staircase, kOffsetsZeroToSeven));
                staircase = _mm512_alignr_epi64(_mm512_castsi128_si512(loadRow(g + r + 4)), staircase, 2);
            }
            fold(_mm512_castsi512_si256(sums), placesOfRows(g), validRows(g));
            if (g + 2 < rows) fold(_mm512_extracti64x4_epi64(sums, 1), placesOfRows(g + 2), validRows(g + 2));
        }
    }
    for (int i = 0; i < 3; ++i) keys[i] = _mm512_reduce_min_epi32(smallest[kLimits == 1 ? 0 : i]);
}

}  // namespace

void ReducedSadGridSmallestKeys(const std::uint8_t* reference, const std::uint8_t* block, int stride, int columns,
                                int rows, const std::uint16_t* places, std::ptrdiff_t placesStride,
                                const int* placeLimits, int* keys) {
    // One limit for all keys (the later rings) needs one comparison and one minimum.
    if (placeLimits[0] == placeLimits[1] && placeLimits[1] == placeLimits[2])
        ReducedKeys<1>(reference, block, stride, columns, rows, places, placesStride, placeLimits, keys);
    else
        ReducedKeys<3>(reference, block, stride, columns, rows, places, placesStride, placeLimits, keys);
}

namespace {

// The spiral places of the 9 x 9 window's columns 0..7 as the ring search folds them, two grid
// rows (2f, 2f + 1) per fold f (row 9 lies outside the window), with the folds' positions in
// rings up to 1 and up to 2; and the places of column 8.
struct RingLayout {
    alignas(64) int places[5][16] = {};
    __mmask16 withinOne[5] = {}, withinTwo[5] = {};
    alignas(32) int lastColumn[8] = {};
};

constexpr RingLayout MakeRingLayout() {
    RingLayout layout;
    for (int f = 0; f < 5; ++f)
        for (int i = 0; i < 16; ++i) {
            const int dy = 2 * f + i / 8 - 4, dx = i % 8 - 4;
            if (dy > 4) continue;
            layout.places[f][i] = SpiralOrder(dx, dy);
            const int ring = std::max(std::abs(dx), std::abs(dy));
            if (ring <= 1) layout.withinOne[f] = static_cast<__mmask16>(layout.withinOne[f] | 1u << i);
            if (ring <= 2) layout.withinTwo[f] = static_cast<__mmask16>(layout.withinTwo[f] | 1u << i);
        }
    for (int r = 0; r < 8; ++r) layout.lastColumn[r] = SpiralOrder(4, r - 4);
    return layout;
}

constexpr RingLayout kRingLayout = MakeRingLayout();

}  // namespace

void ReducedRingKeys(const std::uint8_t* reference, const std::uint8_t* block, int stride, int* keys) {
    // One band of twelve columns, four grid rows a pass: columns 0..7 from the first instruction
    // of each block row, 8..11 (only 8 in the window) from the second. Column 8 never lies within
    // ring 2, the rows 0, 1, 7 and 8 neither.
    __m512i blockRows[4];
    for (int r = 0; r < 4; ++r) {
        int quad;
        std::memcpy(&quad, block + r * stride, 4);
        blockRows[r] = _mm512_set1_epi32(quad);
    }
    // Position c reads samples c .. c + 3 of rows r .. r + 3: samples 0 .. 11 of rows 0 .. 11.
    constexpr __mmask16 kMask = 0x0FFF;
    const auto loadRow = [&](int k) {
        return _mm_maskz_loadu_epi8(kMask, reference + static_cast<std::ptrdiff_t>(k) * stride);
    };
    __m512i staircase = _mm512_castsi128_si512(loadRow(0));
    staircase = _mm512_inserti32x4(staircase, loadRow(1), 1);
    staircase = _mm512_inserti32x4(staircase, loadRow(2), 2);
    staircase = _mm512_inserti32x4(staircase, loadRow(3), 3);
    __m512i withinOne = _mm512_set1_epi32(INT_MAX), withinTwo = withinOne, withinFour = withinOne;
    __m512i tails[3];
    for (int p = 0; p < 3; ++p) {
        __m512i low = _mm512_setzero_si512(), high = _mm512_setzero_si512();
        for (int r = 0; r < 4; ++r) {
            low = _mm512_add_epi16(low, _mm512_dbsad_epu8(blockRows[r], staircase, kOffsetsZeroToSeven));
            high = _mm512_add_epi16(high, _mm512_dbsad_epu8(blockRows[r], staircase, kFourOffsetsAt<2>));
            const int next = 4 * p + r + 4;  // rows beyond 11 are not read: zero
            staircase = _mm512_alignr_epi64(_mm512_castsi128_si512(next < 12 ? loadRow(next) : _mm_setzero_si128()),
                                            staircase, 2);
        }
        tails[p] = high;
        for (int h = 0; h < (p < 2 ? 2 : 1); ++h) {
            const int f = 2 * p + h;
            const __m256i sads = h == 0 ? _mm512_castsi512_si256(low) : _mm512_extracti64x4_epi64(low, 1);
            const __m512i k = _mm512_or_si512(_mm512_slli_epi32(_mm512_cvtepu16_epi32(sads), 10),
                                              _mm512_load_si512(kRingLayout.places[f]));
            withinFour = _mm512_mask_min_epi32(withinFour, f < 4 ? 0xFFFF : 0x00FF, withinFour, k);
            if (kRingLayout.withinTwo[f] != 0) {
                withinTwo = _mm512_mask_min_epi32(withinTwo, kRingLayout.withinTwo[f], withinTwo, k);
                withinOne = _mm512_mask_min_epi32(withinOne, kRingLayout.withinOne[f], withinOne, k);
            }
        }
    }
    // Column 8: word 0 of every lane of the second sums, rows 0..3 and 4..7; row 8 alone.
    const __m512i wordsOfRows = _mm512_setr_epi32(0, 8, 16, 24, 32, 40, 48, 56, 0, 0, 0, 0, 0, 0, 0, 0);
    const __m512i column =
        _mm512_permutex2var_epi16(tails[0], _mm512_zextsi256_si512(_mm512_cvtepi32_epi16(wordsOfRows)), tails[1]);
    const __m256i columnKeys = _mm256_or_si256(
        _mm256_slli_epi32(_mm256_cvtepu16_epi32(_mm512_castsi512_si128(column)), 10),
        _mm256_load_si256(reinterpret_cast<const __m256i*>(kRingLayout.lastColumn)));
    const int lastKey = (_mm_extract_epi16(_mm512_castsi512_si128(tails[2]), 0) << 10) | SpiralOrder(4, 4);
    keys[0] = _mm512_reduce_min_epi32(withinOne);
    keys[1] = _mm512_reduce_min_epi32(withinTwo);
    __m256i four = _mm256_min_epi32(_mm512_castsi512_si256(withinFour), _mm512_extracti64x4_epi64(withinFour, 1));
    four = _mm256_min_epi32(four, columnKeys);
    __m128i m = _mm_min_epi32(_mm256_castsi256_si128(four), _mm256_extracti128_si256(four, 1));
    m = _mm_min_epi32(m, _mm_shuffle_epi32(m, _MM_SHUFFLE(1, 0, 3, 2)));
    m = _mm_min_epi32(m, _mm_shuffle_epi32(m, _MM_SHUFFLE(2, 3, 0, 1)));
    keys[2] = std::min(_mm_cvtsi128_si32(m), lastKey);
}

namespace {

// Squared differences of two pairs of rows (b already widened to 16 bits), in 32-bit sums.
inline __m512i SquaredDifferences(__m256i a, __m512i wideB) {
    const __m512i d = _mm512_sub_epi16(_mm512_cvtepu8_epi16(a), wideB);
    return _mm512_madd_epi16(d, d);
}

}  // namespace

int SseHalfPel(const std::uint8_t* reference, const std::uint8_t* current, int stride, int hx, int hy, int h) {
    if (h & 1) return avx2::SseHalfPel(reference, current, stride, hx, hy, h);
    // The predictions as the AVX2 variant makes them, two rows at a time; the squares of all 32
    // differences in one register.
    const int step = 2 * stride;
    return WithFlags(hx, hy, [&](auto kHx, auto kHy) {
        __m512i sums = _mm512_setzero_si512();
        for (int row = 0; row < h; row += 2, reference += step, current += step)
            sums = _mm512_add_epi32(sums, SquaredDifferences(PredictRows<kHx, kHy>(reference, stride),
                                                             _mm512_cvtepu8_epi16(LoadRows(current, stride))));
        return _mm512_reduce_add_epi32(sums);
    });
}

void PredictionSses(const std::uint8_t* forward, const std::uint8_t* backward, const std::uint8_t* current, int stride,
                    int hxf, int hyf, int hxb, int hyb, int h, int* sses) {
    if (h & 1) return avx2::PredictionSses(forward, backward, current, stride, hxf, hyf, hxb, hyb, h, sses);
    const int step = 2 * stride;
    WithFlags(hxf, hyf, [&](auto kHxf, auto kHyf) {
        WithFlags(hxb, hyb, [&](auto kHxb, auto kHyb) {
            __m512i forwardSums = _mm512_setzero_si512(), backwardSums = forwardSums, bidirectionalSums = forwardSums;
            for (int row = 0; row < h; row += 2, forward += step, backward += step, current += step) {
                const __m256i f = PredictRows<kHxf, kHyf>(forward, stride), b = PredictRows<kHxb, kHyb>(backward, stride);
                const __m512i c = _mm512_cvtepu8_epi16(LoadRows(current, stride));
                forwardSums = _mm512_add_epi32(forwardSums, SquaredDifferences(f, c));
                backwardSums = _mm512_add_epi32(backwardSums, SquaredDifferences(b, c));
                bidirectionalSums = _mm512_add_epi32(bidirectionalSums, SquaredDifferences(_mm256_avg_epu8(f, b), c));
            }
            sses[0] = _mm512_reduce_add_epi32(forwardSums);
            sses[1] = _mm512_reduce_add_epi32(backwardSums);
            sses[2] = _mm512_reduce_add_epi32(bidirectionalSums);
        });
    });
}

int SmallestKey(const int* values, std::ptrdiff_t valuesStride, const std::uint16_t* places,
                std::ptrdiff_t placesStride, int columns, int rows, int fromPlace, int key) {
    // Sixteen positions a step; the last of a row masked, so nothing beyond the row is read.
    __m512i smallest = _mm512_set1_epi32(key);
    const __m512i from = _mm512_set1_epi32(fromPlace);
    for (int r = 0; r < rows; ++r, values += valuesStride, places += placesStride)
        for (int c = 0; c < columns; c += 16) {
            const __mmask16 inRow = c + 16 <= columns ? 0xFFFF : static_cast<__mmask16>((1u << (columns - c)) - 1);
            const __m512i v = _mm512_maskz_loadu_epi32(inRow, values + c);
            const __m512i p = _mm512_cvtepu16_epi32(_mm256_maskz_loadu_epi16(inRow, places + c));
            const __mmask16 counted = _mm512_mask_cmpge_epi32_mask(inRow, p, from);
            smallest = _mm512_mask_min_epi32(smallest, counted, smallest, _mm512_or_si512(_mm512_slli_epi32(v, 10), p));
        }
    return _mm512_reduce_min_epi32(smallest);
}

}  // namespace vantorm::avx512
