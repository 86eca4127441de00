// AVX2 variants: two 16-sample rows of a motion measure per register, whole 8-value rows of the
// transforms, thirty-two pixels of a colour row and sixteen coefficients of the quantiser per step.
#include <immintrin.h>

#include <type_traits>

#include "mpegvideo/colour_conversion.h"
#include "mpegvideo/colour_conversion_lanes.h"
#include "mpegvideo/dct_passes.h"
#include "mpegvideo/simd_reduced_sad.h"
#include "mpegvideo/simd_routines.h"
#include "mpegvideo/simd_search128.h"

namespace vantorm::avx2 {

namespace {

inline __m128i Load128(const void* p) { return _mm_loadu_si128(static_cast<const __m128i*>(p)); }

// Rows p and p + stride, 16 bytes each.
inline __m256i LoadRows(const std::uint8_t* p, int stride) {
    return _mm256_inserti128_si256(_mm256_castsi128_si256(Load128(p)), Load128(p + stride), 1);
}

template <int kHx, int kHy>
inline __m256i PredictRows(const std::uint8_t* p, int stride) {
    if constexpr (kHx && kHy) {
        // As the SSE2 variant: byte averages, less one where both roundings went up.
        const __m256i a = LoadRows(p, stride), b = LoadRows(p + 1, stride);
        const __m256i c = LoadRows(p + stride, stride), d = LoadRows(p + stride + 1, stride);
        const __m256i s = _mm256_avg_epu8(a, b), t = _mm256_avg_epu8(c, d);
        const __m256i oddPair = _mm256_or_si256(_mm256_xor_si256(a, b), _mm256_xor_si256(c, d));
        const __m256i correction =
            _mm256_and_si256(_mm256_and_si256(oddPair, _mm256_xor_si256(s, t)), _mm256_set1_epi8(1));
        return _mm256_sub_epi8(_mm256_avg_epu8(s, t), correction);
    } else if constexpr (kHx) {
        return _mm256_avg_epu8(LoadRows(p, stride), LoadRows(p + 1, stride));
    } else if constexpr (kHy) {
        return _mm256_avg_epu8(LoadRows(p, stride), LoadRows(p + stride, stride));
    } else {
        return LoadRows(p, stride);
    }
}

template <typename Body>
inline auto WithFlags(int hx, int hy, Body body) {
    using Zero = std::integral_constant<int, 0>;
    using One = std::integral_constant<int, 1>;
    if (hx && hy) return body(One{}, One{});
    if (hx) return body(One{}, Zero{});
    if (hy) return body(Zero{}, One{});
    return body(Zero{}, Zero{});
}

inline int SumOf64(__m128i v) { return _mm_cvtsi128_si32(v) + _mm_cvtsi128_si32(_mm_unpackhi_epi64(v, v)); }

inline int SumOf64(__m256i v) {
    return SumOf64(_mm_add_epi64(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1)));
}

inline int SumOf32(__m256i v) {
    __m128i s = _mm_add_epi32(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1));
    s = _mm_add_epi32(s, _mm_shuffle_epi32(s, _MM_SHUFFLE(1, 0, 3, 2)));
    s = _mm_add_epi32(s, _mm_shuffle_epi32(s, _MM_SHUFFLE(2, 3, 0, 1)));
    return _mm_cvtsi128_si32(s);
}

inline __m256i SquaredDifferences(__m256i a, __m256i b) {
    const __m256i zero = _mm256_setzero_si256();
    const __m256i low = _mm256_sub_epi16(_mm256_unpacklo_epi8(a, zero), _mm256_unpacklo_epi8(b, zero));
    const __m256i high = _mm256_sub_epi16(_mm256_unpackhi_epi8(a, zero), _mm256_unpackhi_epi8(b, zero));
    return _mm256_add_epi32(_mm256_madd_epi16(low, low), _mm256_madd_epi16(high, high));
}

}  // namespace

