// AVX2 variant of the motion search's keyed minimum: eight keys a step.
#include "mpegvideo/simd_search_avx2.h"

#include <immintrin.h>

#include <algorithm>
#include <climits>
#include <cstddef>
#include <cstring>
#include <type_traits>

#include "mpegvideo/motion_measures.h"
#include "mpegvideo/simd_routines.h"
#include "mpegvideo/spiral_walk.h"

namespace vantorm::avx2 {

namespace {

// The first count (1 to 8) places, one by one: a copy through memory would stall the load that
// follows it.
inline __m128i PlacesOfTail(const std::uint16_t* places, int count) {
    __m128i p = _mm_setzero_si128();
    switch (count) {
        case 8: return _mm_loadu_si128(reinterpret_cast<const __m128i*>(places));
        case 7: p = _mm_insert_epi16(p, places[6], 6); [[fallthrough]];
        case 6: p = _mm_insert_epi16(p, places[5], 5); [[fallthrough]];
        case 5: p = _mm_insert_epi16(p, places[4], 4); [[fallthrough]];
        case 4: p = _mm_insert_epi16(p, places[3], 3); [[fallthrough]];
        case 3: p = _mm_insert_epi16(p, places[2], 2); [[fallthrough]];
        case 2: p = _mm_insert_epi16(p, places[1], 1); [[fallthrough]];
        default: p = _mm_insert_epi16(p, places[0], 0);
    }
    return p;
}

// Every key of a rectangle, eight a step, handed to fold with the lanes within the row; the last
// step of a row reads only its own values and places.
template <typename Fold>
inline void ForEachKey(const int* values, std::ptrdiff_t valuesStride, const std::uint16_t* places,
                       std::ptrdiff_t placesStride, int columns, int rows, Fold fold) {
    const __m256i lanes = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
    for (int r = 0; r < rows; ++r, values += valuesStride, places += placesStride)
        for (int c = 0; c < columns; c += 8) {
            const int count = std::min(8, columns - c);
            const __m256i inRow = _mm256_cmpgt_epi32(_mm256_set1_epi32(count), lanes);
            __m256i v, p;
            if (count == 8) {
                v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(values + c));
                p = _mm256_cvtepu16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(places + c)));
            } else {
                v = _mm256_maskload_epi32(values + c, inRow);
                p = _mm256_cvtepu16_epi32(PlacesOfTail(places + c, count));
            }
            fold(_mm256_or_si256(_mm256_slli_epi32(v, 10), p), p, inRow);
        }
}

inline int SmallestOfLanes(__m256i v) {
    __m128i m = _mm_min_epi32(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1));
    m = _mm_min_epi32(m, _mm_shuffle_epi32(m, _MM_SHUFFLE(1, 0, 3, 2)));
    m = _mm_min_epi32(m, _mm_shuffle_epi32(m, _MM_SHUFFLE(2, 3, 0, 1)));
    return _mm_cvtsi128_si32(m);
}

}  // namespace

int SmallestKey(const int* values, std::ptrdiff_t valuesStride, const std::uint16_t* places,
                std::ptrdiff_t placesStride, int columns, int rows, int fromPlace, int key) {
    const __m256i beforeFrom = _mm256_set1_epi32(fromPlace - 1);
    const __m256i none = _mm256_set1_epi32(INT_MAX);
    __m256i smallest = _mm256_set1_epi32(key);
    ForEachKey(values, valuesStride, places, placesStride, columns, rows, [&](__m256i keys, __m256i p, __m256i inRow) {
        const __m256i counted = _mm256_and_si256(inRow, _mm256_cmpgt_epi32(p, beforeFrom));
        smallest = _mm256_min_epi32(smallest, _mm256_blendv_epi8(none, keys, counted));
    });
    return SmallestOfLanes(smallest);
}

