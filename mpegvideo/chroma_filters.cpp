/*
 * Halves chroma planes by fixed-point filters: the weighted sum of the samples plus 256, shifted
 * right by 9 and limited to a byte. The horizontal path copies each row into a ChromaRow, pads its
 * ends and filters it; the vertical path picks twelve source rows for each output row, from the
 * whole frame or from one field. Both first run the SIMD loop of the chosen form, which returns
 * how many outputs it wrote, and the plain loop carries on from that count. The requested form is
 * lowered to a usable one before any loop runs.
 */
#include "mpegvideo/chroma_filters.h"

#include <cstddef>
#include <cstring>
#include <vector>

#if defined(__x86_64__)
#include <emmintrin.h>
#endif

#include "mpegvideo/chroma_filter_lanes.h"
#include "mpegvideo/chroma_tap_plan.h"
#include "mpegvideo/chroma_filters_avx2.h"
#include "mpegvideo/chroma_filters_avx512.h"
#include "mpegvideo/prediction_blocks.h"
#include "mpegvideo/routine_table.h"

namespace vantorm {

namespace {

// The sums of output i before rounding and shifting; x points at sample 2i of a padded row.
inline int Mpeg1HorizontalSum(const std::uint8_t* x) {
    // The taps mirror about the point between x[0] and x[1] and sum to 512, so a flat row keeps
    // its value: for 100, (51200 + 256) >> 9 = 100.
    return 5 * (x[-5] + x[6]) + 11 * (x[-4] + x[5]) - 21 * (x[-3] + x[4]) - 37 * (x[-2] + x[3]) +
           70 * (x[-1] + x[2]) + 228 * (x[0] + x[1]) + 256;
}
inline int Mpeg2HorizontalSum(const std::uint8_t* x) {
    // Centred on x[0] itself. The weights sum to 514, so even a flat row of 255 needs the limit:
    // (131070 + 256) >> 9 = 256.
    return 22 * (x[-5] + x[5]) - 52 * (x[-3] + x[3]) + 159 * (x[-1] + x[1]) + 256 * x[0] + 256;
}

// Outputs first..count - 1 of one padded row (row points at its sample 0).
void HorizontalOutputsPlain(const std::uint8_t* row, int first, int count, std::uint8_t* out, bool mpeg1Taps) {
    // Does nothing when the SIMD loop already wrote all count outputs (first == count).
    for (int i = first; i < count; ++i)
        out[i] = ClipSample((mpeg1Taps ? Mpeg1HorizontalSum(row + 2 * i) : Mpeg2HorizontalSum(row + 2 * i)) >> 9);
}

// Output row = sum of weight * row over the given rows, plus the rounding, >> 9 and limited, for
// columns first..width - 1.
template <int kTaps>
void WeightedRowsPlain(const std::uint8_t* const (&rows)[kTaps], const int (&weights)[kTaps], int first, int width,
                       std::uint8_t* out) {
    for (int column = first; column < width; ++column) {
        // Half of the divisor 512, so that the shift rounds to nearest.
        int sum = 256;
        for (int t = 0; t < kTaps; ++t) sum += weights[t] * rows[t][column];
        out[column] = ClipSample(sum >> 9);
    }
}

#if defined(__x86_64__)
constexpr ChromaFilterForm kBestBuiltForm = ChromaFilterForm::Avx512;

// The SSE2 registers for the loops of chroma_filter_lanes.h.
struct Sse2Ops {
    using Vector = __m128i;
    static constexpr int kOutputs = 8;
    // The byte multiply-add needs SSSE3, so ByteWeights and ByteProducts are absent here; the
    // MPEG-1 row filter then takes its even and odd byte branch, and the loop by plan cannot be
    // built with these Ops.
    static constexpr bool kByteProducts = false;
    static __m128i Load(const std::uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
    static __m128i EvenBytes(__m128i v) { return _mm_and_si128(v, _mm_set1_epi16(0x00FF)); }
    // A logical shift, so the odd byte arrives zero-extended.
    static __m128i OddBytes(__m128i v) { return _mm_srli_epi16(v, 8); }
    static __m128i Add16(__m128i a, __m128i b) { return _mm_add_epi16(a, b); }
    static __m128i WeightPair(int first, int second) {
        // The first weight is masked because a negative one would otherwise fill the upper half
        // with ones. For -21 and -37 the lane is 0xFFDBFFEB.
        return _mm_set1_epi32(
            static_cast<int>((static_cast<unsigned>(second) << 16) | (static_cast<unsigned>(first) & 0xFFFFu)));
    }
    static __m128i Rounding() { return _mm_set1_epi32(256); }
    static void AddWeightedPair(__m128i a, __m128i b, __m128i weights, __m128i& low, __m128i& high) {
        // Unpacking puts lane k of a beside lane k of b, so one multiply-add gives w0 * a + w1 * b
        // in 32 bits. The lanes are taken as signed, which sums of two bytes (at most 510) fit.
        low = _mm_add_epi32(low, _mm_madd_epi16(_mm_unpacklo_epi16(a, b), weights));
        high = _mm_add_epi32(high, _mm_madd_epi16(_mm_unpackhi_epi16(a, b), weights));
    }
    static __m128i WidenLow(__m128i v) { return _mm_unpacklo_epi8(v, _mm_setzero_si128()); }
    static __m128i WidenHigh(__m128i v) { return _mm_unpackhi_epi8(v, _mm_setzero_si128()); }
    static __m128i InterleaveLow(__m128i a, __m128i b) { return _mm_unpacklo_epi8(a, b); }
    static __m128i InterleaveHigh(__m128i a, __m128i b) { return _mm_unpackhi_epi8(a, b); }
    static __m128i PairSums(__m128i v) {
        return _mm_add_epi16(_mm_and_si128(v, _mm_set1_epi16(0x00FF)), _mm_srli_epi16(v, 8));
    }
    static void AddProducts(__m128i pairs, __m128i weights, __m128i& sum) {
        sum = _mm_add_epi32(sum, _mm_madd_epi16(pairs, weights));
    }
    // The shifted sums lie well inside 16 bits; the unsigned saturation of the pack is the limit.
    static __m128i Words(__m128i low, __m128i high) {
        return _mm_packs_epi32(_mm_srai_epi32(low, 9), _mm_srai_epi32(high, 9));
    }
    static void StoreOutputs(std::uint8_t* out, __m128i low, __m128i high) {
        const __m128i words = Words(low, high);
        // Only the low eight bytes are stored, so nothing beyond out + 7 is touched.
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out), _mm_packus_epi16(words, words));
    }
    static void StoreColumns(std::uint8_t* out, const __m128i (&sums)[4]) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out),
                         _mm_packus_epi16(Words(sums[0], sums[1]), Words(sums[2], sums[3])));
    }
};

