// Quantisation and dequantisation of single blocks, and the quantiser scales.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <random>

#include "mpegvideo/block_quantiser.h"
#include "mpegvideo/quantiser_matrices.h"

namespace vantorm {
namespace {

using Block = std::array<std::int16_t, 64>;

QuantiserMatrix Flat() { return MakeQuantiserMatrix(kFlatMatrix, false); }

TEST(BlockQuantiser, NonIntraLevelsRoundDownAndKeepTheCoefficientSign) {
    struct Case {
        int coefficient, weight, mquant;
        VideoSyntax syntax;
        int level;
    };
    const Case cases[] = {
        {-40, 16, 4, VideoSyntax::Mpeg2, -10},   // (32 * 40 + 8) / (2 * 16 * 4) = 10
        {40, 16, 4, VideoSyntax::Mpeg2, 10},
        {-31, 16, 4, VideoSyntax::Mpeg2, -7},    // 1000 / 128 = 7.8, truncated
        {3, 16, 2, VideoSyntax::Mpeg2, 1},
        {1, 16, 2, VideoSyntax::Mpeg2, 0},
        {2047, 16, 2, VideoSyntax::Mpeg1, 255},  // 1023 is limited to 255 in MPEG-1
        {-2047, 16, 2, VideoSyntax::Mpeg2, -1023},
        {-2047, 1, 1, VideoSyntax::Mpeg2, -2047}, // 32752 is limited to 2047 in MPEG-2
        {100, 255, 112, VideoSyntax::Mpeg2, 0},
    };
    for (const Case& c : cases) {
        MatrixValues weights{};
        weights.fill(static_cast<std::uint8_t>(c.weight));
        const QuantiserMatrix matrix = MakeQuantiserMatrix(weights, true);
        Block block{};
        block[9] = static_cast<std::int16_t>(c.coefficient);
        Block levels{};
        const bool nonZero = QuantiseNonIntraBlock(block.data(), levels.data(), matrix, c.mquant, c.syntax);
        EXPECT_EQ(levels[9], c.level) << c.coefficient << " w" << c.weight << " q" << c.mquant;
        EXPECT_EQ(nonZero, c.level != 0) << c.coefficient;
    }
    // In place, with the built-in matrix's per-position weights.
    const QuantiserMatrix builtIn = MakeQuantiserMatrix(kBuiltInNonIntraMatrix, true);
    Block block;
    block.fill(-400);
    QuantiseNonIntraBlock(block.data(), block.data(), builtIn, 6, VideoSyntax::Mpeg2);
    for (int i = 0; i < 64; ++i)
        EXPECT_EQ(block[i], -((32 * 400 + builtIn.values[i] / 2) / (12 * builtIn.values[i]))) << i;
}

TEST(BlockQuantiser, IntraDcRoundsToNearestForEveryPrecision) {
    const QuantiserMatrix intra = MakeQuantiserMatrix(kDefaultIntraMatrix, false);
    for (int precision = 0; precision <= 3; ++precision) {
        const int step = 8 >> precision;
        for (int dc = -2048; dc <= 2047; ++dc) {
            Block block{};
            block[0] = static_cast<std::int16_t>(dc);
            Block levels{};
            QuantiseIntraBlock(block.data(), levels.data(), intra, 8, precision, VideoSyntax::Mpeg2);
            const int expected = (dc < 0 ? -1 : 1) * static_cast<int>(std::floor(std::abs(dc) / double(step) + 0.5));
            ASSERT_EQ(levels[0], expected) << "dc " << dc << " precision " << precision;
        }
    }
}

TEST(BlockQuantiser, IntraAcLevelsAndTheLargeFlag) {
    // Weight 16, mquant 2: y = (2c + 2) / 4, so c = 599 gives 300, 511 gives 256, 509 gives 255.
    struct Case {
        int coefficient;
        VideoSyntax syntax;
        int level;
        bool large;
    };
    const Case cases[] = {
        {599, VideoSyntax::Mpeg1, 255, true},   {599, VideoSyntax::Mpeg2, 300, true},
        {-599, VideoSyntax::Mpeg1, -255, true}, {511, VideoSyntax::Mpeg2, 256, true},
        {509, VideoSyntax::Mpeg1, 255, false},  {-509, VideoSyntax::Mpeg2, -255, false},
        {1, VideoSyntax::Mpeg2, 1, false},      {0, VideoSyntax::Mpeg2, 0, false},
    };
    const QuantiserMatrix flat = Flat();
    for (const Case& c : cases) {
        Block block{};
        block[1] = static_cast<std::int16_t>(c.coefficient);
        Block levels{};
        const bool large = QuantiseIntraBlock(block.data(), levels.data(), flat, 2, 0, c.syntax);
        EXPECT_EQ(levels[1], c.level) << c.coefficient;
        EXPECT_EQ(large, c.large) << c.coefficient;
    }
    // MPEG-2 keeps at most 2047: weight 1 and mquant 1 turn 2047 into (65504 + 1) / 2.
    MatrixValues ones{};
    ones.fill(1);
    Block block{};
    block[63] = -2047;
    QuantiseIntraBlock(block.data(), block.data(), MakeQuantiserMatrix(ones, true), 1, 0, VideoSyntax::Mpeg2);
    EXPECT_EQ(block[63], -2047);
}

TEST(BlockQuantiser, FlatGreyIntraBlockQuantisesToZero) {
    Block block{};  // the prediction error of a grey 128 block against the intra prediction 128
    Block levels;
    levels.fill(99);
    EXPECT_FALSE(QuantiseIntraBlock(block.data(), levels.data(), MakeQuantiserMatrix(kDefaultIntraMatrix, false), 8, 0,
                                    VideoSyntax::Mpeg2));
    for (int level : levels) EXPECT_EQ(level, 0);
}

// Dequantisation of single-coefficient blocks: (position, level, weight, mquant) -> coefficient,
// and the value the last coefficient takes through mismatch control.
TEST(BlockQuantiser, DequantisationFollowsEachStandardsReconstruction) {
    struct Case {
        const char* what;
        bool intra;
        VideoSyntax syntax;
        int precision, position, level, weight, mquant;
        int expected, expectedLast;
    };
    const Case cases[] = {
        {"MPEG-2 intra DC 1 (sum 8 is even)", true, VideoSyntax::Mpeg2, 0, 0, 1, 16, 2, 8, 1},
        {"MPEG-2 intra DC 1 at precision 3 (odd sum)", true, VideoSyntax::Mpeg2, 3, 0, 1, 16, 2, 1, 0},
        {"MPEG-2 intra DC 5 at precision 1", true, VideoSyntax::Mpeg2, 1, 0, 5, 16, 2, 20, 1},
        {"MPEG-2 intra AC truncates", true, VideoSyntax::Mpeg2, 0, 5, 3, 19, 3, 10, 1},
        {"MPEG-2 intra AC clipped", true, VideoSyntax::Mpeg2, 0, 5, 2047, 255, 112, 2047, 0},
        {"MPEG-2 intra negative clipped", true, VideoSyntax::Mpeg2, 0, 5, -2047, 255, 112, -2048, 1},
        {"MPEG-2 non-intra odd", false, VideoSyntax::Mpeg2, 0, 0, 1, 16, 2, 3, 0},
        {"MPEG-2 non-intra even", false, VideoSyntax::Mpeg2, 0, 0, 1, 16, 4, 6, 1},
        {"MPEG-2 non-intra negative", false, VideoSyntax::Mpeg2, 0, 7, -2, 16, 4, -10, 1},
        {"MPEG-2 mismatch on the last coefficient itself", false, VideoSyntax::Mpeg2, 0, 63, 1, 16, 4, 7, 7},
        {"MPEG-1 intra made odd", true, VideoSyntax::Mpeg1, 0, 1, 1, 16, 2, 1, 0},
        {"MPEG-1 intra negative made odd", true, VideoSyntax::Mpeg1, 0, 1, -3, 16, 4, -11, 0},
        {"MPEG-1 intra odd stays", true, VideoSyntax::Mpeg1, 0, 1, 3, 16, 2, 5, 0},  // 96 / 16 = 6 -> 5
        {"MPEG-1 intra clipped after oddification", true, VideoSyntax::Mpeg1, 0, 1, -255, 83, 62, -2048, 0},
        {"MPEG-1 intra DC", true, VideoSyntax::Mpeg1, 0, 0, 100, 8, 62, 800, 0},
        {"MPEG-1 non-intra odd", false, VideoSyntax::Mpeg1, 0, 2, 1, 16, 2, 3, 0},
        {"MPEG-1 non-intra made odd", false, VideoSyntax::Mpeg1, 0, 2, 1, 16, 4, 5, 0},
        {"MPEG-1 non-intra negative made odd", false, VideoSyntax::Mpeg1, 0, 2, -1, 16, 4, -5, 0},
    };
    for (const Case& c : cases) {
        MatrixValues weights{};
        weights.fill(static_cast<std::uint8_t>(c.weight));
        const QuantiserMatrix matrix = MakeQuantiserMatrix(weights, true);
        Block levels{};
        levels[c.position] = static_cast<std::int16_t>(c.level);
        Block coefficients;
        coefficients.fill(99);
        if (c.intra)
            DequantiseIntraBlock(levels.data(), coefficients.data(), matrix, c.mquant, c.precision, c.syntax);
        else
            DequantiseNonIntraBlock(levels.data(), coefficients.data(), matrix, c.mquant, c.syntax);
        if (c.position != 63) {
            EXPECT_EQ(coefficients[c.position], c.expected) << c.what;
        }
        EXPECT_EQ(coefficients[63], c.expectedLast) << c.what;
        for (int i = 1; i < 63; ++i) {
            if (i != c.position) {
                EXPECT_EQ(coefficients[i], 0) << c.what << " at " << i;
            }
        }
    }
}

// The SIMD forms of the intra quantiser and both dequantisers against the plain loops: every scale
// value, every intra_dc_precision, matrices from all ones to all 255 and random ones, both
// syntaxes, with random blocks and blocks at the extremes of 16 bits (which the limits and the
// sign handling must meet), each also in place.
TEST(BlockQuantiser, FastFormsEqualThePlainLoops) {
    std::mt19937 random(41);
    MatrixValues ones{}, highest{}, randomWeights{};
    ones.fill(1);
    highest.fill(255);
    for (auto& w : randomWeights) w = static_cast<std::uint8_t>(1 + random() % 255);
    const QuantiserMatrix matrices[] = {MakeQuantiserMatrix(kDefaultIntraMatrix, false),
                                        MakeQuantiserMatrix(kBuiltInNonIntraMatrix, true), Flat(),
                                        MakeQuantiserMatrix(ones, true), MakeQuantiserMatrix(highest, true),
                                        MakeQuantiserMatrix(randomWeights, true)};
    const auto block = [&](int kind) {
        Block b{};
        for (int i = 0; i < 64; ++i) {
            switch (kind) {
                case 0: b[i] = static_cast<std::int16_t>(static_cast<int>(random() % 4096) - 2048); break;
                case 1: b[i] = static_cast<std::int16_t>(random() % 3 == 0 ? static_cast<int>(random() % 61) - 30 : 0); break;
                case 2: b[i] = static_cast<std::int16_t>(std::array{-32768, 32767, -32767, 0, 1, -1}[random() % 6]); break;
                default: b[i] = static_cast<std::int16_t>(random()); break;
            }
        }
        return b;
    };
    for (const QuantiserMatrix& matrix : matrices)
        for (VideoSyntax syntax : {VideoSyntax::Mpeg1, VideoSyntax::Mpeg2})
            for (int mquant = 1; mquant <= 112; ++mquant)
                for (int kind = 0; kind < 4; ++kind) {
                    const int precision = (mquant + kind) % 4;
                    const Block input = block(kind);
                    Block fast, plain;
                    const bool fastLarge =
                        QuantiseIntraBlock(input.data(), fast.data(), matrix, mquant, precision, syntax);
                    const bool plainLarge =
                        QuantiseIntraBlockPlain(input.data(), plain.data(), matrix, mquant, precision, syntax);
                    ASSERT_EQ(fast, plain) << "quantise intra, mquant " << mquant << " kind " << kind;
                    ASSERT_EQ(fastLarge, plainLarge) << "mquant " << mquant << " kind " << kind;
                    Block inPlace = input;
                    QuantiseIntraBlock(inPlace.data(), inPlace.data(), matrix, mquant, precision, syntax);
                    ASSERT_EQ(inPlace, plain) << "in place, mquant " << mquant;

                    DequantiseIntraBlock(input.data(), fast.data(), matrix, mquant, precision, syntax);
                    DequantiseIntraBlockPlain(input.data(), plain.data(), matrix, mquant, precision, syntax);
                    ASSERT_EQ(fast, plain) << "dequantise intra, mquant " << mquant << " kind " << kind;
                    inPlace = input;
                    DequantiseIntraBlock(inPlace.data(), inPlace.data(), matrix, mquant, precision, syntax);
                    ASSERT_EQ(inPlace, plain) << "in place, mquant " << mquant;

                    DequantiseNonIntraBlock(input.data(), fast.data(), matrix, mquant, syntax);
                    DequantiseNonIntraBlockPlain(input.data(), plain.data(), matrix, mquant, syntax);
                    ASSERT_EQ(fast, plain) << "dequantise non-intra, mquant " << mquant << " kind " << kind;
                }
}

TEST(QuantiserScale, CodesValuesStepsAndRequests) {
    EXPECT_EQ(QuantiserScaleCode(16, 0), 8);
    EXPECT_EQ(QuantiserScaleCode(28, 1), 17);
    EXPECT_EQ(QuantiserScaleCode(112, 1), 31);
    EXPECT_EQ(QuantiserScaleCode(9, 1), 0);  // not a value of the non-linear scale
    for (int code = 1; code <= 31; ++code)
        for (int type = 0; type <= 1; ++type)
            EXPECT_EQ(QuantiserScaleCode(QuantiserScaleValue(code, type), type), code) << code << " " << type;

    EXPECT_EQ(NextQuantiserScale(2, 0), 4);
    EXPECT_EQ(NextQuantiserScale(62, 0), 62);
    EXPECT_EQ(NextQuantiserScale(8, 1), 10);
    EXPECT_EQ(NextQuantiserScale(24, 1), 28);
    EXPECT_EQ(NextQuantiserScale(104, 1), 112);
    EXPECT_EQ(NextQuantiserScale(112, 1), 112);

    // The request map: codes 0..7 once, then runs of 2, 3, 4, 7, 8, 7, 10, 7 and 5 entries.
    const std::pair<int, int> requests[] = {{0, 1},   {1, 1},   {7, 7},   {8, 8},    {9, 8},   {10, 10},
                                            {23, 22}, {24, 24}, {26, 24}, {27, 28},  {54, 56}, {60, 56},
                                            {61, 64}, {90, 88}, {91, 96}, {100, 96}, {101, 104}, {107, 104},
                                            {108, 112}, {112, 112}, {500, 112}};
    for (const auto& [k, scale] : requests) EXPECT_EQ(NonLinearScaleForRequest(k), scale) << "k " << k;
}

TEST(QuantiserMatrices, BuiltInTablesAndReciprocals) {
    EXPECT_EQ(kDefaultIntraMatrix[31], 40);  // the threshold of the intra re-quantisation
    EXPECT_EQ(kDefaultIntraMatrix[63], 83);
    EXPECT_EQ(kBuiltInNonIntraMatrix[63], 33);
    const QuantiserMatrix matrix = MakeQuantiserMatrix(kDefaultIntraMatrix, true);
    EXPECT_TRUE(matrix.transmitted);
    EXPECT_EQ(matrix.reciprocals[0], 65536 / 8);
    EXPECT_EQ(matrix.reciprocals[63], 65536 / 83);
    MatrixValues ones{};
    ones.fill(1);
    EXPECT_EQ(MakeQuantiserMatrix(ones, true).reciprocals[0], 65535);  // 65536 does not fit
}

}  // namespace
}  // namespace vantorm
