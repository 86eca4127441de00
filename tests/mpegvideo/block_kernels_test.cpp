// The block coder's fused steps and shortcuts against the plain routines they stand for, for the
// routine table of every processor class this machine runs (precise arithmetic included): the
// prediction difference with the forward DCT, the inverse DCT with the addition (apart and in
// place), the inverse DCT of DC-only blocks for every DC value, the non-intra quantiser over every
// weight, scale and coefficient, and prediction rectangles read right against an inaccessible
// page.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "mpegvideo/block_kernels.h"
#include "mpegvideo/thread_pool.h"
#include "mpegvideo/block_quantiser.h"
#include "mpegvideo/forward_dct.h"
#include "mpegvideo/inverse_dct.h"
#include "mpegvideo/prediction.h"
#include "mpegvideo/prediction_blocks.h"
#include "mpegvideo/quantiser_matrices.h"
#include "mpegvideo/routine_table.h"
#include "tests/mpegvideo/guarded_buffer.h"

namespace vantorm {
namespace {

using Block = std::array<std::int16_t, 64>;

// Samples: random, the extremes, and near-extremes (the largest differences either way).
std::vector<std::uint8_t> Samples(int pattern, std::size_t size, unsigned seed) {
    std::mt19937 random(seed);
    std::vector<std::uint8_t> samples(size);
    for (std::uint8_t& v : samples) {
        const unsigned r = random();
        v = static_cast<std::uint8_t>(pattern == 0 ? r : pattern == 1 ? 0 : pattern == 2 ? 255 : (r & 1) * 255);
    }
    return samples;
}

// Coefficient blocks within low..high, from dense to sparse, and the extremes.
std::vector<Block> Coefficients(int low, int high, unsigned seed) {
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> value(low, high);
    std::vector<Block> blocks;
    for (int n = 0; n < 400; ++n) {
        Block& b = blocks.emplace_back();
        const int density = n % 6;  // 0: full, else about one value in 2^density
        for (auto& v : b)
            v = static_cast<std::int16_t>(density && (random() & ((1u << density) - 1)) ? 0 : value(random));
    }
    for (int extreme : {low, high}) blocks.emplace_back().fill(static_cast<std::int16_t>(extreme));
    return blocks;
}

// Frame and field rows of the DVD, SVCD and VideoCD planes, and a narrow picture.
constexpr int kStrides[] = {720, 1440, 360, 480, 960, 240, 352, 704, 176, 48};

struct Table {
    ProcessorClass processorClass;
    bool precise;
};

class BlockKernelsTest : public testing::TestWithParam<Table> {
protected:
    void SetUp() override {
        if (GetParam().processorClass > DetectedProcessorClass()) GTEST_SKIP() << "this processor lacks the instruction set";
    }
    const RoutineTable& routines() const { return SelectRoutines(GetParam().processorClass, GetParam().precise); }
};

TEST_P(BlockKernelsTest, DifferenceAndForwardDctMatchThePlainSteps) {
    const BlockKernels kernels(routines());
    const auto forward = GetParam().precise ? PreciseForwardDct : ForwardDct;
    for (int stride : kStrides)
        for (int pattern = 0; pattern < 4; ++pattern) {
            const std::size_t size = static_cast<std::size_t>(stride) * 8 + 64;
            const auto source = Samples(pattern, size, 11), prediction = Samples((pattern + 3) % 4, size, 12);
            for (int offset = 0; offset < 32; ++offset) {
                Block expected, actual;
                BlockDifference(source.data() + offset, prediction.data() + 31 - offset, stride, expected.data());
                forward(expected.data());
                kernels.DifferenceAndForwardDct(source.data() + offset, prediction.data() + 31 - offset, stride,
                                                actual.data());
                ASSERT_EQ(actual, expected) << "stride " << stride << " pattern " << pattern << " offset " << offset;
                // With the block to its right, as the luma blocks go in pairs.
                std::array<std::int16_t, 128> pair;
                kernels.DifferenceAndForwardDctPair(source.data() + offset, prediction.data() + 31 - offset, stride,
                                                    pair.data());
                ASSERT_TRUE(std::equal(expected.begin(), expected.end(), pair.begin())) << "stride " << stride;
                BlockDifference(source.data() + offset + 8, prediction.data() + 39 - offset, stride, expected.data());
                forward(expected.data());
                ASSERT_TRUE(std::equal(expected.begin(), expected.end(), pair.begin() + 64)) << "stride " << stride;
                // With the block at the same place of a second plane, as Cb and Cr go in pairs.
                const std::uint8_t* otherSource = prediction.data() + 63 - 2 * (offset / 2);
                const std::uint8_t* otherPrediction = source.data() + offset / 2;
                kernels.DifferenceAndForwardDctTwoPlanes(source.data() + offset, prediction.data() + 31 - offset,
                                                         otherSource, otherPrediction, stride, pair.data());
                BlockDifference(source.data() + offset, prediction.data() + 31 - offset, stride, expected.data());
                forward(expected.data());
                ASSERT_TRUE(std::equal(expected.begin(), expected.end(), pair.begin())) << "stride " << stride;
                BlockDifference(otherSource, otherPrediction, stride, expected.data());
                forward(expected.data());
                ASSERT_TRUE(std::equal(expected.begin(), expected.end(), pair.begin() + 64)) << "stride " << stride;
            }
        }
}

// Errors of +-255 in every outer product of row and column sign patterns: the largest values each
// pass of the transform meets, alone and in pairs of blocks.
TEST_P(BlockKernelsTest, DifferenceAndForwardDctHoldTheLargestErrors) {
    const BlockKernels kernels(routines());
    const auto forward = GetParam().precise ? PreciseForwardDct : ForwardDct;
    // Two blocks side by side: the pattern, and to its right the pattern with its signs turned.
    std::vector<std::uint8_t> source(128), prediction(128);
    for (int rows = 0; rows < 256; ++rows)
        for (int columns = 0; columns < 256; ++columns) {
            for (int i = 0; i < 128; ++i) {
                const int row = i / 16, column = i % 8;
                const bool positive = (((rows >> row) ^ (columns >> column) ^ (i % 16 / 8)) & 1) != 0;
                source[static_cast<std::size_t>(i)] = positive ? 255 : 0;
                prediction[static_cast<std::size_t>(i)] = positive ? 0 : 255;
            }
            std::array<std::int16_t, 128> expected, pair;
            for (int half = 0; half < 2; ++half) {
                BlockDifference(source.data() + 8 * half, prediction.data() + 8 * half, 16, expected.data() + 64 * half);
                forward(expected.data() + 64 * half);
            }
            Block actual;
            kernels.DifferenceAndForwardDct(source.data(), prediction.data(), 16, actual.data());
            ASSERT_TRUE(std::equal(actual.begin(), actual.end(), expected.begin())) << "rows " << rows << " columns " << columns;
            kernels.DifferenceAndForwardDctPair(source.data(), prediction.data(), 16, pair.data());
            ASSERT_EQ(pair, expected) << "rows " << rows << " columns " << columns;
            kernels.DifferenceAndForwardDctTwoPlanes(source.data(), prediction.data(), source.data() + 8,
                                                     prediction.data() + 8, 16, pair.data());
            ASSERT_EQ(pair, expected) << "two planes, rows " << rows << " columns " << columns;
        }
}

TEST_P(BlockKernelsTest, InverseDctAndAdditionMatchThePlainSteps) {
    const BlockKernels kernels(routines());
    for (const auto& [low, high] : {std::pair{-2048, 2047}, std::pair{-300, 300}, std::pair{-4, 4}}) {
        const auto blocks = Coefficients(low, high, static_cast<unsigned>(high));
        for (int stride : kStrides) {
            const std::size_t size = static_cast<std::size_t>(stride) * 8 + 64;
            for (std::size_t n = 0; n < blocks.size(); n += 3) {
                const int offset = static_cast<int>(n % 32);
                const auto prediction = Samples(static_cast<int>(n % 4), size, static_cast<unsigned>(n));
                Block coefficients = blocks[n];
                InverseDct(coefficients.data());
                std::vector<std::uint8_t> expected(size, 7), actual(size, 7);
                BlockAddition(prediction.data() + offset, coefficients.data(), expected.data() + offset, stride);
                coefficients = blocks[n];
                kernels.InverseDctAndAddition(coefficients.data(), prediction.data() + offset, actual.data() + offset,
                                              stride);
                ASSERT_EQ(actual, expected) << "stride " << stride << " block " << n;
                // In place, as the encoder rebuilds into the store of its prediction.
                auto inPlace = prediction;
                coefficients = blocks[n];
                kernels.InverseDctAndAddition(coefficients.data(), inPlace.data() + offset, inPlace.data() + offset,
                                              stride);
                auto reference = prediction;
                coefficients = blocks[n];
                InverseDct(coefficients.data());
                BlockAddition(reference.data() + offset, coefficients.data(), reference.data() + offset, stride);
                ASSERT_EQ(inPlace, reference) << "in place, stride " << stride << " block " << n;
            }
        }
    }
}

// Two blocks at once: side by side in one plane (as luma pairs) and at the same place of two
// planes (as Cb and Cr), into separate stores and in place; each as the plain steps rebuild it.
TEST_P(BlockKernelsTest, InverseDctAndAdditionOfPairsMatchThePlainSteps) {
    const BlockKernels kernels(routines());
    const auto plainSteps = [](Block block, const std::uint8_t* prediction, std::uint8_t* reconstruction, int stride) {
        InverseDct(block.data());
        BlockAddition(prediction, block.data(), reconstruction, stride);
    };
    for (const auto& [low, high] : {std::pair{-2048, 2047}, std::pair{-300, 300}}) {
        const auto blocks = Coefficients(low, high, static_cast<unsigned>(high) + 1);
        for (int stride : {720, 1440, 352, 48}) {
            const std::size_t size = static_cast<std::size_t>(stride) * 8 + 64;
            for (std::size_t n = 0; n + 1 < blocks.size(); n += 5) {
                const Block first = blocks[n], second = blocks[blocks.size() - 1 - n];
                const int offset = static_cast<int>(n % 32);
                const auto planeA = Samples(static_cast<int>(n % 4), size, static_cast<unsigned>(n));
                const auto planeB = Samples(static_cast<int>((n + 1) % 4), size, static_cast<unsigned>(n) + 7);
                for (bool inPlace : {false, true}) {
                    // Side by side.
                    std::vector<std::uint8_t> expected = inPlace ? planeA : std::vector<std::uint8_t>(size, 7);
                    std::vector<std::uint8_t> actual = expected;
                    const std::uint8_t* from = inPlace ? actual.data() : planeA.data();
                    plainSteps(first, inPlace ? expected.data() + offset : from + offset, expected.data() + offset,
                               stride);
                    plainSteps(second, inPlace ? expected.data() + offset + 8 : from + offset + 8,
                               expected.data() + offset + 8, stride);
                    kernels.InverseDctAndAdditionPair(first.data(), second.data(), from + offset, actual.data() + offset,
                                                      from + offset + 8, actual.data() + offset + 8, stride);
                    ASSERT_EQ(actual, expected) << "side by side, stride " << stride << " block " << n << " in place "
                                                << inPlace;
                    // Two planes.
                    std::vector<std::uint8_t> expectedA = inPlace ? planeA : std::vector<std::uint8_t>(size, 7);
                    std::vector<std::uint8_t> expectedB = inPlace ? planeB : std::vector<std::uint8_t>(size, 9);
                    std::vector<std::uint8_t> actualA = expectedA, actualB = expectedB;
                    plainSteps(first, (inPlace ? expectedA.data() : planeA.data()) + offset, expectedA.data() + offset,
                               stride);
                    plainSteps(second, (inPlace ? expectedB.data() : planeB.data()) + offset, expectedB.data() + offset,
                               stride);
                    kernels.InverseDctAndAdditionPair(first.data(), second.data(),
                                                      (inPlace ? actualA.data() : planeA.data()) + offset,
                                                      actualA.data() + offset,
                                                      (inPlace ? actualB.data() : planeB.data()) + offset,
                                                      actualB.data() + offset, stride);
                    ASSERT_EQ(actualA, expectedA) << "two planes, stride " << stride << " block " << n;
                    ASSERT_EQ(actualB, expectedB) << "two planes, stride " << stride << " block " << n;
                }
            }
        }
    }
}

// The tables built on several threads, as the encoder builds them.
TEST_P(BlockKernelsTest, DcOnlyBlocksRebuildAsTheWholeTransformForEveryDcValueAndMismatchCase) {
    ThreadPool pool(4);
    const BlockKernels kernels(routines(), &pool);
    const auto prediction = Samples(0, 720 * 8, 5);
    for (int dc = -2048; dc < 2048; ++dc) {
        Block coefficients{};
        coefficients[0] = static_cast<std::int16_t>(dc);
        InverseDct(coefficients.data());
        const int difference = kernels.DcOnlyDifference(dc);
        ASSERT_NE(difference, BlockKernels::kNotFlat) << "dc " << dc;
        for (int i = 0; i < 64; ++i) ASSERT_EQ(coefficients[static_cast<std::size_t>(i)], difference) << "dc " << dc;
        const int offset = (dc & 15) * 3;
        std::vector<std::uint8_t> expected(prediction.size()), actual(prediction.size());
        BlockAddition(prediction.data() + offset, coefficients.data(), expected.data() + offset, 720);
        BlockKernels::AddFlatDifference(prediction.data() + offset, difference, actual.data() + offset, 720);
        ASSERT_EQ(actual, expected) << "dc " << dc;
    }
    // With the last coefficient 1, as mismatch control leaves an even DC alone in its block.
    int shortcuts = 0;
    for (int dc = -2048; dc < 2048; ++dc) {
        const std::int16_t* pattern = kernels.DcAndLastPattern(dc);
        if (pattern == nullptr) continue;
        ++shortcuts;
        Block coefficients{};
        coefficients[0] = static_cast<std::int16_t>(dc);
        coefficients[63] = 1;
        InverseDct(coefficients.data());
        const int offset = (dc & 15) * 3;
        std::vector<std::uint8_t> expected(prediction.size()), actual(prediction.size());
        BlockAddition(prediction.data() + offset, coefficients.data(), expected.data() + offset, 720);
        BlockKernels::AddFlatDifferenceAndPattern(prediction.data() + offset, kernels.DcOnlyDifference(dc), pattern,
                                                  actual.data() + offset, 720);
        ASSERT_EQ(actual, expected) << "dc " << dc << " with the last coefficient 1";
    }
    // Only the DC values whose difference reaches the limits of -256..255 miss it.
    EXPECT_GE(shortcuts, 4000);
    EXPECT_EQ(kernels.DcOnlyDifference(-2049), BlockKernels::kNotFlat);
    EXPECT_EQ(kernels.DcAndLastPattern(2048), nullptr);
    EXPECT_EQ(kernels.DcOnlyDifference(2048), BlockKernels::kNotFlat);
}

// Every weight, every scale the lanes take and every coefficient magnitude of the forward DCT's
// range (each sign at each weight), then wider values: the quotients that fall exactly on or next
// to a whole number show any rounding of a faster division.
TEST_P(BlockKernelsTest, NonIntraQuantiserMatchesThePlainOneForEveryWeightScaleAndCoefficient) {
    const RoutineTable& t = routines();
    // Each quantiser once: the classes above share those of the ones below.
    const ProcessorClass c = GetParam().processorClass;
    const bool shared = (c > ProcessorClass::Sse2 && t.quantiseNonIntra == SelectRoutines(ProcessorClass::Sse2, false).quantiseNonIntra) ||
                        (c > ProcessorClass::Avx2 && t.quantiseNonIntra == SelectRoutines(ProcessorClass::Avx2, false).quantiseNonIntra);
    if (GetParam().precise || c == ProcessorClass::Plain || shared)
        GTEST_SKIP() << "the quantiser of another case";
    for (int first = 1; first <= 255; first += 64)
        for (int parity = 0; parity < 2; ++parity) {
            MatrixValues weights;
            for (int i = 0; i < 64; ++i) weights[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(std::min(255, first + (i ^ parity)));
            const QuantiserMatrix matrix = MakeQuantiserMatrix(weights, true);
            for (int mquant = 1; mquant <= 128; ++mquant)
                for (VideoSyntax syntax : {VideoSyntax::Mpeg2, VideoSyntax::Mpeg1})
                    for (int c = 0; c <= 32768; c += c < 2048 ? 1 : 97) {
                        if (syntax == VideoSyntax::Mpeg1 && c % 5 != 0) continue;
                        Block block;
                        for (int i = 0; i < 64; ++i)
                            block[static_cast<std::size_t>(i)] = static_cast<std::int16_t>((i & 1) ? -c : std::min(c, 32767));
                        Block expected, actual;
                        const bool expectedCoded = QuantiseNonIntraBlock(block.data(), expected.data(), matrix, mquant, syntax);
                        ASSERT_EQ(t.quantiseNonIntra(block.data(), actual.data(), matrix, mquant, syntax), expectedCoded);
                        ASSERT_EQ(actual, expected) << "mquant " << mquant << " coefficient " << c << " first weight " << first;
                    }
        }
}

std::string TableName(const testing::TestParamInfo<Table>& info) {
    const ProcessorClass c = info.param.processorClass;
    const std::string name = c == ProcessorClass::Plain ? "Plain"
                             : c == ProcessorClass::Sse2 ? "Sse2"
                             : c == ProcessorClass::Sse41 ? "Sse41"
                             : c == ProcessorClass::Avx2  ? "Avx2"
                                                          : "Avx512";
    return name + (info.param.precise ? "Precise" : "");
}

INSTANTIATE_TEST_SUITE_P(Classes, BlockKernelsTest,
                         testing::Values(Table{ProcessorClass::Plain, false}, Table{ProcessorClass::Sse2, false},
                                         Table{ProcessorClass::Sse41, false}, Table{ProcessorClass::Avx2, false},
                                         Table{ProcessorClass::Avx512, false}, Table{ProcessorClass::Plain, true},
                                         Table{ProcessorClass::Avx2, true}),
                         TableName);

// The last rectangle of a plane ends right at an inaccessible page: reading one sample beyond the
// interpolation's own would fault. The results match a plain loop over the definition.
TEST(PredictionRectangleBounds, ReadsOnlyTheInterpolatedSamples) {
    constexpr int kStride = 48, kRows = 20;
    const auto samples = Samples(0, kStride * kRows, 9);
    const test::GuardedBuffer plane(samples, test::GuardedBuffer::Guard::After);
    ASSERT_TRUE(plane.valid());
    for (int w : {16, 8})
        for (int h : {16, 8})
            for (int hx = 0; hx < 2; ++hx)
                for (int hy = 0; hy < 2; ++hy)
                    for (bool average : {false, true}) {
                        // The rectangle whose interpolation needs the plane's last sample.
                        const int x = kStride - w - hx, y = kRows - h - hy;
                        std::vector<std::uint8_t> destination(samples.size(), 99), expected = destination;
                        for (int row = 0; row < h; ++row)
                            for (int col = 0; col < w; ++col) {
                                const auto at = [&](int i, int j) { return samples[(y + row + j) * kStride + x + col + i]; };
                                const int v = (at(0, 0) + at(hx, 0) + at(0, hy) + at(hx, hy) + 2) >> 2;
                                std::uint8_t& d = expected[(y + row) * kStride + x + col];
                                d = static_cast<std::uint8_t>(average ? (d + v + 1) >> 1 : v);
                            }
                        PredictRectangle(plane.data(), kStride, x, y, hx, hy, w, h, destination.data(), average);
                        ASSERT_EQ(destination, expected) << w << "x" << h << " " << hx << hy << " " << average;
                    }
}

}  // namespace
}  // namespace vantorm
