// The inverse DCT and addition of two blocks at once (AVX-512 F, BW and VL): each 512-bit
// register holds the same row of both blocks as 32-bit lanes, the first block's in the lower
// half. The arithmetic is that of the AVX2 transform, so the results are the plain routine's.
#include "mpegvideo/avx512_intrinsics.h"

#include "mpegvideo/dct_passes.h"
#include "mpegvideo/inverse_dct.h"

namespace vantorm::avx512 {

namespace {

// Sixteen 32-bit lanes: one row of a transform for each of two blocks.
struct Lanes16 {
    __m512i v;
};

inline Lanes16 operator+(Lanes16 a, Lanes16 b) { return {_mm512_add_epi32(a.v, b.v)}; }
inline Lanes16 operator+(Lanes16 a, int b) { return {_mm512_add_epi32(a.v, _mm512_set1_epi32(b))}; }
inline Lanes16 operator-(Lanes16 a, Lanes16 b) { return {_mm512_sub_epi32(a.v, b.v)}; }
inline Lanes16 operator*(Lanes16 a, int k) { return {_mm512_mullo_epi32(a.v, _mm512_set1_epi32(k))}; }
inline Lanes16 operator>>(Lanes16 a, int n) { return {_mm512_srai_epi32(a.v, n)}; }
inline Lanes16 operator<<(Lanes16 a, int n) { return {_mm512_slli_epi32(a.v, n)}; }
inline Lanes16 Clip256(Lanes16 a) {
    return {_mm512_max_epi32(_mm512_min_epi32(a.v, _mm512_set1_epi32(255)), _mm512_set1_epi32(-256))};
}

using Pair8 = Lanes16[8];

// Transposes the 8x8 block in each 256-bit half.
inline void Transpose(Pair8& m) {
    __m512i t[8], u[8];
    for (int i = 0; i < 8; i += 2) {
        t[i] = _mm512_unpacklo_epi32(m[i].v, m[i + 1].v);
        t[i + 1] = _mm512_unpackhi_epi32(m[i].v, m[i + 1].v);
    }
    for (int i = 0; i < 8; i += 4) {
        u[i] = _mm512_unpacklo_epi64(t[i], t[i + 2]);
        u[i + 1] = _mm512_unpackhi_epi64(t[i], t[i + 2]);
        u[i + 2] = _mm512_unpacklo_epi64(t[i + 1], t[i + 3]);
        u[i + 3] = _mm512_unpackhi_epi64(t[i + 1], t[i + 3]);
    }
    // Within each half: the lower 128 bits of u[i] and u[i + 4], then the upper ones.
    const __m512i lower = _mm512_setr_epi64(0, 1, 8, 9, 4, 5, 12, 13);
    const __m512i upper = _mm512_setr_epi64(2, 3, 10, 11, 6, 7, 14, 15);
    for (int i = 0; i < 4; ++i) {
        m[i] = {_mm512_permutex2var_epi64(u[i], lower, u[i + 4])};
        m[i + 4] = {_mm512_permutex2var_epi64(u[i], upper, u[i + 4])};
    }
}

// The pairs (a, b) of lanes whose values fit 16 bits, as the 16-bit halves of 32-bit lanes, and
// a ka + b kb of each pair in one multiply-add.
inline __m512i Pairs(Lanes16 a, Lanes16 b) {
    return _mm512_mask_blend_epi16(0xAAAAAAAAu, a.v, _mm512_slli_epi32(b.v, 16));
}
inline Lanes16 PairProducts(__m512i pairs, int ka, int kb) {
    const unsigned k = (static_cast<unsigned>(kb) << 16) | (static_cast<unsigned>(ka) & 0xFFFFu);
    return {_mm512_madd_epi16(pairs, _mm512_set1_epi32(static_cast<int>(k)))};
}

// The inverse row pass of dct_passes with the products of coefficient pairs as multiply-adds;
// the coefficients are 16-bit values, so the sums are the same.
inline void InverseRowPassOfCoefficients(Pair8& x) {
    using namespace dct_passes;
    const __m512i p17 = Pairs(x[1], x[7]), p35 = Pairs(x[3], x[5]), p26 = Pairs(x[2], x[6]);
    const Lanes16 a = (x[0] << 11) + 128, b = x[4] << 11;
    const Lanes16 e1 = PairProducts(p17, kW1, kW7), e7 = PairProducts(p17, kW7, -kW1);
    const Lanes16 e3 = PairProducts(p35, kW3, kW5), e5 = PairProducts(p35, -kW5, kW3);
    const Lanes16 e2 = PairProducts(p26, kW2, kW6), e6 = PairProducts(p26, kW6, -kW2);
    const Lanes16 c0 = a + b, c1 = a - b;
    const Lanes16 s1 = e1 + e3, d1 = e1 - e3, s7 = e7 + e5, d7 = e7 - e5;
    const Lanes16 u = ((d1 + d7) * 181 + 128) >> 8, v = ((d1 - d7) * 181 + 128) >> 8;
    x[0] = (c0 + e2 + s1) >> 8;
    x[7] = (c0 + e2 - s1) >> 8;
    x[1] = (c1 + e6 + u) >> 8;
    x[6] = (c1 + e6 - u) >> 8;
    x[2] = (c1 - e6 + v) >> 8;
    x[5] = (c1 - e6 - v) >> 8;
    x[3] = (c0 - e2 + s7) >> 8;
    x[4] = (c0 - e2 - s7) >> 8;
}

inline __m128i Load64(const std::uint8_t* p) {
    return _mm_loadl_epi64(static_cast<const __m128i*>(static_cast<const void*>(p)));
}

}  // namespace

void InverseDctAndAdditionPair(const std::int16_t* first, const std::int16_t* second,
                               const std::uint8_t* firstPrediction, std::uint8_t* firstReconstruction,
                               const std::uint8_t* secondPrediction, std::uint8_t* secondReconstruction,
                               int stride) {
    Pair8 m;
    for (int r = 0; r < 8; ++r) {
        const __m256i rows = _mm256_inserti128_si256(
            _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(first + 8 * r))),
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(second + 8 * r)), 1);
        m[r] = {_mm512_cvtepi16_epi32(rows)};
    }
    Transpose(m);
    InverseRowPassOfCoefficients(m);
    Transpose(m);
    dct_passes::InverseColumnPass<Lanes16>([&m](int i) -> Lanes16& { return m[i]; });
    // Each row's differences (within -256..255) added to the two predictions' samples, limited
    // to 0..255. Both samples of a row are read before they are written, so the prediction and
    // the reconstruction may be the same store.
    for (int r = 0; r < 8; ++r) {
        const std::ptrdiff_t at = static_cast<std::ptrdiff_t>(r) * stride;
        const __m128i samples = _mm_unpacklo_epi64(Load64(firstPrediction + at), Load64(secondPrediction + at));
        const __m512i sums = _mm512_max_epi32(_mm512_add_epi32(_mm512_cvtepu8_epi32(samples), m[r].v),
                                              _mm512_setzero_si512());
        const __m128i bytes = _mm512_cvtusepi32_epi8(sums);
        _mm_storel_epi64(static_cast<__m128i*>(static_cast<void*>(firstReconstruction + at)), bytes);
        _mm_storel_epi64(static_cast<__m128i*>(static_cast<void*>(secondReconstruction + at)),
                         _mm_unpackhi_epi64(bytes, bytes));
    }
}

}  // namespace vantorm::avx512