int SadHalfPel(const std::uint8_t* reference, const std::uint8_t* current, int stride, int hx, int hy, int h,
               int limit) {
    if (h < 4 || h % 4 != 0) return sse2::SadHalfPel(reference, current, stride, hx, hy, h, limit);
    return WithFlags(hx, hy, [&](auto kHx, auto kHy) {
        const auto pairOfRows = [&](int row) {
            return _mm256_sad_epu8(PredictRows<kHx, kHy>(reference + row * stride, stride),
                                   LoadRows(current + row * stride, stride));
        };
        if (limit > h * 16 * 255) {  // the limit cannot be reached: no checks between rows
            __m256i sums = _mm256_setzero_si256();
            for (int row = 0; row < h; row += 2) sums = _mm256_add_epi64(sums, pairOfRows(row));
            return SumOf64(sums);
        }
        // Partial sums only grow, so a group of four rows that leaves the sum below the limit
        // holds no early exit; a group that reaches it is followed row by row, as the plain
        // routine does.
        int sum = 0;
        const auto rowByRow = [&sum, limit](__m256i pair) {
            sum += SumOf64(_mm256_castsi256_si128(pair));
            if (sum >= limit) return true;
            sum += SumOf64(_mm256_extracti128_si256(pair, 1));
            return sum >= limit;
        };
        // Most early exits come in the first rows: four of them are followed one by one.
        if (rowByRow(pairOfRows(0)) || rowByRow(pairOfRows(2))) return sum;
        for (int row = 4; row < h; row += 4) {
            const __m256i first = pairOfRows(row), second = pairOfRows(row + 2);
            const int group = SumOf64(_mm256_add_epi64(first, second));
            if (sum + group < limit) {
                sum += group;
                continue;
            }
            if (rowByRow(first) || rowByRow(second)) return sum;
        }
        return sum;
    });
}

int SseHalfPel(const std::uint8_t* reference, const std::uint8_t* current, int stride, int hx, int hy, int h) {
    if (h & 1) return sse2::SseHalfPel(reference, current, stride, hx, hy, h);
    const int step = 2 * stride;
    return WithFlags(hx, hy, [&](auto kHx, auto kHy) {
        __m256i sums = _mm256_setzero_si256();
        for (int row = 0; row < h; row += 2, reference += step, current += step)
            sums = _mm256_add_epi32(sums, SquaredDifferences(PredictRows<kHx, kHy>(reference, stride),
                                                             LoadRows(current, stride)));
        return SumOf32(sums);
    });
}

namespace {

template <bool kSquares>
int BidirectionalRows(const std::uint8_t* forward, const std::uint8_t* backward, const std::uint8_t* current,
                      int stride, int hxf, int hyf, int hxb, int hyb, int h) {
    const int step = 2 * stride;
    return WithFlags(hxf, hyf, [&](auto kHxf, auto kHyf) {
        return WithFlags(hxb, hyb, [&](auto kHxb, auto kHyb) {
            __m256i sums = _mm256_setzero_si256();
            for (int row = 0; row < h; row += 2, forward += step, backward += step, current += step) {
                const __m256i prediction = _mm256_avg_epu8(PredictRows<kHxf, kHyf>(forward, stride),
                                                           PredictRows<kHxb, kHyb>(backward, stride));
                if constexpr (kSquares)
                    sums = _mm256_add_epi32(sums, SquaredDifferences(prediction, LoadRows(current, stride)));
                else
                    sums = _mm256_add_epi64(sums, _mm256_sad_epu8(prediction, LoadRows(current, stride)));
            }
            return kSquares ? SumOf32(sums) : SumOf64(sums);
        });
    });
}

}  // namespace

int BidirectionalSad(const std::uint8_t* forward, const std::uint8_t* backward, const std::uint8_t* current,
                     int stride, int hxf, int hyf, int hxb, int hyb, int h) {
    if (h & 1) return sse2::BidirectionalSad(forward, backward, current, stride, hxf, hyf, hxb, hyb, h);
    return BidirectionalRows<false>(forward, backward, current, stride, hxf, hyf, hxb, hyb, h);
}

int BidirectionalSse(const std::uint8_t* forward, const std::uint8_t* backward, const std::uint8_t* current,
                     int stride, int hxf, int hyf, int hxb, int hyb, int h) {
    if (h & 1) return sse2::BidirectionalSse(forward, backward, current, stride, hxf, hyf, hxb, hyb, h);
    return BidirectionalRows<true>(forward, backward, current, stride, hxf, hyf, hxb, hyb, h);
}

