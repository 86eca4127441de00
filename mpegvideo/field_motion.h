#pragma once

#include <cstdint>
#include <vector>

#include "mpegvideo/macroblock_info.h"
#include "mpegvideo/video_geometry.h"

namespace vantorm {

// Sum of absolute differences between a w x h block of the current picture and the prediction
// from a reference at half-pel offset (dx, dy); rows of both are stride bytes apart.
int HalfPelSad(const std::uint8_t* reference, const std::uint8_t* current, int stride, int dx, int dy, int w, int h);

// Field prediction in interlaced frame pictures: for every macroblock predicted from one
// direction, searches each of its two fields in both fields of the reference around the frame
// vector and switches the macroblock to field prediction when that matches better. Vectors stay
// within the picture's f_codes ([direction][horizontal/vertical]).
void ChooseFieldPrediction(const VideoGeometry& geometry, const Picture& current, const Picture* forwardReference,
                           const Picture* backwardReference, const int fCodes[2][2],
                           std::vector<MacroblockInfo>& macroblocks);

}  // namespace vantorm
