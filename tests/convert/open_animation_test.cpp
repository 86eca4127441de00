#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "convert/open_animation.h"
#include "tests/convert/fake_front_end.h"

namespace vantorm {
namespace {

TEST(OpenAnimation, TicksAtOnceAndEndsWithConvertingEvenWhenStoppedAtOnce) {
    ConvertContext context;
    test::FakeFrontEnd frontEnd(context);
    {
        OpenAnimation animation(frontEnd);
        animation.Start();
        animation.Stop();
    }
    ASSERT_EQ(frontEnd.sent.size(), 2u);
    EXPECT_EQ(frontEnd.sent.front().message, UM_OPEN_TICK) << "Loading shows at once";
    EXPECT_EQ(frontEnd.sent.back().message, UM_ITEM_STATE);
    EXPECT_EQ(frontEnd.sent.back().wParam, 0u);
}

TEST(OpenAnimation, CountsTheDotsUpToThreeAndStartsOver) {
    ConvertContext context;
    test::FakeFrontEnd frontEnd(context);
    OpenAnimation animation(frontEnd);
    animation.Start();
    for (int i = 0; i < 400 && frontEnd.Count(UM_OPEN_TICK) < 5; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    animation.Stop();
    std::vector<std::uintptr_t> dots;
    for (const auto& s : frontEnd.sent)
        if (s.message == UM_OPEN_TICK) dots.push_back(s.wParam);
    ASSERT_GE(dots.size(), 5u);
    EXPECT_EQ(std::vector<std::uintptr_t>(dots.begin(), dots.begin() + 5), (std::vector<std::uintptr_t>{0, 1, 2, 3, 0}));
}

}  // namespace
}  // namespace vantorm