namespace {

// Full SADs of eight neighbouring full-pel positions with the multiple-SAD instruction: the low
// lane holds the reference row from the first position, the high lane from eight samples on;
// per lane two instructions compare two four-sample groups of the current row at eight offsets.
// Every position's sum fits 16 bits (16 rows x 16 x 255 = 65280).
template <int kRows>
inline void SadEightColumns(const std::uint8_t* reference, const std::uint8_t* current, int stride, int* sads) {
    constexpr int h = kRows;
    __m256i sums = _mm256_setzero_si256();
    for (int y = 0; y < h; ++y, reference += stride, current += stride) {
        // The high lane uses 15 of its 16 bytes. On the block's last row the 16th may lie beyond
        // the picture, so that row is loaded one byte early and shifted.
        const __m128i high = y + 1 < h ? Load128(reference + 8) : _mm_srli_si128(Load128(reference + 7), 1);
        const __m256i samples = _mm256_inserti128_si256(_mm256_castsi128_si256(Load128(reference)), high, 1);
        const __m256i row = _mm256_broadcastsi128_si256(Load128(current));
        // Groups 0 and 2 at window offset 0, groups 1 and 3 at window offset 4.
        sums = _mm256_add_epi16(sums, _mm256_add_epi16(_mm256_mpsadbw_epu8(samples, row, 0x10),
                                                       _mm256_mpsadbw_epu8(samples, row, 0x3D)));
    }
    const __m128i total = _mm_add_epi16(_mm256_castsi256_si128(sums), _mm256_extracti128_si256(sums, 1));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(sads), _mm256_cvtepu16_epi32(total));
}

}  // namespace

void SadGrid(const std::uint8_t* reference, const std::uint8_t* current, int stride, int h, int columns, int rows,
             int* sads) {
    // Strides below 24 could put a row's unused 16th high-lane byte beyond the next row's samples.
    const int eights = stride >= 24 && (h == 16 || h == 8) ? columns / 8 * 8 : 0;
    for (int r = 0; r < rows; ++r) {
        const std::uint8_t* row = reference + static_cast<std::ptrdiff_t>(r) * stride;
        for (int c = 0; c < eights; c += 8) {
            if (h == 16)
                SadEightColumns<16>(row + c, current, stride, sads + r * columns + c);
            else
                SadEightColumns<8>(row + c, current, stride, sads + r * columns + c);
        }
    }
    if (eights < columns) SadGridColumns128(reference, current, stride, h, eights, columns, rows, sads);
}

void SadHalfPelNeighbourhood(const std::uint8_t* reference, const std::uint8_t* current, int stride, int h,
                             int xFirst, int xLast, int yFirst, int yLast, int* sads) {
    SadHalfPelNeighbourhood128(reference, current, stride, h, xFirst, xLast, yFirst, yLast, sads);
}

void ReducedSadGrid(const std::uint8_t* reference, const std::uint8_t* block, int stride, int columns, int rows,
                    int* sads, int sadsStride) {
    const ReducedBlockRows quads(block, stride);
    __m256i rows4[4];
    for (int row = 0; row < 4; ++row) rows4[row] = _mm256_broadcastsi128_si256(quads.rows[row]);
    for (int r = 0; r < rows; ++r) {
        const std::uint8_t* base = reference + static_cast<std::ptrdiff_t>(r) * stride;
        int* out = sads + r * sadsStride;
        const bool moreRows = r + 1 < rows;
        int i = 0;
        // Sixteen positions: the high lane from eight samples on. The loads' last 5 bytes are
        // unused; on the grid's last row they may lie beyond what it reads, so that row takes
        // the eight-position steps where they would.
        for (; i + 16 <= columns && stride >= 16 && (moreRows || i + 24 <= columns + 3); i += 16) {
            __m256i sums = _mm256_setzero_si256();
            for (int row = 0; row < 4; ++row) {
                const std::uint8_t* p = base + static_cast<std::ptrdiff_t>(row) * stride + i;
                const __m256i samples = _mm256_inserti128_si256(_mm256_castsi128_si256(Load128(p)), Load128(p + 8), 1);
                sums = _mm256_add_epi16(sums, _mm256_mpsadbw_epu8(samples, rows4[row], 0));
            }
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i), _mm256_cvtepu16_epi32(_mm256_castsi256_si128(sums)));
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i + 8),
                                _mm256_cvtepu16_epi32(_mm256_extracti128_si256(sums, 1)));
        }
        ReducedSadsOfRow(base, quads, stride, i, columns, moreRows, out);
    }
}

