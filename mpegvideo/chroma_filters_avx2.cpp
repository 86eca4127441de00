// The chroma filters' inner loops sixteen outputs (horizontal) and thirty-two columns (vertical)
// at a time: the loops of chroma_filter_lanes.h on AVX2 registers.
#include "mpegvideo/chroma_filters_avx2.h"

#include <immintrin.h>

#include "mpegvideo/chroma_filter_lanes.h"

namespace vantorm::avx2 {

namespace {

// The AVX2 registers for the loops of chroma_filter_lanes.h. Every step works within the 128-bit
// halves, so the packs put the columns back in order; the horizontal outputs need their two
// halves brought together.
struct Avx2Ops {
    using Vector = __m256i;
    static constexpr int kOutputs = 16;
    static constexpr bool kByteProducts = true;
    static __m256i ByteWeights(int even, int odd) {
        return _mm256_set1_epi16(static_cast<short>(((odd & 0xFF) << 8) | (even & 0xFF)));
    }
    static __m256i ByteProducts(__m256i v, __m256i weights) { return _mm256_maddubs_epi16(v, weights); }
    static __m256i Load(const std::uint8_t* p) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)); }
    static __m256i EvenBytes(__m256i v) { return _mm256_and_si256(v, _mm256_set1_epi16(0x00FF)); }
    static __m256i OddBytes(__m256i v) { return _mm256_srli_epi16(v, 8); }
    static __m256i Add16(__m256i a, __m256i b) { return _mm256_add_epi16(a, b); }
    static __m256i WeightPair(int first, int second) {
        return _mm256_set1_epi32(
            static_cast<int>((static_cast<unsigned>(second) << 16) | (static_cast<unsigned>(first) & 0xFFFFu)));
    }
    static __m256i Rounding() { return _mm256_set1_epi32(256); }
    static void AddWeightedPair(__m256i a, __m256i b, __m256i weights, __m256i& low, __m256i& high) {
        low = _mm256_add_epi32(low, _mm256_madd_epi16(_mm256_unpacklo_epi16(a, b), weights));
        high = _mm256_add_epi32(high, _mm256_madd_epi16(_mm256_unpackhi_epi16(a, b), weights));
    }
    static __m256i WidenLow(__m256i v) { return _mm256_unpacklo_epi8(v, _mm256_setzero_si256()); }
    static __m256i WidenHigh(__m256i v) { return _mm256_unpackhi_epi8(v, _mm256_setzero_si256()); }
    static __m256i InterleaveLow(__m256i a, __m256i b) { return _mm256_unpacklo_epi8(a, b); }
    static __m256i InterleaveHigh(__m256i a, __m256i b) { return _mm256_unpackhi_epi8(a, b); }
    // Unsigned bytes times 1: the pair sums (at most 510) never saturate.
    static __m256i PairSums(__m256i v) { return _mm256_maddubs_epi16(v, _mm256_set1_epi8(1)); }
    static void AddProducts(__m256i pairs, __m256i weights, __m256i& sum) {
        sum = _mm256_add_epi32(sum, _mm256_madd_epi16(pairs, weights));
    }
    static __m256i Words(__m256i low, __m256i high) {
        return _mm256_packs_epi32(_mm256_srai_epi32(low, 9), _mm256_srai_epi32(high, 9));
    }
    static void StoreOutputs(std::uint8_t* out, __m256i low, __m256i high) {
        const __m256i words = Words(low, high);  // outputs 0..7 | 8..15
        const __m256i bytes = _mm256_packus_epi16(words, words);
        const __m256i together = _mm256_permute4x64_epi64(bytes, 0x08);  // quarters 0 and 2 first
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm256_castsi256_si128(together));
    }
    static void StoreColumns(std::uint8_t* out, const __m256i (&sums)[4]) {
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out),
                            _mm256_packus_epi16(Words(sums[0], sums[1]), Words(sums[2], sums[3])));
    }
};

}  // namespace

int HalveChromaRow(const std::uint8_t* row, int outputs, std::uint8_t* out, bool mpeg1Taps) {
    return HalveChromaRowWith<Avx2Ops>(row, outputs, out, mpeg1Taps);
}

int WeightTwelveRows(const std::uint8_t* const (&rows)[12], const int (&weights)[12], int width, std::uint8_t* out) {
    return WeightTwelveRowsWith<Avx2Ops>(rows, weights, width, out);
}

int WeightTwelveRowsByPlan(const std::uint8_t* const (&rows)[12], const int (&weights)[12], const ByteTapPlan& plan,
                           int width, std::uint8_t* out) {
    return WeightTwelveRowsByPlanWith<Avx2Ops>(rows, weights, plan, width, out);
}

}  // namespace vantorm::avx2
