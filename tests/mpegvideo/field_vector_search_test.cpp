// The search around a full-pel vector used by the field choices, against its definition walked
// position by position: the prediction must stay in the picture and within the f_codes, full
// pels in raster order, then the eight half pels around the best, a strictly smaller SAD winning;
// with every processor class's routines.
#include "mpegvideo/field_vector_search.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <vector>

namespace vantorm {
namespace {

constexpr int kWidth = 64, kLines = 40;

int DefinedSad(const std::vector<std::uint8_t>& reference, const std::uint8_t* block, int x0, int y0, int h, int vx,
               int vy, const int fCode[2]) {
    const int px = x0 + (vx >> 1), py = y0 + (vy >> 1), hx = vx & 1, hy = vy & 1;
    if (px < 0 || py < 0 || px + hx > kWidth - 16 || py + hy > kLines - h) return INT_MAX;
    for (int t = 0; t < 2; ++t) {
        const int range = 16 << (fCode[t] - 1), v = t == 0 ? vx : vy;
        if (v < -range || v >= range) return INT_MAX;
    }
    int sad = 0;
    for (int row = 0; row < h; ++row)
        for (int col = 0; col < 16; ++col) {
            const auto at = [&](int i, int j) { return reference[(py + row + j) * kWidth + px + col + i]; };
            const int sum = at(0, 0) + at(hx, 0) + at(0, hy) + at(hx, hy);
            sad += std::abs(block[row * kWidth + col] - (sum + 2) / 4);
        }
    return sad;
}

TEST(FieldVectorSearch, MakesTheChoicesOfTheWalkedSearch) {
    std::vector<std::uint8_t> reference(kWidth * kLines), current(reference.size());
    // Random and three-level content, and flat pictures on which every position ties.
    for (int levels : {256, 3, 1}) {
        std::mt19937 random(static_cast<unsigned>(levels));
        for (std::size_t i = 0; i < reference.size(); ++i) {
            if (levels == 1) {
                reference[i] = 90;
                current[i] = 100;
                continue;
            }
            reference[i] = static_cast<std::uint8_t>(random() % static_cast<unsigned>(levels) * (255 / (levels - 1)));
            current[i] = static_cast<std::uint8_t>((reference[(i + 2 * kWidth + 1) % reference.size()] + random() % 7) & 0xFF);
        }
        for (ProcessorClass processorClass : {ProcessorClass::Plain, ProcessorClass::Sse2, ProcessorClass::Sse41,
                                              ProcessorClass::Avx2, ProcessorClass::Avx512}) {
            if (processorClass > DetectedProcessorClass()) continue;
            const RoutineTable& routines = SelectRoutines(processorClass, false);
            for (int h : {8, 16})
                for (int y0 : {0, 8, kLines - h})
                    for (int x0 : {0, 16, kWidth - 16})
                        for (const auto& fCode : {std::array{1, 1}, std::array{1, 2}})
                            for (int fx : {-3, 0, 2, 5})
                                for (int fy : {-2, 0, 1, 4}) {
                                    const std::uint8_t* block = current.data() + y0 * kWidth + x0;
                                    VectorMatch expected;
                                    for (int dy = -2; dy <= 2; ++dy)
                                        for (int dx = -2; dx <= 2; ++dx) {
                                            const int vx = 2 * (fx + dx), vy = 2 * (fy + dy);
                                            const int sad = DefinedSad(reference, block, x0, y0, h, vx, vy, fCode.data());
                                            if (sad < expected.sad) expected = {vx, vy, sad};
                                        }
                                    if (expected.sad != INT_MAX) {
                                        const VectorMatch fullPel = expected;
                                        for (int oy = -1; oy <= 1; ++oy)
                                            for (int ox = -1; ox <= 1; ++ox) {
                                                if (ox == 0 && oy == 0) continue;
                                                const int sad = DefinedSad(reference, block, x0, y0, h, fullPel.x + ox,
                                                                           fullPel.y + oy, fCode.data());
                                                if (sad < expected.sad) expected = {fullPel.x + ox, fullPel.y + oy, sad};
                                            }
                                    }
                                    const VectorLimits limits = LimitsOfVectors(x0, y0, kWidth, kLines, h, fCode.data());
                                    const VectorMatch actual =
                                        SearchAroundFullPel(routines, reference.data() + y0 * kWidth + x0, block,
                                                            kWidth, h, fx, fy, 2, limits);
                                    ASSERT_EQ(actual.sad, expected.sad)
                                        << levels << " levels, class " << static_cast<int>(processorClass) << " h " << h
                                        << " at " << x0 << "," << y0 << " f_codes " << fCode[0] << fCode[1]
                                        << " around " << fx << "," << fy;
                                    ASSERT_EQ(actual.x, expected.x);
                                    ASSERT_EQ(actual.y, expected.y);
                                }
        }
    }
}

}  // namespace
}  // namespace vantorm
