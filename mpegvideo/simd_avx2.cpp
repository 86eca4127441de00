// AVX2 variants: two 16-sample rows of a motion measure per register, whole 8-value rows of the
// transforms, thirty-two pixels of a colour row and sixteen coefficients of the quantiser per step.
#include <immintrin.h>

#include <climits>
#include <cstring>
#include <type_traits>

#include "mpegvideo/block_kernels.h"
#include "mpegvideo/colour_conversion.h"
#include "mpegvideo/colour_conversion_lanes.h"
#include "mpegvideo/dct_passes.h"
#include "mpegvideo/inverse_dct.h"
#include "mpegvideo/motion_measures.h"
#include "mpegvideo/simd_reduced_sad.h"
#include "mpegvideo/simd_routines.h"
#include "mpegvideo/simd_rows256.h"
#include "mpegvideo/simd_search_avx2.h"
#include "mpegvideo/spiral_walk.h"

namespace vantorm::avx2 {

namespace {

inline __m128i Load128(const void* p) { return _mm_loadu_si128(static_cast<const __m128i*>(p)); }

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

void PredictionSses(const std::uint8_t* forward, const std::uint8_t* backward, const std::uint8_t* current, int stride,
                    int hxf, int hyf, int hxb, int hyb, int h, int* sses) {
    if (h & 1)
        return PredictionSsesWith<sse2::SseHalfPel, sse2::BidirectionalSse>(forward, backward, current, stride, hxf, hyf,
                                                                          hxb, hyb, h, sses);
    // Each pair of rows of the two predictions made once for all three sums.
    const int step = 2 * stride;
    WithFlags(hxf, hyf, [&](auto kHxf, auto kHyf) {
        WithFlags(hxb, hyb, [&](auto kHxb, auto kHyb) {
            __m256i forwardSums = _mm256_setzero_si256(), backwardSums = forwardSums, bidirectionalSums = forwardSums;
            for (int row = 0; row < h; row += 2, forward += step, backward += step, current += step) {
                const __m256i f = PredictRows<kHxf, kHyf>(forward, stride), b = PredictRows<kHxb, kHyb>(backward, stride);
                const __m256i c = LoadRows(current, stride);
                forwardSums = _mm256_add_epi32(forwardSums, SquaredDifferences(f, c));
                backwardSums = _mm256_add_epi32(backwardSums, SquaredDifferences(b, c));
                bidirectionalSums = _mm256_add_epi32(bidirectionalSums, SquaredDifferences(_mm256_avg_epu8(f, b), c));
            }
            sses[0] = SumOf32(forwardSums);
            sses[1] = SumOf32(backwardSums);
            sses[2] = SumOf32(bidirectionalSums);
        });
    });
}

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

inline void ForwardDctOfBlock(Block8& m, std::int16_t* block) {
    RunPasses(
        m, [](auto x) { dct_passes::ForwardPass<false, Lanes8>(x); },
        [](auto x) { dct_passes::ForwardPass<true, Lanes8>(x); });
    for (Lanes8& row : m) row = (row + 4) >> 3;
    StoreTruncated(m, block);
}

// The pairs (a, b) of lanes whose values fit 16 bits, as the 16-bit halves of 32-bit lanes.
inline __m256i Pairs(Lanes8 a, Lanes8 b) { return _mm256_blend_epi16(a.v, _mm256_slli_epi32(b.v, 16), 0xAA); }

// a ka + b kb of each pair, in one multiply-add; ka and kb fit 16 bits.
inline Lanes8 PairProducts(__m256i pairs, int ka, int kb) {
    const unsigned k = (static_cast<unsigned>(kb) << 16) | (static_cast<unsigned>(ka) & 0xFFFFu);
    return {_mm256_madd_epi16(pairs, _mm256_set1_epi32(static_cast<int>(k)))};
}

// The inverse row pass of dct_passes with the products of coefficient pairs as multiply-adds;
// the coefficients are 16-bit values, so the sums are the same.
inline void InverseRowPassOfCoefficients(Block8& x) {
    using namespace dct_passes;
    const __m256i p17 = Pairs(x[1], x[7]), p35 = Pairs(x[3], x[5]), p26 = Pairs(x[2], x[6]);
    const Lanes8 a = (x[0] << 11) + 128, b = x[4] << 11;
    const Lanes8 e1 = PairProducts(p17, kW1, kW7), e7 = PairProducts(p17, kW7, -kW1);
    const Lanes8 e3 = PairProducts(p35, kW3, kW5), e5 = PairProducts(p35, -kW5, kW3);
    const Lanes8 e2 = PairProducts(p26, kW2, kW6), e6 = PairProducts(p26, kW6, -kW2);
    const Lanes8 c0 = a + b, c1 = a - b;
    const Lanes8 s1 = e1 + e3, d1 = e1 - e3, s7 = e7 + e5, d7 = e7 - e5;
    const Lanes8 u = ((d1 + d7) * 181 + 128) >> 8, v = ((d1 - d7) * 181 + 128) >> 8;
    x[0] = (c0 + e2 + s1) >> 8;
    x[7] = (c0 + e2 - s1) >> 8;
    x[1] = (c1 + e6 + u) >> 8;
    x[6] = (c1 + e6 - u) >> 8;
    x[2] = (c1 - e6 + v) >> 8;
    x[5] = (c1 - e6 - v) >> 8;
    x[3] = (c0 - e2 + s7) >> 8;
    x[4] = (c0 - e2 - s7) >> 8;
}

// The inverse transform of 16-bit coefficients, ending in values limited to -256..255.
[[gnu::always_inline]] inline void InverseDctOfBlock(Block8& m) {
    Transpose(m);
    InverseRowPassOfCoefficients(m);
    Transpose(m);
    dct_passes::InverseColumnPass<Lanes8>([&m](int i) -> Lanes8& { return m[i]; });
}

}  // namespace

void ForwardDct(std::int16_t* block) {
    Block8 m;
    Load(block, m);
    ForwardDctOfBlock(m, block);
}

void InverseDct(std::int16_t* block) {
    Block8 m;
    Load(block, m);
    InverseDctOfBlock(m);
    StoreTruncated(m, block);
}


namespace {

// Sixteen 16-bit lanes: the same row (or column) of two 8x8 blocks side by side, one per half.
// Transposes the 8x8 block in each half.
inline void TransposeHalves(__m256i (&r)[8]) {
    __m256i a[8], b[8];
    for (int i = 0; i < 8; i += 2) {
        a[i] = _mm256_unpacklo_epi16(r[i], r[i + 1]);
        a[i + 1] = _mm256_unpackhi_epi16(r[i], r[i + 1]);
    }
    for (int i = 0; i < 8; i += 4) {
        b[i] = _mm256_unpacklo_epi32(a[i], a[i + 2]);
        b[i + 1] = _mm256_unpackhi_epi32(a[i], a[i + 2]);
        b[i + 2] = _mm256_unpacklo_epi32(a[i + 1], a[i + 3]);
        b[i + 3] = _mm256_unpackhi_epi32(a[i + 1], a[i + 3]);
    }
    for (int i = 0; i < 4; ++i) {
        r[2 * i] = _mm256_unpacklo_epi64(b[i], b[i + 4]);
        r[2 * i + 1] = _mm256_unpackhi_epi64(b[i], b[i + 4]);
    }
}

// 32-bit values of the first four (low) and the last four (high) 16-bit lanes of each half.
struct Wide {
    __m256i low, high;
};
inline Wide operator+(Wide a, Wide b) {
    return {_mm256_add_epi32(a.low, b.low), _mm256_add_epi32(a.high, b.high)};
}
inline Wide operator+(Wide a, int k) {
    const __m256i v = _mm256_set1_epi32(k);
    return {_mm256_add_epi32(a.low, v), _mm256_add_epi32(a.high, v)};
}
inline Wide operator>>(Wide a, int n) { return {_mm256_srai_epi32(a.low, n), _mm256_srai_epi32(a.high, n)}; }
// Back to 16-bit lanes, for values that fit them.
inline __m256i Narrow(Wide a) { return _mm256_packs_epi32(a.low, a.high); }

// The pairs (a, b) of 16-bit lanes, and a ka + b kb of each in one multiply-add.
inline Wide Interleave(__m256i a, __m256i b) { return {_mm256_unpacklo_epi16(a, b), _mm256_unpackhi_epi16(a, b)}; }
inline Wide PairProducts(Wide pairs, int ka, int kb) {
    const __m256i k = _mm256_set1_epi32(
        static_cast<int>((static_cast<unsigned>(kb) << 16) | (static_cast<unsigned>(ka) & 0xFFFFu)));
    return {_mm256_madd_epi16(pairs.low, k), _mm256_madd_epi16(pairs.high, k)};
}

// The forward pass of dct_passes on 16-bit lanes, with its products regrouped as sums of pairs,
// each output one or two multiply-adds. Integer sums do not depend on their grouping, so the
// results are the same wherever the values fit: for prediction errors (-255..255) the sums and
// differences of the first two stages stay within -1020..1020 in the row pass and
// -32640..32640 in the column pass; the products, and the column pass's first even sums, take
// 32 bits. The column pass ends in the transform's last rounding as well: (floor((v + r) / 2^s)
// + 4) / 8 rounded down is floor((v + r + 2^(s + 2)) / 2^(s + 3)), one shift instead of two.
template <bool kColumnPass>
[[gnu::always_inline]] inline void ForwardPassOfErrors16(__m256i (&x)[8]) {
    using namespace dct_passes;
    const auto out = [](Wide sum, int round, int shift) {
        return kColumnPass ? Narrow((sum + (round + (4 << shift))) >> (shift + 3)) : Narrow((sum + round) >> shift);
    };
    const __m256i t0 = _mm256_add_epi16(x[0], x[7]), t7 = _mm256_sub_epi16(x[0], x[7]);
    const __m256i t1 = _mm256_add_epi16(x[1], x[6]), t6 = _mm256_sub_epi16(x[1], x[6]);
    const __m256i t2 = _mm256_add_epi16(x[2], x[5]), t5 = _mm256_sub_epi16(x[2], x[5]);
    const __m256i t3 = _mm256_add_epi16(x[3], x[4]), t4 = _mm256_sub_epi16(x[3], x[4]);

    const __m256i t10 = _mm256_add_epi16(t0, t3), t13 = _mm256_sub_epi16(t0, t3);
    const __m256i t11 = _mm256_add_epi16(t1, t2), t12 = _mm256_sub_epi16(t1, t2);
    constexpr int kShift = kColumnPass ? 15 : 11;
    constexpr int kRound = 1 << (kShift - 1);
    if constexpr (kColumnPass) {
        const Wide sums = Interleave(t10, t11);
        x[0] = out(PairProducts(sums, 1, 1), 2, 2);
        x[4] = out(PairProducts(sums, 1, -1), 2, 2);
    } else {
        x[0] = _mm256_slli_epi16(_mm256_add_epi16(t10, t11), 2);
        x[4] = _mm256_slli_epi16(_mm256_sub_epi16(t10, t11), 2);
    }
    const Wide even = Interleave(t12, t13);
    x[2] = out(PairProducts(even, kFix0_541196100, kFix0_541196100 + kFix0_765366865), kRound, kShift);
    x[6] = out(PairProducts(even, kFix0_541196100 - kFix1_847759065, kFix0_541196100), kRound, kShift);

    const Wide p45 = Interleave(t4, t5), p67 = Interleave(t6, t7);
    constexpr int k1 = kFix1_175875602;
    x[7] = out(PairProducts(p45, kFix0_298631336 - kFix0_899976223 - kFix1_961570560 + k1, k1) +
                   PairProducts(p67, k1 - kFix1_961570560, k1 - kFix0_899976223),
               kRound, kShift);
    x[5] = out(PairProducts(p45, k1, kFix2_053119869 - kFix2_562915447 - kFix0_390180644 + k1) +
                   PairProducts(p67, k1 - kFix2_562915447, k1 - kFix0_390180644),
               kRound, kShift);
    x[3] = out(PairProducts(p45, k1 - kFix1_961570560, k1 - kFix2_562915447) +
                   PairProducts(p67, kFix3_072711026 - kFix2_562915447 - kFix1_961570560 + k1, k1),
               kRound, kShift);
    x[1] = out(PairProducts(p45, k1 - kFix0_899976223, k1 - kFix0_390180644) +
                   PairProducts(p67, k1, kFix1_501321110 - kFix0_899976223 - kFix0_390180644 + k1),
               kRound, kShift);
}

}  // namespace

namespace {

// The transform of two blocks' prediction errors, m[r] holding row r of the first block in its
// low half and of the second in its high half.
[[gnu::always_inline]] inline void ForwardDctOfErrorPair(__m256i (&m)[8], std::int16_t* blocks) {
    TransposeHalves(m);
    ForwardPassOfErrors16<false>(m);
    TransposeHalves(m);
    ForwardPassOfErrors16<true>(m);
    for (int r = 0; r < 8; ++r) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(blocks + 8 * r), _mm256_castsi256_si128(m[r]));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(blocks + 64 + 8 * r), _mm256_extracti128_si256(m[r], 1));
    }
}

}  // namespace