void SmallestKeysBelow(const int* values, std::ptrdiff_t valuesStride, const std::uint16_t* places,
                       std::ptrdiff_t placesStride, int columns, int rows, const int* placeLimits, int* keys) {
    const __m256i none = _mm256_set1_epi32(INT_MAX);
    __m256i limits[kReducedKeyCount], smallest[kReducedKeyCount];
    for (int i = 0; i < kReducedKeyCount; ++i) {
        limits[i] = _mm256_set1_epi32(placeLimits[i]);
        smallest[i] = none;
    }
    ForEachKey(values, valuesStride, places, placesStride, columns, rows, [&](__m256i k, __m256i p, __m256i inRow) {
        for (int i = 0; i < kReducedKeyCount; ++i)
            smallest[i] = _mm256_min_epi32(
                smallest[i], _mm256_blendv_epi8(none, k, _mm256_and_si256(inRow, _mm256_cmpgt_epi32(limits[i], p))));
    });
    for (int i = 0; i < kReducedKeyCount; ++i) keys[i] = SmallestOfLanes(smallest[i]);
}

namespace {

// The reduced search's keys while folding: SAD << 16 | place, compared unsigned; an excluded
// position is all ones. The keys of the plain routine (SAD << 10 | place) are made at the end.
inline int KeyOfWideKey(unsigned wide) {
    return wide == ~0u ? INT_MAX : static_cast<int>((wide >> 16) << kPlaceBits | (wide & 0xFFFF));
}

inline unsigned SmallestOfUnsignedLanes(__m256i v, __m128i more = _mm_set1_epi32(-1)) {
    __m128i m = _mm_min_epu32(_mm_min_epu32(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1)), more);
    m = _mm_min_epu32(m, _mm_shuffle_epi32(m, _MM_SHUFFLE(1, 0, 3, 2)));
    m = _mm_min_epu32(m, _mm_shuffle_epi32(m, _MM_SHUFFLE(2, 3, 0, 1)));
    return static_cast<unsigned>(_mm_cvtsi128_si32(m));
}

// The 9 x 9 window's columns 0..7 as the ring search folds them: grid rows 2p and 2p + 1 in the
// low and the high lane of pass p (row 9 lies outside the window), the SADs' words interleaved
// with their places so that the low and the high unpack give the keys of columns 0..3 and 4..7.
// The masks set every key outside ring 2 (or 1) to all ones; column 8 lies outside both.
struct RingTables {
    alignas(32) std::uint16_t places[5][16] = {};
    alignas(32) std::uint32_t outsideTwo[5][2][8] = {}, outsideOne[5][2][8] = {};
    alignas(32) std::uint32_t lastColumn[8] = {};  // rows 0..7 of column 8
};

constexpr RingTables MakeRingTables() {
    RingTables t;
    for (int p = 0; p < 5; ++p)
        for (int lane = 0; lane < 2; ++lane) {
            const int row = 2 * p + lane;
            for (int column = 0; column < 8; ++column)
                t.places[p][8 * lane + column] = static_cast<std::uint16_t>(row < 9 ? SpiralOrder(column - 4, row - 4) : 0);
            for (int half = 0; half < 2; ++half)
                for (int i = 0; i < 4; ++i) {
                    const int column = 4 * half + i, dx = column - 4, dy = row - 4;
                    const int ring = std::max(dx < 0 ? -dx : dx, dy < 0 ? -dy : dy);
                    t.outsideTwo[p][half][4 * lane + i] = row < 9 && ring <= 2 ? 0 : ~0u;
                    t.outsideOne[p][half][4 * lane + i] = row < 9 && ring <= 1 ? 0 : ~0u;
                }
        }
    for (int row = 0; row < 8; ++row) t.lastColumn[row] = static_cast<std::uint32_t>(SpiralOrder(4, row - 4));
    return t;
}

constexpr RingTables kRingTables = MakeRingTables();

inline __m256i Load256(const void* p) { return _mm256_load_si256(static_cast<const __m256i*>(p)); }

}  // namespace

