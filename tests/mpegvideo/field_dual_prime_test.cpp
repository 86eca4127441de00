#include "mpegvideo/field_dual_prime.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "mpegvideo/field_motion.h"
#include "mpegvideo/field_select_choice.h"
#include "mpegvideo/prediction.h"

namespace vantorm {
namespace {

// The opposite-parity vector of a field picture, worked by hand from the standard's formulas:
// ((v + (v > 0)) >> 1) + dmvector, and -1 (top field) or +1 (bottom field) vertically. The same
// holds for a first and a second field: either way the other-parity reference is one field back.
TEST(FieldDualPrime, OppositeParityVectorsOfBothFields) {
    struct Case {
        int parity;
        int mv[2];
        int dmvector[2];
        int expected[2];
    };
    const Case cases[] = {
        {0, {5, 6}, {0, 0}, {3, 2}},     // top: 5 -> 3 (rounded up), 6 -> 3, then up half a line
        {1, {5, 6}, {0, 0}, {3, 4}},     // bottom: down half a line
        {0, {-5, -3}, {1, -1}, {-2, -4}},  // negative halves round away from zero: -5 -> -3, -3 -> -2
        {1, {-1, 1}, {0, 0}, {-1, 2}},
        {1, {0, 0}, {-1, 1}, {-1, 2}},
        {0, {1, -1}, {-1, 1}, {0, -1}},
        {0, {0, 0}, {0, 0}, {0, -1}},
    };
    for (const Case& c : cases) {
        int opposite[2];
        FieldDualPrimeVector(c.mv, c.dmvector, c.parity, opposite);
        EXPECT_EQ(opposite[0], c.expected[0]) << "parity " << c.parity << " mv " << c.mv[0] << "," << c.mv[1];
        EXPECT_EQ(opposite[1], c.expected[1]) << "parity " << c.parity << " mv " << c.mv[0] << "," << c.mv[1];
    }
}

// Frame pictures: the bottom reference field is one field before the current top field and the
// top one three before the current bottom field when the top field is first, the other way round
// when the bottom field is; mv (5, 6) scales by 1/2 to (3, 3) and by 3/2 to (8, 9).
TEST(FieldDualPrime, FramePictureVectorsFollowTheFieldOrder) {
    const int mv[2] = {5, 6};
    const int still[2] = {0, 0};
    const int dmvector[2] = {1, -1};
    int DMV[2][2];
    DualPrimeVectors(mv, still, true, DMV);
    EXPECT_EQ(DMV[0][0], 3);
    EXPECT_EQ(DMV[0][1], 2);
    EXPECT_EQ(DMV[1][0], 8);
    EXPECT_EQ(DMV[1][1], 10);
    DualPrimeVectors(mv, dmvector, false, DMV);
    EXPECT_EQ(DMV[0][0], 9);
    EXPECT_EQ(DMV[0][1], 7);
    EXPECT_EQ(DMV[1][0], 4);
    EXPECT_EQ(DMV[1][1], 3);
}

int Noise(int x, int y, int seed) {
    unsigned h = static_cast<unsigned>(x + 1000 + 777 * seed) * 73856093u ^ static_cast<unsigned>(y + 1000) * 19349663u;
    h ^= h >> 13;
    h *= 0x5bd1e995u;
    return static_cast<int>((h >> 15) & 0xFF);
}

// Two textured reference fields (4 x 3 macroblocks, 4:2:0) and a current field.
struct DualPrimeFixture {
    VideoGeometry g;
    Picture top, bottom, current, prediction;
    std::vector<MacroblockInfo> macroblocks;
    const int fCodes[2][2] = {{3, 3}, {15, 15}};

    DualPrimeFixture() {
        g.width = 64;
        g.height = 48;
        g.mb_width = 4;
        g.mb_height = 3;
        g.chroma_width = 32;
        g.chroma_height = 24;
        for (Picture* p : {&top, &bottom, &current, &prediction}) p->Allocate(g);
        for (int c = 0; c < 3; ++c) {
            const int w = c == 0 ? g.width : g.chroma_width, h = c == 0 ? g.height : g.chroma_height;
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x) {
                    // Smooth texture: a 3 x 3 mean of noise, so that nearby vectors match nearly as well.
                    int a = 0, b = 0;
                    for (int dy = -1; dy <= 1; ++dy)
                        for (int dx = -1; dx <= 1; ++dx) {
                            a += Noise(x + dx, y + dy, 2 * c);
                            b += Noise(x + dx, y + dy, 2 * c + 1);
                        }
                    top.planes[c][static_cast<std::size_t>(y * w + x)] = static_cast<std::uint8_t>(a / 9);
                    bottom.planes[c][static_cast<std::size_t>(y * w + x)] = static_cast<std::uint8_t>(b / 9);
                }
        }
        macroblocks.assign(static_cast<std::size_t>(g.Macroblocks()), MacroblockInfo{});
    }
    const Picture& Field(int parity) const { return parity == 0 ? top : bottom; }

