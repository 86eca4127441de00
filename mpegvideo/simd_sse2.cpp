// SSE2 variants of every routine of the table. Byte averages (pavgb) give the two-sample
// interpolation (a + b + 1) >> 1 exactly, and the four-sample one with a correction bit.
#include <emmintrin.h>

#include <cstring>
#include <type_traits>

#include "mpegvideo/block_kernels.h"
#include "mpegvideo/half_pel_flags.h"
#include "mpegvideo/motion_measures.h"
#include "mpegvideo/prediction_blocks.h"
#include "mpegvideo/simd_lanes128.h"
#include "mpegvideo/simd_routines.h"
#include "mpegvideo/simd_search128.h"
#include "mpegvideo/simd_search_sse2.h"

namespace vantorm::sse2 {

namespace {

inline __m128i Load(const std::uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }

// (a + b + c + d + 2) >> 2 per byte from byte averages: with s = avg(a, b) and t = avg(c, d),
// avg(s, t) is one too large exactly when a + b or c + d is odd and s + t is odd.
inline __m128i AverageOfFour(__m128i a, __m128i b, __m128i c, __m128i d) {
    const __m128i s = _mm_avg_epu8(a, b), t = _mm_avg_epu8(c, d);
    const __m128i oddPair = _mm_or_si128(_mm_xor_si128(a, b), _mm_xor_si128(c, d));
    const __m128i correction = _mm_and_si128(_mm_and_si128(oddPair, _mm_xor_si128(s, t)), _mm_set1_epi8(1));
    return _mm_sub_epi8(_mm_avg_epu8(s, t), correction);
}

// One 16-sample row of the prediction at p for half-pel flags kHx, kHy; it reads only the samples
// the plain routine reads.
template <int kHx, int kHy>
inline __m128i PredictRow(const std::uint8_t* p, int stride) {
    if constexpr (kHx && kHy) {
        return AverageOfFour(Load(p), Load(p + 1), Load(p + stride), Load(p + stride + 1));
    } else if constexpr (kHx) {
        return _mm_avg_epu8(Load(p), Load(p + 1));
    } else if constexpr (kHy) {
        return _mm_avg_epu8(Load(p), Load(p + stride));
    } else {
        return Load(p);
    }
}

inline int SumOfHalves(__m128i sums) {
    return _mm_cvtsi128_si32(sums) + _mm_cvtsi128_si32(_mm_unpackhi_epi64(sums, sums));
}

// Sum of squared differences of 16 bytes, as four 32-bit partial sums.
inline __m128i SquaredDifferences(__m128i a, __m128i b) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i low = _mm_sub_epi16(_mm_unpacklo_epi8(a, zero), _mm_unpacklo_epi8(b, zero));
    const __m128i high = _mm_sub_epi16(_mm_unpackhi_epi8(a, zero), _mm_unpackhi_epi8(b, zero));
    return _mm_add_epi32(_mm_madd_epi16(low, low), _mm_madd_epi16(high, high));
}

inline int SumOfLanes(__m128i v) {
    v = _mm_add_epi32(v, _mm_shuffle_epi32(v, _MM_SHUFFLE(1, 0, 3, 2)));
    v = _mm_add_epi32(v, _mm_shuffle_epi32(v, _MM_SHUFFLE(2, 3, 0, 1)));
    return _mm_cvtsi128_si32(v);
}

// The largest sum of absolute differences of h rows of 16 samples.
constexpr int MaxRowsSad(int h) { return h * 16 * 255; }

}  // namespace