void ReducedRingKeys(const std::uint8_t* reference, const std::uint8_t* block, int stride, int* keys) {
    // Columns 0..7 with the multiple-SAD instruction, two grid rows a pass: lane l of pass p
    // compares block row j with reference row 2p + l + j. Column 8 from the samples 8..11 of the
    // same rows, gathered into sliding windows of four rows for the plain SAD instruction.
    // Position (r, c) reads samples c .. c + 3 of rows r .. r + 3: samples 0 .. 11 of rows 0 .. 11,
    // so the last row is loaded four bytes early and shifted.
    __m128i rows[12];
    for (int k = 0; k < 11; ++k) rows[k] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(reference + k * stride));
    rows[11] = _mm_srli_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(reference + 11 * stride - 4)), 4);
    int quads[4];
    for (int j = 0; j < 4; ++j) std::memcpy(&quads[j], block + j * stride, 4);
    const __m128i blockRows = _mm_setr_epi32(quads[0], quads[1], quads[2], quads[3]);
    const __m256i blockBoth = _mm256_broadcastsi128_si256(blockRows);

    const __m256i none = _mm256_set1_epi32(-1);
    __m256i withinOne = none, withinTwo = none, withinFour = none;
    const auto fold = [&](__m256i sads, int p) {
        const __m256i places = Load256(kRingTables.places[p]);
        const __m256i low = _mm256_unpacklo_epi16(places, sads), high = _mm256_unpackhi_epi16(places, sads);
        withinFour = _mm256_min_epu32(withinFour, _mm256_min_epu32(low, high));
        if (p >= 1 && p <= 3) {
            withinTwo = _mm256_min_epu32(
                withinTwo, _mm256_min_epu32(_mm256_or_si256(low, Load256(kRingTables.outsideTwo[p][0])),
                                            _mm256_or_si256(high, Load256(kRingTables.outsideTwo[p][1]))));
            if (p <= 2)
                withinOne = _mm256_min_epu32(
                    withinOne, _mm256_min_epu32(_mm256_or_si256(low, Load256(kRingTables.outsideOne[p][0])),
                                                _mm256_or_si256(high, Load256(kRingTables.outsideOne[p][1]))));
        }
    };
    for (int p = 0; p < 4; ++p) {
        const auto pass = [&](auto j) {
            constexpr int kRow = decltype(j)::value;
            const __m256i samples =
                _mm256_inserti128_si256(_mm256_castsi128_si256(rows[2 * p + kRow]), rows[2 * p + kRow + 1], 1);
            return _mm256_mpsadbw_epu8(samples, blockBoth, kRow | kRow << 3);
        };
        fold(_mm256_add_epi16(_mm256_add_epi16(pass(std::integral_constant<int, 0>{}), pass(std::integral_constant<int, 1>{})),
                              _mm256_add_epi16(pass(std::integral_constant<int, 2>{}), pass(std::integral_constant<int, 3>{}))),
             p);
    }
    // Grid row 8 alone.
    const __m128i lastRow = _mm_add_epi16(
        _mm_add_epi16(_mm_mpsadbw_epu8(rows[8], blockRows, 0), _mm_mpsadbw_epu8(rows[9], blockRows, 1)),
        _mm_add_epi16(_mm_mpsadbw_epu8(rows[10], blockRows, 2), _mm_mpsadbw_epu8(rows[11], blockRows, 3)));
    const __m128i lastPlaces = _mm_load_si128(reinterpret_cast<const __m128i*>(kRingTables.places[4]));
    const __m128i lastRowKeys =
        _mm_min_epu32(_mm_unpacklo_epi16(lastPlaces, lastRow), _mm_unpackhi_epi16(lastPlaces, lastRow));
    // Column 8: dword 2 of every row, four rows to a register.
    const auto column = [&](int k) {
        return _mm_unpacklo_epi64(_mm_unpackhi_epi32(rows[k], rows[k + 1]), _mm_unpackhi_epi32(rows[k + 2], rows[k + 3]));
    };
    const __m128i c0 = column(0), c1 = column(4), c2 = column(8);
    const __m256i first = _mm256_inserti128_si256(_mm256_castsi128_si256(c0), c1, 1);
    const __m256i second = _mm256_inserti128_si256(_mm256_castsi128_si256(c1), c2, 1);
    // Window s: rows s .. s + 3 in the low lane, s + 4 .. s + 7 in the high lane; its two 64-bit
    // sums together are the SAD of grid row s (s + 4).
    const __m256i w0 = _mm256_sad_epu8(first, blockBoth);
    const __m256i w1 = _mm256_sad_epu8(_mm256_alignr_epi8(second, first, 4), blockBoth);
    const __m256i w2 = _mm256_sad_epu8(_mm256_alignr_epi8(second, first, 8), blockBoth);
    const __m256i w3 = _mm256_sad_epu8(_mm256_alignr_epi8(second, first, 12), blockBoth);
    const __m256i w01 = _mm256_or_si256(w0, _mm256_slli_epi64(w1, 32));
    const __m256i w23 = _mm256_or_si256(w2, _mm256_slli_epi64(w3, 32));
    const __m256i columnSads = _mm256_add_epi32(_mm256_unpacklo_epi64(w01, w23), _mm256_unpackhi_epi64(w01, w23));
    withinFour = _mm256_min_epu32(
        withinFour, _mm256_or_si256(_mm256_slli_epi32(columnSads, 16), Load256(kRingTables.lastColumn)));
    const __m128i corner = _mm_sad_epu8(c2, blockRows);
    const unsigned cornerSad = static_cast<unsigned>(_mm_cvtsi128_si32(corner) + _mm_extract_epi32(corner, 2));
    const unsigned cornerKey = cornerSad << 16 | static_cast<unsigned>(SpiralOrder(4, 4));
    keys[0] = KeyOfWideKey(SmallestOfUnsignedLanes(withinOne));
    keys[1] = KeyOfWideKey(SmallestOfUnsignedLanes(withinTwo));
    keys[2] = KeyOfWideKey(std::min(SmallestOfUnsignedLanes(withinFour, lastRowKeys), cornerKey));
}