void DifferenceAndForwardDctPair(const std::uint8_t* source, const std::uint8_t* prediction, int stride,
                                 std::int16_t* blocks) {
    __m256i m[8];
    for (int r = 0; r < 8; ++r, source += stride, prediction += stride)
        m[r] = _mm256_sub_epi16(_mm256_cvtepu8_epi16(Load128(source)), _mm256_cvtepu8_epi16(Load128(prediction)));
    ForwardDctOfErrorPair(m, blocks);
}

void DifferenceAndForwardDctTwoPlanes(const std::uint8_t* source0, const std::uint8_t* prediction0,
                                      const std::uint8_t* source1, const std::uint8_t* prediction1, int stride,
                                      std::int16_t* blocks) {
    const auto widened = [](const std::uint8_t* p) {
        return _mm_cvtepu8_epi16(_mm_loadl_epi64(static_cast<const __m128i*>(static_cast<const void*>(p))));
    };
    const auto rows = [&widened](const std::uint8_t* first, const std::uint8_t* second) {
        return _mm256_inserti128_si256(_mm256_castsi128_si256(widened(first)), widened(second), 1);
    };
    __m256i m[8];
    for (int r = 0; r < 8; ++r) {
        const std::ptrdiff_t at = static_cast<std::ptrdiff_t>(r) * stride;
        m[r] = _mm256_sub_epi16(rows(source0 + at, source1 + at), rows(prediction0 + at, prediction1 + at));
    }
    ForwardDctOfErrorPair(m, blocks);
}

