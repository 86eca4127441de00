#pragma once

#include "mpegvideo/macroblock_info.h"

namespace vantorm {

// How the intra and no-motion decisions are made for one picture.
struct ModeDecisionRules {
    bool hierarchical = false;  // the hierarchical search asks var >= 2 x vmc to keep a prediction
    bool noMotion = false;      // P pictures, except the second field of an I frame
};

// The last step of every macroblock's mode decision, after the prediction has been chosen: the
// intra decision on the chosen prediction's SSE (vmc) against the variance var of the block,
// then, where the rules allow it, the no-motion decision against sz, the SSE of the zero vector.
// A macroblock made intra keeps var; one made without motion gets mb_type 0, zero vectors,
// motionType and, for field pictures, field_select ownParity; otherwise var becomes vmc.
void DecideMacroblockMode(const ModeDecisionRules& rules, int var, int vmc, int sz, int motionType, int ownParity,
                          MacroblockInfo& mb);

}  // namespace vantorm
