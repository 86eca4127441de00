#pragma once

#include <vector>

#include "mpegvideo/macroblock_info.h"
#include "mpegvideo/mode_decision.h"
#include "mpegvideo/routine_table.h"
#include "mpegvideo/video_geometry.h"

namespace vantorm {

// What the choice of a field picture may use.
struct FieldPictureChoice {
    int ownParity = 0;            // the parity of the picture: 0 top, 1 bottom
    bool allow16x8 = true;
    bool allowDualPrime = false;  // P fields with both forward fields and no B pictures
    ModeDecisionRules rules;      // noMotion for P fields other than the second field of an I frame
};

// The mode decision of a field picture, for macroblocks whose search against one field per
// direction EstimatePicture made without deciding. A macroblock predicted from one direction
// compares 16 x 16 prediction and 16 x 8 prediction (each half from either field), each field by
// SAD with the top field winning ties, and (allowDualPrime, forward) dual prime from its
// same-parity vectors: dual prime when below both others, else 16 x 8 when below 16 x 16. In a B
// field (one with backward references) the six candidates interpolated, forward and backward,
// each 16 x 16 and 16 x 8, compete: each wins only if its SAD is below that of every one after
// it, backward 16 x 8 being the fallback. Then the intra and, where the rules
// allow it, the no-motion decision (zero vector from the field of ownParity) run on the SSE of the
// prediction chosen. references[direction][parity] is null where a field is not available; vectors
// stay within fCodes ([direction][horizontal/vertical]). A P macroblock without motion counts as a
// zero vector from the field of ownParity.
void ChooseReferenceFields(const VideoGeometry& fieldGeometry, const Picture& current,
                           const Picture* const references[2][2], const int fCodes[2][2],
                           const FieldPictureChoice& choice, std::vector<MacroblockInfo>& macroblocks,
                           const RoutineTable& routines = PlainRoutines());

}  // namespace vantorm