// The outputs of one padded row that the form's SIMD loop writes.
int HorizontalOutputsFast(ChromaFilterForm form, const std::uint8_t* row, int count, std::uint8_t* out,
                          bool mpeg1Taps) {
    switch (form) {
        case ChromaFilterForm::Avx512: return avx512::HalveChromaRow(row, count, out, mpeg1Taps);
        case ChromaFilterForm::Avx2: return avx2::HalveChromaRow(row, count, out, mpeg1Taps);
        case ChromaFilterForm::Sse2: return HalveChromaRowWith<Sse2Ops>(row, count, out, mpeg1Taps);
        case ChromaFilterForm::Plain: break;
    }
    // Zero outputs done: the caller's plain loop makes the whole row.
    return 0;
}

// Returns how many columns it wrote. The plan matters to the AVX2 and AVX-512 forms alone; SSE2
// has no byte products and uses the weights directly, with the same results.
int WeightedRowsFast(ChromaFilterForm form, const std::uint8_t* const (&rows)[12], const int (&weights)[12],
                     const ByteTapPlan* plan, int width, std::uint8_t* out) {
    switch (form) {
        case ChromaFilterForm::Avx512:
            return plan != nullptr ? avx512::WeightTwelveRowsByPlan(rows, weights, *plan, width, out)
                                   : avx512::WeightTwelveRows(rows, weights, width, out);
        case ChromaFilterForm::Avx2:
            return plan != nullptr ? avx2::WeightTwelveRowsByPlan(rows, weights, *plan, width, out)
                                   : avx2::WeightTwelveRows(rows, weights, width, out);
        case ChromaFilterForm::Sse2: return WeightTwelveRowsWith<Sse2Ops>(rows, weights, width, out);
        case ChromaFilterForm::Plain: break;
    }
    return 0;
}
#else
constexpr ChromaFilterForm kBestBuiltForm = ChromaFilterForm::Plain;

