#include "mpegvideo/mode_decision.h"

namespace vantorm {
namespace {

constexpr int kPredictionFloor = 9 * 256;  // below this SSE a prediction is always good enough

}  // namespace

void DecideMacroblockMode(const ModeDecisionRules& rules, int var, int vmc, int sz, int motionType, int ownParity,
                          MacroblockInfo& mb) {
    const long long prediction = static_cast<long long>(vmc) * (rules.hierarchical ? 2 : 1);
    if (var < prediction && vmc >= kPredictionFloor) {
        mb = MacroblockInfo{};
        mb.mb_type = kMbIntra;
        mb.var = var;
        return;
    }
    if (rules.noMotion && (5LL * vmc >= 4LL * sz || sz < kPredictionFloor)) {
        mb = MacroblockInfo{};
        mb.mb_type = 0;
        mb.motion_type = motionType;
        mb.field_select[0][0] = ownParity;
        mb.var = sz;
        return;
    }
    mb.var = vmc;
}

}  // namespace vantorm
