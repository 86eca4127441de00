// The motion measures against straightforward definitions on half-pel positions.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <random>
#include <vector>

#include "mpegvideo/motion_measures.h"
#include "mpegvideo/routine_table.h"

namespace vantorm {
namespace {

constexpr int kWidth = 64;
constexpr int kHeight = 48;

struct Picture {
    std::vector<std::uint8_t> samples = std::vector<std::uint8_t>(kWidth * kHeight);
    const std::uint8_t* At(int x, int y) const { return samples.data() + y * kWidth + x; }
    int operator()(int x, int y) const { return samples[y * kWidth + x]; }
};

// Smooth content with noise, so that neighbouring samples differ a little and sometimes a lot.
Picture MakePicture(unsigned seed) {
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> noise(-20, 20);
    Picture picture;
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            const int v = 60 + 2 * x + y + noise(random) + ((x / 8 + y / 8) % 3 == 0 ? 90 : 0);
            picture.samples[y * kWidth + x] = static_cast<std::uint8_t>(std::clamp(v, 0, 255));
        }
    return picture;
}

// The prediction sample at half-pel position (x2, y2) of a picture, by its definition: the mean of
// the one, two or four full-pel samples around it, rounded half up. rowStep is 2 for a field.
int HalfPelSample(const Picture& picture, int x2, int y2, int rowStep, int firstRow) {
    const int x = x2 / 2, y = y2 / 2;
    const int xs[2] = {x, x + (x2 & 1)};
    const int ys[2] = {y, y + (y2 & 1)};
    const int count = (1 + (x2 & 1)) * (1 + (y2 & 1));
    int sum = 0;
    for (int j = 0; j < 1 + (y2 & 1); ++j)
        for (int i = 0; i < 1 + (x2 & 1); ++i) sum += picture(xs[i], firstRow + ys[j] * rowStep);
    return (sum + count / 2) / count;
}

struct Position {
    int x2, y2;  // reference position in half-pels, in lines of the field when rowStep is 2
};

TEST(MotionMeasures, SadAndSseMatchTheirDefinitionsAtEveryHalfPelPhase) {
    const Picture reference = MakePicture(1), current = MakePicture(2);
    const RoutineTable& routines = PlainRoutines();
    struct Layout {
        int h, rowStep, firstRow;
    };
    for (const Layout layout : {Layout{16, 1, 0}, Layout{8, 1, 0}, Layout{16, 2, 0}, Layout{8, 2, 1}}) {
        const int stride = kWidth * layout.rowStep;
        for (const Position p : {Position{10, 6}, Position{11, 6}, Position{10, 7}, Position{11, 7}, Position{0, 0},
                                 Position{95, 27}}) {
            const int cx = 20, cy = 3;  // current block, in field lines when rowStep is 2
            int sad = 0, sse = 0;
            for (int y = 0; y < layout.h; ++y)
                for (int x = 0; x < 16; ++x) {
                    const int d = HalfPelSample(reference, p.x2 + 2 * x, p.y2 + 2 * y, layout.rowStep, layout.firstRow) -
                                  current(cx + x, layout.firstRow + (cy + y) * layout.rowStep);
                    sad += std::abs(d);
                    sse += d * d;
                }
            const std::uint8_t* ref = reference.At(p.x2 / 2, layout.firstRow + (p.y2 / 2) * layout.rowStep);
            const std::uint8_t* cur = current.At(cx, layout.firstRow + cy * layout.rowStep);
            const int hx = p.x2 & 1, hy = p.y2 & 1;
            EXPECT_EQ(routines.sad(ref, cur, stride, hx, hy, layout.h, 65536), sad)
                << "h " << layout.h << " step " << layout.rowStep << " at " << p.x2 << "," << p.y2;
            EXPECT_EQ(routines.sse(ref, cur, stride, hx, hy, layout.h), sse)
                << "h " << layout.h << " step " << layout.rowStep << " at " << p.x2 << "," << p.y2;
        }
    }
}

TEST(MotionMeasures, SadStopsAfterTheRowThatReachesTheLimit) {
    const Picture reference = MakePicture(3), current = MakePicture(4);
    const std::uint8_t* ref = reference.At(5, 5);
    const std::uint8_t* cur = current.At(30, 20);
    std::vector<int> rowSums;
    for (int y = 0; y < 16; ++y) {
        int sum = 0;
        for (int x = 0; x < 16; ++x) sum += std::abs(reference(5 + x, 5 + y) - current(30 + x, 20 + y));
        rowSums.push_back(sum);
    }
    int full = 0;
    for (int s : rowSums) full += s;
    ASSERT_GT(rowSums[0], 0);
    // A limit above the full sum changes nothing; one reached after row k returns the sum of rows 0..k.
    EXPECT_EQ(SadHalfPel(ref, cur, kWidth, 0, 0, 16, full + 1), full);
    int partial = 0;
    for (int k = 0; k < 16; ++k) {
        partial += rowSums[k];
        EXPECT_EQ(SadHalfPel(ref, cur, kWidth, 0, 0, 16, partial), partial) << "limit after row " << k;
        if (partial > 1) {
            EXPECT_EQ(SadHalfPel(ref, cur, kWidth, 0, 0, 16, partial - 1), partial) << "limit inside row " << k;
        }
    }
}

TEST(MotionMeasures, BidirectionalMeasuresAverageTheTwoPredictionsRoundingUp) {
    const Picture forward = MakePicture(5), backward = MakePicture(6), current = MakePicture(7);
    for (const auto& [f, b] : {std::pair{Position{3, 4}, Position{20, 10}}, std::pair{Position{7, 9}, Position{21, 11}},
                               std::pair{Position{8, 3}, Position{41, 8}}, std::pair{Position{1, 1}, Position{2, 2}}}) {
        int sad = 0, sse = 0;
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 16; ++x) {
                const int average = (HalfPelSample(forward, f.x2 + 2 * x, f.y2 + 2 * y, 1, 0) +
                                     HalfPelSample(backward, b.x2 + 2 * x, b.y2 + 2 * y, 1, 0) + 1) / 2;
                const int d = average - current(16 + x, 16 + y);
                sad += std::abs(d);
                sse += d * d;
            }
        const std::uint8_t* fp = forward.At(f.x2 / 2, f.y2 / 2);
        const std::uint8_t* bp = backward.At(b.x2 / 2, b.y2 / 2);
        const std::uint8_t* cur = current.At(16, 16);
        EXPECT_EQ(BidirectionalSad(fp, bp, cur, kWidth, f.x2 & 1, f.y2 & 1, b.x2 & 1, b.y2 & 1, 16), sad);
        EXPECT_EQ(BidirectionalSse(fp, bp, cur, kWidth, f.x2 & 1, f.y2 & 1, b.x2 & 1, b.y2 & 1, 16), sse);
    }
    // An average of 1 and 2 is 2: (1 + 2 + 1) >> 1.
    std::vector<std::uint8_t> ones(17 * 17, 1), twos(17 * 17, 2), zero(17 * 17, 0);
    EXPECT_EQ(BidirectionalSad(ones.data(), twos.data(), zero.data(), 17, 0, 0, 0, 0, 16), 2 * 256);
}

