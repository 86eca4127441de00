#pragma once

#include <cstdint>

namespace vantorm {

// Inverse 8x8 DCT in place (Chen-Wang integer algorithm): 64 dequantised coefficients in raster
// order in, 64 sample differences limited to -256..255 out.
void InverseDct(std::int16_t* block);

// For each of two blocks of 64 dequantised coefficients: reconstruction = prediction +
// InverseDct(block), limited to 0..255, over 8x8 samples with rows stride bytes apart (the plain
// inverse DCT and BlockAddition; the blocks are left as they are). Each prediction may be its
// own reconstruction store.
void InverseDctAndAdditionPair(const std::int16_t* first, const std::int16_t* second,
                               const std::uint8_t* firstPrediction, std::uint8_t* firstReconstruction,
                               const std::uint8_t* secondPrediction, std::uint8_t* secondReconstruction,
                               int stride);

namespace avx2 {
void InverseDctAndAdditionPair(const std::int16_t* first, const std::int16_t* second,
                               const std::uint8_t* firstPrediction, std::uint8_t* firstReconstruction,
                               const std::uint8_t* secondPrediction, std::uint8_t* secondReconstruction,
                               int stride);
}  // namespace avx2

namespace avx512 {
void InverseDctAndAdditionPair(const std::int16_t* first, const std::int16_t* second,
                               const std::uint8_t* firstPrediction, std::uint8_t* firstReconstruction,
                               const std::uint8_t* secondPrediction, std::uint8_t* secondReconstruction,
                               int stride);
}  // namespace avx512

}  // namespace vantorm
