#pragma once

#include <cstdint>
#include <vector>

#include "mpegvideo/macroblock_info.h"
#include "mpegvideo/mode_decision.h"
#include "mpegvideo/picture_order.h"
#include "mpegvideo/routine_table.h"
#include "mpegvideo/thread_pool.h"
#include "mpegvideo/video_geometry.h"

namespace vantorm {

// What the interlaced choice of a frame picture may use.
struct FramePictureChoice {
    PictureType type = PictureType::P;  // P or B
    const int (*fCodes)[2] = nullptr;  // [direction][horizontal/vertical]; vectors stay within them
    bool dualPrime = false;            // P pictures of streams without B pictures
    bool topFieldFirst = true;
    ModeDecisionRules rules;           // noMotion set for P pictures, clear for B
};

// The mode decision of interlaced frame pictures (frame_pred_frame_dct = 0), for macroblocks whose
// frame searches EstimatePicture made without deciding. A P macroblock compares frame, field
// (each field from the reference field with the smaller SAD, the same parity on ties) and, with
// dualPrime, dual prime from the same-parity field vectors: dual prime when its SAD is below both
// others, else field when below frame, else frame. A B macroblock takes the first of the six
// candidates interpolated frame, interpolated field, forward frame, forward field, backward frame
// and backward field whose SAD is below that of every one after it (else backward field). Then the
// intra and the no-motion decisions run on the SSE of the prediction chosen. With a pool the
// macroblock rows are shared among its threads; the measures are those of routines.
void ChooseFramePictureModes(const VideoGeometry& geometry, const Picture& current, const Picture* forwardReference,
                             const Picture* backwardReference, const FramePictureChoice& choice,
                             std::vector<MacroblockInfo>& macroblocks, ThreadPool* pool = nullptr,
                             const RoutineTable& routines = PlainRoutines());

// Dual prime in frame pictures: from the same-parity field vector mv (half pels, vertical in field
// lines) and dmvector, the vectors that predict the top field from the bottom reference field
// (DMV[0]) and the bottom field from the top one (DMV[1]). With the top field first the bottom
// reference field lies one field before the current top field and the top one three before the
// current bottom field; with the bottom field first the other way round.
void DualPrimeVectors(const int mv[2], const int dmvector[2], bool topFieldFirst, int DMV[2][2]);

}  // namespace vantorm
