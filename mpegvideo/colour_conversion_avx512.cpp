// The colour conversion's loop of colour_conversion_lanes.h on AVX-512 registers.
#include "mpegvideo/colour_conversion_avx512.h"

#include "mpegvideo/avx512_intrinsics.h"
#include "mpegvideo/colour_conversion_lanes.h"

namespace vantorm::avx512 {

namespace {

struct ColourOps512 {
    using Vector = __m512i;
    static constexpr int kPixels = 16;
    static __m512i Load(const std::uint8_t* p) { return _mm512_loadu_si512(p); }
    static __m512i Splat(int v) { return _mm512_set1_epi32(v); }
    static __m512i And(__m512i a, __m512i b) { return _mm512_and_si512(a, b); }
    static __m512i Add32(__m512i a, __m512i b) { return _mm512_add_epi32(a, b); }
    static __m512i ShiftWordsRight8(__m512i v) { return _mm512_srli_epi16(v, 8); }
    static __m512i MultiplyAdd(__m512i a, __m512i b) { return _mm512_madd_epi16(a, b); }
    static __m512i MultiplyLow(__m512i a, __m512i b) { return _mm512_mullo_epi32(a, b); }
    static __m512i ShiftRight23(__m512i v) { return _mm512_srai_epi32(v, 23); }
    static void StoreSamples(std::uint8_t* out, const __m512i (&s)[4]) {
        // The packs work within the 128-bit quarters: quarter q holds the groups of four pixels
        // q of s[0], s[1], s[2], s[3] in turn, and the permutation puts each register's four
        // groups together.
        const __m512i bytes = _mm512_packus_epi16(_mm512_packs_epi32(s[0], s[1]), _mm512_packs_epi32(s[2], s[3]));
        const __m512i order = _mm512_setr_epi32(0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15);
        _mm512_storeu_si512(out, _mm512_permutexvar_epi32(order, bytes));
    }
};

}  // namespace

void ConvertRowToYCbCr(const std::uint8_t* bgra, int pixels, const ColourCoefficients& matrix, std::uint8_t* y,
                       std::uint8_t* cb, std::uint8_t* cr) {
    ConvertRowWith<ColourOps512>(bgra, pixels, matrix, y, cb, cr);
}

}  // namespace vantorm::avx512
