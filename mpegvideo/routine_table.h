#pragma once

#include <cstddef>
#include <cstdint>

#include "mpegvideo/block_quantiser.h"
#include "mpegvideo/colour_conversion.h"
#include "mpegvideo/quantiser_lanes.h"

namespace vantorm {

// The hot routines of the video encoder. Callers reach them only through a table, so that
// processor-specific variants can take the place of the plain routines, which define the
// results: every variant gives exactly the plain routine's output. The arguments and units of
// each entry are those of the plain routine named in the comment.
struct RoutineTable {
    // Motion measures (motion_measures.h).
    int (*sad)(const std::uint8_t* reference, const std::uint8_t* current, int stride, int hx,
               int hy, int h, int limit);  // SadHalfPel
    int (*sse)(const std::uint8_t* reference, const std::uint8_t* current, int stride, int hx,
               int hy, int h);  // SseHalfPel
    int (*bidirectionalSad)(const std::uint8_t* forward, const std::uint8_t* backward,
                            const std::uint8_t* current, int stride, int hxf, int hyf, int hxb,
                            int hyb, int h);  // BidirectionalSad
    int (*bidirectionalSse)(const std::uint8_t* forward, const std::uint8_t* backward,
                            const std::uint8_t* current, int stride, int hxf, int hyf, int hxb,
                            int hyb, int h);  // BidirectionalSse
    int (*variance)(const std::uint8_t* current, int stride);  // Variance16x16
    int (*reducedSad)(const std::uint8_t* a, const std::uint8_t* b, int stride);  // ReducedSad4x4

    // Transforms, in place on 64 int16 in raster order (forward_dct.h, inverse_dct.h).
    void (*forwardDct)(std::int16_t* block);  // ForwardDct, or PreciseForwardDct
    void (*inverseDct)(std::int16_t* block);  // InverseDct

    // 8x8 prediction difference and reconstruction (prediction_blocks.h).
    void (*blockDifference)(const std::uint8_t* source, const std::uint8_t* prediction, int stride,
                            std::int16_t* block);  // BlockDifference
    void (*blockAddition)(const std::uint8_t* prediction, const std::int16_t* block,
                          std::uint8_t* reconstruction, int stride);  // BlockAddition

    // One row of BGRA pixels to Y, Cb, Cr (colour_conversion.h).
    void (*convertRow)(const std::uint8_t* bgra, int pixels, const ColourCoefficients& matrix,
                       std::uint8_t* y, std::uint8_t* cb,
                       std::uint8_t* cr);  // ConvertRowToYCbCr, or ConvertRowToYCbCrPrecise

    // Non-intra quantiser of one block (block_quantiser.h).
    bool (*quantiseNonIntra)(const std::int16_t* coefficients, std::int16_t* levels,
                             const QuantiserMatrix& nonIntraMatrix, int mquant,
                             VideoSyntax syntax);  // QuantiseNonIntraBlock

    // Batched SADs of the motion search (motion_measures.h).
    void (*sadGrid)(const std::uint8_t* reference, const std::uint8_t* current, int stride, int h,
                    int columns, int rows, int* sads);  // SadGrid
    void (*sadHalfPelNeighbourhood)(const std::uint8_t* reference, const std::uint8_t* current,
                                    int stride, int h, int xFirst, int xLast, int yFirst, int yLast,
                                    int* sads);  // SadHalfPelNeighbourhood
    void (*reducedSadGrid)(const std::uint8_t* reference, const std::uint8_t* block, int stride,
                           int columns, int rows, int* sads, int sadsStride);  // ReducedSadGrid
    int (*smallestKey)(const int* values, std::ptrdiff_t valuesStride, const std::uint16_t* places,
                       std::ptrdiff_t placesStride, int columns, int rows, int fromPlace,
                       int key);  // SmallestKey
    int (*sadGridSmallestKey)(const std::uint8_t* reference, const std::uint8_t* current,
                              int stride);  // SadGridSmallestKey

