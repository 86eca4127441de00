// SSE4.1 variants: the transforms and the colour conversion, which multiply and limit 32-bit
// lanes directly (the code is that of the SSE2 variants, compiled for SSE4.1), and the reduced
// SADs of eight neighbouring positions at once with the multiple-SAD instruction.
#include "mpegvideo/block_kernels.h"
#include "mpegvideo/simd_lanes128.h"
#include "mpegvideo/simd_reduced_sad.h"
#include "mpegvideo/simd_routines.h"

namespace vantorm::sse41 {

void ForwardDct(std::int16_t* block) { ForwardDctLanes4(block); }

void InverseDct(std::int16_t* block) { InverseDctLanes4(block); }

void DifferenceAndForwardDct(const std::uint8_t* source, const std::uint8_t* prediction, int stride,
                             std::int16_t* block) {
    DifferenceAndForwardDctLanes4(source, prediction, stride, block);
}

void InverseDctAndAddition(std::int16_t* block, const std::uint8_t* prediction, std::uint8_t* reconstruction,
                           int stride) {
    InverseDctAndAdditionLanes4(block, prediction, reconstruction, stride);
}

void ConvertRowToYCbCr(const std::uint8_t* bgra, int pixels, const ColourCoefficients& matrix, std::uint8_t* y,
                       std::uint8_t* cb, std::uint8_t* cr) {
    ConvertRowLanes4(bgra, pixels, matrix, y, cb, cr);
}

}  // namespace vantorm::sse41

namespace vantorm::sse41 {

void ReducedSadGrid(const std::uint8_t* reference, const std::uint8_t* block, int stride, int columns, int rows,
                    int* sads, int sadsStride) {
    const ReducedBlockRows quads(block, stride);
    for (int r = 0; r < rows; ++r)
        ReducedSadsOfRow(reference + static_cast<std::ptrdiff_t>(r) * stride, quads, stride, 0, columns,
                         r + 1 < rows, sads + r * sadsStride);
}

}  // namespace vantorm::sse41
