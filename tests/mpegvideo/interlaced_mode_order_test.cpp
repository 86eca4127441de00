// The interlaced mode decisions: the choice among frame, field, 16 x 8 and dual-prime prediction
// comes first, and the intra and no-motion decisions then judge the prediction it chose.
#include <gtest/gtest.h>

#include <algorithm>

#include "mpegvideo/field_motion.h"
#include "mpegvideo/field_select_choice.h"
#include "mpegvideo/motion_measures.h"
#include "mpegvideo/picture_order.h"
#include "mpegvideo/prediction.h"

namespace vantorm {
namespace {

int Noise(int x, int y, int seed) {
    unsigned h = static_cast<unsigned>(x + 1000 + 611 * seed) * 73856093u ^ static_cast<unsigned>(y + 1000) * 19349663u;
    h ^= h >> 13;
    h *= 0x5bd1e995u;
    return static_cast<int>((h >> 15) & 0xFF);
}

// Smooth noise; seed tells one texture from another.
int Texture(int x, int y, int seed) {
    int sum = 0;
    for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx) sum += Noise(x + dx, y + dy, seed);
    return sum / 9;
}

// Vertical stripes four samples wide with a faint texture: shifted by two samples they are a
// quarter period off, by four they are inverted, so no single vector serves two fields (or two
// halves) shifted the opposite ways.
std::uint8_t Stripes(int x, int y, int seed) {
    return static_cast<std::uint8_t>(((x >> 2) & 1 ? 200 : 30) + Texture(x, y, seed) / 8);
}

VideoGeometry Geometry(int width, int height) {
    VideoGeometry g;
    g.width = width;
    g.height = height;
    g.mb_width = width / 16;
    g.mb_height = height / 16;
    g.chroma_width = width / 2;
    g.chroma_height = height / 2;
    return g;
}

std::uint8_t& Luma(Picture& picture, const VideoGeometry& g, int x, int y) {
    return picture.planes[0][static_cast<std::size_t>(y * g.width + x)];
}

// What the frame search of EstimatePicture leaves undecided: forward (or backward) with the frame
// vector (0, 0).
void FrameSearchResults(std::vector<MacroblockInfo>& macroblocks, int direction) {
    for (MacroblockInfo& mb : macroblocks) {
        mb = MacroblockInfo{};
        mb.mb_type = direction;
    }
}

// An interlaced frame of 4 x 4 macroblocks: field f of the reference is its line y = 2l + f, of
// stripes or of plain noise (which matches only where it is meant to).
struct FrameFixture {
    VideoGeometry g = Geometry(64, 64);
    Picture reference, unrelated, current;  // unrelated: a reference nothing matches
    std::vector<MacroblockInfo> macroblocks;
    const int fCodes[2][2] = {{3, 3}, {3, 3}};
    static constexpr int kCol = 1, kRow = 1;  // the macroblock the tests shape