namespace {

// Up to sixteen places of one row, reading only the count given: the first eight in the low lane.
inline __m256i PlacesOfRow(const std::uint16_t* places, int count) {
    const auto load = [](const std::uint16_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); };
    if (count >= 16) return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(places));
    if (count > 8) return _mm256_inserti128_si256(_mm256_castsi128_si256(load(places)), PlacesOfTail(places + 8, count - 8), 1);
    return _mm256_zextsi128_si256(PlacesOfTail(places, count));
}

// ReducedSadGridSmallestKeys with kLimits distinct place limits (1: all three the same) and
// strides of at least 24.
template <int kLimits>
void ReducedKeys(const std::uint8_t* reference, const std::uint8_t* block, int stride, int columns, int rows,
                 const std::uint16_t* places, std::ptrdiff_t placesStride, const int* placeLimits, int* keys) {
    // As ReducedSadGrid, sixteen positions a step (the high lane from eight samples on), the SADs
    // turned into keys with their places and folded into running minima instead of being stored.
    // Position (r, c) reads samples c .. c + 3 of rows r .. r + 3. The loads reach beyond the last
    // position's samples, into the next row (the stride is at least 24); the last row is read
    // from a copy where they would go beyond it.
    int quads[4];
    for (int j = 0; j < 4; ++j) std::memcpy(&quads[j], block + j * stride, 4);
    const __m256i blockRows = _mm256_broadcastsi128_si256(_mm_setr_epi32(quads[0], quads[1], quads[2], quads[3]));
    const int lastRow = rows + 2;
    alignas(32) std::uint8_t lastRowCopy[kTabledSide + 3 + 21] = {};
    std::memcpy(lastRowCopy, reference + static_cast<std::ptrdiff_t>(lastRow) * stride, static_cast<std::size_t>(columns + 3));
    // Places at or above a limit (at most 1024) are left out.
    __m256i belowLimit[kLimits], smallest[kLimits];
    for (int i = 0; i < kLimits; ++i) {
        belowLimit[i] = _mm256_set1_epi16(static_cast<std::int16_t>(std::clamp(placeLimits[i], 0, 32767) - 1));
        smallest[i] = _mm256_set1_epi32(-1);
    }
    const auto fold = [&](__m256i sads, __m256i p, __m256i beyond) {
        // Keys SAD << 16 | place: the low unpack gives positions 0..3 of each lane, the high one 4..7.
        const __m256i low = _mm256_unpacklo_epi16(p, sads), high = _mm256_unpackhi_epi16(p, sads);
        for (int l = 0; l < kLimits; ++l) {
            const __m256i left = _mm256_or_si256(beyond, _mm256_cmpgt_epi16(p, belowLimit[l]));
            smallest[l] = _mm256_min_epu32(smallest[l],
                                           _mm256_min_epu32(_mm256_or_si256(low, _mm256_unpacklo_epi16(left, left)),
                                                            _mm256_or_si256(high, _mm256_unpackhi_epi16(left, left))));
        }
    };
    // Reference row k from sample i on, 16 bytes; reaching at most `reach` samples of it.
    const auto rowAt = [&](int k, int i, int reach) {
        return k == lastRow && i + reach > columns + 3 ? lastRowCopy + i
                                                       : reference + static_cast<std::ptrdiff_t>(k) * stride + i;
    };
    const auto load = [](const std::uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); };
    const auto sum = [](auto step) {
        return _mm256_add_epi16(
            _mm256_add_epi16(step(std::integral_constant<int, 0>{}), step(std::integral_constant<int, 1>{})),
            _mm256_add_epi16(step(std::integral_constant<int, 2>{}), step(std::integral_constant<int, 3>{})));
    };
    const __m256i positionInLane = _mm256_setr_epi16(0, 1, 2, 3, 4, 5, 6, 7, 0, 1, 2, 3, 4, 5, 6, 7);
    const __m256i positionInStep = _mm256_setr_epi16(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
    // Steps of sixteen positions of one row while more than eight remain.
    int i = 0;
    for (; columns - i > 8; i += 16) {
        const int count = std::min(16, columns - i);
        const __m256i beyond = _mm256_cmpgt_epi16(positionInStep, _mm256_set1_epi16(static_cast<std::int16_t>(count - 1)));
        for (int r = 0; r < rows; ++r) {
            const __m256i sads = sum([&](auto j) {
                constexpr int kRow = decltype(j)::value;
                const std::uint8_t* p = rowAt(r + kRow, i, 24);
                return _mm256_mpsadbw_epu8(_mm256_inserti128_si256(_mm256_castsi128_si256(load(p)), load(p + 8), 1),
                                           blockRows, kRow | kRow << 3);
            });
            fold(sads, PlacesOfRow(places + r * placesStride + i, count), beyond);
        }
    }
    // The last (up to eight) positions of two rows at once, the second row in the high lane; a
    // last row alone repeats itself there, its keys left out.
    if (i < columns) {
        const int count = columns - i;
        const __m256i beyondBoth = _mm256_cmpgt_epi16(positionInLane, _mm256_set1_epi16(static_cast<std::int16_t>(count - 1)));
        const __m256i beyondFirst = _mm256_blend_epi32(beyondBoth, _mm256_set1_epi32(-1), 0xF0);
        for (int r = 0; r < rows; r += 2) {
            const bool pair = r + 1 < rows;
            const __m256i sads = sum([&](auto j) {
                constexpr int kRow = decltype(j)::value;
                const __m128i first = load(rowAt(r + kRow, i, 16));
                const __m128i second = pair ? load(rowAt(r + 1 + kRow, i, 16)) : first;
                return _mm256_mpsadbw_epu8(_mm256_inserti128_si256(_mm256_castsi128_si256(first), second, 1), blockRows,
                                           kRow | kRow << 3);
            });
            const std::uint16_t* rowPlaces = places + r * placesStride + i;
            const __m128i firstPlaces = PlacesOfTail(rowPlaces, count);
            const __m128i secondPlaces = pair ? PlacesOfTail(rowPlaces + placesStride, count) : firstPlaces;
            fold(sads, _mm256_inserti128_si256(_mm256_castsi128_si256(firstPlaces), secondPlaces, 1),
                 pair ? beyondBoth : beyondFirst);
        }
    }
    for (int i = 0; i < kReducedKeyCount; ++i) keys[i] = KeyOfWideKey(SmallestOfUnsignedLanes(smallest[kLimits == 1 ? 0 : i]));
}

}  // namespace

