#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <random>

#include "mpegaudio/frame_packing.h"
#include "mpegaudio/layer2_tables.h"
#include "mpegaudio/quantiser.h"
#include "mpegaudio/scale_factors.h"

namespace vantorm {
namespace {

TEST(Quantiser, EndsAndMiddleOfEveryClass) {
    for (const QuantiserClass& quantiser : kQuantiserClassTable) {
        const auto top = static_cast<std::uint32_t>(quantiser.steps - 1);
        EXPECT_EQ(QuantiseSample(-1.0, quantiser), 0u) << quantiser.steps;
        EXPECT_EQ(QuantiseSample(0.9999999, quantiser), top) << quantiser.steps;
        EXPECT_EQ(QuantiseSample(1.0, quantiser), top) << quantiser.steps;
        EXPECT_EQ(QuantiseSample(0.0, quantiser), top / 2) << quantiser.steps;
    }
}

TEST(Quantiser, ThreeStepGrouping) {
    const QuantiserClass& threeSteps = kQuantiserClassTable[0];
    const std::uint32_t c0 = QuantiseSample(-0.5, threeSteps);
    const std::uint32_t c1 = QuantiseSample(0.0, threeSteps);
    const std::uint32_t c2 = QuantiseSample(0.5, threeSteps);
    EXPECT_EQ(c0, 0u);
    EXPECT_EQ(c1, 1u);
    EXPECT_EQ(c2, 2u);
    EXPECT_EQ(GroupCodes(c0, c1, c2, 3), 21u);
    EXPECT_EQ(GroupCodes(8, 8, 8, 9), 728u);  // the largest 9-step codeword fits 10 bits
}

// The frame quantiser against QuantiseSample, its plain routine, code by code: every table and
// allocation value, samples at and between the ends of their scale factors, unallocated subbands.
TEST(Quantiser, FrameCodesEqualThePlainRoutineSampleBySample) {
    std::mt19937 random(11);
    std::uniform_real_distribution<double> unit(-1.0, 1.0);
    const auto& scaleFactors = ScaleFactorTable();
    for (int number = 0; number < 4; ++number) {
        const AllocationTable& table = Layer2AllocationTable(number);
        FrameLayout layout;
        layout.table = &table;
        layout.channels = 2;
        layout.jointStereoBound = table.subbandLimit;
        for (int round = 0; round < 40; ++round) {
            FrameData frame;
            for (int ch = 0; ch < 2; ++ch)
                for (int sb = 0; sb < table.subbandLimit; ++sb) {
                    const int values = (1 << table.nbal[sb]) - 1;
                    frame.alloc[ch][sb] = static_cast<unsigned>((sb + ch + round) % (values + 1));
                    for (int part = 0; part < 3; ++part) {
                        const unsigned scf = static_cast<unsigned>((sb * 7 + part + round) % 63);
                        frame.scf[ch][part][sb] = scf;
                        for (int s = 0; s < 12; ++s) {
                            double fraction = unit(random);
                            if (s == 0) fraction = -1.0;
                            if (s == 1) fraction = 1.0;
                            if (s == 2) fraction = 0.0;
                            frame.samples[ch][part][s][sb] = fraction * scaleFactors[scf];
                        }
                    }
                }
            QuantiseFrame(layout, frame);
            for (int ch = 0; ch < 2; ++ch)
                for (int part = 0; part < 3; ++part)
                    for (int s = 0; s < 12; ++s)
                        for (int sb = 0; sb < kSubbands; ++sb) {
                            std::uint32_t expected = 0;
                            if (sb < table.subbandLimit && frame.alloc[ch][sb] != 0)
                                expected = QuantiseSample(frame.samples[ch][part][s][sb] / scaleFactors[frame.scf[ch][part][sb]],
                                                          table.ClassOf(sb, static_cast<int>(frame.alloc[ch][sb])));
                            ASSERT_EQ(frame.codes[ch][part][s][sb], expected)
                                << "table " << number << " ch " << ch << " part " << part << " s " << s << " sb " << sb;
                        }
        }
    }
}

TEST(ScaleFactors, IndexOfPeak) {
    struct Case {
        double peak;
        unsigned index;
    };
    for (const Case& c : {Case{0.0, 62}, Case{2.5, 0}, Case{2.0, 0}, Case{1.9, 0}, Case{1.0, 3}, Case{0.99, 3},
                          Case{0.0000012, 62}, Case{0.0000013, 61}}) {
        EXPECT_EQ(ScaleFactorIndex(c.peak), c.index) << c.peak;
    }
    // Every entry: a peak equal to it keeps it, a peak a hair above it takes the entry before.
    const auto& table = ScaleFactorTable();
    for (unsigned i = 1; i <= 62; ++i) {
        EXPECT_EQ(ScaleFactorIndex(table[i]), i);
        EXPECT_EQ(ScaleFactorIndex(std::nextafter(table[i], 3.0)), i - 1);
    }
}

TEST(ScaleFactors, SelectionPatterns) {
    struct Case {
        std::array<unsigned, 3> scf;
        ScfsiPattern pattern;
        unsigned scfsi;
        std::array<unsigned, 3> after;
    };
    using P = ScfsiPattern;
    for (const Case& c : {
             Case{{10, 10, 10}, P::k111, 2, {10, 10, 10}},
             Case{{10, 14, 10}, P::k123, 0, {10, 14, 10}},
             Case{{11, 12, 10}, P::k444, 2, {10, 10, 10}},  // the smaller of the outer two
             Case{{5, 9, 11}, P::k122, 3, {5, 9, 9}},
             Case{{5, 9, 8}, P::k133, 3, {5, 8, 8}},
             Case{{9, 10, 14}, P::k113, 1, {9, 9, 14}},
             Case{{12, 10, 10}, P::k222, 2, {10, 10, 10}},
             Case{{10, 10, 8}, P::k333, 2, {8, 8, 8}},
             Case{{20, 10, 30}, P::k123, 0, {20, 10, 30}},
         }) {
        auto scf = c.scf;
        EXPECT_EQ(ChooseScfsiPattern(scf), c.pattern) << scf[0] << "," << scf[1] << "," << scf[2];
        EXPECT_EQ(ApplyScfsiPattern(c.pattern, scf), c.scfsi);
        EXPECT_EQ(scf, c.after);
    }
}

}  // namespace
}  // namespace vantorm
