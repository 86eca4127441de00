#include "mpegvideo/field_select_choice.h"

#include <gtest/gtest.h>

namespace vantorm {
namespace {

int Noise(int x, int y) {
    unsigned h = static_cast<unsigned>(x + 1000) * 73856093u ^ static_cast<unsigned>(y + 1000) * 19349663u;
    h ^= h >> 13;
    h *= 0x5bd1e995u;
    return static_cast<int>((h >> 15) & 0xFF);
}
// Smooth noise; seed tells one texture from another.
std::uint8_t Texture(int x, int y, int seed) {
    int sum = 0;
    for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx) sum += Noise(x + dx + 509 * seed, y + dy);
    return static_cast<std::uint8_t>(sum / 9);
}

struct FieldFixture {
    VideoGeometry g;
    Picture top, bottom, current;
    std::vector<MacroblockInfo> macroblocks;
    const int fCodes[2][2] = {{3, 3}, {3, 3}};

    FieldFixture() {
        g.width = 64;
        g.height = 48;
        g.mb_width = 4;
        g.mb_height = 3;
        g.chroma_width = 32;
        g.chroma_height = 24;
        for (Picture* p : {&top, &bottom, &current}) p->Allocate(g);
        for (int y = 0; y < g.height; ++y)
            for (int x = 0; x < g.width; ++x) {
                top.planes[0][static_cast<std::size_t>(y * g.width + x)] = Texture(x, y, 0);
                bottom.planes[0][static_cast<std::size_t>(y * g.width + x)] = Texture(x, y, 1);
            }
        macroblocks.assign(static_cast<std::size_t>(g.Macroblocks()), MacroblockInfo{});
    }
    // current(x, y) = field(x + dx, y + dy) for the rows of each macroblock half.
    void Fill(auto fieldOfRow, int dx, int dy) {
        for (int y = 0; y < g.height; ++y)
            for (int x = 0; x < g.width; ++x)
                current.planes[0][static_cast<std::size_t>(y * g.width + x)] = Texture(x + dx, y + dy, fieldOfRow(y));
    }
    void Choose(int ownParity) {
        const Picture* references[2][2] = {{&top, &bottom}, {nullptr, nullptr}};
        for (MacroblockInfo& mb : macroblocks) {
            mb.mb_type = kMbForward;
            mb.motion_type = kMotionFrame;
            mb.field_select[0][0] = ownParity;
            mb.MV[0][0][0] = mb.MV[0][0][1] = 0;  // what a search against the own field gave
        }
        ChooseReferenceFields(g, current, references, fCodes, {ownParity, true, false, {}}, macroblocks);
    }
    const MacroblockInfo& Inner() const { return macroblocks[5]; }  // row 1, column 1
};

TEST(ReferenceFieldChoice, OtherFieldAndItsVectorAreFound) {
    FieldFixture f;
    f.Fill([](int) { return 1; }, 1, -1);  // the bottom field, moved; the picture is a top field
    f.Choose(0);
    const MacroblockInfo& mb = f.Inner();
    EXPECT_EQ(mb.motion_type, kMotionFrame);
    EXPECT_EQ(mb.field_select[0][0], 1);
    EXPECT_EQ(mb.MV[0][0][0], 2);
    EXPECT_EQ(mb.MV[0][0][1], -2);
}

TEST(ReferenceFieldChoice, HalvesFromDifferentFieldsBecome16x8) {
    FieldFixture f;
    // Upper halves of the macroblocks come from the top field, lower halves from the bottom one.
    f.Fill([](int y) { return (y % 16) < 8 ? 0 : 1; }, -1, 0);
    f.Choose(1);
    const MacroblockInfo& mb = f.Inner();
    ASSERT_EQ(mb.motion_type, kMotion16x8);
    EXPECT_EQ(mb.field_select[0][0], 0);
    EXPECT_EQ(mb.field_select[1][0], 1);
    for (int half = 0; half < 2; ++half) {
        EXPECT_EQ(mb.MV[half][0][0], -2);
        EXPECT_EQ(mb.MV[half][0][1], 0);
    }
}

TEST(ReferenceFieldChoice, StillMacroblockWithoutMotionStaysSo) {
    FieldFixture f;
    f.Fill([](int) { return 0; }, 0, 0);
    for (MacroblockInfo& mb : f.macroblocks) mb.mb_type = 0;  // P without motion
    const Picture* references[2][2] = {{&f.top, &f.bottom}, {nullptr, nullptr}};
    ChooseReferenceFields(f.g, f.current, references, f.fCodes, {0, true, false, {false, true}}, f.macroblocks);
    EXPECT_EQ(f.Inner().mb_type, 0);
    EXPECT_EQ(f.Inner().motion_type, kMotionFrame);
}

}  // namespace
}  // namespace vantorm