void ReducedSadGridSmallestKeys(const std::uint8_t* reference, const std::uint8_t* block, int stride, int columns,
                                int rows, const std::uint16_t* places, std::ptrdiff_t placesStride,
                                const int* placeLimits, int* keys) {
    if (stride < 24 || columns > kTabledSide)
        return ReducedSadGridSmallestKeysWith<ReducedSadGrid, SmallestKeysBelow>(
            reference, block, stride, columns, rows, places, placesStride, placeLimits, keys);
    // One limit for all keys (the later rings) needs one comparison and one minimum.
    if (placeLimits[0] == placeLimits[1] && placeLimits[1] == placeLimits[2])
        ReducedKeys<1>(reference, block, stride, columns, rows, places, placesStride, placeLimits, keys);
    else
        ReducedKeys<3>(reference, block, stride, columns, rows, places, placesStride, placeLimits, keys);
}

void ReduceImage(const std::uint8_t* luma, int lumaStride, int reducedWidth, int reducedHeight, std::uint8_t* reduced,
                 int reducedStride) {
    // Sixteen reduced samples from 64 luma columns of four rows a step: the sums of byte pairs
    // (at most 510) added over the rows, then pairs of those, then rounded and narrowed.
    const __m256i ones = _mm256_set1_epi8(1), wordOnes = _mm256_set1_epi16(1), rounding = _mm256_set1_epi32(8);
    const int steps = reducedWidth / 16;
    for (int y = 0; y < reducedHeight; ++y, reduced += reducedStride) {
        const std::uint8_t* rows = luma + static_cast<std::ptrdiff_t>(4 * y) * lumaStride;
        const auto quads = [&](int column) {
            __m256i pairs = _mm256_setzero_si256();
            for (int j = 0; j < 4; ++j)
                pairs = _mm256_add_epi16(
                    pairs, _mm256_maddubs_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(
                                                    rows + static_cast<std::ptrdiff_t>(j) * lumaStride + column)),
                                                ones));
            return _mm256_srli_epi32(_mm256_add_epi32(_mm256_madd_epi16(pairs, wordOnes), rounding), 4);
        };
        for (int s = 0; s < steps; ++s) {
            // The packs work within 128-bit halves: quads 0-3, 8-11 | 4-7, 12-15 until the permute.
            const __m256i words = _mm256_permute4x64_epi64(_mm256_packs_epi32(quads(64 * s), quads(64 * s + 32)),
                                                           _MM_SHUFFLE(3, 1, 2, 0));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(reduced + 16 * s),
                             _mm_packus_epi16(_mm256_castsi256_si128(words), _mm256_extracti128_si256(words, 1)));
        }
        if (16 * steps < reducedWidth)
            vantorm::ReduceImage(rows + 64 * steps, lumaStride, reducedWidth - 16 * steps, 1, reduced + 16 * steps,
                                 reducedStride);
    }
}

}  // namespace vantorm::avx2
