#pragma once

#include <array>
#include <cstdint>

#include "mpegvideo/quantiser_matrices.h"

namespace vantorm {

// Which standard's quantiser limits and reconstruction rules apply.
enum class VideoSyntax { Mpeg1, Mpeg2 };

// Largest |level| a block may carry: 255 for MPEG-1, 2047 for MPEG-2.
int MaxLevel(VideoSyntax syntax);

// Quantises one intra block (64 DCT coefficients in raster order) into levels (raster order).
// mquant is the quantiser scale value (not its code); intra_dc_precision 0..3. The DC level is
// the DC coefficient divided by 8 >> intra_dc_precision, rounded to nearest. Returns true when
// some AC level reached 256 or more before it was limited (the block "counts as large"); MPEG-1
// then holds 255, MPEG-2 at most 2047. coefficients and levels may be the same array.
bool QuantiseIntraBlock(const std::int16_t* coefficients, std::int16_t* levels,
                        const QuantiserMatrix& intraMatrix, int mquant, int intra_dc_precision,
                        VideoSyntax syntax);

// Quantises one non-intra block (raster order, all 64 coefficients alike) by division, limiting
// each level to MaxLevel(syntax); the level keeps the coefficient's sign. Returns true when any
// level is non-zero. The plain entry of the routine table; coefficients and levels may alias.
bool QuantiseNonIntraBlock(const std::int16_t* coefficients, std::int16_t* levels,
                           const QuantiserMatrix& nonIntraMatrix, int mquant, VideoSyntax syntax);

// Rebuilds the coefficients of one intra block from its levels (raster order), as a decoder
// does: MPEG-2 with mismatch control, MPEG-1 with oddification; results within -2048..2047.
// levels and coefficients may be the same array.
void DequantiseIntraBlock(const std::int16_t* levels, std::int16_t* coefficients,
                          const QuantiserMatrix& intraMatrix, int mquant, int intra_dc_precision,
                          VideoSyntax syntax);

// Rebuilds the coefficients of one non-intra block from its levels (raster order).
void DequantiseNonIntraBlock(const std::int16_t* levels, std::int16_t* coefficients,
                             const QuantiserMatrix& nonIntraMatrix, int mquant, VideoSyntax syntax);

// QuantiseIntraBlock, DequantiseIntraBlock and DequantiseNonIntraBlock run with SIMD instructions
// where the build has them (for matrix weights 1..255 and scales 1..112); these plain loops
// define their results.
bool QuantiseIntraBlockPlain(const std::int16_t* coefficients, std::int16_t* levels,
                             const QuantiserMatrix& intraMatrix, int mquant, int intra_dc_precision,
                             VideoSyntax syntax);
void DequantiseIntraBlockPlain(const std::int16_t* levels, std::int16_t* coefficients,
                               const QuantiserMatrix& intraMatrix, int mquant, int intra_dc_precision,
                               VideoSyntax syntax);
void DequantiseNonIntraBlockPlain(const std::int16_t* levels, std::int16_t* coefficients,
                                  const QuantiserMatrix& nonIntraMatrix, int mquant, VideoSyntax syntax);

// The non-linear quantiser scale of quantiser_scale_code 1..31 (index 0 holds 0).
extern const std::array<std::uint8_t, 32> kNonLinearQuantiserScale;

// quantiser_scale_code that sends the scale value mquant: mquant / 2 on the linear scale
// (q_scale_type 0), the position of mquant in kNonLinearQuantiserScale on the non-linear one
// (0 when mquant is not a value of that table).
int QuantiserScaleCode(int mquant, int q_scale_type);

// The scale value sent by quantiser_scale_code 1..31.
int QuantiserScaleValue(int quantiser_scale_code, int q_scale_type);

// The non-linear scale value for a requested scale k (clamped to 1..112): the table value of the
// code that the rate control's request map assigns to k.
int NonLinearScaleForRequest(int k);

// The next coarser scale value: mquant + 2 on the linear scale (at most 62), the next table value
// on the non-linear one (at most 112).
int NextQuantiserScale(int mquant, int q_scale_type);

}  // namespace vantorm
