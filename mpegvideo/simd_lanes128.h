#pragma once

// Four 32-bit lanes in one 128-bit register, with the operators the shared DCT passes use, and
// the DCT and colour-conversion drivers built on them. Included by the SSE2 and the SSE4.1
// translation units, each compiling it with its own instruction set (SSE4.1 multiplies and
// limits 32-bit lanes directly; SSE2 builds those from wider steps); everything here has
// internal linkage so that the two compilations never mix.

#include <emmintrin.h>
#ifdef __SSE4_1__
#include <smmintrin.h>
#endif

#include <cstdint>

#include "mpegvideo/colour_conversion.h"
#include "mpegvideo/colour_conversion_lanes.h"
#include "mpegvideo/dct_passes.h"

namespace vantorm {
namespace {

struct Lanes4 {
    __m128i v;
};

inline Lanes4 operator+(Lanes4 a, Lanes4 b) { return {_mm_add_epi32(a.v, b.v)}; }
inline Lanes4 operator+(Lanes4 a, int b) { return {_mm_add_epi32(a.v, _mm_set1_epi32(b))}; }
inline Lanes4 operator-(Lanes4 a, Lanes4 b) { return {_mm_sub_epi32(a.v, b.v)}; }
inline Lanes4 operator>>(Lanes4 a, int n) { return {_mm_srai_epi32(a.v, n)}; }
inline Lanes4 operator<<(Lanes4 a, int n) { return {_mm_slli_epi32(a.v, n)}; }

// The low 32 bits of each lane's product, as int arithmetic gives them.
inline __m128i MultiplyLow32(__m128i a, __m128i b) {
#ifdef __SSE4_1__
    return _mm_mullo_epi32(a, b);
#else
    const __m128i even = _mm_mul_epu32(a, b);
    const __m128i odd = _mm_mul_epu32(_mm_srli_epi64(a, 32), _mm_srli_epi64(b, 32));
    return _mm_unpacklo_epi32(_mm_shuffle_epi32(even, _MM_SHUFFLE(0, 0, 2, 0)),
                              _mm_shuffle_epi32(odd, _MM_SHUFFLE(0, 0, 2, 0)));
#endif
}

inline Lanes4 operator*(Lanes4 a, int k) { return {MultiplyLow32(a.v, _mm_set1_epi32(k))}; }

inline Lanes4 Clip256(Lanes4 a) {
#ifdef __SSE4_1__
    return {_mm_max_epi32(_mm_min_epi32(a.v, _mm_set1_epi32(255)), _mm_set1_epi32(-256))};
#else
    // The limited values fit 16 bits, so saturate to 16 bits first and limit there.
    const __m128i packed = _mm_packs_epi32(a.v, a.v);
    const __m128i limited = _mm_max_epi16(_mm_min_epi16(packed, _mm_set1_epi16(255)), _mm_set1_epi16(-256));
    return {_mm_srai_epi32(_mm_unpacklo_epi16(limited, limited), 16)};
#endif
}

// An 8x8 block of 32-bit values: row r, lanes 4h..4h + 3 in m[r][h].
using Block4 = Lanes4[8][2];

inline void LoadBlock(const std::int16_t* block, Block4& m) {
    for (int r = 0; r < 8; ++r) {
        const __m128i row = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block + 8 * r));
        m[r][0] = {_mm_srai_epi32(_mm_unpacklo_epi16(row, row), 16)};
        m[r][1] = {_mm_srai_epi32(_mm_unpackhi_epi16(row, row), 16)};
    }
}

// Stores the low 16 bits of every value, as a cast to int16 does.
inline void StoreBlockTruncated(const Block4& m, std::int16_t* block) {
    for (int r = 0; r < 8; ++r) {
        const __m128i low = _mm_srai_epi32(_mm_slli_epi32(m[r][0].v, 16), 16);
        const __m128i high = _mm_srai_epi32(_mm_slli_epi32(m[r][1].v, 16), 16);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(block + 8 * r), _mm_packs_epi32(low, high));
    }
}

inline void Transpose4x4(__m128i& a, __m128i& b, __m128i& c, __m128i& d) {
    const __m128i ab0 = _mm_unpacklo_epi32(a, b), ab1 = _mm_unpackhi_epi32(a, b);
    const __m128i cd0 = _mm_unpacklo_epi32(c, d), cd1 = _mm_unpackhi_epi32(c, d);
    a = _mm_unpacklo_epi64(ab0, cd0);
    b = _mm_unpackhi_epi64(ab0, cd0);
    c = _mm_unpacklo_epi64(ab1, cd1);
    d = _mm_unpackhi_epi64(ab1, cd1);
}

inline void TransposeBlock(Block4& m) {
    for (int h = 0; h < 2; ++h)
        Transpose4x4(m[4 * h][h].v, m[4 * h + 1][h].v, m[4 * h + 2][h].v, m[4 * h + 3][h].v);
    Transpose4x4(m[0][1].v, m[1][1].v, m[2][1].v, m[3][1].v);
    Transpose4x4(m[4][0].v, m[5][0].v, m[6][0].v, m[7][0].v);
    for (int r = 0; r < 4; ++r) {
        const __m128i upperRight = m[r][1].v;
        m[r][1] = m[r + 4][0];
        m[r + 4][0] = {upperRight};
    }
}

