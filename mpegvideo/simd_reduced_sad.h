#pragma once

// Reduced SADs of eight neighbouring positions at once with the multiple-SAD instruction (SSE4.1),
// shared by the SSE4.1 and the AVX2 translation units; internal linkage, as each compiles it with
// its own instruction set.

#include <smmintrin.h>

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace vantorm {
namespace {

// The four 4-sample rows of the block, each in the low 32 bits of a register.
struct ReducedBlockRows {
    __m128i rows[4];
    ReducedBlockRows(const std::uint8_t* block, int stride) {
        for (int row = 0; row < 4; ++row) {
            int quad;
            std::memcpy(&quad, block + row * stride, 4);
            rows[row] = _mm_cvtsi32_si128(quad);
        }
    }
};

// Positions [first, columns) of one grid row at reference (rows stride apart). Eight positions
// read 11 bytes of each of four rows; a whole 16-byte load is made only where all of it lies
// within bytes the grid reads anyway (moreRows: a further grid row follows, whose reads lie
// beyond), otherwise the bytes are copied.
inline void ReducedSadsOfRow(const std::uint8_t* reference, const ReducedBlockRows& block, int stride, int first,
                             int columns, bool moreRows, int* sads) {
    for (int i = first; i < columns; i += 8) {
        const int positions = std::min(8, columns - i);
        const bool wholeLoadsFit = i + 16 <= columns + 3;
        __m128i sums = _mm_setzero_si128();
        for (int row = 0; row < 4; ++row) {
            const std::uint8_t* p = reference + static_cast<std::ptrdiff_t>(row) * stride + i;
            __m128i samples;
            if (wholeLoadsFit || ((row < 3 || moreRows) && stride >= 16)) {
                samples = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
            } else {
                std::uint8_t copy[16] = {};
                std::memcpy(copy, p, static_cast<std::size_t>(positions + 3));
                samples = _mm_loadu_si128(reinterpret_cast<const __m128i*>(copy));
            }
            sums = _mm_add_epi16(sums, _mm_mpsadbw_epu8(samples, block.rows[row], 0));
        }
        if (positions == 8) {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(sads + i), _mm_cvtepu16_epi32(sums));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(sads + i + 4), _mm_cvtepu16_epi32(_mm_unpackhi_epi64(sums, sums)));
        } else {
            std::int32_t words[8];
            _mm_storeu_si128(reinterpret_cast<__m128i*>(words), _mm_cvtepu16_epi32(sums));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(words + 4), _mm_cvtepu16_epi32(_mm_unpackhi_epi64(sums, sums)));
            std::copy(words, words + positions, sads + i);
        }
    }
}

}  // namespace
}  // namespace vantorm
