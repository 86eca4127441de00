#pragma once

#include <vector>

#include "mpegvideo/macroblock_info.h"
#include "mpegvideo/routine_table.h"
#include "mpegvideo/video_geometry.h"

namespace vantorm {

// Reference field choice in a field picture, after the search against one field per direction:
// every macroblock predicted from one direction also tries the other reference field of that
// direction around its vector, and then 16 x 8 prediction (each half from either field), taking
// whatever matches the current field best. references[direction][parity] is null where a field
// is not available; vectors stay within fCodes ([direction][horizontal/vertical]). A P macroblock
// without motion counts as a zero vector from the field of the picture's own parity (ownParity).
// With allowDualPrime (P fields with both forward fields), a forward macroblock also tries dual
// prime from its same-parity vectors and takes it when its SAD is below both the 16 x 16
// and the 16 x 8 candidates.
void ChooseReferenceFields(const VideoGeometry& fieldGeometry, const Picture& current,
                           const Picture* const references[2][2], const int fCodes[2][2], int ownParity,
                           bool allow16x8, bool allowDualPrime, std::vector<MacroblockInfo>& macroblocks,
                           const RoutineTable& routines = PlainRoutines());

}  // namespace vantorm
