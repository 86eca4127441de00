/*
 * Exercises MotionEstimator on 96 x 64 pictures, most of them synthetic textures whose shift, and
 * so whose expected vector, is known in advance. A fixture configures the estimator and fills a
 * reference and a current picture, then a P picture is estimated and its macroblock records are
 * inspected. Single block searches are compared with a plain spiral search written out here as the
 * definition. The later tests drive the same work row by row through BeginPicture,
 * SearchRowFullPel, RefineRow and EndPicture, and expect the records and f_codes that one
 * EstimatePicture call gives. Vectors are in half-pel units throughout, while search centres and
 * bounds are in whole pels.
 */
#include "mpegvideo/motion_estimation.h"

#include <gtest/gtest.h>

#include "mpegvideo/motion_measures.h"

#include <algorithm>
#include <cmath>
#include <random>

namespace vantorm {
namespace {

// Noise smoothed over 3 x 3: no two shifts look alike, and half-pels interpolate well.
int Noise(int x, int y) {
    // Coordinates may be negative, as shifted content and the 3 x 3 smoothing reach outside the
    // picture. The casts to unsigned make them wrap in a defined way, and the multiplications
    // cannot overflow as signed ones could.
    unsigned h = static_cast<unsigned>(x) * 73856093u ^ static_cast<unsigned>(y) * 19349663u;
    h ^= h >> 13;
    h *= 0x5bd1e995u;
    return static_cast<int>((h >> 15) & 0xFF);
}
std::uint8_t Texture(int x, int y) {
    int sum = 0;
    for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx) sum += Noise(x + dx, y + dy);
    // Nine values of at most 255 sum to at most 2295, and 2295 / 9 = 255, so the cast cannot cut
    // anything off.
    return static_cast<std::uint8_t>(sum / 9);
}

// Owns everything one estimation needs. Tests that compare two ways of estimating make two
// fixtures, so that neither estimator sees state left by the other.
struct MotionFixture {
    VideoParameters video;
    VideoGeometry geometry;
    MotionEstimator estimator;
    Picture reference, current;