int SadHalfPel(const std::uint8_t* reference, const std::uint8_t* current, int stride, int hx, int hy, int h,
               int limit) {
    return WithFlags(hx, hy, [&](auto kHx, auto kHy) {
        if (limit > MaxRowsSad(h)) {  // the limit cannot be reached: no checks between rows
            __m128i sums = _mm_setzero_si128();
            for (int row = 0; row < h; ++row, reference += stride, current += stride)
                sums = _mm_add_epi64(sums, _mm_sad_epu8(PredictRow<kHx, kHy>(reference, stride), Load(current)));
            return SumOfHalves(sums);
        }
        const auto rowSad = [&](int row) {
            return _mm_sad_epu8(PredictRow<kHx, kHy>(reference + row * stride, stride), Load(current + row * stride));
        };
        // Partial sums only grow, so a group of four rows that leaves the sum below the limit
        // holds no early exit; the first rows, a group that reaches the limit and rows past the
        // last whole group are followed row by row, as the plain routine does.
        int sum = 0, row = 0;
        for (; row < h && row < 4; ++row) {  // most early exits come in the first rows
            sum += SumOfHalves(rowSad(row));
            if (sum >= limit) return sum;
        }
        for (; row + 4 <= h; row += 4) {
            const __m128i rows[4] = {rowSad(row), rowSad(row + 1), rowSad(row + 2), rowSad(row + 3)};
            const int group = SumOfHalves(_mm_add_epi64(_mm_add_epi64(rows[0], rows[1]), _mm_add_epi64(rows[2], rows[3])));
            if (sum + group < limit) {
                sum += group;
                continue;
            }
            for (const __m128i one : rows) {
                sum += SumOfHalves(one);
                if (sum >= limit) return sum;
            }
        }
        for (; row < h; ++row) {
            sum += SumOfHalves(rowSad(row));
            if (sum >= limit) break;
        }
        return sum;
    });
}

int SseHalfPel(const std::uint8_t* reference, const std::uint8_t* current, int stride, int hx, int hy, int h) {
    return WithFlags(hx, hy, [&](auto kHx, auto kHy) {
        __m128i sums = _mm_setzero_si128();
        for (int row = 0; row < h; ++row, reference += stride, current += stride)
            sums = _mm_add_epi32(sums, SquaredDifferences(PredictRow<kHx, kHy>(reference, stride), Load(current)));
        return SumOfLanes(sums);
    });
}

namespace {

template <bool kSquares>
int BidirectionalRows(const std::uint8_t* forward, const std::uint8_t* backward, const std::uint8_t* current,
                      int stride, int hxf, int hyf, int hxb, int hyb, int h) {
    return WithFlags(hxf, hyf, [&](auto kHxf, auto kHyf) {
        return WithFlags(hxb, hyb, [&](auto kHxb, auto kHyb) {
            __m128i sums = _mm_setzero_si128();
            for (int row = 0; row < h; ++row, forward += stride, backward += stride, current += stride) {
                const __m128i prediction = _mm_avg_epu8(PredictRow<kHxf, kHyf>(forward, stride),
                                                        PredictRow<kHxb, kHyb>(backward, stride));
                if constexpr (kSquares)
                    sums = _mm_add_epi32(sums, SquaredDifferences(prediction, Load(current)));
                else
                    sums = _mm_add_epi64(sums, _mm_sad_epu8(prediction, Load(current)));
            }
            return kSquares ? SumOfLanes(sums) : SumOfHalves(sums);
        });
    });
}

}  // namespace

int BidirectionalSad(const std::uint8_t* forward, const std::uint8_t* backward, const std::uint8_t* current,
                     int stride, int hxf, int hyf, int hxb, int hyb, int h) {
    return BidirectionalRows<false>(forward, backward, current, stride, hxf, hyf, hxb, hyb, h);
}

int BidirectionalSse(const std::uint8_t* forward, const std::uint8_t* backward, const std::uint8_t* current,
                     int stride, int hxf, int hyf, int hxb, int hyb, int h) {
    return BidirectionalRows<true>(forward, backward, current, stride, hxf, hyf, hxb, hyb, h);
}

int Variance16x16(const std::uint8_t* current, int stride) {
    const __m128i zero = _mm_setzero_si128();
    __m128i sums = zero, squares = zero;
    for (int row = 0; row < 16; ++row, current += stride) {
        const __m128i samples = Load(current);
        sums = _mm_add_epi64(sums, _mm_sad_epu8(samples, zero));
        const __m128i low = _mm_unpacklo_epi8(samples, zero), high = _mm_unpackhi_epi8(samples, zero);
        squares = _mm_add_epi32(squares, _mm_add_epi32(_mm_madd_epi16(low, low), _mm_madd_epi16(high, high)));
    }
    const int sum = SumOfHalves(sums);
    return SumOfLanes(squares) - static_cast<int>((static_cast<std::int64_t>(sum) * sum) >> 8);
}

