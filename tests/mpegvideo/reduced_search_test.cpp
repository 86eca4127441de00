// The reduced search of one block against its definition walked position by position: spiral
// order, strictly smaller SADs replacing the best, a 0 ending the search, and the patience
// checkpoints after rings 1, 2, 4 and 8; with every processor class's routines.
#include "mpegvideo/reduced_search.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "mpegvideo/motion_measures.h"

namespace vantorm {
namespace {

ReducedPosition WalkedSearch(const ReducedImage& current, const ReducedImage& reference, int x0, int y0, int radius,
                             int patience) {
    const int w = current.width;
    const int xMin = std::max(0, x0 - radius), xMax = std::min(w - 4, x0 + radius);
    const int yMin = std::max(0, y0 - radius), yMax = std::min(current.height - 4, y0 + radius);
    const std::uint8_t* block = current.samples + y0 * w + x0;
    ReducedPosition best{x0, y0};
    int bestSad = ReducedSad4x4(reference.samples + y0 * w + x0, block, w);
    int checkpoints = 0;
    for (int j = 1; j <= radius; ++j) {
        int x = x0 - j, y = y0 - j;
        const int steps[4][2] = {{1, 0}, {0, 1}, {-1, 0}, {0, -1}};
        for (const auto& step : steps)
            for (int k = 0; k < 2 * j; ++k, x += step[0], y += step[1]) {
                if (x < xMin || x > xMax || y < yMin || y > yMax) continue;
                const int sad = ReducedSad4x4(reference.samples + y * w + x, block, w);
                if (sad >= bestSad) continue;
                bestSad = sad;
                best = {x, y};
                checkpoints = 0;
                if (sad == 0) return best;
            }
        if (bestSad == 0) return best;
        if ((j == 1 || j == 2 || j == 4 || j == 8) && ++checkpoints > patience) return best;
    }
    return best;
}

TEST(ReducedSearch, MakesTheChoicesOfTheWalkedSpiral) {
    constexpr int kWidth = 44, kHeight = 36;
    std::vector<std::uint8_t> current(kWidth * kHeight), reference(current.size());
    // Few sample levels make ties and early zeros; smooth content with a shift makes the search
    // wander through many rings before it settles.
    for (int content = 0; content < 4; ++content) {
        std::mt19937 random(static_cast<unsigned>(content));
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x) {
                const int i = y * kWidth + x;
                if (content == 0) {
                    current[i] = static_cast<std::uint8_t>(random());
                    reference[i] = static_cast<std::uint8_t>(random());
                } else if (content == 1) {
                    current[i] = static_cast<std::uint8_t>(60 * (random() % 2));
                    reference[i] = static_cast<std::uint8_t>(60 * (random() % 2));
                } else {
                    const auto smooth = [&](int u, int v) { return static_cast<std::uint8_t>((u * 7 + v * 3 + (u * v) % 11) & 0xFF); };
                    current[i] = smooth(x, y);
                    reference[i] = content == 2 ? smooth(x + 9, y - 6) : static_cast<std::uint8_t>(smooth(x + 3, y + 2) + random() % 3);
                }
            }
        const ReducedImage c{current.data(), kWidth, kHeight}, r{reference.data(), kWidth, kHeight};
        for (ProcessorClass processorClass : {ProcessorClass::Plain, ProcessorClass::Sse2, ProcessorClass::Sse41,
                                              ProcessorClass::Avx2, ProcessorClass::Avx512}) {
            if (processorClass > DetectedProcessorClass()) continue;
            const RoutineTable& routines = SelectRoutines(processorClass, false);
            for (int radius : {1, 3, 9, 14, 20})
                for (int patience : {1, 2})
                    for (int y0 = 0; y0 <= kHeight - 4; y0 += 4)
                        for (int x0 = 0; x0 <= kWidth - 4; x0 += 4) {
                            const ReducedPosition expected = WalkedSearch(c, r, x0, y0, radius, patience);
                            const ReducedPosition actual = SearchReducedBlock(routines, c, r, x0, y0, radius, patience);
                            ASSERT_EQ(actual.x, expected.x) << "content " << content << " class "
                                                            << static_cast<int>(processorClass) << " radius " << radius
                                                            << " patience " << patience << " at " << x0 << "," << y0;
                            ASSERT_EQ(actual.y, expected.y);
                        }
        }
    }
}

}  // namespace
}  // namespace vantorm
