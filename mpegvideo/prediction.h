#pragma once

#include <vector>

#include "mpegvideo/macroblock_info.h"
#include "mpegvideo/thread_pool.h"
#include "mpegvideo/video_geometry.h"

namespace vantorm {

// Forms the prediction of every macroblock of a frame picture with frame motion: 128 for intra
// macroblocks, else motion compensation from the reconstructed references with half-pel
// interpolation, chroma vectors halved toward zero, and the average of both directions for
// bidirectional macroblocks. A P macroblock without motion predicts from the same position.
// With a pool the macroblock rows are shared among its threads. Dual prime derives its vectors
// with the picture's top_field_first.
void Predict(const VideoGeometry& geometry, const std::vector<MacroblockInfo>& macroblocks,
             const Picture* forwardReference, const Picture* backwardReference, bool topFieldFirst,
             Picture& prediction, ThreadPool* pool = nullptr);
// Predict for the macroblock rows firstRow .. endRow - 1 only.
void PredictRows(const VideoGeometry& geometry, const std::vector<MacroblockInfo>& macroblocks,
                 const Picture* forwardReference, const Picture* backwardReference, bool topFieldFirst,
                 Picture& prediction, int firstRow, int endRow);

// The same for a field picture of the given parity (0 top, 1 bottom), whose macroblocks predict
// from the reference field their field_select names: forwardFields / backwardFields hold the top
// (0) and bottom (1) reference field of each direction (null where none). 16 x 8 macroblocks
// predict each half on its own; dual-prime ones average the prediction from the field of their
// own parity with the one from the other field by the derived vector.
void PredictFieldPicture(const VideoGeometry& fieldGeometry, const std::vector<MacroblockInfo>& macroblocks,
                         int parity, const Picture* const forwardFields[2], const Picture* const backwardFields[2],
                         Picture& prediction, ThreadPool* pool = nullptr);

// One rectangle of a motion-compensated prediction: w x h samples at integer position (x, y) of
// plane, displaced by the half-pel vector (dx, dy). With average set the result is averaged,
// (p1 + p2 + 1) >> 1, into what destination already holds.
void PredictRectangle(const std::uint8_t* plane, int stride, int x, int y, int dx, int dy, int w, int h,
                      std::uint8_t* destination, bool average);

// PredictRectangle from the forward plane and then, averaged into it, from the backward plane by
// their own vectors ({dx, dy} each), in one pass.
void PredictBidirectionalRectangle(const std::uint8_t* forwardPlane, const std::uint8_t* backwardPlane, int stride,
                                   int x, int y, const int forwardVector[2], const int backwardVector[2], int w, int h,
                                   std::uint8_t* destination);

}  // namespace vantorm
