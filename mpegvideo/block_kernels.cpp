/*
 * Picks the fused transform routines that match a routine table and precomputes shortcuts for
 * blocks with only a DC coefficient, or a DC and a last coefficient of 1. The constructor runs the
 * table's own inverse DCT over the 4096 DC values and records where a shortcut reproduces it
 * exactly. A caller looks up a difference, and a pattern where needed, then passes them to the
 * static adders instead of running the transform. The tables are filled in three dependent passes
 * and are only read afterwards.
 */
#include "mpegvideo/block_kernels.h"

#include "mpegvideo/prediction_blocks.h"
#include "mpegvideo/simd_routines.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace vantorm {

BlockKernels::BlockKernels(const RoutineTable& routines, ThreadPool* pool) : routines_(&routines) {
#if defined(__x86_64__)
    // Each fused routine stands for the difference and addition of SSE2 (which every table
    // beyond the plain one holds) with the transforms of one instruction set.
    if (routines.blockDifference == sse2::BlockDifference) {
        // Routines are recognised by address. With no match the pointer stays null, and the inline
        // methods call the table's separate routines instead.
        if (routines.forwardDct == sse2::ForwardDct) differenceAndForwardDct_ = sse2::DifferenceAndForwardDct;
        if (routines.forwardDct == sse41::ForwardDct) differenceAndForwardDct_ = sse41::DifferenceAndForwardDct;
        if (routines.forwardDct == avx2::ForwardDct) {
            differenceAndForwardDct_ = avx2::DifferenceAndForwardDct;
            differenceAndForwardDctPair_ = avx2::DifferenceAndForwardDctPair;
            differenceAndForwardDctTwoPlanes_ = avx2::DifferenceAndForwardDctTwoPlanes;
        }
    }
    // Matched apart from the forward side, so a table may get a fused step in one direction only.
    if (routines.blockAddition == sse2::BlockAddition) {
        if (routines.inverseDct == sse2::InverseDct) inverseDctAndAddition_ = sse2::InverseDctAndAddition;
        if (routines.inverseDct == sse41::InverseDct) inverseDctAndAddition_ = sse41::InverseDctAndAddition;
        if (routines.inverseDct == avx2::InverseDct) inverseDctAndAddition_ = avx2::InverseDctAndAddition;
    }
#endif
    // The transform overwrites its input, so all 64 values are set again on each call.
    const auto transform = [&routines](int dc, int last, std::int16_t* block) {
        for (int i = 0; i < 64; ++i) block[i] = 0;
        block[0] = static_cast<std::int16_t>(dc);
        block[63] = static_cast<std::int16_t>(last);
        routines.inverseDct(block);
    };
    // Each DC value's entries are its own: the values are shared among the pool's threads.
    constexpr int kValues = 4096;
    ParallelFor(pool, kValues, [&](int begin, int end, int) {
        std::int16_t block[64];
        // Index 0 holds dc -2048 and index 4095 holds dc 2047.
        for (int dc = begin - 2048; dc < end - 2048; ++dc) {
            transform(dc, 0, block);
            bool flat = true;
            for (int i = 1; i < 64; ++i) flat &= block[i] == block[0];
            dcOnlyDifference_[static_cast<std::size_t>(dc + 2048)] = static_cast<std::int16_t>(flat ? block[0] : kNotFlat);
        }
    });
    // The patterns from the DC values 0..7, where nothing is limited; then each DC value keeps
    // the shortcut only where the whole transform gives exactly what it gives.
    std::int16_t block[64];
    // Needs the first pass complete, because DcOnlyDifference reads its table.
    for (int residue = 0; residue < 8; ++residue) {
        transform(residue, 1, block);
        for (int i = 0; i < 64; ++i)
            dcAndLastPatterns_[static_cast<std::size_t>(residue)][static_cast<std::size_t>(i)] =
                static_cast<std::int16_t>(block[i] - DcOnlyDifference(residue));
    }
    ParallelFor(pool, kValues, [&](int begin, int end, int) {
        std::int16_t block[64];
        for (int dc = begin - 2048; dc < end - 2048; ++dc) {
            const int flat = DcOnlyDifference(dc);
            bool exact = flat != kNotFlat;
            if (exact) {
                transform(dc, 1, block);
                // Raising the DC by 8 raises each ideal output sample by 1, so dc 19 shares the
                // pattern of 3. The mask also works for negative values: -1 & 7 is 7.
                const auto& pattern = dcAndLastPatterns_[static_cast<std::size_t>(dc & 7)];
                for (int i = 0; i < 64; ++i) {
                    const int sum = flat + pattern[static_cast<std::size_t>(i)];
                    // The range test upholds what AddFlatDifferenceAndPattern requires of its
                    // sums.
                    exact &= block[i] == sum && sum >= -256 && sum <= 255;
                }
            }
            // Array elements of type bool are separate objects, so threads may write neighbouring
            // ones; packed bits would race.
            dcAndLastExact_[static_cast<std::size_t>(dc + 2048)] = exact;
        }
    });
}

// Callers must rule out kNotFlat first, as it would be added like a real difference. With
// difference 10, a sample of 250 gives 260, stored as 255; with -10, a sample of 3 gives -7,
// stored as 0.
void BlockKernels::AddFlatDifference(const std::uint8_t* prediction, int difference, std::uint8_t* reconstruction,
                                     int stride) {
#if defined(__SSE2__)
    // Sums of a sample and a difference within -256..255 fit 16-bit lanes; the pack limits them
    // to 0..255.
    const __m128i zero = _mm_setzero_si128();
    const __m128i d = _mm_set1_epi16(static_cast<short>(difference));
    for (int row = 0; row < 8; ++row, prediction += stride, reconstruction += stride) {
        const __m128i p = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(prediction)), zero);
        const __m128i sum = _mm_add_epi16(p, d);
        // Both halves of the pack are the same, and just the low 8 bytes are stored, so samples
        // beside the block stay untouched.
        _mm_storel_epi64(reinterpret_cast<__m128i*>(reconstruction), _mm_packus_epi16(sum, sum));
    }
#else
    for (int row = 0; row < 8; ++row, prediction += stride, reconstruction += stride)
        for (int column = 0; column < 8; ++column)
            reconstruction[column] = ClipSample(prediction[column] + difference);
#endif
}

// Each row is loaded before it is stored, so prediction and reconstruction may be the same block.
void BlockKernels::AddFlatDifferenceAndPattern(const std::uint8_t* prediction, int difference,
                                               const std::int16_t* pattern, std::uint8_t* reconstruction,
                                               int stride) {
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    const __m128i d = _mm_set1_epi16(static_cast<short>(difference));
    // The pattern is packed, 8 values a row, while the samples advance by stride.
    for (int row = 0; row < 8; ++row, prediction += stride, reconstruction += stride, pattern += 8) {
        const __m128i p = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(prediction)), zero);
        // The pattern's int16_t array promises no 16-byte alignment, hence the unaligned load.
        const __m128i sum = _mm_add_epi16(_mm_add_epi16(p, d), _mm_loadu_si128(reinterpret_cast<const __m128i*>(pattern)));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(reconstruction), _mm_packus_epi16(sum, sum));
    }
#else
    for (int row = 0; row < 8; ++row, prediction += stride, reconstruction += stride, pattern += 8)
        for (int column = 0; column < 8; ++column)
            reconstruction[column] = ClipSample(prediction[column] + difference + pattern[column]);
#endif
}

}  // namespace vantorm
