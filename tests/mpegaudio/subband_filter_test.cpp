#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <numbers>
#include <random>
#include <vector>

#include "mpegaudio/layer2_tables.h"
#include "mpegaudio/subband_filter.h"
#include "tests/mpegaudio/vector_isas.h"

namespace vantorm {
namespace {

// The analysis filter written out as a shift register: X[0] newest, 32 samples enter per step.
class ShiftRegisterFilter {
public:
    std::array<double, kSubbands> Step(const std::int16_t* pcm) {
        for (int i = 511; i >= 32; --i) x_[i] = x_[i - 32];
        for (int i = 31; i >= 0; --i) x_[i] = pcm[31 - i] / 32768.0;
        double y[64];
        for (int i = 0; i < 64; ++i) {
            y[i] = 0;
            for (int j = 0; j < 8; ++j) y[i] += kAnalysisWindow[i + 64 * j] * x_[i + 64 * j];
        }
        std::array<double, kSubbands> s{};
        for (int i = 0; i < kSubbands; ++i)
            for (int k = 0; k < 64; ++k)
                s[i] += std::round(1e9 * std::cos((2 * i + 1) * (16 - k) * std::numbers::pi / 64)) * 1e-9 * y[k];
        return s;
    }

private:
    std::array<double, 512> x_{};
};

std::vector<std::int16_t> RandomPcm(std::size_t count, unsigned seed) {
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> value(-32768, 32767);
    std::vector<std::int16_t> pcm(count);
    for (auto& v : pcm) v = static_cast<std::int16_t>(value(random));
    return pcm;
}

TEST(SubbandFilter, MatchesTheShiftRegisterDefinition) {
    const auto pcm = RandomPcm(32 * 40, 7);
    SubbandFilter filter;
    filter.Reset();
    ShiftRegisterFilter definition;
    for (int step = 0; step < 40; ++step) {
        double out[kSubbands];
        filter.Step(0, pcm.data() + 32 * step, out);
        const auto expected = definition.Step(pcm.data() + 32 * step);
        for (int sb = 0; sb < kSubbands; ++sb) ASSERT_NEAR(out[sb], expected[sb], 1e-12) << "step " << step << " sb " << sb;
    }
}

TEST(SubbandFilter, UpperMatrixRowsMirrorTheLowerOnesExactly) {
    // The fast steps compute rows 16..31 from the products of rows 0..15.
    for (int i = 0; i < kSubbands / 2; ++i)
        for (int k = 0; k < 64; ++k) {
            const double lower = SubbandFilter::MatrixCoefficient(i, k);
            ASSERT_EQ(SubbandFilter::MatrixCoefficient(kSubbands - 1 - i, k), k % 2 == 0 ? lower : -lower)
                << "row " << i << " column " << k;
        }
}

TEST(SubbandFilter, FastStepsEqualReferenceStepsExactly) {
    // Runs of every length the batched matrix splits differently (whole batches, a remainder,
    // one step alone, a whole frame, more than one shift takes in), the two channels taking
    // turns; the variant of every instruction set this machine has.
    const auto pcm = RandomPcm(32 * 172, 11);
    for (const VectorIsa isa : test::SupportedVectorIsas()) {
        SubbandFilter fast;
        SubbandFilter reference;
        fast.Reset();
        reference.Reset();
        int step = 0;
        for (const int count : {1, 4, 5, 12, 3, 8, 12, 7, 2, 12, 36, 1, 4, 9, 40, 12, 4}) {
            const int ch = step % 2;
            double a[40 * kSubbands];
            double b[40 * kSubbands];
            fast.StepsOn(isa, ch, pcm.data() + 32 * step, count, a);
            for (int s = 0; s < count; ++s) reference.ReferenceStep(ch, pcm.data() + 32 * (step + s), b + kSubbands * s);
            for (int i = 0; i < count * kSubbands; ++i)
                ASSERT_EQ(a[i], b[i]) << test::NameOf(isa) << " step " << step + i / kSubbands;
            step += count;
        }
    }
}

TEST(SubbandFilter, ToneLandsInItsSubbandAndResetStartsFromSilence) {
    // A tone at the centre of subband 5 (of 32 equal bands of half the sampling rate).
    const double frequency = (5 + 0.5) / 64.0;
    std::vector<std::int16_t> pcm(32 * 60);
    for (std::size_t n = 0; n < pcm.size(); ++n)
        pcm[n] = static_cast<std::int16_t>(std::lround(16000 * std::sin(2 * std::numbers::pi * frequency * n)));
    SubbandFilter filter;
    filter.Reset();
    std::array<double, kSubbands> energy{};
    std::array<double, kSubbands> firstRun{};
    for (int step = 0; step < 60; ++step) {
        double out[kSubbands];
        filter.Step(0, pcm.data() + 32 * step, out);
        if (step == 0)
            for (int sb = 0; sb < kSubbands; ++sb) firstRun[sb] = out[sb];
        if (step >= 20)
            for (int sb = 0; sb < kSubbands; ++sb) energy[sb] += out[sb] * out[sb];
    }
    for (int sb = 0; sb < kSubbands; ++sb)
        if (sb != 5) {
            EXPECT_LT(10 * std::log10(energy[sb] / energy[5]), -40) << "subband " << sb;
        }

    filter.Reset();
    double again[kSubbands];
    filter.Step(0, pcm.data(), again);
    for (int sb = 0; sb < kSubbands; ++sb) EXPECT_EQ(again[sb], firstRun[sb]);
}

TEST(Layer2Tables, HoldTheStandardValues) {
    EXPECT_EQ(kAnalysisWindow[0], 0.0);
    for (int i = 1; i <= 6; ++i) EXPECT_EQ(kAnalysisWindow[i], -0.000000477);
    EXPECT_EQ(kAnalysisWindow[256], 0.035780907);
    EXPECT_EQ(kAnalysisWindow[511], 0.000000477);

    const auto& scf = ScaleFactorTable();
    EXPECT_EQ(scf[0], 2.0);
    EXPECT_EQ(scf[1], 1.58740105196820);
    EXPECT_EQ(scf[2], 1.25992104989487);
    EXPECT_EQ(scf[3], 1.0);
    EXPECT_EQ(scf[62], 0.00000120155435);
    EXPECT_EQ(scf[63], 1e-20);

    // Subband limit, field widths and the steps of the top allocation of each table.
    struct Row {
        int table, limit, sb, nbal, topSteps;
    };
    for (const Row& row : {Row{0, 27, 0, 4, 65535}, Row{0, 27, 3, 4, 65535}, Row{0, 27, 10, 4, 65535},
                           Row{0, 27, 11, 3, 65535}, Row{0, 27, 23, 2, 65535}, Row{0, 27, 27, 0, 0},
                           Row{1, 30, 29, 2, 65535}, Row{1, 30, 30, 0, 0}, Row{2, 8, 1, 4, 32767},
                           Row{2, 8, 7, 3, 127}, Row{2, 8, 8, 0, 0}, Row{3, 12, 11, 3, 127}}) {
        const AllocationTable& table = Layer2AllocationTable(row.table);
        EXPECT_EQ(table.subbandLimit, row.limit);
        EXPECT_EQ(table.nbal[row.sb], row.nbal) << "table " << row.table << " sb " << row.sb;
        if (row.nbal > 0) {
            EXPECT_EQ(table.ClassOf(row.sb, (1 << row.nbal) - 1).steps, row.topSteps);
        }
    }
    // Second allocations differ between the rows: 7 steps in the lowest subbands, 5 above.
    EXPECT_EQ(Layer2AllocationTable(0).ClassOf(0, 2).steps, 7);
    EXPECT_EQ(Layer2AllocationTable(0).ClassOf(3, 2).steps, 5);
    EXPECT_EQ(Layer2AllocationTable(0).ClassOf(3, 14).steps, 8191);
    EXPECT_EQ(Layer2AllocationTable(2).ClassOf(0, 3).steps, 9);
}

}  // namespace
}  // namespace vantorm
