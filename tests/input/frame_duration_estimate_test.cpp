#include <gtest/gtest.h>

#include <vector>

#include "input/frame_duration_estimate.h"

namespace vantorm {
namespace {

struct Sample {
    std::int64_t end;
    std::int64_t duration;
};

struct Case {
    const char* what;
    std::vector<Sample> samples;
    std::int64_t expected;
    std::size_t samplesRead;
};

TEST(FrameDurationEstimate, FromTheFirstLongSampleOrSpreadOverShortOnes) {
    const std::vector<Case> cases = {
        {"29.97 frames/s samples", {{333'666, 333'666}, {667'332, 333'666}}, 333'666, 1},
        {"exactly 10 ms counts", {{100'000, 100'000}}, 100'000, 1},
        {"short samples up to about 1 s",
         {{0, 0}, {400'000, 0}, {800'000, 0}, {1'200'000, 0}, {1'600'000, 0}, {2'000'000, 0}, {4'000'000, 0},
          {8'000'000, 0}, {10'000'000, 0}, {10'400'000, 0}},
         (10'000'000 - 10'000) / 8, 9},
        {"a long sample ends the short ones", {{10'000, 1}, {20'000, 1}, {430'000, 410'000}}, 410'000, 3},
        {"the stream ends first", {{10'000, 0}, {410'000, 0}, {810'000, 0}}, (810'000 - 10'000) / 2, 3},
        {"one short sample only", {{5'000, 0}}, 0, 1},
        {"no sample at all", {}, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::size_t next = 0;
        const std::int64_t estimate = EstimateFrameDuration([&](std::int64_t& end, std::int64_t& duration) {
            if (next == c.samples.size()) return false;
            end = c.samples[next].end;
            duration = c.samples[next].duration;
            ++next;
            return true;
        });
        EXPECT_EQ(estimate, c.expected);
        EXPECT_EQ(next, c.samplesRead);
    }
}

}  // namespace
}  // namespace vantorm