int ReducedSad4x4(const std::uint8_t* a, const std::uint8_t* b, int stride) {
    const auto rows = [stride](const std::uint8_t* p) {
        int words[4];
        for (int row = 0; row < 4; ++row) std::memcpy(&words[row], p + row * stride, 4);
        return _mm_setr_epi32(words[0], words[1], words[2], words[3]);
    };
    return SumOfHalves(_mm_sad_epu8(rows(a), rows(b)));
}

void SadGrid(const std::uint8_t* reference, const std::uint8_t* current, int stride, int h, int columns, int rows,
             int* sads) {
    SadGridColumns128(reference, current, stride, h, 0, columns, rows, sads);
}

void SadHalfPelNeighbourhood(const std::uint8_t* reference, const std::uint8_t* current, int stride, int h,
                             int xFirst, int xLast, int yFirst, int yLast, int* sads) {
    SadHalfPelNeighbourhood128(reference, current, stride, h, xFirst, xLast, yFirst, yLast, sads);
}

void ReducedSadGrid(const std::uint8_t* reference, const std::uint8_t* block, int stride, int columns, int rows,
                    int* sads, int sadsStride) {
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < columns; ++c)
            sads[r * sadsStride + c] = ReducedSad4x4(reference + static_cast<std::ptrdiff_t>(r) * stride + c, block, stride);
}

void ReduceImage(const std::uint8_t* luma, int lumaStride, int reducedWidth, int reducedHeight, std::uint8_t* reduced,
                 int reducedStride) {
    // Eight reduced samples from 32 luma columns of four rows a step: the sums of byte pairs (at
    // most 510) added over the rows, then pairs of those, then rounded and narrowed.
    const __m128i lowBytes = _mm_set1_epi16(0x00FF), wordOnes = _mm_set1_epi16(1), rounding = _mm_set1_epi32(8);
    const int steps = reducedWidth / 8;
    for (int y = 0; y < reducedHeight; ++y, reduced += reducedStride) {
        const std::uint8_t* rows = luma + static_cast<std::ptrdiff_t>(4 * y) * lumaStride;
        const auto quads = [&](int column) {
            __m128i pairs = _mm_setzero_si128();
            for (int j = 0; j < 4; ++j) {
                const __m128i x = Load(rows + static_cast<std::ptrdiff_t>(j) * lumaStride + column);
                pairs = _mm_add_epi16(pairs, _mm_add_epi16(_mm_and_si128(x, lowBytes), _mm_srli_epi16(x, 8)));
            }
            return _mm_srli_epi32(_mm_add_epi32(_mm_madd_epi16(pairs, wordOnes), rounding), 4);
        };
        for (int s = 0; s < steps; ++s) {
            const __m128i words = _mm_packs_epi32(quads(32 * s), quads(32 * s + 16));
            _mm_storel_epi64(reinterpret_cast<__m128i*>(reduced + 8 * s), _mm_packus_epi16(words, words));
        }
        if (8 * steps < reducedWidth)
            vantorm::ReduceImage(rows + 32 * steps, lumaStride, reducedWidth - 8 * steps, 1, reduced + 8 * steps,
                                 reducedStride);
    }
}

void ForwardDct(std::int16_t* block) { ForwardDctLanes4(block); }

void InverseDct(std::int16_t* block) { InverseDctLanes4(block); }

void DifferenceAndForwardDct(const std::uint8_t* source, const std::uint8_t* prediction, int stride,
                             std::int16_t* block) {
    DifferenceAndForwardDctLanes4(source, prediction, stride, block);
}

void InverseDctAndAddition(std::int16_t* block, const std::uint8_t* prediction, std::uint8_t* reconstruction,
                           int stride) {
    InverseDctAndAdditionLanes4(block, prediction, reconstruction, stride);
}