    explicit FrameFixture(bool stripes) {
        for (Picture* p : {&reference, &unrelated, &current}) p->Allocate(g);
        for (int y = 0; y < g.height; ++y)
            for (int x = 0; x < g.width; ++x) {
                Luma(reference, g, x, y) = stripes ? Stripes(x, y >> 1, y & 1)
                                                   : static_cast<std::uint8_t>(Noise(x, y >> 1, y & 1));
                Luma(unrelated, g, x, y) = static_cast<std::uint8_t>(Noise(x, y, 9));
            }
        current = reference;
        macroblocks.assign(static_cast<std::size_t>(g.Macroblocks()), MacroblockInfo{});
    }
    const std::uint8_t* Block(const Picture& picture) const {
        return picture.Plane(0) + (16 * kRow) * g.width + 16 * kCol;
    }
    // Field f of the macroblock copied from the same field of the reference, dx samples right.
    void ShiftField(int field, int dx) {
        for (int l = 0; l < 8; ++l) {
            const int y = 16 * kRow + 2 * l + field;
            for (int x = 16 * kCol; x < 16 * kCol + 16; ++x) Luma(current, g, x, y) = Luma(reference, g, x + dx, y);
        }
    }
    MacroblockInfo& Shaped() { return macroblocks[static_cast<std::size_t>(kRow * g.mb_width + kCol)]; }
    // A B picture predicts from reference in the given direction and from unrelated in the other.
    void Choose(PictureType type, int direction = kMbForward) {
        FramePictureChoice choice;
        choice.type = type;
        choice.fCodes = fCodes;
        choice.dualPrime = type == PictureType::P;
        choice.rules = {false, type == PictureType::P};
        const bool forward = type == PictureType::P || direction == kMbForward;
        ChooseFramePictureModes(g, current, forward ? &reference : &unrelated, forward ? &unrelated : &reference,
                                choice, macroblocks);
    }
};

// Each field of the macroblock moved its own way: the frame prediction is worse than intra coding
// (the decision on the frame search alone made it intra), the field prediction exact. In P and B
// pictures (whose other reference matches nothing) the field prediction is chosen, among the six
// candidates of a B picture too, and the intra decision then keeps it.
TEST(InterlacedModeOrder, FramePictureFieldMotionIsJudgedByItsOwnError) {
    for (const PictureType type : {PictureType::P, PictureType::B}) {
        SCOPED_TRACE(static_cast<int>(type));
        for (const int direction : {kMbForward, kMbBackward}) {
            if (type == PictureType::P && direction == kMbBackward) continue;
            FrameFixture f(true);
            f.ShiftField(0, 2);
            f.ShiftField(1, -2);
            const int frameSse = SseHalfPel(f.Block(f.reference), f.Block(f.current), f.g.width, 0, 0, 16);
            ASSERT_GT(frameSse, Variance16x16(f.Block(f.current), f.g.width));
            FrameSearchResults(f.macroblocks, type == PictureType::P ? kMbForward : kMbForward | kMbBackward);
            f.Choose(type, direction);
            const MacroblockInfo& mb = f.Shaped();
            const int s = direction == kMbForward ? 0 : 1;
            ASSERT_EQ(mb.mb_type, direction);
            ASSERT_EQ(mb.motion_type, kMotionField);
            EXPECT_EQ(mb.MV[0][s][0], 4);
            EXPECT_EQ(mb.MV[0][s][1], 0);
            EXPECT_EQ(mb.field_select[0][s], 0);
            EXPECT_EQ(mb.MV[1][s][0], -4);
            EXPECT_EQ(mb.MV[1][s][1], 0);
            EXPECT_EQ(mb.field_select[1][s], 1);
            EXPECT_EQ(mb.var, 0);  // the SSE of the field prediction
        }
    }
}

// With the same reference in both directions, interpolated, forward and backward field
// predictions are all exact: a candidate wins only when strictly below all that follow it, so
// the tie goes to the last, backward field.
TEST(InterlacedModeOrder, FramePictureBCandidatesTiedGoToTheLast) {
    FrameFixture f(true);
    f.ShiftField(0, 2);
    f.ShiftField(1, -2);
    FrameSearchResults(f.macroblocks, kMbForward | kMbBackward);
    FramePictureChoice choice;
    choice.type = PictureType::B;
    choice.fCodes = f.fCodes;
    ChooseFramePictureModes(f.g, f.current, &f.reference, &f.reference, choice, f.macroblocks);
    const MacroblockInfo& mb = f.Shaped();
    EXPECT_EQ(mb.mb_type, kMbBackward);
    EXPECT_EQ(mb.motion_type, kMotionField);
    EXPECT_EQ(mb.MV[0][1][0], 4);
    EXPECT_EQ(mb.MV[1][1][0], -4);
    EXPECT_EQ(mb.MV[0][0][0], 0);  // no forward vectors left behind
}

// The macroblock is exactly a dual-prime prediction from the same-parity vector (4, 4) (field
// lines) with dmvector (0, 1), while the frame search found (0, 0); the bottom reference field is
// the top one moved by (1, 1) with a little noise, so that the top field's search finds (4, 4)
// against its own field. Dual prime starts from the field search's same-parity vectors, not from
// the frame vector, beats the field prediction, which beats the frame one, and the prediction
// rebuilds the macroblock exactly.
TEST(InterlacedModeOrder, FramePictureDualPrimeStartsFromTheSameParityFieldVectors) {
    FrameFixture f(false);
    for (int l = 0; l + 1 < f.g.height / 2; ++l)
        for (int x = 0; x + 1 < f.g.width; ++x)
            Luma(f.reference, f.g, x, 2 * l + 1) =
                static_cast<std::uint8_t>(std::min(255, Luma(f.reference, f.g, x + 1, 2 * l + 2) + (Noise(x, l, 5) & 3)));
    const int mv[2] = {4, 4}, dmvector[2] = {0, 1};
    int DMV[2][2];
    DualPrimeVectors(mv, dmvector, true, DMV);
    const int stride = f.g.width;
    for (int field = 0; field < 2; ++field)
        for (int pass = 0; pass < 2; ++pass) {
            const int* v = pass == 0 ? mv : DMV[field];
            const int parity = pass == 0 ? field : 1 - field;
            PredictRectangle(f.reference.Plane(0) + parity * stride, 2 * stride, 16 * f.kCol, 8 * f.kRow, v[0], v[1],
                             16, 8, f.current.Plane(0) + field * stride, pass == 1);
        }
    FrameSearchResults(f.macroblocks, kMbForward);
    f.Choose(PictureType::P);
    const MacroblockInfo& mb = f.Shaped();
    ASSERT_EQ(mb.mb_type, kMbForward);
    ASSERT_EQ(mb.motion_type, kMotionDualPrime);
    EXPECT_EQ(mb.MV[0][0][0], mv[0]);
    EXPECT_EQ(mb.MV[0][0][1], mv[1]);
    EXPECT_EQ(mb.dmvector[0], dmvector[0]);
    EXPECT_EQ(mb.dmvector[1], dmvector[1]);
    EXPECT_EQ(mb.var, 0);

    Picture prediction;
    prediction.Allocate(f.g);
    PredictRows(f.g, f.macroblocks, &f.reference, &f.reference, true, prediction, f.kRow, f.kRow + 1);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x)
            ASSERT_EQ(f.Block(prediction)[y * stride + x], f.Block(f.current)[y * stride + x]) << x << "," << y;
}

