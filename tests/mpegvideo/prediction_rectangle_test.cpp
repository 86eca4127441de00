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

constexpr int kStride = 40, kRows = 24;

// Samples with many at 0 and 255, where a rounding slip shows.
std::vector<std::uint8_t> RandomPlane(std::mt19937& random) {
    std::vector<std::uint8_t> plane(kStride * kRows);
    for (std::uint8_t& v : plane) v = static_cast<std::uint8_t>(random() % 4 == 0 ? 255 * (random() & 1) : random());
    return plane;
}

// The half-pel sample of the definition at (px, py) displaced by the vector's half flags.
int HalfPelSample(const std::vector<std::uint8_t>& plane, int px, int py, int hx, int hy) {
    int sum = 0;
    for (int j = 0; j <= hy; ++j)
        for (int i = 0; i <= hx; ++i) sum += plane[(py + j) * kStride + px + i];
    const int count = (1 + hx) * (1 + hy);
    return (sum + count / 2) / count;
}

TEST(PredictionRectangle, EveryPhaseWidthAndAveragingMatchesTheDefinition) {
    std::mt19937 random(3);
    const std::vector<std::uint8_t> plane = RandomPlane(random);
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
                                const int v =
                                    HalfPelSample(plane, x + col + (dx >> 1), y + row + (dy >> 1), dx & 1, dy & 1);
                                std::uint8_t& d = expected[(y + row) * kStride + x + col];
                                d = static_cast<std::uint8_t>(average ? (d + v + 1) >> 1 : v);
                            }
                        PredictRectangle(plane.data(), kStride, x, y, dx, dy, w, h, destination.data(), average);
                        ASSERT_EQ(destination, expected)
                            << w << "x" << h << " vector " << dx << "," << dy << " average " << average;
                    }
}

// Both directions in one pass: the forward prediction with the backward one averaged into it,
// for every pair of phases, from two planes.
TEST(PredictionRectangle, BidirectionalRectanglesAverageBothDefinitions) {
    std::mt19937 random(7);
    const std::vector<std::uint8_t> forward = RandomPlane(random), backward = RandomPlane(random);
    for (int w : {16, 8, 4})
        for (int h : {16, 8, 4})
            for (int fx : {-3, 0})
                for (int fy : {-1, 2})
                    for (int bx : {1, 4})
                        for (int by : {-2, 3}) {
                            const int x = 8, y = 2;
                            const int forwardVector[2] = {fx, fy}, backwardVector[2] = {bx, by};
                            std::vector<std::uint8_t> destination(forward.size()), expected;
                            for (std::uint8_t& v : destination) v = static_cast<std::uint8_t>(random());
                            expected = destination;
                            for (int row = 0; row < h; ++row)
                                for (int col = 0; col < w; ++col) {
                                    const int f = HalfPelSample(forward, x + col + (fx >> 1), y + row + (fy >> 1), fx & 1, fy & 1);
                                    const int b = HalfPelSample(backward, x + col + (bx >> 1), y + row + (by >> 1), bx & 1, by & 1);
                                    expected[(y + row) * kStride + x + col] = static_cast<std::uint8_t>((f + b + 1) >> 1);
                                }
                            PredictBidirectionalRectangle(forward.data(), backward.data(), kStride, x, y, forwardVector,
                                                          backwardVector, w, h, destination.data());
                            ASSERT_EQ(destination, expected) << w << "x" << h << " vectors " << fx << "," << fy << " and "
                                                             << bx << "," << by;
                        }
}

}  // namespace
}  // namespace vantorm
