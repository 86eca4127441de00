#pragma once

#include <cstdint>
#include <vector>

#include "mpegvideo/macroblock_info.h"
#include "mpegvideo/routine_table.h"
#include "mpegvideo/thread_pool.h"
#include "mpegvideo/video_geometry.h"

namespace vantorm {

// Field prediction in interlaced frame pictures: for every macroblock predicted from one
// direction, searches each of its two fields in both fields of the reference around the frame
// vector and switches the macroblock to field prediction when that matches better. Vectors stay
// within the picture's f_codes ([direction][horizontal/vertical]). With a pool the macroblock
// rows are shared among its threads; the measures are those of routines.
void ChooseFieldPrediction(const VideoGeometry& geometry, const Picture& current, const Picture* forwardReference,
                           const Picture* backwardReference, const int fCodes[2][2],
                           std::vector<MacroblockInfo>& macroblocks, ThreadPool* pool = nullptr,
                           const RoutineTable& routines = PlainRoutines());

// Dual prime in frame pictures: from the same-parity field vector mv (half pels, vertical in field
// lines) and dmvector, the vectors that predict the top field from the bottom reference field
// (DMV[0]) and the bottom field from the top one (DMV[1]). With the top field first the bottom
// reference field lies one field before the current top field and the top one three before the
// current bottom field; with the bottom field first the other way round.
void DualPrimeVectors(const int mv[2], const int dmvector[2], bool topFieldFirst, int DMV[2][2]);

// Dual prime for P frame pictures of streams without B pictures: a forward macroblock switches
// to dual prime when the average of its same-parity and opposite-parity field predictions
// matches better than what it has. Vectors stay within the f_codes.
void ChooseDualPrime(const VideoGeometry& geometry, const Picture& current, const Picture& forwardReference,
                     const int fCodes[2][2], bool topFieldFirst, std::vector<MacroblockInfo>& macroblocks,
                     ThreadPool* pool = nullptr, const RoutineTable& routines = PlainRoutines());

}  // namespace vantorm