// A field picture of 4 x 3 macroblocks and its two reference fields.
struct FieldFixture {
    VideoGeometry g = Geometry(64, 48);
    Picture top, bottom, unrelated, current;  // unrelated: a reference field nothing matches
    std::vector<MacroblockInfo> macroblocks;
    const int fCodes[2][2] = {{3, 3}, {3, 3}};

    explicit FieldFixture(bool stripes) {
        for (Picture* p : {&top, &bottom, &unrelated, &current}) p->Allocate(g);
        for (int y = 0; y < g.height; ++y)
            for (int x = 0; x < g.width; ++x) {
                Luma(unrelated, g, x, y) = static_cast<std::uint8_t>(Noise(x, y, 9));
                Luma(top, g, x, y) = stripes ? Stripes(x, y, 0) : static_cast<std::uint8_t>(Texture(x, y, 0));
                Luma(bottom, g, x, y) = stripes ? Stripes(x, y, 1) : static_cast<std::uint8_t>(Texture(x, y, 1));
            }
        macroblocks.assign(static_cast<std::size_t>(g.Macroblocks()), MacroblockInfo{});
    }
    const Picture& Field(int parity) const { return parity == 0 ? top : bottom; }
    MacroblockInfo& Inner() { return macroblocks[5]; }  // row 1, column 1
    // What the search against the same-parity field leaves undecided: vector (0, 0). A B field
    // predicts from top and bottom in the given direction and from unrelated fields in the other.
    void Choose(PictureType type, int parity, int direction) {
        const bool bField = type == PictureType::B;
        FrameSearchResults(macroblocks, bField ? kMbForward | kMbBackward : direction);
        for (MacroblockInfo& mb : macroblocks) mb.field_select[0][0] = mb.field_select[0][1] = parity;
        const Picture* fields[2] = {&top, &bottom};
        const Picture* others[2] = {&unrelated, &unrelated};
        const bool forward = direction == kMbForward;
        const Picture* references[2][2] = {{forward ? fields[0] : others[0], forward ? fields[1] : others[1]},
                                           {nullptr, nullptr}};
        if (bField) {
            references[1][0] = forward ? others[0] : fields[0];
            references[1][1] = forward ? others[1] : fields[1];
        }
        FieldPictureChoice choice;
        choice.ownParity = parity;
        choice.rules = {false, type == PictureType::P};
        ChooseReferenceFields(g, current, references, fCodes, choice, macroblocks);
    }
};

