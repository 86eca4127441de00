// Reconstruction of whole pictures in every chroma format: macroblocks and blocks without
// coefficients take their prediction, intra blocks of a flat grey picture rebuild it exactly, and
// every sample of the reconstruction store is written.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "mpegvideo/block_coding.h"
#include "mpegvideo/quantiser_matrices.h"
#include "mpegvideo/routine_table.h"
#include "mpegvideo/video_geometry.h"

namespace vantorm {
namespace {

// Which samples of a macroblock's planes belong to the macroblock.
bool InMacroblock(const VideoGeometry& g, int component, int x, int y, int row, int col) {
    // A luma macroblock covers 16 by 16 samples, while a chroma one takes its size from the chroma
    // format. With 8 by 8 chroma, sample (9, 3) falls in column 1, row 0.
    const int width = component == 0 ? 16 : g.ChromaMacroblockWidth();
    const int height = component == 0 ? 16 : g.ChromaMacroblockHeight();
    return x / width == col && y / height == row;
}

// Each format builds a source that departs from its prediction only in chosen blocks, then runs
// Transform, QuantiseMacroblock and Reconstruct in that order. Since the departures are known
// beforehand, both the coded block pattern and the samples that must match exactly are known too.
TEST(BlockReconstruction, UncodedPartsTakeThePredictionInEveryChromaFormat) {
    for (int chroma_format = 1; chroma_format <= 3; ++chroma_format) {
        VideoParameters video;
        video.chroma_format = chroma_format;
        const VideoGeometry g = ComputeGeometry(video, 64, 48);
        BlockCoder coder;
        ASSERT_TRUE(coder.Configure(g, PlainRoutines(), MakeQuantiserMatrix(kDefaultIntraMatrix, false),
                                    MakeQuantiserMatrix(kFlatMatrix, false), VideoSyntax::Mpeg2));
        Picture source, prediction, reconstruction;
        source.Allocate(g);
        prediction.Allocate(g);
        reconstruction.Allocate(g);
        // The seed is fixed for each format, so a failure repeats with the same samples.
        std::mt19937 random(static_cast<unsigned>(51 + chroma_format));
        for (auto& plane : prediction.planes)
            for (auto& v : plane) v = static_cast<std::uint8_t>(random());
        // Macroblock kinds in turn: intra over flat grey, non-intra equal to its prediction (no
        // coefficients), and non-intra with one luma and the last chroma block differing.
        std::vector<MacroblockInfo> macroblocks(static_cast<std::size_t>(g.Macroblocks()));
        const auto kind = [&](int m) { return m % 3; };
        // The type changes after every three macroblocks, so it does not move in step with the
        // kind. Among the twelve macroblocks of a 64 by 48 picture each kind meets both
        // organisations twice: kind 2 is frame-organised in 2 and 8, field-organised in 5 and 11.
        const auto DctType = [](int m) { return (m / 3) % 2; };
        for (int c = 0; c < 3; ++c) {
            const int planeWidth = c == 0 ? g.width : g.chroma_width;
            const int planeHeight = c == 0 ? g.height : g.chroma_height;
            for (int y = 0; y < planeHeight; ++y)
                for (int x = 0; x < planeWidth; ++x) {
                    const int mbWidth = c == 0 ? 16 : g.ChromaMacroblockWidth();
                    const int mbHeight = c == 0 ? 16 : g.ChromaMacroblockHeight();
                    const int m = (y / mbHeight) * g.mb_width + x / mbWidth;
                    const std::size_t i = static_cast<std::size_t>(y) * planeWidth + x;
                    std::uint8_t value = prediction.planes[c][i];
                    if (kind(m) == 0) value = 128;
                    // The second luma block, and the last block of the second chroma component,
                    // in the frame or field organisation of the macroblock (4:2:0 chroma is
                    // always frame-organised).
                    const bool fieldDct = DctType(m) != 0;
                    // A field-organised block holds alternate lines, so the second luma block is
                    // the right half of the even lines and the last chroma block lies on the odd
                    // ones. Where chroma macroblocks are only 8 lines high, the last condition
                    // holds for every line and the whole block changes.
                    const bool changed =
                        c == 0 ? x % 16 >= 8 && (fieldDct ? y % 2 == 0 : y % 16 < 8)
                               : c == 2 && x % mbWidth >= mbWidth - 8 &&
                                     (fieldDct && mbHeight == 16 ? y % 2 == 1 : y % mbHeight >= mbHeight - 8);
                    // Flipping this bit moves a sample by exactly 64 up or down without leaving 0
                    // to 255: 200 becomes 136, and 128 becomes 192.
                    if (kind(m) == 2 && changed) value = static_cast<std::uint8_t>(value ^ 0x40);
                    source.planes[c][i] = value;
                }
        }
        for (int m = 0; m < g.Macroblocks(); ++m) {
            MacroblockInfo& mb = macroblocks[static_cast<std::size_t>(m)];
            // The dct_type must be the one the source was built with. Otherwise the changed lines
            // would spread over further blocks and the pattern expected below would not hold.
            mb.mb_type = kind(m) == 0 ? kMbIntra : kMbForward;
            mb.dct_type = DctType(m);
        }
        // Intra macroblocks predict 128.
        Picture intraAware = prediction;
        // The source is 128 in these macroblocks as well, so their residual is zero and they fall
        // under the exact comparison at the end.
        for (int m = 0; m < g.Macroblocks(); ++m) {
            if (kind(m) != 0) continue;
            for (int c = 0; c < 3; ++c) {
                const int planeWidth = c == 0 ? g.width : g.chroma_width;
                const int planeHeight = c == 0 ? g.height : g.chroma_height;
                for (int y = 0; y < planeHeight; ++y)
                    for (int x = 0; x < planeWidth; ++x)
                        if (InMacroblock(g, c, x, y, m / g.mb_width, m % g.mb_width))
                            intraAware.planes[c][static_cast<std::size_t>(y) * planeWidth + x] = 128;
            }
        }
        // Transform and Reconstruct must get the same prediction, because what the first subtracts
        // the second has to add back.
        coder.Transform(source, intraAware, macroblocks);
        for (int m = 0; m < g.Macroblocks(); ++m)
            coder.QuantiseMacroblock(m, macroblocks[static_cast<std::size_t>(m)], 4, 0, 0, false);
        for (auto& plane : reconstruction.planes)
            for (auto& v : plane) v = 7;  // garbage that every sample must lose
        coder.Reconstruct(macroblocks, intraAware, 0, reconstruction);

        for (int m = 0; m < g.Macroblocks(); ++m) {
            const MacroblockInfo& mb = macroblocks[static_cast<std::size_t>(m)];
            if (kind(m) == 1) {
                EXPECT_EQ(mb.cbp, 0) << "format " << chroma_format << " mb " << m;
            }
            if (kind(m) == 2) {
                // Block b has bit blocks - 1 - b, so the second luma block is bit blocks - 2 and
                // the last chroma block is bit 0. With six blocks this gives 16 + 1 = 17.
                EXPECT_EQ(mb.cbp, (1 << (g.blocks_per_macroblock - 2)) | 1) << "format " << chroma_format << " mb " << m;
            }
        }
        for (int c = 0; c < 3; ++c) {
            const int planeWidth = c == 0 ? g.width : g.chroma_width;
            const int planeHeight = c == 0 ? g.height : g.chroma_height;
            for (int y = 0; y < planeHeight; ++y)
                for (int x = 0; x < planeWidth; ++x) {
                    const std::size_t i = static_cast<std::size_t>(y) * planeWidth + x;
                    const int mbWidth = c == 0 ? 16 : g.ChromaMacroblockWidth();
                    const int mbHeight = c == 0 ? 16 : g.ChromaMacroblockHeight();
                    const int m = (y / mbHeight) * g.mb_width + x / mbWidth;
                    const int got = reconstruction.planes[c][i];
                    // Changed samples are always 64 away from the prediction, so equality here
                    // means that the sample belongs to an uncoded block or to a grey intra
                    // macroblock, and no rounding error is allowed.
                    if (source.planes[c][i] == intraAware.planes[c][i]) {
                        ASSERT_EQ(got, intraAware.planes[c][i])
                            << "format " << chroma_format << " component " << c << " at " << x << "," << y << " mb " << m;
                    } else {
                        // Quantisation may cost up to 24 here. That is well below the 64 by which
                        // the prediction alone would miss, so a coded block whose residual was
                        // dropped still fails.
                        ASSERT_NEAR(got, source.planes[c][i], 24)
                            << "format " << chroma_format << " component " << c << " at " << x << "," << y << " mb " << m;
                    }
                }
        }
    }
}

}  // namespace
}  // namespace vantorm