    // Makes the macroblock at (col, row) of current exactly the dual-prime prediction of a field
    // of the given parity, built here from the decoder's description: the same-parity prediction
    // at mv averaged with the opposite-parity one at the derived vector, chroma vectors halved.
    void MakeDualPrimeBlock(int parity, int col, int row, const int mv[2], const int dmvector[2]) {
        int opposite[2];
        FieldDualPrimeVector(mv, dmvector, parity, opposite);
        for (int c = 0; c < 3; ++c) {
            const int size = c == 0 ? 16 : 8, stride = c == 0 ? g.width : g.chroma_width;
            for (int pass = 0; pass < 2; ++pass) {
                const int* v = pass == 0 ? mv : opposite;
                const int vx = c == 0 ? v[0] : v[0] / 2, vy = c == 0 ? v[1] : v[1] / 2;
                PredictRectangle(Field(pass == 0 ? parity : 1 - parity).Plane(c), stride, size * col, size * row, vx,
                                 vy, size, size, current.Plane(c), pass == 1);
            }
        }
    }
};

TEST(FieldDualPrime, SearchFindsTheDmvectorOfEachParity) {
    for (int parity = 0; parity < 2; ++parity) {
        DualPrimeFixture f;
        const int mv[2] = {3, -2};
        const int dmvector[2] = {1, -1};
        f.MakeDualPrimeBlock(parity, 1, 1, mv, dmvector);
        FieldDualPrimeSearch search(f.g);
        const FieldDualPrimeMatch match = search.Search(f.current, f.Field(parity), f.Field(1 - parity), parity, 16, 16, mv);
        ASSERT_TRUE(match.found) << "parity " << parity;
        EXPECT_EQ(match.dmvector[0], 1) << "parity " << parity;
        EXPECT_EQ(match.dmvector[1], -1) << "parity " << parity;
        EXPECT_EQ(match.sse, 0);
        EXPECT_EQ(match.sad, 0);
    }
}

// At the top of a top field the opposite vector (0, -1 + dy) leaves the field unless dy = 1; at
// the bottom of a bottom field (0, 1 + dy) fits only with dy = -1; a same-parity vector outside
// the field gives no candidate at all.
TEST(FieldDualPrime, PositionsOutsideTheReferenceAreSkipped) {
    DualPrimeFixture f;
    FieldDualPrimeSearch search(f.g);
    const int still[2] = {0, 0};
    const FieldDualPrimeMatch topRow = search.Search(f.current, f.top, f.bottom, 0, 16, 0, still);
    ASSERT_TRUE(topRow.found);
    EXPECT_EQ(topRow.dmvector[1], 1);
    const FieldDualPrimeMatch bottomRow = search.Search(f.current, f.bottom, f.top, 1, 16, 32, still);
    ASSERT_TRUE(bottomRow.found);
    EXPECT_EQ(bottomRow.dmvector[1], -1);
    const int upward[2] = {0, -2};
    EXPECT_FALSE(search.Search(f.current, f.top, f.bottom, 0, 16, 0, upward).found);
}

// The choice takes dual prime where the current field is a dual-prime prediction, and the
// prediction of the picture then rebuilds it sample for sample in all three components.
TEST(FieldDualPrime, ChosenWhereItMatchesAndPredictedAsTheDecoderDoes) {
    for (int parity = 0; parity < 2; ++parity) {
        SCOPED_TRACE(parity);
        for (const bool allowed : {true, false}) {
            DualPrimeFixture f;
            const int mv[2] = {2, 2};
            const int dmvector[2] = {-1, 1};
            for (int row = 0; row < 3; ++row)
                for (int col = 0; col < 4; ++col) f.MakeDualPrimeBlock(parity, col, row, mv, dmvector);
            for (MacroblockInfo& mb : f.macroblocks) {
                mb.mb_type = kMbForward;
                mb.field_select[0][0] = parity;
                mb.MV[0][0][0] = mv[0];
                mb.MV[0][0][1] = mv[1];
            }
            const Picture* references[2][2] = {{&f.top, &f.bottom}, {nullptr, nullptr}};
            ChooseReferenceFields(f.g, f.current, references, f.fCodes, {parity, true, allowed, {}}, f.macroblocks);
            const MacroblockInfo& inner = f.macroblocks[5];  // row 1, column 1
            if (!allowed) {
                EXPECT_NE(inner.motion_type, kMotionDualPrime);
                continue;
            }
            ASSERT_EQ(inner.motion_type, kMotionDualPrime);
            EXPECT_EQ(inner.MV[0][0][0], mv[0]);
            EXPECT_EQ(inner.MV[0][0][1], mv[1]);
            EXPECT_EQ(inner.dmvector[0], dmvector[0]);
            EXPECT_EQ(inner.dmvector[1], dmvector[1]);
            PredictFieldPicture(f.g, f.macroblocks, parity, references[0], references[1], f.prediction);
            for (int c = 0; c < 3; ++c) {
                const int size = c == 0 ? 16 : 8, stride = c == 0 ? f.g.width : f.g.chroma_width;
                for (int y = size; y < 2 * size; ++y)
                    for (int x = size; x < 2 * size; ++x)
                        ASSERT_EQ(f.prediction.planes[c][static_cast<std::size_t>(y * stride + x)],
                                  f.current.planes[c][static_cast<std::size_t>(y * stride + x)])
                            << "component " << c << " at " << x << "," << y;
            }
        }
    }
}

}  // namespace
}  // namespace vantorm