int HorizontalOutputsFast(ChromaFilterForm, const std::uint8_t*, int, std::uint8_t*, bool) { return 0; }
int WeightedRowsFast(ChromaFilterForm, const std::uint8_t* const (&)[12], const int (&)[12], const ByteTapPlan*, int,
                     std::uint8_t*) {
    return 0;
}
#endif

// The form limited to what this build and this machine can run.
ChromaFilterForm UsableForm(ChromaFilterForm form) {
    static const ProcessorClass machine = DetectedProcessorClass();
    // Forms are compared by their order in the enum, so a new form must be placed by rank.
    ChromaFilterForm usable = form > kBestBuiltForm ? kBestBuiltForm : form;
    // Each test lowers the form by one step and the next looks at the result, so their order
    // matters: an AVX-512 request on an SSE2 processor passes through Avx2 to Sse2.
    if (usable == ChromaFilterForm::Avx512 && machine < ProcessorClass::Avx512) usable = ChromaFilterForm::Avx2;
    if (usable == ChromaFilterForm::Avx2 && machine < ProcessorClass::Avx2) usable = ChromaFilterForm::Sse2;
    if (usable == ChromaFilterForm::Sse2 && machine < ProcessorClass::Sse2) usable = ChromaFilterForm::Plain;
    return usable;
}

// plan: how the byte products take the filter, where they can (null: they cannot).
void WeightedRows(ChromaFilterForm form, const std::uint8_t* const (&rows)[12], const int (&weights)[12], int width,
                  std::uint8_t* out, const ByteTapPlan* plan = nullptr) {
    // SSE2 steps are 16 columns: width 20 runs steps at 0 and 4 and leaves nothing to the plain
    // loop, while width 10 runs none and leaves it everything. Since columns can be computed
    // twice, out must not overlap the source rows.
    const int done = WeightedRowsFast(form, rows, weights, plan, width, out);
    WeightedRowsPlain(rows, weights, done, width, out);
}

// The highest source row output i reads (before the limits): 2i + 6 for the frame filter, and
// for the field filter j + 13 of the pair of outputs j / 2, j / 2 + 1.
constexpr int kProgressiveReach = 6;
// The bottom field's last tap is at j - 9 + 22; the top field's ends one row earlier.
constexpr int kFieldReach = 13;