TEST(MotionMeasures, VarianceOfTheBlock) {
    const Picture picture = MakePicture(8);
    long long sum = 0, squares = 0;
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) {
            sum += picture(7 + x, 9 + y);
            squares += picture(7 + x, 9 + y) * picture(7 + x, 9 + y);
        }
    EXPECT_EQ(Variance16x16(picture.At(7, 9), kWidth), static_cast<int>(squares - sum * sum / 256));
    // A white block: the square of its sum, 65280^2, exceeds 32 bits.
    std::vector<std::uint8_t> white(16 * 16, 255);
    EXPECT_EQ(Variance16x16(white.data(), 16), 0);
    std::vector<std::uint8_t> halves(16 * 16, 0);
    for (int i = 0; i < 128; ++i) halves[i] = 255;
    EXPECT_EQ(Variance16x16(halves.data(), 16), 128 * 255 * 255 - (128 * 255) * (128 * 255) / 256);
}

TEST(MotionMeasures, ReducedImagesAndTheirSad) {
    const Picture picture = MakePicture(9);
    // Frame reduction, and a field reduction (every other line, the rows of the fields alternating).
    std::vector<std::uint8_t> frame(16 * 12), fields(16 * 12);
    ReduceImage(picture.samples.data(), kWidth, 16, 12, frame.data(), 16);
    for (int field = 0; field < 2; ++field)
        ReduceImage(picture.samples.data() + field * kWidth, 2 * kWidth, 16, 6, fields.data() + field * 16, 32);
    for (int y = 0; y < 12; ++y)
        for (int x = 0; x < 16; ++x) {
            int frameSum = 0, fieldSum = 0;
            const int field = y & 1, fieldRow = y >> 1;
            for (int j = 0; j < 4; ++j)
                for (int i = 0; i < 4; ++i) {
                    frameSum += picture(4 * x + i, 4 * y + j);
                    fieldSum += picture(4 * x + i, 2 * (4 * fieldRow + j) + field);
                }
            ASSERT_EQ(frame[y * 16 + x], (frameSum + 8) >> 4) << x << "," << y;
            ASSERT_EQ(fields[y * 16 + x], (fieldSum + 8) >> 4) << x << "," << y;
        }
    int sad = 0;
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) sad += std::abs(frame[(2 + y) * 16 + 3 + x] - fields[(5 + y) * 16 + 9 + x]);
    EXPECT_EQ(PlainRoutines().reducedSad(frame.data() + 2 * 16 + 3, fields.data() + 5 * 16 + 9, 16), sad);
}

}  // namespace
}  // namespace vantorm
