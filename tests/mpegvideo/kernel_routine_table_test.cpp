// Every routine table gives exactly the results of the plain routines (with precise arithmetic,
// of the precise transform and conversion), routine by routine, on random and edge-case inputs.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <random>
#include <vector>

#include "mpegvideo/colour_conversion.h"
#include "mpegvideo/forward_dct.h"
#include "mpegvideo/quantiser_matrices.h"
#include "mpegvideo/routine_table.h"

namespace vantorm {
namespace {

constexpr int kStride = 48;

struct Inputs {
    std::vector<std::uint8_t> a, b, c;
};

// Random pictures, and flat black and white ones that test the extremes.
std::vector<Inputs> PictureCases() {
    std::mt19937 random(31);
    std::uniform_int_distribution<int> byte(0, 255);
    std::vector<Inputs> cases;
    for (int n = 0; n < 20; ++n) {
        Inputs in{std::vector<std::uint8_t>(kStride * 40), std::vector<std::uint8_t>(kStride * 40),
                  std::vector<std::uint8_t>(kStride * 40)};
        for (auto* plane : {&in.a, &in.b, &in.c})
            for (auto& v : *plane) v = static_cast<std::uint8_t>(byte(random));
        cases.push_back(in);
    }
    cases.push_back({std::vector<std::uint8_t>(kStride * 40, 255), std::vector<std::uint8_t>(kStride * 40, 255),
                     std::vector<std::uint8_t>(kStride * 40, 0)});
    cases.push_back({std::vector<std::uint8_t>(kStride * 40, 0), std::vector<std::uint8_t>(kStride * 40, 0),
                     std::vector<std::uint8_t>(kStride * 40, 255)});
    return cases;
}

std::vector<std::array<std::int16_t, 64>> BlockCases() {
    std::mt19937 random(37);
    std::vector<std::array<std::int16_t, 64>> blocks;
    for (const auto& [low, high] : {std::pair{-255, 255}, std::pair{-2048, 2047}, std::pair{-3, 3}})
        for (int n = 0; n < 50; ++n) {
            std::uniform_int_distribution<int> value(low, high);
            blocks.emplace_back();
            for (auto& v : blocks.back()) v = static_cast<std::int16_t>(value(random));
        }
    std::array<std::int16_t, 64> extreme;
    extreme.fill(2047);
    blocks.push_back(extreme);
    extreme.fill(-2048);
    blocks.push_back(extreme);
    blocks.emplace_back();
    return blocks;
}

void ExpectSameResults(const RoutineTable& tested, bool precise) {
    const RoutineTable& plain = PlainRoutines();
    for (const Inputs& in : PictureCases()) {
        for (int h : {8, 16})
            for (int hx = 0; hx < 2; ++hx)
                for (int hy = 0; hy < 2; ++hy) {
                    const std::uint8_t* ref = in.a.data() + 3 * kStride + 5;
                    const std::uint8_t* back = in.b.data() + 2 * kStride + 7;
                    const std::uint8_t* cur = in.c.data() + 4 * kStride + 9;
                    for (int limit : {0, 1000, 65536})
                        ASSERT_EQ(tested.sad(ref, cur, kStride, hx, hy, h, limit), plain.sad(ref, cur, kStride, hx, hy, h, limit));
                    ASSERT_EQ(tested.sse(ref, cur, kStride, hx, hy, h), plain.sse(ref, cur, kStride, hx, hy, h));
                    ASSERT_EQ(tested.bidirectionalSad(ref, back, cur, kStride, hx, hy, 1 - hx, hy, h),
                              plain.bidirectionalSad(ref, back, cur, kStride, hx, hy, 1 - hx, hy, h));
                    ASSERT_EQ(tested.bidirectionalSse(ref, back, cur, kStride, hx, hy, hx, 1 - hy, h),
                              plain.bidirectionalSse(ref, back, cur, kStride, hx, hy, hx, 1 - hy, h));
                }
        ASSERT_EQ(tested.variance(in.c.data(), kStride), plain.variance(in.c.data(), kStride));
        ASSERT_EQ(tested.reducedSad(in.a.data(), in.b.data(), kStride), plain.reducedSad(in.a.data(), in.b.data(), kStride));

        std::array<std::int16_t, 64> expected, actual;
        plain.blockDifference(in.a.data(), in.b.data(), kStride, expected.data());
        tested.blockDifference(in.a.data(), in.b.data(), kStride, actual.data());
        ASSERT_EQ(actual, expected);
        std::vector<std::uint8_t> expectedOut(kStride * 8), actualOut(kStride * 8);
        for (const auto& block : BlockCases()) {
            plain.blockAddition(in.a.data(), block.data(), expectedOut.data(), kStride);
            tested.blockAddition(in.a.data(), block.data(), actualOut.data(), kStride);
            ASSERT_EQ(actualOut, expectedOut);
        }

        std::vector<std::uint8_t> y1(12), cb1(12), cr1(12), y2(12), cb2(12), cr2(12);
        for (int matrix = 1; matrix <= 8; ++matrix) {
            const ColourCoefficients& k = ColourCoefficientsFor(matrix);
            (precise ? ConvertRowToYCbCrPrecise : ConvertRowToYCbCr)(in.a.data(), 12, k, y1.data(), cb1.data(), cr1.data());
            tested.convertRow(in.a.data(), 12, k, y2.data(), cb2.data(), cr2.data());
            ASSERT_EQ(y2, y1);
            ASSERT_EQ(cb2, cb1);
            ASSERT_EQ(cr2, cr1);
        }
    }

    const QuantiserMatrix matrices[] = {MakeQuantiserMatrix(kBuiltInNonIntraMatrix, true),
                                        MakeQuantiserMatrix(kFlatMatrix, false),
                                        MakeQuantiserMatrix(kDefaultIntraMatrix, true)};
    for (const auto& input : BlockCases()) {
        if (input[0] >= -256 && input[0] <= 255) {  // sample differences
            auto expected = input, actual = input;
            (precise ? PreciseForwardDct : ForwardDct)(expected.data());
            tested.forwardDct(actual.data());
            ASSERT_EQ(actual, expected);
        }
        auto expected = input, actual = input;
        plain.inverseDct(expected.data());
        tested.inverseDct(actual.data());
        ASSERT_EQ(actual, expected);
        for (const QuantiserMatrix& matrix : matrices)
            for (int mquant : {1, 2, 7, 31, 62, 112})
                for (VideoSyntax syntax : {VideoSyntax::Mpeg1, VideoSyntax::Mpeg2}) {
                    std::array<std::int16_t, 64> expectedLevels, actualLevels;
                    const bool expectedCoded = plain.quantiseNonIntra(input.data(), expectedLevels.data(), matrix, mquant, syntax);
                    const bool actualCoded = tested.quantiseNonIntra(input.data(), actualLevels.data(), matrix, mquant, syntax);
                    ASSERT_EQ(actualCoded, expectedCoded);
                    ASSERT_EQ(actualLevels, expectedLevels);
                }
    }
}

TEST(RoutineTable, EveryProcessorClassGivesThePlainResults) {
    for (ProcessorClass processor : {ProcessorClass::Plain, ProcessorClass::Mmx, ProcessorClass::Mmx3DNow,
                                     ProcessorClass::MmxIntegerSse, ProcessorClass::MmxExtended3DNow,
                                     DetectProcessorClass()}) {
        for (bool precise : {false, true}) {
            SCOPED_TRACE(testing::Message() << "class " << static_cast<int>(processor) << " precise " << precise);
            ExpectSameResults(SelectRoutines(processor, precise), precise);
        }
    }
}

}  // namespace
}  // namespace vantorm
