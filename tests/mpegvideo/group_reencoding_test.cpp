#include "mpegvideo/group_reencoding.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vantorm {
namespace {

using Verdict = GroupReencoding::Verdict;

struct Step {
    double groupBits;
    Verdict verdict;
    int quantiser;  // the current quantiser after the decision
};

struct DecisionCase {
    std::string name;
    double maxRate, minRate, avgRate;
    int fixedMquant;
    std::vector<Step> steps;
};

// 25 frames/s, N = 12: 9.8 Mbit/s gives 4704000 bits per group, 2 Mbit/s 960000, 4 Mbit/s 1920000.
TEST(GroupReencoding, DecisionsFollowTheBudgets) {
    const std::vector<DecisionCase> cases{
        {"too large: raised in proportion, at least one step, then back to the base",
         9800000, 0, 0, 20,
         {{6000000, Verdict::Reencode, 26}, {4000000, Verdict::Accept, 20}}},
        {"too large by little: one step up", 9800000, 0, 0, 4, {{5000000, Verdict::Reencode, 5}}},
        {"repeated attempts climb and stop at 31", 9800000, 0, 0, 29,
         {{9000000, Verdict::Reencode, 31}, {9000000, Verdict::Accept, 29}}},
        {"too small: lowered, at most one step below", 0, 2000000, 0, 8,
         {{480000, Verdict::Reencode, 5}, {900000, Verdict::Reencode, 4}, {960000, Verdict::Accept, 8}}},
        {"too small stops at quantiser 1", 0, 2000000, 0, 2,
         {{100000, Verdict::Reencode, 1}, {100000, Verdict::Accept, 2}}},
        {"no going back down once too large", 9800000, 2000000, 0, 6,
         {{5000000, Verdict::Reencode, 7}, {100000, Verdict::Accept, 6}, {100000, Verdict::Reencode, 2}}},
        {"only a maximum: the average budget is unlimited", 9800000, 0, 0, 4,
         {{4704000, Verdict::Accept, 4}, {4000000000.0, Verdict::Reencode, 31}}},
        // allowed = 40e6 / (250 / 12) + 1920000 = 3840000 at the start.
        {"credit: over the allowance is too large, spending reduces it", 0, 0, 4000000, 4,
         {{4000000, Verdict::Reencode, 5}, {3840000, Verdict::Accept, 4}, {3840000, Verdict::Reencode, 5}}},
    };
    for (const DecisionCase& c : cases) {
        SCOPED_TRACE(c.name);
        VideoParameters video;
        video.frame_rate = 25;
        video.gop_length = 12;
        video.max_bit_rate = c.maxRate;
        video.min_bit_rate = c.minRate;
        video.avg_bit_rate = c.avgRate;
        video.fixed_mquant = c.fixedMquant;
        GroupReencoding groups;
        groups.Start(video);
        for (std::size_t i = 0; i < c.steps.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(groups.Decide(c.steps[i].groupBits), c.steps[i].verdict);
            EXPECT_EQ(groups.CurrentQuantiser(), c.steps[i].quantiser);
        }
    }
}

TEST(GroupReencoding, BoundsAndCredit) {
    VideoParameters video;
    video.frame_rate = 25;
    video.gop_length = 12;
    video.max_bit_rate = 9800000;
    video.avg_bit_rate = 4000000;
    GroupReencoding groups;
    groups.Start(video);
    EXPECT_EQ(groups.MaxGroupBits(), 4704000);
    EXPECT_EQ(groups.MinGroupBits(), 0);
    EXPECT_EQ(groups.Credit(), 40000000);
    EXPECT_EQ(groups.Allowed(), 3840000);
    ASSERT_EQ(groups.Decide(1000000), Verdict::Accept);
    EXPECT_EQ(groups.Credit(), 40920000);  // saved below the average
    EXPECT_FALSE(groups.NoDecrease());
}

}  // namespace
}  // namespace vantorm