// The current field is the opposite-parity reference field exactly, the same-parity one differs
// by one in half its samples (zero-vector SSE 128, below the no-motion floor): the choice takes
// the opposite field, and the no-motion decision that follows still settles the macroblock.
TEST(InterlacedModeOrder, FieldPictureNoMotionDecisionFollowsTheChoice) {
    for (int parity = 0; parity < 2; ++parity) {
        SCOPED_TRACE(parity);
        FieldFixture f(false);
        Picture& own = parity == 0 ? f.top : f.bottom;
        for (int y = 0; y < f.g.height; ++y)
            for (int x = 0; x < f.g.width; ++x) {
                Luma(f.current, f.g, x, y) = Luma(parity == 0 ? f.bottom : f.top, f.g, x, y);
                Luma(own, f.g, x, y) = static_cast<std::uint8_t>(Luma(f.current, f.g, x, y) + ((x + y) & 1));
            }
        f.Choose(PictureType::P, parity, kMbForward);
        const MacroblockInfo& mb = f.Inner();
        EXPECT_EQ(mb.mb_type, 0);
        EXPECT_EQ(mb.motion_type, kMotionFrame);
        EXPECT_EQ(mb.field_select[0][0], parity);
        EXPECT_EQ(mb.MV[0][0][0], 0);
        EXPECT_EQ(mb.MV[0][0][1], 0);
        EXPECT_EQ(mb.var, 128);
    }
}

// Upper half of the macroblock from the top field two samples right, lower half from the bottom
// field two samples left: every 16 x 16 prediction is worse than intra coding, the 16 x 8 one is
// exact, so P and B fields (whose other direction matches nothing) code it 16 x 8 rather than
// intra, a B field choosing among its six candidates.
TEST(InterlacedModeOrder, FieldPicture16x8IsJudgedByItsOwnError) {
    for (const PictureType type : {PictureType::P, PictureType::B}) {
        for (const int direction : {kMbForward, kMbBackward}) {
            if (type == PictureType::P && direction == kMbBackward) continue;
            SCOPED_TRACE(static_cast<int>(type) * 100 + direction);
            FieldFixture f(true);
            f.current = f.top;
            for (int y = 16; y < 32; ++y)
                for (int x = 16; x < 32; ++x)
                    Luma(f.current, f.g, x, y) = y < 24 ? Luma(f.top, f.g, x + 2, y) : Luma(f.bottom, f.g, x - 2, y);
            const std::uint8_t* block = f.current.Plane(0) + 16 * f.g.width + 16;
            const int var = Variance16x16(block, f.g.width);
            for (int parity = 0; parity < 2; ++parity)
                for (int vx = -4; vx <= 4; ++vx)
                    ASSERT_GT(SseHalfPel(f.Field(parity).Plane(0) + 16 * f.g.width + 16 + (vx >> 1), block, f.g.width,
                                         vx & 1, 0, 16),
                              var);
            f.Choose(type, 0, direction);
            const MacroblockInfo& mb = f.Inner();
            const int s = direction == kMbForward ? 0 : 1;
            ASSERT_EQ(mb.mb_type, direction);
            ASSERT_EQ(mb.motion_type, kMotion16x8);
            EXPECT_EQ(mb.field_select[0][s], 0);
            EXPECT_EQ(mb.MV[0][s][0], 4);
            EXPECT_EQ(mb.field_select[1][s], 1);
            EXPECT_EQ(mb.MV[1][s][0], -4);
            EXPECT_EQ(mb.var, 0);
        }
    }
}

}  // namespace
}  // namespace vantorm