void BlockDifference(const std::uint8_t* source, const std::uint8_t* prediction, int stride, std::int16_t* block) {
    const __m128i zero = _mm_setzero_si128();
    for (int row = 0; row < 8; ++row, source += stride, prediction += stride, block += 8) {
        const __m128i s = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(source)), zero);
        const __m128i p = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(prediction)), zero);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(block), _mm_sub_epi16(s, p));
    }
}

void BlockAddition(const std::uint8_t* prediction, const std::int16_t* block, std::uint8_t* reconstruction,
                   int stride) {
    const __m128i zero = _mm_setzero_si128();
    for (int row = 0; row < 8; ++row, prediction += stride, reconstruction += stride, block += 8) {
        const __m128i p = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(prediction)), zero);
        // Saturating add: any sum beyond int16 lies beyond 0..255 on the same side.
        const __m128i sum = _mm_adds_epi16(p, _mm_loadu_si128(reinterpret_cast<const __m128i*>(block)));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(reconstruction), _mm_packus_epi16(sum, sum));
    }
}

void ConvertRowToYCbCr(const std::uint8_t* bgra, int pixels, const ColourCoefficients& matrix, std::uint8_t* y,
                       std::uint8_t* cb, std::uint8_t* cr) {
    ConvertRowLanes4(bgra, pixels, matrix, y, cb, cr);
}

bool QuantiseNonIntraBlock(const std::int16_t* coefficients, std::int16_t* levels,
                           const QuantiserMatrix& nonIntraMatrix, int mquant, VideoSyntax syntax) {
    // The divisor 2 w mquant must fit 16 unsigned bits; other scales take the plain routine.
    if (mquant < 1 || mquant > 128)
        return vantorm::QuantiseNonIntraBlock(coefficients, levels, nonIntraMatrix, mquant, syntax);
    // Single-precision division truncated gives floor(n / d) exactly: n < 2^21 and d < 2^16, so
    // the rounding error of the quotient stays below 1 / d.
    const __m128 limit = _mm_set1_ps(static_cast<float>(MaxLevel(syntax)));
    const __m128i scale = _mm_set1_epi16(static_cast<short>(2 * mquant));
    const __m128i zero = _mm_setzero_si128();
    __m128i any = zero;
    for (int i = 0; i < 64; i += 8) {
        const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(coefficients + i));
        const __m128i w = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(nonIntraMatrix.values.data() + i)), zero);
        const __m128i divisor = _mm_mullo_epi16(w, scale);
        const __m128i halfWeight = _mm_srli_epi16(w, 1);
        const __m128i sign = _mm_srai_epi16(c, 15);
        // |c| as unsigned 16 bits (-32768 gives 0x8000, read as 32768).
        const __m128i magnitude = _mm_sub_epi16(_mm_xor_si128(c, sign), sign);
        const auto quotient = [limit](__m128i m, __m128i half, __m128i d) {
            const __m128i n = _mm_add_epi32(_mm_slli_epi32(m, 5), half);
            return _mm_cvttps_epi32(_mm_min_ps(_mm_div_ps(_mm_cvtepi32_ps(n), _mm_cvtepi32_ps(d)), limit));
        };
        const __m128i low = quotient(_mm_unpacklo_epi16(magnitude, zero), _mm_unpacklo_epi16(halfWeight, zero),
                                     _mm_unpacklo_epi16(divisor, zero));
        const __m128i high = quotient(_mm_unpackhi_epi16(magnitude, zero), _mm_unpackhi_epi16(halfWeight, zero),
                                      _mm_unpackhi_epi16(divisor, zero));
        const __m128i y = _mm_sub_epi16(_mm_xor_si128(_mm_packs_epi32(low, high), sign), sign);
        any = _mm_or_si128(any, y);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(levels + i), y);
    }
    return _mm_movemask_epi8(_mm_cmpeq_epi8(any, zero)) != 0xFFFF;
}

}  // namespace vantorm::sse2
