#include "mpegvideo/chroma_filters.h"

#include <cstddef>
#include <cstring>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "mpegvideo/prediction_blocks.h"

namespace vantorm {

namespace {

// A row is copied with its edge samples repeated this many places beyond both ends, so that
// every tap of every output reads inside the copy (the taps reach 5 before and 6 beyond 2i, and
// the SIMD loads 16 bytes from 2i - 6).
constexpr int kRowMargin = 8;

// The sums of output i before rounding and shifting; x points at sample 2i of a padded row.
inline int Mpeg1HorizontalSum(const std::uint8_t* x) {
    return 5 * (x[-5] + x[6]) + 11 * (x[-4] + x[5]) - 21 * (x[-3] + x[4]) - 37 * (x[-2] + x[3]) +
           70 * (x[-1] + x[2]) + 228 * (x[0] + x[1]) + 256;
}
inline int Mpeg2HorizontalSum(const std::uint8_t* x) {
    return 22 * (x[-5] + x[5]) - 52 * (x[-3] + x[3]) + 159 * (x[-1] + x[1]) + 256 * x[0] + 256;
}

// Outputs first..count - 1 of one padded row (row points at its sample 0).
void HorizontalOutputsPlain(const std::uint8_t* row, int first, int count, std::uint8_t* out, bool mpeg1Taps) {
    for (int i = first; i < count; ++i)
        out[i] = ClipSample((mpeg1Taps ? Mpeg1HorizontalSum(row + 2 * i) : Mpeg2HorizontalSum(row + 2 * i)) >> 9);
}

// Output row = sum of weight * row over the given rows, plus the rounding, >> 9 and limited, for
// columns first..width - 1.
template <int kTaps>
void WeightedRowsPlain(const std::uint8_t* const (&rows)[kTaps], const int (&weights)[kTaps], int first, int width,
                       std::uint8_t* out) {
    for (int column = first; column < width; ++column) {
        int sum = 256;
        for (int t = 0; t < kTaps; ++t) sum += weights[t] * rows[t][column];
        out[column] = ClipSample(sum >> 9);
    }
}

#if defined(__SSE2__)
constexpr bool kHaveSimdFilters = true;

inline __m128i Load(const std::uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }

// Two 16-bit weights side by side in every 32-bit lane, for _mm_madd_epi16 on interleaved pairs.
inline __m128i WeightPair(int first, int second) {
    return _mm_set1_epi32(static_cast<int>((static_cast<unsigned>(second) << 16) | (static_cast<unsigned>(first) & 0xFFFFu)));
}

// first * a + second * b for the eight 16-bit lanes of a and b, as two sets of four 32-bit sums.
inline void AddWeightedPair(__m128i a, __m128i b, __m128i weights, __m128i& low, __m128i& high) {
    low = _mm_add_epi32(low, _mm_madd_epi16(_mm_unpacklo_epi16(a, b), weights));
    high = _mm_add_epi32(high, _mm_madd_epi16(_mm_unpackhi_epi16(a, b), weights));
}

// sum >> 9 limited to 0..255 for eight sums: the shifted values lie well inside 16 bits, and the
// unsigned saturation of the pack is the limit.
inline __m128i ShiftAndLimit(__m128i low, __m128i high) {
    const __m128i words = _mm_packs_epi32(_mm_srai_epi32(low, 9), _mm_srai_epi32(high, 9));
    return _mm_packus_epi16(words, words);
}

// Outputs 0.. of one padded row, eight at a time; returns how many it wrote. A 16-byte load at
// sample 2(i + k) holds, in its even and odd bytes, samples 2(i + k + j) and 2(i + k + j) + 1 of
// the eight outputs j, so each tap pair is one load shared by all eight.
int HorizontalOutputsSimd(const std::uint8_t* row, int count, std::uint8_t* out, bool mpeg1Taps) {
    const __m128i lowBytes = _mm_set1_epi16(0x00FF);
    const __m128i rounding = _mm_set1_epi32(256);
    int i = 0;
    for (; i + 8 <= count; i += 8) {
        __m128i even[7], odd[7];  // index k + 3: samples 2(i + k + j) and 2(i + k + j) + 1
        for (int k = 0; k < 7; ++k) {
            const __m128i bytes = Load(row + 2 * (i + k - 3));
            even[k] = _mm_and_si128(bytes, lowBytes);
            odd[k] = _mm_srli_epi16(bytes, 8);
        }
        __m128i low = rounding, high = rounding;
        if (mpeg1Taps) {
            // x[2i-5] = odd[i-3], x[2i+6] = even[i+3], x[2i-4] = even[i-2], x[2i+5] = odd[i+2], ...
            AddWeightedPair(_mm_add_epi16(odd[0], even[6]), _mm_add_epi16(even[1], odd[5]), WeightPair(5, 11), low,
                            high);
            AddWeightedPair(_mm_add_epi16(odd[1], even[5]), _mm_add_epi16(even[2], odd[4]), WeightPair(-21, -37),
                            low, high);
            AddWeightedPair(_mm_add_epi16(odd[2], even[4]), _mm_add_epi16(even[3], odd[3]), WeightPair(70, 228), low,
                            high);
        } else {
            // x[2i-5] = odd[i-3], x[2i+5] = odd[i+2], x[2i-3] = odd[i-2], x[2i+3] = odd[i+1], ...
            AddWeightedPair(_mm_add_epi16(odd[0], odd[5]), _mm_add_epi16(odd[1], odd[4]), WeightPair(22, -52), low,
                            high);
            AddWeightedPair(_mm_add_epi16(odd[2], odd[3]), even[3], WeightPair(159, 256), low, high);
        }
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out + i), ShiftAndLimit(low, high));
    }
    return i;
}

