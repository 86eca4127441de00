#pragma once

#include <array>
#include <cstdint>
#include <cstring>

#include "mpegvideo/routine_table.h"
#include "mpegvideo/thread_pool.h"

namespace vantorm {

// The per-block steps of the block coder over one routine table: the prediction difference and
// forward DCT, and the inverse DCT and addition of the prediction. Where the table holds this
// build's processor-specific transforms the two halves of each step run as one routine (the
// block stays in registers between them); otherwise the table's routines run one after the other.
// Either way the results are those of the table's routines.
class BlockKernels {
public:
    // Builds the tables of the DC-only shortcuts with the routines' inverse DCT, on the pool's
    // threads where there is one.
    explicit BlockKernels(const RoutineTable& routines, ThreadPool* pool = nullptr);

    // block = ForwardDct(source - prediction) over an 8x8 block with rows stride bytes apart.
    void DifferenceAndForwardDct(const std::uint8_t* source, const std::uint8_t* prediction, int stride,
                                 std::int16_t* block) const {
        if (differenceAndForwardDct_ != nullptr) {
            differenceAndForwardDct_(source, prediction, stride, block);
            return;
        }
        routines_->blockDifference(source, prediction, stride, block);
        routines_->forwardDct(block);
    }

    // The same for the two blocks side by side at source and prediction (the left one first in
    // blocks, the right one 64 values on).
    void DifferenceAndForwardDctPair(const std::uint8_t* source, const std::uint8_t* prediction, int stride,
                                     std::int16_t* blocks) const {
        if (differenceAndForwardDctPair_ != nullptr) {
            differenceAndForwardDctPair_(source, prediction, stride, blocks);
            return;
        }
        DifferenceAndForwardDct(source, prediction, stride, blocks);
        DifferenceAndForwardDct(source + 8, prediction + 8, stride, blocks + 64);
    }

    // The same for blocks at the same place of two planes (the first one's first in blocks).
    void DifferenceAndForwardDctTwoPlanes(const std::uint8_t* source0, const std::uint8_t* prediction0,
                                          const std::uint8_t* source1, const std::uint8_t* prediction1, int stride,
                                          std::int16_t* blocks) const {
        if (differenceAndForwardDctTwoPlanes_ != nullptr) {
            differenceAndForwardDctTwoPlanes_(source0, prediction0, source1, prediction1, stride, blocks);
            return;
        }
        DifferenceAndForwardDct(source0, prediction0, stride, blocks);
        DifferenceAndForwardDct(source1, prediction1, stride, blocks + 64);
    }

    // reconstruction = prediction + InverseDct(block) limited to 0..255; block is overwritten.
    // prediction and reconstruction may be the same store.
    void InverseDctAndAddition(std::int16_t* block, const std::uint8_t* prediction, std::uint8_t* reconstruction,
                               int stride) const {
        if (inverseDctAndAddition_ != nullptr) {
            inverseDctAndAddition_(block, prediction, reconstruction, stride);
            return;
        }
        routines_->inverseDct(block);
        routines_->blockAddition(prediction, block, reconstruction, stride);
    }

    // The same for two blocks with rows stride bytes apart (the blocks are left as they are).
    void InverseDctAndAdditionPair(const std::int16_t* first, const std::int16_t* second,
                                   const std::uint8_t* firstPrediction, std::uint8_t* firstReconstruction,
                                   const std::uint8_t* secondPrediction, std::uint8_t* secondReconstruction,
                                   int stride) const {
        routines_->inverseDctAndAdditionPair(first, second, firstPrediction, firstReconstruction, secondPrediction,
                                             secondReconstruction, stride);
    }

    // The inverse DCT of a block whose only non-zero coefficient is the DC value dc
    // gives the same difference d everywhere: DcOnlyDifference(dc) returns d, or kNotFlat where
    // the table's transform does not give one value (none of this build's do) or dc lies beyond
    // -2048..2047.
    static constexpr int kNotFlat = -32768;
    int DcOnlyDifference(int dc) const {
        return dc >= -2048 && dc < 2048 ? dcOnlyDifference_[static_cast<std::size_t>(dc + 2048)] : kNotFlat;
    }

    // reconstruction = prediction + difference limited to 0..255 over an 8x8 block.
    static void AddFlatDifference(const std::uint8_t* prediction, int difference, std::uint8_t* reconstruction,
                                  int stride);

