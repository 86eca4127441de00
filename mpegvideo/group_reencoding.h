#pragma once

#include "mpegvideo/video_parameters.h"

namespace vantorm {

// The budgets of variable-bit-rate coding and the decision taken after every group of pictures:
// keep the group, or code it again with a coarser quantiser (too large for the maximum or for the
// average budget with its credit) or a finer one (below the minimum).
class GroupReencoding {
public:
    enum class Verdict { Accept, Reencode };

    // Bounds from the rates, the current quantiser back at fixed_mquant, credit as configured.
    void Start(const VideoParameters& video);
    // groupBits: the size of the group just finished. On Reencode the current quantiser holds the
    // one to code the group with again; on Accept it is back at fixed_mquant for the next group.
    Verdict Decide(double groupBits);

    int CurrentQuantiser() const { return current_; }
    bool NoDecrease() const { return noDecrease_; }
    double Credit() const { return credit_; }
    double MaxGroupBits() const { return maxGroupBits_; }
    double MinGroupBits() const { return minGroupBits_; }
    double AverageGroupBits() const { return averageGroupBits_; }
    // What the group may spend now: the average budget plus the credit spread over ten seconds.
    double Allowed() const;

private:
    int base_ = 4;
    int current_ = 4;
    bool noDecrease_ = false;
    bool averageSet_ = false;
    double groupsPerTenSeconds_ = 1;
    double maxGroupBits_ = 0;
    double minGroupBits_ = 0;
    double averageGroupBits_ = 0;
    double credit_ = 0;
};

}  // namespace vantorm
