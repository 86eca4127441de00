#pragma once

#include <array>
#include <cstdint>

namespace vantorm {

// An 8x8 quantiser matrix: weights 1..255 in raster order, whether the sequence header sends it,
// and the reciprocals 65536 / weight (truncated; 65535 for a weight of 1) for the multiplying
// quantiser.
struct QuantiserMatrix {
    std::array<std::uint8_t, 64> values{};
    std::array<std::uint16_t, 64> reciprocals{};
    bool transmitted = false;
};

using MatrixValues = std::array<std::uint8_t, 64>;

// The default intra matrix of MPEG-1 and MPEG-2, raster order.
extern const MatrixValues kDefaultIntraMatrix;
// The encoder's own non-intra matrix (16 rising to 33 towards high frequencies), raster order.
extern const MatrixValues kBuiltInNonIntraMatrix;
// The flat matrix of all 16s: the standards' default non-intra matrix.
extern const MatrixValues kFlatMatrix;

// A matrix with the given weights and its reciprocal table filled in.
QuantiserMatrix MakeQuantiserMatrix(const MatrixValues& values, bool transmitted);

}  // namespace vantorm
