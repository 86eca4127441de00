// The chroma filters' inner loops thirty-two outputs (horizontal) and sixty-four columns
// (vertical) at a time: the loops of chroma_filter_lanes.h on AVX-512 registers.
#include "mpegvideo/chroma_filters_avx512.h"

#include "mpegvideo/avx512_intrinsics.h"
#include "mpegvideo/chroma_filter_lanes.h"

namespace vantorm::avx512 {

namespace {

// The AVX-512 registers for the loops of chroma_filter_lanes.h. Every step works within the
// 128-bit quarters, so the packs put the columns back in order; the horizontal outputs need
// their quarters brought together.
struct Avx512Ops {
    using Vector = __m512i;
    static constexpr int kOutputs = 32;
    static constexpr bool kByteProducts = true;
    static __m512i ByteWeights(int even, int odd) {
        return _mm512_set1_epi16(static_cast<short>(((odd & 0xFF) << 8) | (even & 0xFF)));
    }
    static __m512i ByteProducts(__m512i v, __m512i weights) { return _mm512_maddubs_epi16(v, weights); }
    static __m512i Load(const std::uint8_t* p) { return _mm512_loadu_si512(p); }
    static __m512i EvenBytes(__m512i v) { return _mm512_and_si512(v, _mm512_set1_epi16(0x00FF)); }
    static __m512i OddBytes(__m512i v) { return _mm512_srli_epi16(v, 8); }
    static __m512i Add16(__m512i a, __m512i b) { return _mm512_add_epi16(a, b); }
    static __m512i WeightPair(int first, int second) {
        return _mm512_set1_epi32(
            static_cast<int>((static_cast<unsigned>(second) << 16) | (static_cast<unsigned>(first) & 0xFFFFu)));
    }
    static __m512i Rounding() { return _mm512_set1_epi32(256); }
    static void AddWeightedPair(__m512i a, __m512i b, __m512i weights, __m512i& low, __m512i& high) {
        low = _mm512_add_epi32(low, _mm512_madd_epi16(_mm512_unpacklo_epi16(a, b), weights));
        high = _mm512_add_epi32(high, _mm512_madd_epi16(_mm512_unpackhi_epi16(a, b), weights));
    }
    static __m512i WidenLow(__m512i v) { return _mm512_unpacklo_epi8(v, _mm512_setzero_si512()); }
    static __m512i WidenHigh(__m512i v) { return _mm512_unpackhi_epi8(v, _mm512_setzero_si512()); }
    static __m512i InterleaveLow(__m512i a, __m512i b) { return _mm512_unpacklo_epi8(a, b); }
    static __m512i InterleaveHigh(__m512i a, __m512i b) { return _mm512_unpackhi_epi8(a, b); }
    // Unsigned bytes times 1: the pair sums (at most 510) never saturate.
    static __m512i PairSums(__m512i v) { return _mm512_maddubs_epi16(v, _mm512_set1_epi8(1)); }
    static void AddProducts(__m512i pairs, __m512i weights, __m512i& sum) {
        sum = _mm512_add_epi32(sum, _mm512_madd_epi16(pairs, weights));
    }
    static __m512i Words(__m512i low, __m512i high) {
        return _mm512_packs_epi32(_mm512_srai_epi32(low, 9), _mm512_srai_epi32(high, 9));
    }
    static void StoreOutputs(std::uint8_t* out, __m512i low, __m512i high) {
        const __m512i words = Words(low, high);  // outputs 0..7 | 8..15 | 16..23 | 24..31
        const __m512i bytes = _mm512_packus_epi16(words, words);
        // Quadwords 0, 2, 4 and 6 hold the outputs in order.
        const __m512i together = _mm512_permutexvar_epi64(_mm512_setr_epi64(0, 2, 4, 6, 1, 3, 5, 7), bytes);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), _mm512_castsi512_si256(together));
    }
    static void StoreColumns(std::uint8_t* out, const __m512i (&sums)[4]) {
        _mm512_storeu_si512(out, _mm512_packus_epi16(Words(sums[0], sums[1]), Words(sums[2], sums[3])));
    }
};

}  // namespace

int HalveChromaRow(const std::uint8_t* row, int outputs, std::uint8_t* out, bool mpeg1Taps) {
    return HalveChromaRowWith<Avx512Ops>(row, outputs, out, mpeg1Taps);
}

int WeightTwelveRows(const std::uint8_t* const (&rows)[12], const int (&weights)[12], int width, std::uint8_t* out) {
    return WeightTwelveRowsWith<Avx512Ops>(rows, weights, width, out);
}

int WeightTwelveRowsByPlan(const std::uint8_t* const (&rows)[12], const int (&weights)[12], const ByteTapPlan& plan,
                           int width, std::uint8_t* out) {
    return WeightTwelveRowsByPlanWith<Avx512Ops>(rows, weights, plan, width, out);
}

}  // namespace vantorm::avx512