void DifferenceAndForwardDct(const std::uint8_t* source, const std::uint8_t* prediction, int stride,
                             std::int16_t* block) {
    // The block coder transforms blocks in pairs; a single one goes as a pair with itself.
    alignas(32) std::int16_t pair[128];
    DifferenceAndForwardDctTwoPlanes(source, prediction, source, prediction, stride, pair);
    std::memcpy(block, pair, 64 * sizeof(std::int16_t));
}

namespace {

inline Wide operator-(Wide a, Wide b) {
    return {_mm256_sub_epi32(a.low, b.low), _mm256_sub_epi32(a.high, b.high)};
}
inline Wide operator*(Wide a, int k) {
    const __m256i v = _mm256_set1_epi32(k);
    return {_mm256_mullo_epi32(a.low, v), _mm256_mullo_epi32(a.high, v)};
}

// The inverse passes of dct_passes on the 16-bit lanes of two blocks side by side, each product
// of two input values (and the shifted terms of the first and fifth) as one multiply-add of the
// pair: exact for any 16-bit inputs. The eight outputs come in 32 bits, the column pass's before
// its limits.
template <bool kColumnPass>
[[gnu::always_inline]] inline void InversePassOfPair(const __m256i (&x)[8], Wide (&out)[8]) {
    using namespace dct_passes;
    constexpr int kScale = kColumnPass ? 256 : 2048;
    constexpr int kRound = kColumnPass ? 8192 : 128;
    constexpr int kShift = kColumnPass ? 14 : 8;
    const auto odd = [](Wide products) { return kColumnPass ? (products + 4) >> 3 : products; };
    const Wide p04 = Interleave(x[0], x[4]), p17 = Interleave(x[1], x[7]);
    const Wide p35 = Interleave(x[3], x[5]), p26 = Interleave(x[2], x[6]);
    const Wide c0 = PairProducts(p04, kScale, kScale) + kRound, c1 = PairProducts(p04, kScale, -kScale) + kRound;
    const Wide e1 = odd(PairProducts(p17, kW1, kW7)), e7 = odd(PairProducts(p17, kW7, -kW1));
    const Wide e3 = odd(PairProducts(p35, kW3, kW5)), e5 = odd(PairProducts(p35, -kW5, kW3));
    const Wide e2 = odd(PairProducts(p26, kW2, kW6)), e6 = odd(PairProducts(p26, kW6, -kW2));
    const Wide s1 = e1 + e3, d1 = e1 - e3, s7 = e7 + e5, d7 = e7 - e5;
    const Wide u = ((d1 + d7) * 181 + 128) >> 8, v = ((d1 - d7) * 181 + 128) >> 8;
    out[0] = (c0 + e2 + s1) >> kShift;
    out[7] = (c0 + e2 - s1) >> kShift;
    out[1] = (c1 + e6 + u) >> kShift;
    out[6] = (c1 + e6 - u) >> kShift;
    out[2] = (c1 - e6 + v) >> kShift;
    out[5] = (c1 - e6 - v) >> kShift;
    out[3] = (c0 - e2 + s7) >> kShift;
    out[4] = (c0 - e2 - s7) >> kShift;
}

// The differences of two blocks (m[r]: row r of each, within -256..255) added to their
// predictions and limited to 0..255, two rows at a time. Both predictions' rows are read before
// they are written, so each prediction may be its own reconstruction store.
inline void AddDifferencePair(const __m256i (&m)[8], const std::uint8_t* firstPrediction,
                              std::uint8_t* firstReconstruction, const std::uint8_t* secondPrediction,
                              std::uint8_t* secondReconstruction, int stride) {
    const auto load = [](const std::uint8_t* p) {
        return _mm_loadl_epi64(static_cast<const __m128i*>(static_cast<const void*>(p)));
    };
    const auto store = [](std::uint8_t* p, __m128i v) {
        _mm_storel_epi64(static_cast<__m128i*>(static_cast<void*>(p)), v);
    };
    const auto storeHigh = [](std::uint8_t* p, __m128i v) {
        _mm_storeh_pd(static_cast<double*>(static_cast<void*>(p)), _mm_castsi128_pd(v));
    };
    for (int r = 0; r < 8; r += 2) {
        const std::ptrdiff_t at = static_cast<std::ptrdiff_t>(r) * stride, next = at + stride;
        const __m256i upper =
            _mm256_cvtepu8_epi16(_mm_unpacklo_epi64(load(firstPrediction + at), load(secondPrediction + at)));
        const __m256i lower =
            _mm256_cvtepu8_epi16(_mm_unpacklo_epi64(load(firstPrediction + next), load(secondPrediction + next)));
        // Per half: this block's row r, then row r + 1.
        const __m256i bytes = _mm256_packus_epi16(_mm256_add_epi16(upper, m[r]), _mm256_add_epi16(lower, m[r + 1]));
        const __m128i first = _mm256_castsi256_si128(bytes), second = _mm256_extracti128_si256(bytes, 1);
        store(firstReconstruction + at, first);
        storeHigh(firstReconstruction + next, first);
        store(secondReconstruction + at, second);
        storeHigh(secondReconstruction + next, second);
    }
}

// The transform of one block in 32-bit lanes and its addition: for coefficients whose row pass
// leaves 16 bits.
void InverseDctAndAdditionWide(const std::int16_t* block, const std::uint8_t* prediction,
                               std::uint8_t* reconstruction, int stride) {
    Block8 m;
    Load(block, m);
    InverseDctOfBlock(m);
    // Two rows at a time: the differences (within -256..255) as 16-bit lanes in row order, added
    // to the prediction's samples and limited to 0..255 by the pack. Both rows are read before
    // they are written, so the two stores may be one.
    for (int r = 0; r < 8; r += 2, prediction += 2 * stride, reconstruction += 2 * stride) {
        const __m256i differences =
            _mm256_permute4x64_epi64(_mm256_packs_epi32(m[r].v, m[r + 1].v), _MM_SHUFFLE(3, 1, 2, 0));
        const __m128i samples = _mm_unpacklo_epi64(
            _mm_loadl_epi64(static_cast<const __m128i*>(static_cast<const void*>(prediction))),
            _mm_loadl_epi64(static_cast<const __m128i*>(static_cast<const void*>(prediction + stride))));
        const __m256i sums = _mm256_add_epi16(_mm256_cvtepu8_epi16(samples), differences);
        const __m128i bytes = _mm_packus_epi16(_mm256_castsi256_si128(sums), _mm256_extracti128_si256(sums, 1));
        _mm_storel_epi64(static_cast<__m128i*>(static_cast<void*>(reconstruction)), bytes);
        _mm_storel_epi64(static_cast<__m128i*>(static_cast<void*>(reconstruction + stride)),
                         _mm_unpackhi_epi64(bytes, bytes));
    }
}

}  // namespace

