// Motion-compensated prediction rectangles against the definition of the half-pel sample, for
// every phase, the widths and heights of luma and chroma blocks, and averaging into what the
// destination holds (bidirectional and dual-prime prediction).
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "mpegvideo/prediction.h"

namespace vantorm {
namespace {

TEST(PredictionRectangle, EveryPhaseWidthAndAveragingMatchesTheDefinition) {
    constexpr int kStride = 40, kRows = 24;
    std::mt19937 random(3);
    std::vector<std::uint8_t> plane(kStride * kRows);
    for (std::uint8_t& v : plane) v = static_cast<std::uint8_t>(random() % 4 == 0 ? 255 * (random() & 1) : random());
    for (int w : {16, 8, 4})
        for (int h : {16, 8, 4})
            for (int dx : {-3, -2, 0, 1, 4, 5})
                for (int dy : {-2, -1, 0, 3})
                    for (bool average : {false, true}) {
                        const int x = 8, y = 2;
                        std::vector<std::uint8_t> destination(plane.size()), expected;
                        for (std::uint8_t& v : destination) v = static_cast<std::uint8_t>(random());
                        expected = destination;
                        for (int row = 0; row < h; ++row)
                            for (int col = 0; col < w; ++col) {
                                const int px = x + col + (dx >> 1), py = y + row + (dy >> 1);
                                const int hx = dx & 1, hy = dy & 1;
                                int sum = 0;
                                for (int j = 0; j <= hy; ++j)
                                    for (int i = 0; i <= hx; ++i) sum += plane[(py + j) * kStride + px + i];
                                const int count = (1 + hx) * (1 + hy);
                                const int v = (sum + count / 2) / count;
                                std::uint8_t& d = expected[(y + row) * kStride + x + col];
                                d = static_cast<std::uint8_t>(average ? (d + v + 1) >> 1 : v);
                            }
                        PredictRectangle(plane.data(), kStride, x, y, dx, dy, w, h, destination.data(), average);
                        ASSERT_EQ(destination, expected)
                            << w << "x" << h << " vector " << dx << "," << dy << " average " << average;
                    }
}

}  // namespace
}  // namespace vantorm