namespace {

// Eight 32-bit lanes: one whole row of a transform.
struct Lanes8 {
    __m256i v;
};

inline Lanes8 operator+(Lanes8 a, Lanes8 b) { return {_mm256_add_epi32(a.v, b.v)}; }
inline Lanes8 operator+(Lanes8 a, int b) { return {_mm256_add_epi32(a.v, _mm256_set1_epi32(b))}; }
inline Lanes8 operator-(Lanes8 a, Lanes8 b) { return {_mm256_sub_epi32(a.v, b.v)}; }
inline Lanes8 operator*(Lanes8 a, int k) { return {_mm256_mullo_epi32(a.v, _mm256_set1_epi32(k))}; }
inline Lanes8 operator>>(Lanes8 a, int n) { return {_mm256_srai_epi32(a.v, n)}; }
inline Lanes8 operator<<(Lanes8 a, int n) { return {_mm256_slli_epi32(a.v, n)}; }
inline Lanes8 Clip256(Lanes8 a) {
    return {_mm256_max_epi32(_mm256_min_epi32(a.v, _mm256_set1_epi32(255)), _mm256_set1_epi32(-256))};
}

using Block8 = Lanes8[8];

inline void Transpose(Block8& m) {
    __m256i t[8], u[8];
    for (int i = 0; i < 8; i += 2) {
        t[i] = _mm256_unpacklo_epi32(m[i].v, m[i + 1].v);
        t[i + 1] = _mm256_unpackhi_epi32(m[i].v, m[i + 1].v);
    }
    for (int i = 0; i < 8; i += 4) {
        u[i] = _mm256_unpacklo_epi64(t[i], t[i + 2]);
        u[i + 1] = _mm256_unpackhi_epi64(t[i], t[i + 2]);
        u[i + 2] = _mm256_unpacklo_epi64(t[i + 1], t[i + 3]);
        u[i + 3] = _mm256_unpackhi_epi64(t[i + 1], t[i + 3]);
    }
    for (int i = 0; i < 4; ++i) {
        m[i] = {_mm256_permute2x128_si256(u[i], u[i + 4], 0x20)};
        m[i + 4] = {_mm256_permute2x128_si256(u[i], u[i + 4], 0x31)};
    }
}

inline void Load(const std::int16_t* block, Block8& m) {
    for (int r = 0; r < 8; ++r) m[r] = {_mm256_cvtepi16_epi32(Load128(block + 8 * r))};
}

// Stores the low 16 bits of every value, as a cast to int16 does.
inline void StoreTruncated(const Block8& m, std::int16_t* block) {
    for (int r = 0; r < 8; r += 2) {
        const __m256i a = _mm256_srai_epi32(_mm256_slli_epi32(m[r].v, 16), 16);
        const __m256i b = _mm256_srai_epi32(_mm256_slli_epi32(m[r + 1].v, 16), 16);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(block + 8 * r),
                            _mm256_permute4x64_epi64(_mm256_packs_epi32(a, b), _MM_SHUFFLE(3, 1, 2, 0)));
    }
}

template <typename RowPass, typename ColumnPass>
void RunPasses(Block8& m, RowPass rowPass, ColumnPass columnPass) {
    const auto at = [&m](int i) -> Lanes8& { return m[i]; };
    Transpose(m);
    rowPass(at);
    Transpose(m);
    columnPass(at);
}

}  // namespace