    // Quantisers and dequantisers of one block over the lanes of a matrix at one scale
    // (quantiser_lanes.h): the matrix routines of block_quantiser.h with lanes.matrix and
    // lanes.mquant, the non-intra quantiser being this table's quantiseNonIntra; the
    // dequantisers return whether every level after the first is zero. Input and output are
    // different arrays.
    bool (*quantiseNonIntraLanes)(const std::int16_t* coefficients, std::int16_t* levels,
                                  const QuantiserLanes& lanes, VideoSyntax syntax);
    bool (*quantiseIntraLanes)(const std::int16_t* coefficients, std::int16_t* levels,
                               const QuantiserLanes& lanes, int intra_dc_precision,
                               VideoSyntax syntax);  // QuantiseIntraBlock
    bool (*dequantiseIntraLanes)(const std::int16_t* levels, std::int16_t* coefficients,
                                 const QuantiserLanes& lanes, int intra_dc_precision,
                                 VideoSyntax syntax);  // DequantiseIntraBlock
    bool (*dequantiseNonIntraLanes)(const std::int16_t* levels, std::int16_t* coefficients,
                                    const QuantiserLanes& lanes,
                                    VideoSyntax syntax);  // DequantiseNonIntraBlock

    // Inverse DCT and addition of two blocks with the same stride (inverse_dct.h).
    void (*inverseDctAndAdditionPair)(const std::int16_t* first, const std::int16_t* second,
                                      const std::uint8_t* firstPrediction,
                                      std::uint8_t* firstReconstruction,
                                      const std::uint8_t* secondPrediction,
                                      std::uint8_t* secondReconstruction,
                                      int stride);  // InverseDctAndAdditionPair

    void (*reducedSadGridSmallestKeys)(const std::uint8_t* reference, const std::uint8_t* block, int stride,
                                       int columns, int rows, const std::uint16_t* places,
                                       std::ptrdiff_t placesStride, const int* placeLimits,
                                       int* keys);  // ReducedSadGridSmallestKeys
    void (*reducedRingKeys)(const std::uint8_t* reference, const std::uint8_t* block, int stride,
                            int* keys);  // ReducedRingKeys
    void (*predictionSses)(const std::uint8_t* forward, const std::uint8_t* backward, const std::uint8_t* current,
                           int stride, int hxf, int hyf, int hxb, int hyb, int h,
                           int* sses);  // PredictionSses
    void (*reduceImage)(const std::uint8_t* luma, int lumaStride, int reducedWidth, int reducedHeight,
                        std::uint8_t* reduced, int reducedStride);  // ReduceImage

    // quantiseNonIntraLanes of each of the blocks (64 coefficients each, in a row) of a
    // macroblock; returns their coded block pattern, block 0 the highest of its blocks bits.
    int (*quantiseNonIntraMacroblockLanes)(const std::int16_t* coefficients, std::int16_t* levels, int blocks,
                                           const QuantiserLanes& lanes, VideoSyntax syntax);
};

// The processor classes that choose the routines: 0 plain, 1 MMX, 2 MMX with 3DNow!, 3 MMX with
// integer SSE (or AMD's MMX extensions), 4 MMX with extended 3DNow!; on x86-64, whose processors
// all have SSE2, the classes 5 to 9 name the instruction sets the variants are written for
// (Avx512: AVX-512 F, BW and VL). Classes 1 to 4 get the SSE2 variants there, as every x86-64
// processor has SSE2.
enum class ProcessorClass {
    Plain = 0,
    Mmx = 1,
    Mmx3DNow = 2,
    MmxIntegerSse = 3,
    MmxExtended3DNow = 4,
    Sse2 = 5,
    Ssse3 = 6,
    Sse41 = 7,
    Avx2 = 8,
    Avx512 = 9
};

// The processor class of this machine, from the processor identification instruction (and, for
// AVX2 and AVX-512, the operating system's saving of the wide registers); Plain where that
// instruction does not exist. The environment variable VANTORM_CPU (plain, sse2, ssse3, sse41,
// avx2 or avx512) lowers the class to the one named, so that whole streams can be compared
// between classes; it never raises it above what the machine has, and other values leave the
// class as detected.
ProcessorClass DetectProcessorClass();

// The class as the processor identification instruction gives it, without the setting.
ProcessorClass DetectedProcessorClass();

// detected lowered to the class named by a VANTORM_CPU value (null or unknown: detected).
ProcessorClass LimitProcessorClass(ProcessorClass detected, const char* setting);

// The plain routines: the reference for every other variant.
const RoutineTable& PlainRoutines();

// The routines for a processor class, never beyond what this machine has. With
// precise_arithmetic the forward DCT is the floating-point one and the inverse DCT and the colour
// conversion the plain and double-precision ones, whatever the class.
const RoutineTable& SelectRoutines(ProcessorClass processorClass, bool precise_arithmetic);

}  // namespace vantorm
