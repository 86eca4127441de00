// AVX2 variant of the motion search's keyed minimum: eight keys a step.
#include "mpegvideo/simd_search_avx2.h"

#include <immintrin.h>

#include <algorithm>
#include <climits>
#include <cstddef>

#include "mpegvideo/motion_measures.h"

namespace vantorm::avx2 {

namespace {

// The first count (1 to 7) places, one by one: a copy through memory would stall the load that
// follows it.
inline __m128i PlacesOfTail(const std::uint16_t* places, int count) {
    __m128i p = _mm_setzero_si128();
    switch (count) {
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