    // The same for a block whose only non-zero coefficients are the DC value dc and a last one of
    // 1 (as mismatch control leaves a DC-only block with an even DC): its inverse DCT is the
    // DC-only difference plus a pattern that depends only on dc modulo 8, wherever the
    // transform's limits do not cut in. Returns that pattern (64 values, raster order), or null
    // where the shortcut would not give exactly what the table's transform gives.
    const std::int16_t* DcAndLastPattern(int dc) const {
        if (dc < -2048 || dc >= 2048 || !dcAndLastExact_[static_cast<std::size_t>(dc + 2048)]) return nullptr;
        return dcAndLastPatterns_[static_cast<std::size_t>(dc & 7)].data();
    }

    // reconstruction = prediction + difference + pattern limited to 0..255 over an 8x8 block,
    // for differences and patterns whose sums lie within -256..255.
    static void AddFlatDifferenceAndPattern(const std::uint8_t* prediction, int difference,
                                            const std::int16_t* pattern, std::uint8_t* reconstruction, int stride);

private:
    const RoutineTable* routines_;
    void (*differenceAndForwardDct_)(const std::uint8_t*, const std::uint8_t*, int, std::int16_t*) = nullptr;
    void (*differenceAndForwardDctPair_)(const std::uint8_t*, const std::uint8_t*, int, std::int16_t*) = nullptr;
    void (*differenceAndForwardDctTwoPlanes_)(const std::uint8_t*, const std::uint8_t*, const std::uint8_t*,
                                              const std::uint8_t*, int, std::int16_t*) = nullptr;
    void (*inverseDctAndAddition_)(std::int16_t*, const std::uint8_t*, std::uint8_t*, int) = nullptr;
    // Built from the table's own inverse DCT, so that the shortcut gives exactly what it gives.
    std::array<std::int16_t, 4096> dcOnlyDifference_;
    std::array<bool, 4096> dcAndLastExact_;
    std::array<std::array<std::int16_t, 64>, 8> dcAndLastPatterns_;
};

// The routine table's pair entry from a fused step that rebuilds one block (in place).
template <void (*kInverseDctAndAddition)(std::int16_t*, const std::uint8_t*, std::uint8_t*, int)>
void InverseDctAndAdditionPairOf(const std::int16_t* first, const std::int16_t* second,
                                 const std::uint8_t* firstPrediction, std::uint8_t* firstReconstruction,
                                 const std::uint8_t* secondPrediction, std::uint8_t* secondReconstruction, int stride) {
    alignas(32) std::int16_t block[64];
    std::memcpy(block, first, sizeof block);
    kInverseDctAndAddition(block, firstPrediction, firstReconstruction, stride);
    std::memcpy(block, second, sizeof block);
    kInverseDctAndAddition(block, secondPrediction, secondReconstruction, stride);
}

// The fused steps of each instruction set, for the transforms of that set in the routine table.
namespace sse2 {
void DifferenceAndForwardDct(const std::uint8_t* source, const std::uint8_t* prediction, int stride,
                             std::int16_t* block);
void InverseDctAndAddition(std::int16_t* block, const std::uint8_t* prediction, std::uint8_t* reconstruction,
                           int stride);
}  // namespace sse2
namespace sse41 {
void DifferenceAndForwardDct(const std::uint8_t* source, const std::uint8_t* prediction, int stride,
                             std::int16_t* block);
void InverseDctAndAddition(std::int16_t* block, const std::uint8_t* prediction, std::uint8_t* reconstruction,
                           int stride);
}  // namespace sse41
namespace avx2 {
void DifferenceAndForwardDct(const std::uint8_t* source, const std::uint8_t* prediction, int stride,
                             std::int16_t* block);
void DifferenceAndForwardDctPair(const std::uint8_t* source, const std::uint8_t* prediction, int stride,
                                 std::int16_t* blocks);
void DifferenceAndForwardDctTwoPlanes(const std::uint8_t* source0, const std::uint8_t* prediction0,
                                      const std::uint8_t* source1, const std::uint8_t* prediction1, int stride,
                                      std::int16_t* blocks);
void InverseDctAndAddition(std::int16_t* block, const std::uint8_t* prediction, std::uint8_t* reconstruction,
                           int stride);
}  // namespace avx2

}  // namespace vantorm
