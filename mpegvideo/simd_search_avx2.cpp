// AVX2 variant of the motion search's keyed minimum: eight keys a step.
#include "mpegvideo/simd_search_avx2.h"

#include <immintrin.h>

#include <algorithm>
#include <climits>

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

}  // namespace

int SmallestKey(const int* values, std::ptrdiff_t valuesStride, const std::uint16_t* places,
                std::ptrdiff_t placesStride, int columns, int rows, int fromPlace, int key) {
    const __m256i lanes = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
    const __m256i beforeFrom = _mm256_set1_epi32(fromPlace - 1);
    const __m256i none = _mm256_set1_epi32(INT_MAX);
    __m256i smallest = _mm256_set1_epi32(key);
    for (int r = 0; r < rows; ++r, values += valuesStride, places += placesStride)
        for (int c = 0; c < columns; c += 8) {
            const int count = std::min(8, columns - c);
            const __m256i inRow = _mm256_cmpgt_epi32(_mm256_set1_epi32(count), lanes);
            // The last step of a row reads only its own values and places.
            __m256i v, p;
            if (count == 8) {
                v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(values + c));
                p = _mm256_cvtepu16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(places + c)));
            } else {
                v = _mm256_maskload_epi32(values + c, inRow);
                p = _mm256_cvtepu16_epi32(PlacesOfTail(places + c, count));
            }
            const __m256i counted = _mm256_and_si256(inRow, _mm256_cmpgt_epi32(p, beforeFrom));
            const __m256i keys = _mm256_blendv_epi8(none, _mm256_or_si256(_mm256_slli_epi32(v, 10), p), counted);
            smallest = _mm256_min_epi32(smallest, keys);
        }
    __m128i m = _mm_min_epi32(_mm256_castsi256_si128(smallest), _mm256_extracti128_si256(smallest, 1));
    m = _mm_min_epi32(m, _mm_shuffle_epi32(m, _MM_SHUFFLE(1, 0, 3, 2)));
    m = _mm_min_epi32(m, _mm_shuffle_epi32(m, _MM_SHUFFLE(2, 3, 0, 1)));
    return _mm_cvtsi128_si32(m);
}

}  // namespace vantorm::avx2
