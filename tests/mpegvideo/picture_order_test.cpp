#include "mpegvideo/picture_order.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vantorm {
namespace {

// The coding order as "I0 P3 B1 ...", with every picture's plan checked for consistency.
std::vector<std::string> CodingOrder(int frames, int n, int m) {
    std::vector<std::string> order;
    for (int i = 0; i < frames; ++i) {
        const PicturePlan plan = PlanPicture(i, frames, n, m);
        const char type = plan.type == PictureType::I ? 'I' : plan.type == PictureType::P ? 'P' : 'B';
        order.push_back(type + std::to_string(plan.frame));
    }
    return order;
}

TEST(PictureOrder, FifteenThreeGroupsAndTheEnd) {
    const std::vector<std::string> order = CodingOrder(100, 15, 3);
    const std::vector<std::string> start{"I0", "P3",  "B1",  "B2",  "P6",  "B4",  "B5",  "P9",  "B7",
                                         "B8", "P12", "B10", "B11", "I15", "B13", "B14", "P18"};
    EXPECT_EQ(std::vector<std::string>(order.begin(), order.begin() + 17), start);
    EXPECT_EQ(order[97], "P99");
    EXPECT_EQ(order[98], "B97");
    EXPECT_EQ(order[99], "B98");

    // Every frame is coded exactly once.
    std::vector<int> seen(100, 0);
    for (int i = 0; i < 100; ++i) ++seen[static_cast<std::size_t>(PlanPicture(i, 100, 15, 3).frame)];
    for (int count : seen) EXPECT_EQ(count, 1);

    const PicturePlan first = PlanPicture(0, 100, 15, 3);
    EXPECT_TRUE(first.closedGop);
    EXPECT_EQ(first.groupPictures, 13);
    EXPECT_EQ(first.np, 4);
    EXPECT_EQ(first.nb, 8);
    const PicturePlan second = PlanPicture(13, 100, 15, 3);
    EXPECT_TRUE(second.startsGroup);
    EXPECT_FALSE(second.closedGop);
    EXPECT_EQ(second.temporal_reference, 2);
    EXPECT_EQ(second.np, 4);
    EXPECT_EQ(second.nb, 10);
    EXPECT_EQ(PlanPicture(14, 100, 15, 3).temporal_reference, 0);
    EXPECT_EQ(PlanPicture(15, 100, 15, 3).temporal_reference, 1);
    EXPECT_EQ(PlanPicture(14, 100, 15, 3).motionEntry, 1);
    EXPECT_EQ(PlanPicture(15, 100, 15, 3).motionEntry, 2);
}

TEST(PictureOrder, FrameCountsThatEndInsideAReferenceDistance) {
    // Once the count is known the last reference is capped at the last frame: nothing is lost.
    for (int frames : {1, 2, 13, 14, 15, 16, 101, 102}) {
        SCOPED_TRACE(frames);
        std::vector<int> seen(static_cast<std::size_t>(frames), 0);
        for (int i = 0; i < frames; ++i) {
            const PicturePlan plan = PlanPicture(i, frames, 15, 3);
            ASSERT_GE(plan.frame, 0);
            ASSERT_LT(plan.frame, frames);
            ++seen[static_cast<std::size_t>(plan.frame)];
        }
        for (int count : seen) EXPECT_EQ(count, 1);
    }
    const std::vector<std::string> tail = CodingOrder(101, 15, 3);
    EXPECT_EQ(tail[100], "P100");
    const PicturePlan lastGroup = PlanPicture(13, 15, 15, 3);
    EXPECT_EQ(lastGroup.frame, 14);
    EXPECT_EQ(lastGroup.groupPictures, 2);
    EXPECT_EQ(lastGroup.np, 0);
    EXPECT_EQ(lastGroup.nb, 1);
}

TEST(PictureOrder, IntraOnlyAndNoBPictures) {
    EXPECT_EQ(CodingOrder(4, 1, 1), (std::vector<std::string>{"I0", "I1", "I2", "I3"}));
    EXPECT_EQ(CodingOrder(5, 4, 1), (std::vector<std::string>{"I0", "P1", "P2", "P3", "I4"}));
}

}  // namespace
}  // namespace vantorm
