// The transforms against the 2-D DCT definition in double precision.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <random>

#include "mpegvideo/forward_dct.h"
#include "mpegvideo/inverse_dct.h"

namespace vantorm {
namespace {

using Block = std::array<std::int16_t, 64>;
using RealBlock = std::array<double, 64>;

double Basis(int k, int n) {
    const double c = k == 0 ? std::sqrt(0.5) : 1.0;
    return c * std::cos((2 * n + 1) * k * std::numbers::pi / 16.0);
}

// F(u, v) = 1/4 C(u) C(v) sum f(x, y) cos((2x + 1) u pi / 16) cos((2y + 1) v pi / 16).
RealBlock DefinitionForward(const Block& samples) {
    RealBlock out{};
    for (int v = 0; v < 8; ++v)
        for (int u = 0; u < 8; ++u) {
            double sum = 0;
            for (int y = 0; y < 8; ++y)
                for (int x = 0; x < 8; ++x) sum += samples[y * 8 + x] * Basis(u, x) * Basis(v, y);
            out[v * 8 + u] = sum / 4.0;
        }
    return out;
}

RealBlock DefinitionInverse(const Block& coefficients) {
    RealBlock out{};
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) {
            double sum = 0;
            for (int v = 0; v < 8; ++v)
                for (int u = 0; u < 8; ++u) sum += coefficients[v * 8 + u] * Basis(u, x) * Basis(v, y);
            out[y * 8 + x] = sum / 4.0;
        }
    return out;
}

Block RandomBlock(std::mt19937& random, int low, int high) {
    std::uniform_int_distribution<int> value(low, high);
    Block block{};
    for (auto& sample : block) sample = static_cast<std::int16_t>(value(random));
    return block;
}

struct ErrorStatistics {
    int peak = 0;
    double meanSquare = 0;
    double mean = 0;
};

long RoundToNearest(double v) { return std::lround(v); }
// The precise transform's own rounding, which sends an exact half downwards.
long RoundHalfDown(double v) { return static_cast<long>(std::floor(v + 0.499999)); }

// Forward DCT of random prediction errors against the rounded definition.
template <typename Transform>
ErrorStatistics ForwardErrors(Transform transform, int low, int high, long (*round)(double) = RoundToNearest) {
    std::mt19937 random(1180);
    ErrorStatistics stats;
    constexpr int kBlocks = 4000;
    for (int n = 0; n < kBlocks; ++n) {
        Block block = RandomBlock(random, low, high);
        const RealBlock reference = DefinitionForward(block);
        transform(block.data());
        for (int i = 0; i < 64; ++i) {
            const int error = block[i] - static_cast<int>(round(reference[i]));
            stats.peak = std::max(stats.peak, std::abs(error));
            stats.meanSquare += error * error;
            stats.mean += error;
        }
    }
    stats.meanSquare /= kBlocks * 64.0;
    stats.mean /= kBlocks * 64.0;
    return stats;
}

TEST(ForwardDct, IntegerTransformStaysWithinFixedPointAccuracyOfTheDefinition) {
    for (const auto& [low, high] : {std::pair{-255, 255}, std::pair{-5, 5}, std::pair{0, 255}}) {
        const ErrorStatistics stats = ForwardErrors(ForwardDct, low, high);
        // The column pass rounds to eighths and the final division rounds again, so outputs whose
        // eighths fall in [k + 7/16, k + 1/2) go up by one: about 1/16 of them, all upwards.
        EXPECT_LE(stats.peak, 1) << low << ".." << high;
        EXPECT_LE(stats.meanSquare, 0.08) << low << ".." << high;
        EXPECT_GE(stats.mean, 0.0) << low << ".." << high;
        EXPECT_LE(stats.mean, 0.08) << low << ".." << high;
    }
}

TEST(ForwardDct, PreciseTransformMatchesTheRoundedDefinition) {
    const ErrorStatistics stats = ForwardErrors(PreciseForwardDct, -255, 255, RoundHalfDown);
    EXPECT_LE(stats.peak, 1);
    EXPECT_LE(stats.meanSquare, 1e-4);
}

TEST(ForwardDct, FlatBlockGivesOnlyItsDcOfEightTimesTheValue) {
    for (int value : {-255, -1, 0, 1, 77, 255}) {
        for (auto transform : {ForwardDct, PreciseForwardDct}) {
            Block block;
            block.fill(static_cast<std::int16_t>(value));
            transform(block.data());
            EXPECT_EQ(block[0], 8 * value);
            EXPECT_TRUE(std::all_of(block.begin() + 1, block.end(), [](int c) { return c == 0; })) << value;
        }
    }
}

// The IEEE 1180 accuracy measure: random blocks in [-L, H] (and negated), transformed forward in
// double precision, rounded and limited to -2048..2047, then inverted by the definition and by
// the transform under test, both rounded and limited to -256..255.
TEST(InverseDct, MeetsTheIeee1180AccuracyBounds) {
    struct Range {
        int low, high;
    };
    for (const Range range : {Range{256, 255}, Range{5, 5}, Range{300, 300}}) {
        for (int sign : {1, -1}) {
            std::mt19937 random(range.low * 7 + sign + 2);
            constexpr int kBlocks = 10000;
            std::array<double, 64> errorSum{}, squareSum{};
            int peak = 0;
            for (int n = 0; n < kBlocks; ++n) {
                Block samples = RandomBlock(random, -range.low, range.high);
                for (auto& s : samples) s = static_cast<std::int16_t>(s * sign);
                const RealBlock forward = DefinitionForward(samples);
                Block coefficients{};
                for (int i = 0; i < 64; ++i)
                    coefficients[i] = static_cast<std::int16_t>(std::clamp<long>(std::lround(forward[i]), -2048, 2047));
                const RealBlock reference = DefinitionInverse(coefficients);
                Block tested = coefficients;
                InverseDct(tested.data());
                for (int i = 0; i < 64; ++i) {
                    const int expected = static_cast<int>(std::clamp<long>(std::lround(reference[i]), -256, 255));
                    const int error = tested[i] - expected;
                    peak = std::max(peak, std::abs(error));
                    errorSum[i] += error;
                    squareSum[i] += error * error;
                }
            }
            const std::string where = "range " + std::to_string(range.low) + " sign " + std::to_string(sign);
            EXPECT_LE(peak, 1) << where;
            double overallError = 0, overallSquare = 0;
            for (int i = 0; i < 64; ++i) {
                EXPECT_LE(squareSum[i] / kBlocks, 0.06) << where << " pixel " << i;
                EXPECT_LE(std::abs(errorSum[i]) / kBlocks, 0.015) << where << " pixel " << i;
                overallError += errorSum[i];
                overallSquare += squareSum[i];
            }
            EXPECT_LE(overallSquare / (64.0 * kBlocks), 0.02) << where;
            EXPECT_LE(std::abs(overallError) / (64.0 * kBlocks), 0.0015) << where;
        }
    }
}

// Zero input gives zero output; so does the lone +-1 that mismatch control leaves in the last
// coefficient of an empty block, so that dequantising an uncoded block changes no sample.
TEST(InverseDct, EmptyBlocksGiveZeroOutput) {
    for (int last : {0, 1, -1}) {
        Block block{};
        block[63] = static_cast<std::int16_t>(last);
        InverseDct(block.data());
        EXPECT_TRUE(std::all_of(block.begin(), block.end(), [](int v) { return v == 0; })) << last;
    }
}

// Blocks that take the shortcuts: DC only (both passes), a first row only (the column shortcut
// for rows 1..7), a first column only (the row shortcut for every row), and clipping at the ends.
TEST(InverseDct, ShortcutPathsAgreeWithTheDefinition) {
    std::mt19937 random(7);
    std::uniform_int_distribution<int> coefficient(-2048, 2047);
    enum class Shape { DcOnly, FirstRow, FirstColumn };
    for (Shape shape : {Shape::DcOnly, Shape::FirstRow, Shape::FirstColumn}) {
        for (int n = 0; n < 2000; ++n) {
            Block block{};
            for (int k = 0; k < 8; ++k) {
                const int index = shape == Shape::FirstRow ? k : 8 * k;
                if (k == 0 || shape != Shape::DcOnly) block[index] = static_cast<std::int16_t>(coefficient(random) / (k + 1));
            }
            const RealBlock reference = DefinitionInverse(block);
            InverseDct(block.data());
            for (int i = 0; i < 64; ++i) {
                const long expected = std::clamp<long>(std::lround(reference[i]), -256, 255);
                ASSERT_LE(std::abs(block[i] - expected), 1) << "shape " << static_cast<int>(shape) << " pixel " << i;
            }
        }
    }
    // A DC of 8k reconstructs to exactly k, limited to -256..255.
    for (int k : {-300, -256, -1, 0, 1, 100, 255, 256}) {
        Block block{};
        block[0] = static_cast<std::int16_t>(8 * k);
        InverseDct(block.data());
        const int expected = std::clamp(k, -256, 255);
        EXPECT_TRUE(std::all_of(block.begin(), block.end(), [&](int v) { return v == expected; })) << k;
    }
}

}  // namespace
}  // namespace vantorm
