// The lane quantisers and dequantisers of every routine table this machine can run, against the
// plain matrix routines: every scale 1..112, both syntaxes, every intra_dc_precision, matrices
// from the defaults to the extreme weights 1 and 255, and coefficients or levels from the usual
// range, the edge of what 16-bit lanes hold, and the whole 16-bit range. The magic divisors are
// checked exhaustively.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "mpegvideo/quantiser_lanes.h"
#include "mpegvideo/routine_table.h"

namespace vantorm {
namespace {

using Block = std::array<std::int16_t, 64>;

TEST(QuantiserLanes, MagicDivisionIsExactForEveryDivisorInUse) {
    // D' = w mquant for every weight and scale; the lanes compute mulhi(mulhi(2 n', m), 2^(16 - l)).
    std::set<int> divisors;
    for (int w = 1; w <= 255; ++w)
        for (int mquant = 1; mquant <= 112; ++mquant) divisors.insert(w * mquant);
    for (int divisor : divisors) {
        const DivisorMagic magic = MagicForDivisor(divisor);
        if (divisor == 1) {
            EXPECT_EQ(magic.shift, 0);  // the one divisor the lanes refuse
            continue;
        }
        ASSERT_GE(magic.shift, 1);
        const unsigned factor = 1u << (16 - magic.shift);
        unsigned wrong = 0, quotient = 0, next = static_cast<unsigned>(divisor);
        for (unsigned n = 0; n < 32768; ++n) {
            if (n == next) ++quotient, next += static_cast<unsigned>(divisor);
            const unsigned t = (2 * n * magic.multiplier) >> 16;
            wrong += ((t * factor) >> 16) != quotient;
        }
        ASSERT_EQ(wrong, 0u) << "divisor " << divisor;
    }
}

// Coefficient or level blocks: uniform within a range, sparse (a few values, the rest zero, so
// that both parities of mismatch control and every zero-group shortcut occur), and blocks at the
// edge of the lanes' range for the given lanes.
std::vector<Block> Blocks(int low, int high, int count, unsigned seed) {
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> value(low, high);
    std::vector<Block> blocks(static_cast<std::size_t>(count));
    for (std::size_t n = 0; n < blocks.size(); ++n) {
        Block& block = blocks[n];
        block.fill(0);
        if (n % 2 == 0) {
            for (auto& v : block) v = static_cast<std::int16_t>(value(random));
        } else {
            for (std::size_t k = random() % 4; k > 0; --k)
                block[random() % 64] = static_cast<std::int16_t>(value(random));
            if (n % 3 == 0) block[0] = static_cast<std::int16_t>(value(random));
        }
    }
    return blocks;
}

std::vector<Block> EdgeBlocks(const QuantiserLanes& lanes, unsigned seed) {
    std::mt19937 random(seed);
    std::vector<Block> blocks(6);
    for (std::size_t n = 0; n < blocks.size(); ++n)
        for (std::size_t i = 0; i < 64; ++i) {
            // Just inside the range in most blocks, one step beyond it now and then.
            const int largest = lanes.largest[i] > 32767 ? 32767 : lanes.largest[i];
            const int magnitude = largest - static_cast<int>(random() % 3) + (n == 5 && i == 17 ? 3 : 0);
            const int clamped = magnitude > 32767 ? 32767 : magnitude;
            blocks[n][i] = static_cast<std::int16_t>(random() & 1 ? -clamped : clamped);
        }
    return blocks;
}

std::vector<QuantiserMatrix> Matrices() {
    std::mt19937 random(5);
    MatrixValues randomWeights, ones, extremes;
    for (std::size_t i = 0; i < 64; ++i) {
        randomWeights[i] = static_cast<std::uint8_t>(1 + random() % 255);
        ones[i] = 1;
        extremes[i] = (i & 1) ? 255 : 1;
    }
    std::vector<QuantiserMatrix> matrices;
    for (const MatrixValues& values : {kDefaultIntraMatrix, kBuiltInNonIntraMatrix, kFlatMatrix, randomWeights, ones,
                                       extremes})
        matrices.push_back(MakeQuantiserMatrix(values, true));
    return matrices;
}

class QuantiserLaneClasses : public testing::TestWithParam<ProcessorClass> {
protected:
    void SetUp() override {
        if (GetParam() > DetectedProcessorClass()) GTEST_SKIP() << "this processor lacks the instruction set";
    }
    const RoutineTable& tested() const { return SelectRoutines(GetParam(), false); }
};

TEST_P(QuantiserLaneClasses, QuantisersMatchTheMatrixRoutines) {
    const RoutineTable& t = tested();
    const auto usual = Blocks(-2048, 2047, 24, 1), wide = Blocks(-32768, 32767, 8, 2);
    for (const QuantiserMatrix& matrix : Matrices()) {
        const QuantiserLaneTable intraTable(matrix, true), nonIntraTable(matrix, false);
        for (int mquant = 1; mquant <= QuantiserLaneTable::kLargestScale; ++mquant) {
            const QuantiserLanes& intra = intraTable.ForScale(mquant);
            const QuantiserLanes& nonIntra = nonIntraTable.ForScale(mquant);
            std::vector<Block> blocks = usual;
            blocks.insert(blocks.end(), wide.begin(), wide.end());
            for (const auto& edge : {EdgeBlocks(intra, mquant), EdgeBlocks(nonIntra, mquant + 200)})
                blocks.insert(blocks.end(), edge.begin(), edge.end());
            // At a few scales every magnitude from 0 to beyond the lanes' largest, in both signs.
            if (mquant <= 3 || mquant % 31 == 0 || mquant >= 111)
                for (int c = 0; c <= 2100; ++c) {
                    Block block;
                    for (std::size_t i = 0; i < 64; ++i) block[i] = static_cast<std::int16_t>((i + c) & 1 ? -c : c);
                    blocks.push_back(block);
                }
            for (VideoSyntax syntax : {VideoSyntax::Mpeg1, VideoSyntax::Mpeg2})
                for (std::size_t n = 0; n < blocks.size(); ++n) {
                    const std::string where = "mquant " + std::to_string(mquant) + " block " + std::to_string(n) +
                                              (syntax == VideoSyntax::Mpeg1 ? " MPEG-1" : " MPEG-2");
                    Block expected, actual;
                    const bool coded = QuantiseNonIntraBlock(blocks[n].data(), expected.data(), matrix, mquant, syntax);
                    ASSERT_EQ(t.quantiseNonIntraLanes(blocks[n].data(), actual.data(), nonIntra, syntax), coded) << where;
                    ASSERT_EQ(actual, expected) << where;
                    const int precision = static_cast<int>(n % 4);
                    const bool large = QuantiseIntraBlockPlain(blocks[n].data(), expected.data(), matrix, mquant,
                                                               precision, syntax);
                    actual.fill(0x5555);  // every position is written, also where a block goes to the matrix routines
                    ASSERT_EQ(t.quantiseIntraLanes(blocks[n].data(), actual.data(), intra, precision, syntax), large)
                        << where;
                    ASSERT_EQ(actual, expected) << where << " precision " << precision;
                }
            // The macroblock entry over runs of 6, 8 and 12 of the same blocks.
            for (VideoSyntax syntax : {VideoSyntax::Mpeg1, VideoSyntax::Mpeg2})
                for (std::size_t first = 0, k = 0; first + 12 <= blocks.size(); first += 12, ++k) {
                    const int count = std::array<int, 3>{6, 8, 12}[k % 3];
                    std::vector<std::int16_t> coefficients(64 * static_cast<std::size_t>(count));
                    std::vector<std::int16_t> expected(coefficients.size()), actual(coefficients.size(), 0x5555);
                    int cbp = 0;
                    for (int b = 0; b < count; ++b) {
                        std::copy(blocks[first + b].begin(), blocks[first + b].end(), coefficients.begin() + 64 * b);
                        cbp = (cbp << 1) | (QuantiseNonIntraBlock(coefficients.data() + 64 * b, expected.data() + 64 * b,
                                                                  matrix, mquant, syntax)
                                                ? 1
                                                : 0);
                    }
                    ASSERT_EQ(t.quantiseNonIntraMacroblockLanes(coefficients.data(), actual.data(), count, nonIntra, syntax),
                              cbp)
                        << "mquant " << mquant << " blocks from " << first;
                    ASSERT_EQ(actual, expected) << "mquant " << mquant << " blocks from " << first;
                }
        }
    }
}

TEST_P(QuantiserLaneClasses, DequantisersMatchTheMatrixRoutines) {
    const RoutineTable& t = tested();
    std::vector<Block> blocks = Blocks(-2047, 2047, 24, 3);
    for (const auto& more : {Blocks(-255, 255, 16, 4), Blocks(-32768, 32767, 6, 5), Blocks(-3, 3, 16, 6),
                             Blocks(-2047, 2047, 8, 7)})
        blocks.insert(blocks.end(), more.begin(), more.end());
    for (const QuantiserMatrix& matrix : Matrices()) {
        const QuantiserLaneTable intraTable(matrix, true), nonIntraTable(matrix, false);
        for (int mquant = 1; mquant <= QuantiserLaneTable::kLargestScale; ++mquant)
            for (VideoSyntax syntax : {VideoSyntax::Mpeg1, VideoSyntax::Mpeg2})
                for (std::size_t n = 0; n < blocks.size(); ++n) {
                    const std::string where = "mquant " + std::to_string(mquant) + " block " + std::to_string(n) +
                                              (syntax == VideoSyntax::Mpeg1 ? " MPEG-1" : " MPEG-2");
                    Block expected, actual;
                    bool onlyFirst = true;  // every level after the first is zero
                    for (std::size_t i = 1; i < 64; ++i) onlyFirst &= blocks[n][i] == 0;
                    DequantiseNonIntraBlockPlain(blocks[n].data(), expected.data(), matrix, mquant, syntax);
                    ASSERT_EQ(t.dequantiseNonIntraLanes(blocks[n].data(), actual.data(), nonIntraTable.ForScale(mquant),
                                                        syntax),
                              onlyFirst)
                        << where;
                    ASSERT_EQ(actual, expected) << where;
                    const int precision = static_cast<int>(n % 4);
                    DequantiseIntraBlockPlain(blocks[n].data(), expected.data(), matrix, mquant, precision, syntax);
                    actual.fill(0x5555);
                    ASSERT_EQ(t.dequantiseIntraLanes(blocks[n].data(), actual.data(), intraTable.ForScale(mquant),
                                                     precision, syntax),
                              onlyFirst)
                        << where;
                    ASSERT_EQ(actual, expected) << where << " precision " << precision;
                }
    }
}

std::string ClassName(ProcessorClass c) {
    static const char* const kNames[] = {"Plain", "Sse2", "Sse41", "Avx2", "Avx512"};
    switch (c) {
        case ProcessorClass::Plain: return kNames[0];
        case ProcessorClass::Sse2: return kNames[1];
        case ProcessorClass::Sse41: return kNames[2];
        case ProcessorClass::Avx2: return kNames[3];
        default: return kNames[4];
    }
}

INSTANTIATE_TEST_SUITE_P(Classes, QuantiserLaneClasses,
                         testing::Values(ProcessorClass::Plain, ProcessorClass::Sse2, ProcessorClass::Sse41,
                                         ProcessorClass::Avx2, ProcessorClass::Avx512),
                         [](const testing::TestParamInfo<ProcessorClass>& info) { return ClassName(info.param); });

}  // namespace
}  // namespace vantorm