// Columns 0.. of the weighted rows sixteen at a time; returns how many it wrote.
template <int kTaps>
int WeightedRowsSimd(const std::uint8_t* const (&rows)[kTaps], const int (&weights)[kTaps], int width,
                     std::uint8_t* out) {
    static_assert(kTaps % 2 == 0, "taps are taken in pairs");
    const __m128i zero = _mm_setzero_si128();
    const __m128i rounding = _mm_set1_epi32(256);
    __m128i pairs[kTaps / 2];
    for (int t = 0; t < kTaps; t += 2) pairs[t / 2] = WeightPair(weights[t], weights[t + 1]);
    int column = 0;
    for (; column + 16 <= width; column += 16) {
        __m128i sums[4] = {rounding, rounding, rounding, rounding};
        for (int t = 0; t < kTaps; t += 2) {
            const __m128i a = Load(rows[t] + column), b = Load(rows[t + 1] + column);
            AddWeightedPair(_mm_unpacklo_epi8(a, zero), _mm_unpacklo_epi8(b, zero), pairs[t / 2], sums[0], sums[1]);
            AddWeightedPair(_mm_unpackhi_epi8(a, zero), _mm_unpackhi_epi8(b, zero), pairs[t / 2], sums[2], sums[3]);
        }
        const __m128i words0 = _mm_packs_epi32(_mm_srai_epi32(sums[0], 9), _mm_srai_epi32(sums[1], 9));
        const __m128i words1 = _mm_packs_epi32(_mm_srai_epi32(sums[2], 9), _mm_srai_epi32(sums[3], 9));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + column), _mm_packus_epi16(words0, words1));
    }
    return column;
}
#else
constexpr bool kHaveSimdFilters = false;

int HorizontalOutputsSimd(const std::uint8_t*, int, std::uint8_t*, bool) { return 0; }

template <int kTaps>
int WeightedRowsSimd(const std::uint8_t* const (&)[kTaps], const int (&)[kTaps], int, std::uint8_t*) {
    return 0;
}
#endif