void InverseDctAndAdditionPair(const std::int16_t* first, const std::int16_t* second,
                               const std::uint8_t* firstPrediction, std::uint8_t* firstReconstruction,
                               const std::uint8_t* secondPrediction, std::uint8_t* secondReconstruction,
                               int stride) {
    __m256i m[8];
    for (int r = 0; r < 8; ++r)
        m[r] = _mm256_inserti128_si256(_mm256_castsi128_si256(Load128(first + 8 * r)), Load128(second + 8 * r), 1);
    TransposeHalves(m);
    Wide w[8];
    InversePassOfPair<false>(m, w);
    // The row pass's results go on in 16-bit lanes. Where one does not fit, the pack leaves
    // 32767 or -32768 and both blocks take the 32-bit transform instead (so do results of
    // magnitude 32767 that fit: the 32-bit transform gives the same for them).
    __m256i largest = _mm256_setzero_si256();
    for (int i = 0; i < 8; ++i) {
        m[i] = Narrow(w[i]);
        largest = _mm256_max_epu16(largest, _mm256_abs_epi16(m[i]));
    }
    const __m256i beyond = _mm256_subs_epu16(largest, _mm256_set1_epi16(32766));
    if (!_mm256_testz_si256(beyond, beyond)) {
        InverseDctAndAdditionWide(first, firstPrediction, firstReconstruction, stride);
        InverseDctAndAdditionWide(second, secondPrediction, secondReconstruction, stride);
        return;
    }
    TransposeHalves(m);
    InversePassOfPair<true>(m, w);
    for (int i = 0; i < 8; ++i)
        m[i] = _mm256_max_epi16(_mm256_min_epi16(Narrow(w[i]), _mm256_set1_epi16(255)), _mm256_set1_epi16(-256));
    AddDifferencePair(m, firstPrediction, firstReconstruction, secondPrediction, secondReconstruction, stride);
}

void InverseDctAndAddition(std::int16_t* block, const std::uint8_t* prediction, std::uint8_t* reconstruction,
                           int stride) {
    // One block alone in 32-bit lanes: as fast as the 16-bit pair with itself.
    InverseDctAndAdditionWide(block, prediction, reconstruction, stride);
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
    static __m256i MultiplyLow(__m256i a, __m256i b) {
        // The empty statement hides the factor's value, so that the compiler keeps the one
        // multiplication instead of three shifts and subtractions for the chroma scale.
        asm("" : "+x"(b));
        return _mm256_mullo_epi32(a, b);
    }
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