void FilterVertical(ChromaFilterForm form, const std::uint8_t* source, int sourceStride, int width, int height,
                    int usedHeight, int firstOutput, int endOutput, std::uint8_t* destination, int destinationStride,
                    bool progressive_frame) {
    // Row k of the plane, the index limited to first..last; the rows from usedHeight on are
    // those of row usedHeight - 1.
    const auto row = [source, sourceStride, usedHeight](int k, int first, int last) {
        // Two limits: first to the edge of the plane or field, then to the rows that source really
        // holds. With height 16 and usedHeight 14, row 17 of the bottom field becomes 15 and then
        // 13.
        const int limited = k < first ? first : (k > last ? last : k);
        return source + static_cast<std::ptrdiff_t>(limited < usedHeight ? limited : usedHeight - 1) * sourceStride;
    };
    const auto output = [destination, destinationStride](int i) {
        return destination + static_cast<std::ptrdiff_t>(i) * destinationStride;
    };
    if (progressive_frame) {
        static constexpr int kWeights[12] = {5, 5, 11, 11, -21, -21, -37, -37, 70, 70, 228, 228};
        // Rows of equal weight stand next to each other, which lets WeightTwelveRowsWith sum each
        // pair before multiplying. Weights and offsets must be reordered together.
        static constexpr int kOffsets[12] = {-5, 6, -4, 5, -3, 4, -2, 3, -1, 2, 0, 1};
        for (int i = firstOutput; i < endOutput; ++i) {
            const std::uint8_t* rows[12];
            for (int t = 0; t < 12; ++t) rows[t] = row(2 * i + kOffsets[t], 0, height - 1);
            WeightedRows(form, rows, kWeights, width, output(i));
        }
        return;
    }
    // Each field on its own: the top field's rows are even, the bottom field's odd.
    static constexpr int kTopWeights[12] = {8, 5, -30, -18, 113, 242, 192, 35, -38, -10, 11, 2};
    // The top weights reversed, since the bottom output lies nearer the later of its two middle
    // rows.
    static constexpr int kBottomWeights[12] = {2, 11, -10, -38, 35, 192, 242, 113, -18, -30, 5, 8};
    // 242 and 192 wide; 113 with the smallest positive taps and two negative ones, the rest apart.
    static constexpr ByteTapPlan kTopPlan = {{5, 6}, {{4, 2}, {0, 3}, {1, 11}, {7, 8}, {9, 10}}};
    // The top plan with each paired index t replaced by 11 - t. The wide weights exceed 127 and so
    // do not fit a signed byte. The first three pairs are summed in 16 bits: their positive
    // weights 113, 8, 5 and 2 reach at most 128 * 255 = 32640, just below 32767, so 35 has to go
    // in the other group.
    static constexpr ByteTapPlan kBottomPlan = {{5, 6}, {{7, 9}, {11, 8}, {10, 0}, {4, 3}, {2, 1}}};
    static_assert(kTopPlan.Fits(kTopWeights) && kBottomPlan.Fits(kBottomWeights));
    // j is the first of four source rows that give two output rows, one for each field: j = 4
    // makes outputs 2 and 3. An even firstOutput keeps the top field on even outputs.
    for (int j = 2 * firstOutput; j < 2 * endOutput; j += 4) {
        const std::uint8_t* top[12];
        const std::uint8_t* bottom[12];
        for (int t = 0; t < 12; ++t) {
            // Steps of two and limits of the field's own parity keep edge repetition inside the
            // field. For j = 0 the top taps start at row -10, so the first six all read row 0.
            top[t] = row(j - 10 + 2 * t, 0, height - 2);
            bottom[t] = row(j - 9 + 2 * t, 1, height - 1);
        }
        WeightedRows(form, top, kTopWeights, width, output(j / 2), &kTopPlan);
        WeightedRows(form, bottom, kBottomWeights, width, output(j / 2 + 1), &kBottomPlan);
    }
}

}  // namespace

ChromaFilterForm BestChromaFilterForm() {
    // Worked out on the first call and kept, as this is the default argument of the public
    // filters.
    static const ChromaFilterForm best = [] {
        const ProcessorClass processorClass = DetectProcessorClass();
        if (processorClass >= ProcessorClass::Avx512) return UsableForm(ChromaFilterForm::Avx512);
        if (processorClass >= ProcessorClass::Avx2) return UsableForm(ChromaFilterForm::Avx2);
        if (processorClass >= ProcessorClass::Sse2) return UsableForm(ChromaFilterForm::Sse2);
        return ChromaFilterForm::Plain;
    }();
    return best;
}