void ForwardDct(std::int16_t* block) {
    Block8 m;
    Load(block, m);
    RunPasses(
        m, [](auto x) { dct_passes::ForwardPass<false, Lanes8>(x); },
        [](auto x) { dct_passes::ForwardPass<true, Lanes8>(x); });
    for (Lanes8& row : m) row = (row + 4) >> 3;
    StoreTruncated(m, block);
}

void InverseDct(std::int16_t* block) {
    Block8 m;
    Load(block, m);
    RunPasses(
        m, [](auto x) { dct_passes::InverseRowPass<Lanes8>(x); },
        [](auto x) { dct_passes::InverseColumnPass<Lanes8>(x); });
    StoreTruncated(m, block);
}

namespace {

// The AVX2 registers for the colour loop of colour_conversion_lanes.h.
struct ColourOps256 {
    using Vector = __m256i;
    static constexpr int kPixels = 8;
    static __m256i Load(const std::uint8_t* p) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)); }
    static __m256i Splat(int v) { return _mm256_set1_epi32(v); }
    static __m256i And(__m256i a, __m256i b) { return _mm256_and_si256(a, b); }
    static __m256i Add32(__m256i a, __m256i b) { return _mm256_add_epi32(a, b); }
    static __m256i ShiftWordsRight8(__m256i v) { return _mm256_srli_epi16(v, 8); }
    static __m256i MultiplyAdd(__m256i a, __m256i b) { return _mm256_madd_epi16(a, b); }
    static __m256i MultiplyLow(__m256i a, __m256i b) { return _mm256_mullo_epi32(a, b); }
    static __m256i ShiftRight23(__m256i v) { return _mm256_srai_epi32(v, 23); }
    static void StoreSamples(std::uint8_t* out, const __m256i (&s)[4]) {
        // The packs work within the 128-bit halves and leave the eight groups of four pixels in
        // the order 0 2 4 6 1 3 5 7.
        const __m256i bytes = _mm256_packus_epi16(_mm256_packs_epi32(s[0], s[1]), _mm256_packs_epi32(s[2], s[3]));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out),
                            _mm256_permutevar8x32_epi32(bytes, _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7)));
    }
};

}  // namespace

void ConvertRowToYCbCr(const std::uint8_t* bgra, int pixels, const ColourCoefficients& matrix, std::uint8_t* y,
                       std::uint8_t* cb, std::uint8_t* cr) {
    ConvertRowWith<ColourOps256>(bgra, pixels, matrix, y, cb, cr);
}

bool QuantiseNonIntraBlock(const std::int16_t* coefficients, std::int16_t* levels,
                           const QuantiserMatrix& nonIntraMatrix, int mquant, VideoSyntax syntax) {
    if (mquant < 1 || mquant > 128)
        return vantorm::QuantiseNonIntraBlock(coefficients, levels, nonIntraMatrix, mquant, syntax);
    // Truncated single-precision division is exact here: see the SSE2 variant.
    const __m256 limit = _mm256_set1_ps(static_cast<float>(MaxLevel(syntax)));
    const __m256i scale = _mm256_set1_epi32(2 * mquant);
    __m256i any = _mm256_setzero_si256();
    const auto quotient = [&](int i) {
        const __m256i c = _mm256_cvtepi16_epi32(Load128(coefficients + i));
        const __m256i w = _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(nonIntraMatrix.values.data() + i)));
        const __m256i n = _mm256_add_epi32(_mm256_slli_epi32(_mm256_abs_epi32(c), 5), _mm256_srli_epi32(w, 1));
        const __m256 q = _mm256_div_ps(_mm256_cvtepi32_ps(n), _mm256_cvtepi32_ps(_mm256_mullo_epi32(w, scale)));
        return _mm256_sign_epi32(_mm256_cvttps_epi32(_mm256_min_ps(q, limit)), c);
    };
    for (int i = 0; i < 64; i += 16) {
        const __m256i y = _mm256_permute4x64_epi64(_mm256_packs_epi32(quotient(i), quotient(i + 8)), _MM_SHUFFLE(3, 1, 2, 0));
        any = _mm256_or_si256(any, y);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(levels + i), y);
    }
    return !_mm256_testz_si256(any, any);
}

}  // namespace vantorm::avx2