template <bool kSimd>
void FilterHorizontal(const std::uint8_t* source, int sourceStride, int width, int rows, std::uint8_t* destination,
                      int destinationStride, bool mpeg1Taps) {
    const int outputs = width / 2;
    std::vector<std::uint8_t> padded(static_cast<std::size_t>(width) + 2 * kRowMargin);
    std::uint8_t* row = padded.data() + kRowMargin;
    for (int r = 0; r < rows; ++r) {
        std::memcpy(row, source, static_cast<std::size_t>(width));
        std::memset(row - kRowMargin, source[0], kRowMargin);
        std::memset(row + width, source[width - 1], kRowMargin);
        const int done = kSimd ? HorizontalOutputsSimd(row, outputs, destination, mpeg1Taps) : 0;
        HorizontalOutputsPlain(row, done, outputs, destination, mpeg1Taps);
        source += sourceStride;
        destination += destinationStride;
    }
}

template <bool kSimd>
void WeightedRows(const std::uint8_t* const (&rows)[12], const int (&weights)[12], int width, std::uint8_t* out) {
    const int done = kSimd ? WeightedRowsSimd(rows, weights, width, out) : 0;
    WeightedRowsPlain(rows, weights, done, width, out);
}

template <bool kSimd>
void FilterVertical(const std::uint8_t* source, int sourceStride, int width, int height, std::uint8_t* destination,
                    int destinationStride, bool progressive_frame) {
    // Row k of the plane, the index limited to first..last.
    const auto row = [source, sourceStride](int k, int first, int last) {
        return source + static_cast<std::ptrdiff_t>(k < first ? first : (k > last ? last : k)) * sourceStride;
    };
    const auto output = [destination, destinationStride](int i) {
        return destination + static_cast<std::ptrdiff_t>(i) * destinationStride;
    };
    if (progressive_frame) {
        static constexpr int kWeights[12] = {5, 5, 11, 11, -21, -21, -37, -37, 70, 70, 228, 228};
        static constexpr int kOffsets[12] = {-5, 6, -4, 5, -3, 4, -2, 3, -1, 2, 0, 1};
        for (int i = 0; i < height / 2; ++i) {
            const std::uint8_t* rows[12];
            for (int t = 0; t < 12; ++t) rows[t] = row(2 * i + kOffsets[t], 0, height - 1);
            WeightedRows<kSimd>(rows, kWeights, width, output(i));
        }
        return;
    }
    // Each field on its own: the top field's rows are even, the bottom field's odd.
    static constexpr int kTopWeights[12] = {8, 5, -30, -18, 113, 242, 192, 35, -38, -10, 11, 2};
    static constexpr int kBottomWeights[12] = {2, 11, -10, -38, 35, 192, 242, 113, -18, -30, 5, 8};
    for (int j = 0; j < height; j += 4) {
        const std::uint8_t* top[12];
        const std::uint8_t* bottom[12];
        for (int t = 0; t < 12; ++t) {
            top[t] = row(j - 10 + 2 * t, 0, height - 2);
            bottom[t] = row(j - 9 + 2 * t, 1, height - 1);
        }
        WeightedRows<kSimd>(top, kTopWeights, width, output(j / 2));
        WeightedRows<kSimd>(bottom, kBottomWeights, width, output(j / 2 + 1));
    }
}

}  // namespace

void FilterChromaHorizontal(const std::uint8_t* source, int sourceStride, int width, int rows,
                            std::uint8_t* destination, int destinationStride, bool mpeg1Taps) {
    FilterHorizontal<kHaveSimdFilters>(source, sourceStride, width, rows, destination, destinationStride, mpeg1Taps);
}

void FilterChromaHorizontalPlain(const std::uint8_t* source, int sourceStride, int width, int rows,
                                 std::uint8_t* destination, int destinationStride, bool mpeg1Taps) {
    FilterHorizontal<false>(source, sourceStride, width, rows, destination, destinationStride, mpeg1Taps);
}

void FilterChromaVertical(const std::uint8_t* source, int sourceStride, int width, int height,
                          std::uint8_t* destination, int destinationStride, bool progressive_frame) {
    FilterVertical<kHaveSimdFilters>(source, sourceStride, width, height, destination, destinationStride,
                                     progressive_frame);
}

void FilterChromaVerticalPlain(const std::uint8_t* source, int sourceStride, int width, int height,
                               std::uint8_t* destination, int destinationStride, bool progressive_frame) {
    FilterVertical<false>(source, sourceStride, width, height, destination, destinationStride, progressive_frame);
}

}  // namespace vantorm