void ChromaRow::Allocate(int width) {
    // Must run before Samples or Halve. It may move the buffer, so pointers from an earlier
    // Samples() no longer hold.
    samples_.assign(static_cast<std::size_t>(width) + 2 * kMargin, 0);
    width_ = width;
}

// Overwrites only the margins, so the samples stay as the caller wrote them. The width must be at
// least 1, as the first and last samples are read to fill the margins.
void ChromaRow::Halve(std::uint8_t* out, bool mpeg1Taps, ChromaFilterForm form) {
    std::uint8_t* row = Samples();
    // The margins as one word each rather than as calls of memset, which cost more than the
    // eight bytes they write.
    static_assert(kMargin == sizeof(std::uint64_t));
    // The multiplication copies one byte into all eight: 0x80 gives 0x8080808080808080, the same
    // in either byte order.
    const std::uint64_t first = 0x0101010101010101u * row[0], last = 0x0101010101010101u * row[width_ - 1];
    std::memcpy(row - kMargin, &first, kMargin);
    std::memcpy(row + width_, &last, kMargin);
    const ChromaFilterForm usable = UsableForm(form);
    // An odd width drops the half output: 7 samples give 3.
    const int outputs = width_ / 2;
    const int done = HorizontalOutputsFast(usable, row, outputs, out, mpeg1Taps);
    HorizontalOutputsPlain(row, done, outputs, out, mpeg1Taps);
}

void FilterChromaHorizontal(const std::uint8_t* source, int sourceStride, int width, int rows,
                            std::uint8_t* destination, int destinationStride, bool mpeg1Taps, ChromaFilterForm form) {
    ChromaRow row;
    row.Allocate(width);
    for (int r = 0; r < rows; ++r) {
        // Copied because the padding needs room on both sides of the row, which source need not
        // have.
        std::memcpy(row.Samples(), source, static_cast<std::size_t>(width));
        row.Halve(destination, mpeg1Taps, form);
        source += sourceStride;
        destination += destinationStride;
    }
}

void FilterChromaVertical(const std::uint8_t* source, int sourceStride, int width, int height,
                          std::uint8_t* destination, int destinationStride, bool progressive_frame,
                          ChromaFilterForm form) {
    // With usedHeight equal to height no row is a repeat.
    FilterVertical(UsableForm(form), source, sourceStride, width, height, height, 0, height / 2, destination,
                   destinationStride, progressive_frame);
}

void FilterChromaVerticalRows(const std::uint8_t* source, int sourceStride, int width, int height, int usedHeight,
                              int firstOutput, int endOutput, std::uint8_t* destination, int destinationStride,
                              bool progressive_frame, ChromaFilterForm form) {
    FilterVertical(UsableForm(form), source, sourceStride, width, height, usedHeight, firstOutput, endOutput,
                   destination, destinationStride, progressive_frame);
}

int ChromaVerticalOutputsReady(int rowsReady, int height, int usedHeight, bool progressive_frame) {
    // Every row still to come repeats one already there, so nothing is left to wait for.
    if (rowsReady >= usedHeight) return height / 2;
    // Output i (the pair from output j / 2 for the field filter) is ready once its highest row
    // is: 2i + reach <= rowsReady - 1.
    if (progressive_frame) return rowsReady > kProgressiveReach ? (rowsReady - 1 - kProgressiveReach) / 2 + 1 : 0;
    // 14 rows give the first pair and 18 the second. The comparison is needed because division
    // truncates toward zero: with 13 rows, -1 / 4 is 0 and the formula alone would report 2
    // outputs.
    return rowsReady > kFieldReach ? 2 * ((rowsReady - 1 - kFieldReach) / 4 + 1) : 0;
}

}  // namespace vantorm
