#include "mpegvideo/rate_control.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

namespace vantorm {
namespace {

// The SIMD activity against the plain loop, bit for bit: random areas, flat and extreme ones,
// blocks of very different variance (each of the eight blocks the smallest in turn), with and
// without the field blocks, at the strides in use and an odd one.
TEST(MacroblockActivity, EqualsThePlainLoop) {
    std::mt19937 random(7);
    for (int stride : {16, 352, 721}) {
        std::vector<std::uint8_t> area(static_cast<std::size_t>(16 * stride));
        for (int trial = 0; trial < 600; ++trial) {
            const int kind = trial % 6;
            for (int y = 0; y < 16; ++y)
                for (int x = 0; x < 16; ++x) {
                    std::uint8_t& v = area[static_cast<std::size_t>(y * stride + x)];
                    switch (kind) {
                        case 0: v = static_cast<std::uint8_t>(random()); break;
                        case 1: v = (x + y) % 2 != 0 ? 255 : 0; break;
                        case 2: v = static_cast<std::uint8_t>(trial); break;
                        case 3: v = static_cast<std::uint8_t>(y % 2 != 0 ? 255 - random() % 3 : random() % 3); break;
                        default: {
                            // One quiet block (of the frame or the field blocks) among noisy ones.
                            const int quiet = trial % 8;
                            const bool inQuiet = quiet < 4 ? (x >= 8) == (quiet & 1) && (y >= 8) == (quiet >> 1 & 1)
                                                           : (x >= 8) == (quiet & 1) && y % 2 == (quiet >> 1 & 1);
                            v = static_cast<std::uint8_t>(inQuiet ? 100 + random() % 4 : random());
                        }
                    }
                }
            for (bool fieldBlocksToo : {false, true})
                ASSERT_EQ(MacroblockActivity(area.data(), stride, fieldBlocksToo),
                          MacroblockActivityPlain(area.data(), stride, fieldBlocksToo))
                    << "stride " << stride << " trial " << trial << " field " << fieldBlocksToo;
        }
    }
}

}  // namespace
}  // namespace vantorm