// Row pass on the transposed block (each pass runs down four columns at once), then the column
// pass on the block turned back.
template <typename RowPass, typename ColumnPass>
void RunPasses(Block4& m, RowPass rowPass, ColumnPass columnPass) {
    TransposeBlock(m);
    for (int h = 0; h < 2; ++h) rowPass([&m, h](int i) -> Lanes4& { return m[i][h]; });
    TransposeBlock(m);
    for (int h = 0; h < 2; ++h) columnPass([&m, h](int i) -> Lanes4& { return m[i][h]; });
}

// The prediction error source - prediction of an 8x8 block as 32-bit values.
inline void LoadDifference(const std::uint8_t* source, const std::uint8_t* prediction, int stride, Block4& m) {
    const __m128i zero = _mm_setzero_si128();
    for (int r = 0; r < 8; ++r, source += stride, prediction += stride) {
        const __m128i s = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(source)), zero);
        const __m128i p = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(prediction)), zero);
        const __m128i d = _mm_sub_epi16(s, p);
        m[r][0] = {_mm_srai_epi32(_mm_unpacklo_epi16(d, d), 16)};
        m[r][1] = {_mm_srai_epi32(_mm_unpackhi_epi16(d, d), 16)};
    }
}

// prediction + m limited to 0..255 into reconstruction, for values of m within -256..255 (which
// the 16-bit sums then hold exactly). Each row is read before it is written, so the two stores
// may be one.
inline void StoreSum(const Block4& m, const std::uint8_t* prediction, std::uint8_t* reconstruction, int stride) {
    const __m128i zero = _mm_setzero_si128();
    for (int r = 0; r < 8; ++r, prediction += stride, reconstruction += stride) {
        const __m128i p = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(prediction)), zero);
        const __m128i sum = _mm_add_epi16(p, _mm_packs_epi32(m[r][0].v, m[r][1].v));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(reconstruction), _mm_packus_epi16(sum, sum));
    }
}

inline void ForwardDctOfBlock(Block4& m, std::int16_t* block) {
    RunPasses(
        m, [](auto x) { dct_passes::ForwardPass<false, Lanes4>(x); },
        [](auto x) { dct_passes::ForwardPass<true, Lanes4>(x); });
    for (auto& row : m)
        for (Lanes4& lanes : row) lanes = (lanes + 4) >> 3;
    StoreBlockTruncated(m, block);
}

inline void ForwardDctLanes4(std::int16_t* block) {
    Block4 m;
    LoadBlock(block, m);
    ForwardDctOfBlock(m, block);
}

// The forward DCT of the prediction error, loaded straight from the samples.
inline void DifferenceAndForwardDctLanes4(const std::uint8_t* source, const std::uint8_t* prediction, int stride,
                                          std::int16_t* block) {
    Block4 m;
    LoadDifference(source, prediction, stride, m);
    ForwardDctOfBlock(m, block);
}

// The inverse transform ends in values limited to -256..255.
inline void InverseDctOfBlock(Block4& m) {
    RunPasses(
        m, [](auto x) { dct_passes::InverseRowPass<Lanes4>(x); },
        [](auto x) { dct_passes::InverseColumnPass<Lanes4>(x); });
}

inline void InverseDctLanes4(std::int16_t* block) {
    Block4 m;
    LoadBlock(block, m);
    InverseDctOfBlock(m);
    StoreBlockTruncated(m, block);
}

// The inverse DCT added to the prediction, stored straight as samples.
inline void InverseDctAndAdditionLanes4(const std::int16_t* block, const std::uint8_t* prediction,
                                        std::uint8_t* reconstruction, int stride) {
    Block4 m;
    LoadBlock(block, m);
    InverseDctOfBlock(m);
    StoreSum(m, prediction, reconstruction, stride);
}

// The 128-bit registers for the colour loop of colour_conversion_lanes.h.
struct ColourOps128 {
    using Vector = __m128i;
    static constexpr int kPixels = 4;
    static __m128i Load(const std::uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
    static __m128i Splat(int v) { return _mm_set1_epi32(v); }
    static __m128i And(__m128i a, __m128i b) { return _mm_and_si128(a, b); }
    static __m128i Add32(__m128i a, __m128i b) { return _mm_add_epi32(a, b); }
    static __m128i ShiftWordsRight8(__m128i v) { return _mm_srli_epi16(v, 8); }
    static __m128i MultiplyAdd(__m128i a, __m128i b) { return _mm_madd_epi16(a, b); }
    static __m128i MultiplyLow(__m128i a, __m128i b) { return MultiplyLow32(a, b); }
    static __m128i ShiftRight23(__m128i v) { return _mm_srai_epi32(v, 23); }
    static void StoreSamples(std::uint8_t* out, const __m128i (&s)[4]) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out),
                         _mm_packus_epi16(_mm_packs_epi32(s[0], s[1]), _mm_packs_epi32(s[2], s[3])));
    }
};

inline void ConvertRowLanes4(const std::uint8_t* bgra, int pixels, const ColourCoefficients& matrix,
                             std::uint8_t* y, std::uint8_t* cb, std::uint8_t* cr) {
    ConvertRowWith<ColourOps128>(bgra, pixels, matrix, y, cb, cr);
}

}  // namespace
}  // namespace vantorm
