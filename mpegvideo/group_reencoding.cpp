#include "mpegvideo/group_reencoding.h"

#include <algorithm>
#include <climits>
#include <cmath>

namespace vantorm {
namespace {

constexpr double kLargestInt = INT_MAX;
constexpr double kStartingCredit = 40000000.0;

double GroupBits(double bitRate, const VideoParameters& video) {
    return std::floor(bitRate * video.gop_length / video.frame_rate);
}

}  // namespace

void GroupReencoding::Start(const VideoParameters& video) {
    base_ = std::clamp(video.fixed_mquant, 1, 31);
    current_ = base_;
    noDecrease_ = false;
    averageSet_ = video.avg_bit_rate > 0;
    groupsPerTenSeconds_ = video.frame_rate * 10 / video.gop_length;
    maxGroupBits_ = video.max_bit_rate > 0 ? GroupBits(video.max_bit_rate, video) : kLargestInt;
    minGroupBits_ = video.min_bit_rate > 0 ? GroupBits(video.min_bit_rate, video) : 0;
    averageGroupBits_ = averageSet_ ? GroupBits(video.avg_bit_rate, video) : kLargestInt;
    credit_ = averageSet_ ? kStartingCredit : 0;
}

double GroupReencoding::Allowed() const { return std::floor(credit_ / groupsPerTenSeconds_ + averageGroupBits_); }

GroupReencoding::Verdict GroupReencoding::Decide(double groupBits) {
    const double allowed = Allowed();
    const double o = std::trunc(groupBits);
    const bool tooLarge = (o > maxGroupBits_ || o > allowed) && current_ < 31;
    const bool tooSmall = o < minGroupBits_ && !noDecrease_ && current_ > 1;
    if (tooLarge || tooSmall) {
        // Finer only while a finer quantiser exists; a group both below the minimum and over the
        // average budget at quantiser 1 goes coarser, so the attempts always end.
        double next;
        if (tooSmall) {
            const double target = std::min(allowed, minGroupBits_);
            next = target > 0 ? std::floor(current_ * o / target + 0.5) + 1 : 1;
            next = std::min(next, current_ - 1.0);
        } else {
            noDecrease_ = true;
            const double target = std::min(allowed, maxGroupBits_);
            next = target > 0 ? std::floor(current_ * o / target + 0.5) : 31;
            next = std::max(next, current_ + 1.0);
        }
        current_ = static_cast<int>(std::clamp(next, 1.0, 31.0));
        return Verdict::Reencode;
    }
    noDecrease_ = false;
    if (averageSet_) credit_ += averageGroupBits_ - o;
    current_ = base_;
    return Verdict::Accept;
}

}  // namespace vantorm