    explicit MotionFixture(int motionSearch) {
        video.motion_search = motionSearch;
        video.motion[0] = {3, 3, 12, 12, 1, 1, 0, 0};
        geometry = ComputeGeometry(video, 96, 64);
        // EXPECT rather than ASSERT, because a fatal assertion returns from its function with a
        // value and cannot be used in a constructor. A failed Configure is reported, but the test
        // goes on.
        EXPECT_TRUE(estimator.Configure(video, geometry, PlainRoutines()));
        reference.Allocate(geometry);
        current.Allocate(geometry);
    }
    // current(x, y) = texture(x + dx, y + dy): the content moved by (-dx, -dy). With an object,
    // only a textured patch in the middle moves over a flat background.
    void Fill(int dx, int dy, bool object = false) {
        // Samples are computed from coordinates, not copied from the reference, so content
        // entering at an edge is new texture that the reference does not hold. Macroblocks whose
        // match lies partly outside the picture therefore have no exact match, and tests wanting
        // an exact vector look at an inner one.
        auto sample = [&](int x, int y) -> std::uint8_t {
            // The patch covers x 24 to 71 and y 16 to 47. With Fill(-10, 2, true) it appears in
            // the current picture at x 34 to 81 and y 14 to 45, 10 samples right and 2 up.
            if (object && (x < 24 || x >= 72 || y < 16 || y >= 48)) return 100;
            return Texture(x, y);
        };
        for (int y = 0; y < geometry.height; ++y)
            for (int x = 0; x < geometry.width; ++x) {
                reference.planes[0][static_cast<std::size_t>(y * geometry.width + x)] = sample(x, y);
                current.planes[0][static_cast<std::size_t>(y * geometry.width + x)] = sample(x + dx, y + dy);
            }
    }
    std::vector<MacroblockInfo> EstimateP() {
        std::vector<MacroblockInfo> macroblocks(static_cast<std::size_t>(geometry.Macroblocks()));
        MotionPictures pictures;
        pictures.current = &current;
        // Source and reconstructed reference are the same picture here, so the full-pel and
        // half-pel steps compare against identical samples.
        pictures.oldSource = pictures.oldReference = &reference;
        if (estimator.Hierarchical()) {
            // The reduced search compares with the previous reference picture's reduced image.
            estimator.EstimatePicture(PictureType::I, {&reference, nullptr, nullptr, nullptr, nullptr},
                                      video.motion[0], macroblocks);
        }
        estimator.EstimatePicture(PictureType::P, pictures, video.motion[0], macroblocks);
        return macroblocks;
    }
};

TEST(MotionEstimation, FindsWholeAndHalfPelShifts) {
    for (int search : {7, 58}) {
        SCOPED_TRACE(search);
        MotionFixture f(search);
        f.Fill(3, -2);
        const std::vector<MacroblockInfo> macroblocks = f.EstimateP();
        // Row 1, column 2: the block at (32, 16), whose match at (35, 14) lies wholly inside the
        // reference. The shift of (3, -2) pels is (6, -4) in half-pels.
        const MacroblockInfo& inner = macroblocks[static_cast<std::size_t>(1 * f.geometry.mb_width + 2)];
        EXPECT_EQ(inner.mb_type, kMbForward);
        EXPECT_EQ(inner.MV[0][0][0], 6);
        EXPECT_EQ(inner.MV[0][0][1], -4);
        // The top row cannot look above the picture: its vertical vector stays within it.
        for (int col = 0; col < f.geometry.mb_width; ++col) EXPECT_GE(macroblocks[static_cast<std::size_t>(col)].MV[0][0][1], 0);
    }
}

TEST(MotionEstimation, LeftEdgeAndHalfPelBounds) {
    MotionFixture f(7);
    // Both pictures are now identical, so the zero vector has SAD 0 and nothing can beat it.
    f.Fill(0, 0);
    // At x = 0 the full-pel search never goes left and the half-pel step looks only at 0 and +1.
    const MotionEstimator::Vector v = f.estimator.SearchBlock(f.reference.Plane(0), f.reference.Plane(0),
                                                              f.current.Plane(0), 0, 16, 0, 16, 4, {0, 10, 12, 20});
    EXPECT_EQ(v.x, 0);
    EXPECT_EQ(v.y, 0);
    EXPECT_EQ(v.sad, 0);
    // Every position ties on a flat picture: the centre, met first, wins.
    std::fill(f.reference.planes[0].begin(), f.reference.planes[0].end(), std::uint8_t{90});
    std::fill(f.current.planes[0].begin(), f.current.planes[0].end(), std::uint8_t{90});
    // The centre is deliberately off the block's own position, (34, 18) against (32, 16), so that
    // a search falling back to the zero vector would give a different result.
    const MotionEstimator::Vector flat = f.estimator.SearchBlock(f.reference.Plane(0), f.reference.Plane(0),
                                                                 f.current.Plane(0), 32, 16, 34, 18, 4, {20, 60, 4, 40});
    // Full-pel: the centre (2, 2) pels away. Half-pel: the first of the nine, up and to the left.
    EXPECT_EQ(flat.x, 3);
    // The full-pel winner 18 starts the half-pel rows at 2 * 18 - 1 = 35, and 35 - 2 * 16 = 3.
    // Horizontally it is 2 * 34 - 1 - 2 * 32 = 3. Later positions only tie, and a tie does not
    // replace the first.
    EXPECT_EQ(flat.y, 3);
}

// The search by its definition: the spiral walked position by position with the early-exit SAD,
// a strictly smaller SAD replacing the best, then the nine half-pel positions in row order.
MotionEstimator::Vector SpiralSearch(const std::uint8_t* source, const std::uint8_t* reconstructed,
                                     const std::uint8_t* current, int stride, int x0, int y0, int cx, int cy,
                                     int radius, const MotionEstimator::Bounds& b) {
    const std::uint8_t* block = current + y0 * stride + x0;
    // A centre outside the bounds is moved to the nearest allowed position before the spiral
    // starts. The rings stay around that point, which is why it is kept apart from bx and by,
    // which move with each better match.
    int bx = std::clamp(cx, b.xMin, b.xMax), by = std::clamp(cy, b.yMin, b.yMax);
    const int centreX = bx, centreY = by;
    // Above the largest possible SAD, 16 * 16 * 255 = 65280, so the first position visited is
    // taken whatever its content.
    int best = 65536;
    const auto visit = [&](int x, int y) {
        // Positions outside the bounds are skipped, not clamped: clamping would visit edge
        // positions again and read nothing new.
        if (x < b.xMin || x > b.xMax || y < b.yMin || y > b.yMax) return;
        const int sad = SadHalfPel(source + y * stride + x, block, stride, 0, 0, 16, best);
        if (sad < best) {
            best = sad;
            bx = x;
            by = y;
        }
    };
    visit(centreX, centreY);
    // Ring j has four sides of 2 * j positions, walked clockwise from its top left corner, with
    // each corner belonging to one side only. Ring 1 gives (-1, -1), (0, -1), (1, -1), (1, 0), (1,
    // 1), (0, 1), (-1, 1), (-1, 0). The order matters, because among equal SADs the position met
    // first wins.
    for (int j = 1; j <= radius; ++j) {
        for (int k = 0; k < 2 * j; ++k) visit(centreX - j + k, centreY - j);
        for (int k = 0; k < 2 * j; ++k) visit(centreX + j, centreY - j + k);
        for (int k = 0; k < 2 * j; ++k) visit(centreX + j - k, centreY + j);
        for (int k = 0; k < 2 * j; ++k) visit(centreX - j, centreY + j - k);
    }
    MotionEstimator::Vector result;
    // The half-pel step starts afresh instead of keeping the full-pel SAD, which was measured
    // against the source picture and not the reconstructed one.
    result.sad = 65536;
    // The upper limit 2 * yMax leaves out the half position beyond it, which would need one more
    // line of samples. The lower limit is 0 and not 2 * yMin, so the half-pel just below a
    // positive minimum is still tried: with yMin = 4 and by = 4 the rows are 7, 8 and 9.
    for (int hy = std::max(0, 2 * by - 1); hy <= std::min(2 * b.yMax, 2 * by + 1); ++hy)
        for (int hx = std::max(0, 2 * bx - 1); hx <= std::min(2 * b.xMax, 2 * bx + 1); ++hx) {
            const int sad = SadHalfPel(reconstructed + (hy >> 1) * stride + (hx >> 1), block, stride, hx & 1, hy & 1, 16,
                                       result.sad);
            if (sad < result.sad) result = {hx - 2 * x0, hy - 2 * y0, sad};
        }
    return result;
}

TEST(MotionEstimation, BlockSearchMakesTheSpiralsChoices) {
    MotionFixture f(58);
    const int stride = f.geometry.width, width = f.geometry.width, height = f.geometry.height;
    // Coarse levels make many equal SADs, so the tie rule decides; the reconstructed reference
    // differs a little from the source one, as after coding.
    for (int levels : {256, 4, 2}) {
        // Seeded with the level count and used without a standard distribution, the generator
        // gives the same samples on each run and platform, so a failure can be repeated.
        std::mt19937 random(static_cast<unsigned>(levels));
        Picture reconstructed;
        reconstructed.Allocate(f.geometry);
        for (std::size_t i = 0; i < f.reference.planes[0].size(); ++i) {
            // Spreads the levels over 0 to 255: 4 levels give 0, 85, 170 and 255, and 2 levels
            // give 0 and 255.
            const int v = static_cast<int>(random() % static_cast<unsigned>(levels)) * (255 / std::max(1, levels - 1));
            f.reference.planes[0][i] = static_cast<std::uint8_t>(v);
            // The width 96 is a multiple of 3, so this inverts whole columns, those with x a
            // multiple of 3. No position is then an easy exact match that would end the contest
            // early.
            f.current.planes[0][i] = static_cast<std::uint8_t>(i % 3 ? v : 255 - v);
            reconstructed.planes[0][i] = static_cast<std::uint8_t>(std::clamp(v + static_cast<int>(random() % 5) - 2, 0, 255));
        }
        for (int y0 : {0, 16, height - 16})
            for (int x0 : {0, 32, width - 16})
                for (const auto& [cx, cy, radius] : {std::tuple{x0, y0, 4}, std::tuple{x0 + 3, y0 - 2, 4},
                                                     std::tuple{x0 - 9, y0 + 9, 2}, std::tuple{x0, y0, 9},
                                                     std::tuple{x0 + 1, y0, 17}}) {
                    // At most 12 pels sideways and 10 up or down, cut so that the 16 x 16 block
                    // stays in the picture. At x0 = 0 the range is 0 to 12, so the centre x0 - 9
                    // has to be clamped, and radius 17 sends whole rings outside the bounds.
                    const MotionEstimator::Bounds b{std::max(0, x0 - 12), std::min(width - 16, x0 + 12),
                                                    std::max(0, y0 - 10), std::min(height - 16, y0 + 10)};
                    const MotionEstimator::Vector expected =
                        SpiralSearch(f.reference.Plane(0), reconstructed.Plane(0), f.current.Plane(0), stride, x0, y0,
                                     cx, cy, radius, b);
                    const MotionEstimator::Vector actual = f.estimator.SearchBlock(
                        f.reference.Plane(0), reconstructed.Plane(0), f.current.Plane(0), x0, y0, cx, cy, radius, b);
                    EXPECT_EQ(actual.x, expected.x) << levels << " levels at " << x0 << "," << y0 << " centre " << cx
                                                    << "," << cy << " radius " << radius;
                    EXPECT_EQ(actual.y, expected.y);
                    EXPECT_EQ(actual.sad, expected.sad);
                }
    }
}

TEST(MotionEstimation, StaticSceneAndNewContentDecisions) {
    MotionFixture f(58);
    f.Fill(0, 0);
    for (const MacroblockInfo& mb : f.EstimateP()) {
        // Type 0 has neither the forward nor the intra bit set.
        EXPECT_EQ(mb.mb_type, 0);  // no motion
        EXPECT_EQ(mb.MV[0][0][0], 0);
    }
    // Noise that no prediction matches is coded intra.
    std::mt19937 random(5);
    for (std::uint8_t& v : f.current.planes[0]) v = static_cast<std::uint8_t>(random() & 0xFF);
    // Against a flat reference each vector predicts the same 128, so no search result can improve
    // on any other.
    std::fill(f.reference.planes[0].begin(), f.reference.planes[0].end(), std::uint8_t{128});
    for (const MacroblockInfo& mb : f.EstimateP()) EXPECT_EQ(mb.mb_type, kMbIntra);
}

TEST(MotionEstimation, FCodesCarryEveryVectorFound) {
    for (int videoType : {0, 2}) {
        SCOPED_TRACE(videoType);
        MotionFixture f(58);
        f.video.video_type = videoType;
        // The constructor configured the estimator before video_type was changed, so it is
        // configured again.
        ASSERT_TRUE(f.estimator.Configure(f.video, f.geometry, PlainRoutines()));
        f.Fill(-10, 2, true);
        const std::vector<MacroblockInfo> macroblocks = f.EstimateP();
        // The forward pair starts at values the call is expected to replace. The backward pair is
        // there to show that a P picture leaves it as it was.
        int fCodes[2][2] = {{9, 9}, {15, 15}};
        f.estimator.AdjustFCodes(PictureType::P, fCodes);
        // 10 pels are 20 half-pels, and f_code 1 reaches only from -16 to 15, so at least f_code
        // 2, from -32 to 31, is needed.
        EXPECT_GE(fCodes[0][0], 2);  // the object moved 10 pels
        EXPECT_EQ(fCodes[1][0], 15);
        if (videoType == 0) {
            EXPECT_EQ(fCodes[0][0], fCodes[0][1]);  // MPEG-1: one f_code for both components
        }
        for (const MacroblockInfo& mb : macroblocks) {
            // Intra and no-motion macroblocks are passed over, as they carry no forward vector to
            // code.
            if (!(mb.mb_type & kMbForward)) continue;
            for (int t = 0; t < 2; ++t) {
                const int range = 16 << (fCodes[0][t] - 1);
                // The range is not symmetric: -range can be coded but +range cannot, hence GE
                // below and LT above.
                EXPECT_GE(mb.MV[0][0][t], -range);
                EXPECT_LT(mb.MV[0][0][t], range);
            }
        }
        f.estimator.AdjustFCodes(PictureType::I, fCodes);  // I pictures keep their f_codes
        EXPECT_GE(fCodes[0][0], 2);
    }
}

TEST(MotionEstimation, RowsSearchedInStepsGiveThePicturesRecordsAndTheRowsTheyRead) {
    // Content moving up and down: the winners of some rows lie in rows below their own.
    for (int search : {7, 58})
        for (const int dy : {-6, 9}) {
            SCOPED_TRACE(testing::Message() << "search " << search << ", shift " << dy);
            MotionFixture whole(search);
            whole.Fill(2, dy);
            const std::vector<MacroblockInfo> expected = whole.EstimateP();

            MotionFixture steps(search);
            steps.Fill(2, dy);
            const VideoGeometry& g = steps.geometry;
            std::vector<MacroblockInfo> macroblocks(static_cast<std::size_t>(g.Macroblocks()));
            if (steps.estimator.Hierarchical())
                steps.estimator.EstimatePicture(PictureType::I, {&steps.reference, nullptr, nullptr, nullptr, nullptr},
                                                steps.video.motion[0], macroblocks);
            MotionPictures pictures;
            pictures.current = &steps.current;
            pictures.oldSource = pictures.oldReference = &steps.reference;
            steps.estimator.BeginPicture(PictureType::P, steps.current, nullptr, 2);
            // The full-pel search of all rows is done before any row is refined.
            for (int row = 0; row < g.mb_height; ++row)
                steps.estimator.SearchRowFullPel(PictureType::P, pictures, steps.video.motion[0], row);
            // Refined from the bottom up, unlike the full-pel pass, so the records must not depend
            // on the order in which rows are refined. The last argument, row % 2, stays below the
            // 2 given to BeginPicture.
            for (int row = g.mb_height - 1; row >= 0; --row) {
                steps.estimator.RefineRow(PictureType::P, pictures, steps.video.motion[0], macroblocks, true, row,
                                          row % 2);
                const int rowsRead = steps.estimator.ReferenceRowsRead(PictureType::P, row);
                const int reach = steps.estimator.ReferenceRowsReach(steps.video.motion[0]);
                // The reach is in lines from the top of the row's macroblocks, and + 15 rounds up
                // to whole macroblock rows. For row 1 a reach of 40 lines would allow (16 + 40 +
                // 15) / 16 = 4 rows.
                EXPECT_LE(rowsRead, (16 * row + reach + 15) / 16) << "row " << row;
                for (int col = 0; col < g.mb_width; ++col) {
                    const MacroblockInfo& mb = macroblocks[static_cast<std::size_t>(row * g.mb_width + col)];
                    // The prediction's last line, a line more at a half-pel vertical vector.
                    const int last = 16 * row + (mb.MV[0][0][1] >> 1) + 15 + (mb.MV[0][0][1] & 1);
                    EXPECT_LT(last, 16 * rowsRead) << "row " << row << ", column " << col;
                }
            }
            steps.estimator.EndPicture();
            for (std::size_t m = 0; m < expected.size(); ++m) {
                EXPECT_EQ(macroblocks[m].mb_type, expected[m].mb_type) << "macroblock " << m;
                EXPECT_EQ(macroblocks[m].MV[0][0][0], expected[m].MV[0][0][0]) << "macroblock " << m;
                EXPECT_EQ(macroblocks[m].MV[0][0][1], expected[m].MV[0][0][1]) << "macroblock " << m;
                EXPECT_EQ(macroblocks[m].var, expected[m].var) << "macroblock " << m;
            }
            // Both start from the same codes, so a difference can only come from what the two
            // estimators gathered during their searches.
            int wholeCodes[2][2] = {{1, 1}, {1, 1}}, stepCodes[2][2] = {{1, 1}, {1, 1}};
            whole.estimator.AdjustFCodes(PictureType::P, wholeCodes);
            steps.estimator.AdjustFCodes(PictureType::P, stepCodes);
            EXPECT_EQ(stepCodes[0][0], wholeCodes[0][0]);
            EXPECT_EQ(stepCodes[0][1], wholeCodes[0][1]);
        }
}

TEST(MotionEstimation, FCodesKnownBeforeTheLastRowsAreRefined) {
    // Whole and half-pel shifts whose full-pel winners lie on an f_code's edge (8 and 16 pels) or
    // next to it: the f_codes said before some rows are refined are those of the whole picture,
    // and the rows left refine as they would have, with the next picture's search begun between.
    struct Shift {
        int halfPelsX, halfPelsY;
    };
    // The full-pel winner alone cannot settle the f_code. A winner of 8 pels may refine to 15, 16
    // or 17 half-pels, and 15 still fits f_code 1 while 16 needs 2. On the negative side -16 still
    // fits. The same step lies between 31 and 32 for f_codes 2 and 3.
    for (const Shift shift : {Shift{16, 2}, Shift{15, 0}, Shift{17, -1}, Shift{-16, 4}, Shift{-15, 3}, Shift{32, 0},
                              Shift{31, 1}, Shift{2, 16}, Shift{1, -15}})
        for (const std::vector<int>& pending : {std::vector<int>{}, std::vector<int>{3}, std::vector<int>{2, 3},
                                                std::vector<int>{0, 1, 2, 3}}) {
            SCOPED_TRACE(testing::Message() << "shift " << shift.halfPelsX << ", " << shift.halfPelsY << " half-pels, "
                                            << pending.size() << " rows pending");
            // current(x, y): the texture at (x, y) + shift, half-pel positions averaged from their
            // neighbours.
            const auto fill = [&](MotionFixture& f) {
                // Only the reference is kept from this call, as the loop below overwrites the
                // current picture.
                f.Fill(0, 0);
                const VideoGeometry& g = f.geometry;
                const auto at = [](int a, int b) { return Texture(a, b); };
                for (int y = 0; y < g.height; ++y)
                    for (int x = 0; x < g.width; ++x) {
                        const int hx = 2 * x + shift.halfPelsX, hy = 2 * y + shift.halfPelsY;
                        // The shift right rounds down for negative positions too: -15 gives x0 =
                        // -8 and x1 = -7, the neighbours of -7.5. At a whole position x1 equals
                        // x0, so the average of four returns the sample itself, and with one odd
                        // coordinate it becomes (a + b + 1) / 2, the rounding of MPEG half-pel
                        // prediction.
                        const int x0 = hx >> 1, y0 = hy >> 1, x1 = x0 + (hx & 1), y1 = y0 + (hy & 1);
                        f.current.planes[0][static_cast<std::size_t>(y * g.width + x)] = static_cast<std::uint8_t>(
                            (at(x0, y0) + at(x1, y0) + at(x0, y1) + at(x1, y1) + 2) / 4);
                    }
            };
            MotionFixture whole(58);
            fill(whole);
            const std::vector<MacroblockInfo> expected = whole.EstimateP();
            int wholeCodes[2][2] = {{1, 1}, {1, 1}};
            whole.estimator.AdjustFCodes(PictureType::P, wholeCodes);

            MotionFixture steps(58);
            fill(steps);
            const VideoGeometry& g = steps.geometry;
            const MotionEntry& entry = steps.video.motion[0];
            std::vector<MacroblockInfo> macroblocks(static_cast<std::size_t>(g.Macroblocks()));
            steps.estimator.EstimatePicture(PictureType::I, {&steps.reference, nullptr, nullptr, nullptr, nullptr},
                                            entry, macroblocks);
            MotionPictures pictures;
            pictures.current = &steps.current;
            pictures.oldSource = pictures.oldReference = &steps.reference;
            steps.estimator.BeginPicture(PictureType::P, steps.current, nullptr, 1);
            // Taken while the P picture is the one begun. After BeginPicture has started the B
            // picture, this value is what tells RefineRow and EndPicture which search is meant.
            const int search = steps.estimator.PictureSearched();
            for (int row = 0; row < g.mb_height; ++row) steps.estimator.SearchRowFullPel(PictureType::P, pictures, entry, row);
            for (int row = 0; row < g.mb_height; ++row)
                if (std::find(pending.begin(), pending.end(), row) == pending.end())
                    steps.estimator.RefineRow(PictureType::P, pictures, entry, macroblocks, true, row, 0);
            int predicted[2][2] = {{1, 1}, {1, 1}};
            // The pending rows have been searched at full-pel but have no refined records yet, so
            // their share of the f_codes must be found without them. With all four rows pending,
            // nothing has been refined at all.
            steps.estimator.PredictFCodes(PictureType::P, search, pictures, entry, pending, predicted);
            EXPECT_EQ(predicted[0][0], wholeCodes[0][0]);
            EXPECT_EQ(predicted[0][1], wholeCodes[0][1]);

            // The next picture's search begins (here a B picture between the same pictures).
            MotionPictures next = pictures;
            next.newSource = next.newReference = &steps.current;
            steps.estimator.BeginPicture(PictureType::B, steps.reference, nullptr, 1);
            for (int row = 0; row < g.mb_height; ++row) steps.estimator.SearchRowFullPel(PictureType::B, next, entry, row);
            // The full-pel results of these rows must have survived the complete full-pel pass of
            // the B picture. If the two searches shared storage, the comparisons below would
            // differ.
            for (const int row : pending)
                steps.estimator.RefineRow(PictureType::P, pictures, entry, macroblocks, true, row, 0, search);
            // Ends the P picture by its own value, after its last pending row and before its
            // f_codes are asked for.
            steps.estimator.EndPicture(search);
            int stepCodes[2][2] = {{1, 1}, {1, 1}};
            steps.estimator.AdjustFCodes(PictureType::P, stepCodes);
            EXPECT_EQ(stepCodes[0][0], wholeCodes[0][0]);
            EXPECT_EQ(stepCodes[0][1], wholeCodes[0][1]);
            for (std::size_t m = 0; m < expected.size(); ++m) {
                EXPECT_EQ(macroblocks[m].mb_type, expected[m].mb_type) << "macroblock " << m;
                EXPECT_EQ(macroblocks[m].MV[0][0][0], expected[m].MV[0][0][0]) << "macroblock " << m;
                EXPECT_EQ(macroblocks[m].MV[0][0][1], expected[m].MV[0][0][1]) << "macroblock " << m;
            }
        }
}

}  // namespace
}  // namespace vantorm
