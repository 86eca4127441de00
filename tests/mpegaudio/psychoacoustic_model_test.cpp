#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "mpegaudio/absolute_threshold.h"
#include "mpegaudio/fft.h"
#include "mpegaudio/partition_spreading.h"
#include "mpegaudio/psychoacoustic_model.h"
#include "mpegaudio/unpredictability.h"
#include "tests/mpegaudio/vector_isas.h"

namespace vantorm {
namespace {

std::vector<std::int16_t> Tone(int sampleRate, double hz, int frames, double amplitude = 10000) {
    std::vector<std::int16_t> pcm(static_cast<std::size_t>(frames) * kSamplesPerFrame);
    for (std::size_t n = 0; n < pcm.size(); ++n)
        pcm[n] = static_cast<std::int16_t>(std::lround(amplitude * std::sin(2 * std::numbers::pi * hz * n / sampleRate)));
    return pcm;
}

// Pseudo-random values in [0, 1).
class Uniform {
public:
    explicit Uniform(unsigned seed) : state_(seed) {}
    double operator()() {
        state_ = state_ * 1103515245u + 12345u;
        return static_cast<double>((state_ >> 8) & 0xFFFF) / 65536.0;
    }

private:
    unsigned state_;
};

TEST(RealFft1024, EqualsTheDiscreteFourierTransform) {
    std::vector<double> x(1024);
    unsigned state = 99;
    for (auto& v : x) {
        state = state * 1103515245u + 12345u;
        v = static_cast<double>(static_cast<int>((state >> 8) & 0xFFFF) - 0x8000);
    }
    RealFft1024 fft;
    double re[RealFft1024::kLines];
    double im[RealFft1024::kLines];
    fft.Transform(x.data(), re, im);
    // Every instruction set's variant gives exactly the same lines.
    for (const VectorIsa isa : test::SupportedVectorIsas()) {
        double variantRe[RealFft1024::kLines];
        double variantIm[RealFft1024::kLines];
        fft.TransformOn(isa, x.data(), variantRe, variantIm);
        for (int k = 0; k < RealFft1024::kLines; ++k) {
            ASSERT_EQ(variantRe[k], re[k]) << test::NameOf(isa) << " " << k;
            ASSERT_EQ(variantIm[k], im[k]) << test::NameOf(isa) << " " << k;
        }
    }
    for (int k = 0; k < RealFft1024::kLines; ++k) {
        long double sumRe = 0;
        long double sumIm = 0;
        for (int n = 0; n < 1024; ++n) {
            const long double angle = -2.0L * std::numbers::pi_v<long double> * ((static_cast<long>(k) * n) % 1024) / 1024;
            sumRe += x[n] * std::cos(angle);
            sumIm += x[n] * std::sin(angle);
        }
        ASSERT_NEAR(re[k], static_cast<double>(sumRe), 0.05) << k;
        ASSERT_NEAR(im[k], static_cast<double>(sumIm), 0.05) << k;
    }
}

TEST(PartitionSpreading, SpreadEqualsTheMaskerByMaskerSumsExactly) {
    // Banded tables like the spreading function's (each masker reaches a window around itself,
    // zero outside), for partition counts that fill the blocks whole and in part; masker values
    // random, with zeros among them.
    unsigned state = 7;
    auto next = [&state] {
        state = state * 1103515245u + 12345u;
        return static_cast<double>((state >> 8) & 0xFFFF) / 65536.0;
    };
    for (const int count : {1, 16, 59, 63, 64}) {
        std::vector<std::array<double, 64>> table(64);
        for (int k = 0; k < count; ++k)
            for (int j = 0; j < count; ++j)
                table[k][j] = j >= k - 9 && j <= k + 27 ? std::exp(-30 * next()) : 0.0;
        PartitionSpreading spreading;
        spreading.Initialise(table, count);
        double energy[64] = {};
        double tonal[64] = {};
        for (int k = 0; k < count; ++k) {
            energy[k] = k % 7 == 3 ? 0.0 : 1e6 * next();
            tonal[k] = k % 5 == 1 ? 0.0 : energy[k] * next();
        }
        double plainEnergy[64], plainTonal[64];
        spreading.ReferenceSpread(energy, tonal, plainEnergy, plainTonal);
        for (const VectorIsa isa : test::SupportedVectorIsas()) {
            double fastEnergy[64], fastTonal[64];
            spreading.SpreadOn(isa, energy, tonal, fastEnergy, fastTonal);
            for (int j = 0; j < 64; ++j) {
                ASSERT_EQ(fastEnergy[j], plainEnergy[j]) << test::NameOf(isa) << " " << count << " " << j;
                ASSERT_EQ(fastTonal[j], plainTonal[j]) << test::NameOf(isa) << " " << count << " " << j;
            }
        }
    }
}

TEST(Unpredictability, EqualsTheLineByLineMeasureExactly) {
    // Random magnitudes and phasors, with silent lines (a zero total), lines predicted exactly
    // (a zero distance) and negative predicted magnitudes among them; counts that leave no
    // line, a few lines or none after the last whole vector.
    Uniform next(23);
    constexpr int kLines = RealFft1024::kLines;
    std::vector<double> in[9];
    for (auto& values : in) values.resize(kLines);
    for (int k = 0; k < kLines; ++k) {
        for (int a = 0; a < 3; ++a) {
            const double angle = 2 * std::numbers::pi * next();
            in[3 * a][k] = k % 11 == 4 ? 0.0 : 1e4 * next() * next();
            in[3 * a + 1][k] = std::cos(angle);
            in[3 * a + 2][k] = std::sin(angle);
        }
        if (k % 13 == 6) in[0][k] = in[3][k] = in[6][k] = 0.0;
        if (k % 17 == 2) {
            in[3][k] = in[6][k] = in[0][k];
            in[4][k] = in[7][k] = in[1][k] = 1.0;
            in[5][k] = in[8][k] = in[2][k] = 0.0;
        }
    }
    for (const int count : {kLines, 512, 7}) {
        std::vector<double> plain(kLines);
        std::vector<double> older[3] = {in[6], in[7], in[8]};
        ReferenceUnpredictability({in[0].data(), in[1].data(), in[2].data(), in[3].data(), in[4].data(), in[5].data(),
                                   older[0].data(), older[1].data(), older[2].data()},
                                  count, plain.data());
        for (const VectorIsa isa : test::SupportedVectorIsas()) {
            std::vector<double> c(kLines);
            std::vector<double> variantOlder[3] = {in[6], in[7], in[8]};
            Unpredictability(isa,
                             {in[0].data(), in[1].data(), in[2].data(), in[3].data(), in[4].data(), in[5].data(),
                              variantOlder[0].data(), variantOlder[1].data(), variantOlder[2].data()},
                             count, c.data());
            for (int k = 0; k < count; ++k) {
                ASSERT_EQ(c[k], plain[k]) << test::NameOf(isa) << " " << count << " " << k;
                for (int a = 0; a < 3; ++a) ASSERT_EQ(variantOlder[a][k], older[a][k]) << test::NameOf(isa) << " " << k;
            }
            for (int a = 0; a < 3; ++a) ASSERT_EQ(variantOlder[a], older[a]) << test::NameOf(isa) << " " << count;
        }
    }
}

TEST(AbsoluteThreshold, TellingRowsOfEachRate) {
    const int lines[] = {0, 1, 2, 5, 10, 50, 100, 200, 300, 400};
    struct Rate {
        int hz;
        double db[10];
        int topFrom;
    };
    for (const Rate& rate : {Rate{32000, {58.23, 33.44, 24.17, 13.87, 8.52, 1.27, -4.96, 2.59, 8.75, 26.90}, 480},
                             Rate{44100, {45.05, 25.87, 18.70, 10.72, 6.56, -1.37, -1.33, 7.07, 29.84, 69.13}, 464},
                             Rate{48000, {42.10, 24.17, 17.47, 10.01, 6.12, -2.34, 0.12, 9.63, 41.67, 68.00}, 428}}) {
        for (int i = 0; i < 10; ++i)
            EXPECT_NEAR(AbsoluteThresholdDb(rate.hz, lines[i]), rate.db[i], 0.011) << rate.hz << " line " << lines[i];
        const auto& table = AbsoluteThreshold(rate.hz);
        EXPECT_LT(table[rate.topFrom - 1], 60776765194240.0);
        for (int j = rate.topFrom; j < 513; ++j) EXPECT_NEAR(table[j], 60776765194240.0, 1e3) << rate.hz << " " << j;
        EXPECT_NEAR(table[0], std::pow(10.0, (rate.db[0] + 41.837375) / 10), table[0] * 0.003);
    }
    for (int j = 332; j < 428; ++j) EXPECT_DOUBLE_EQ(AbsoluteThresholdDb(48000, j), 68.0);
    int lowest = 0;
    for (int j = 1; j < 513; ++j)
        if (AbsoluteThresholdDb(32000, j) < AbsoluteThresholdDb(32000, lowest)) lowest = j;
    EXPECT_EQ(lowest, 104);
    EXPECT_NEAR(AbsoluteThresholdDb(32000, lowest), -5.0, 0.05);
}

TEST(PsychoacousticModel, PartitionsPerRate) {
    PsychoacousticModel model;
    const std::vector<std::int16_t> silence(kSamplesPerFrame, 0);
    for (const auto& [rate, partitions] : {std::pair{32000, 59}, {44100, 63}, {48000, 63}}) {
        model.Reset();
        model.Run(silence.data(), 0, rate);
        EXPECT_EQ(model.PartitionCount(), partitions) << rate;
        EXPECT_EQ(model.PartitionOfLine(0), 0);
        EXPECT_EQ(model.PartitionOfLine(512), partitions - 1);
    }
}

TEST(PsychoacousticModel, DigitalSilence) {
    PsychoacousticModel model;
    model.Reset();
    const std::vector<std::int16_t> silence(kSamplesPerFrame, 0);
    // The first frame's second pass predicts from one pass of floored lines: c = 1/3.
    auto smr = model.Run(silence.data(), 0, 44100);
    const auto& pass = model.LastPass();
    EXPECT_EQ(pass.energy[0], 0.0);
    EXPECT_EQ(pass.energy[512], 0.0);
    EXPECT_EQ(pass.unpredictability[0], 0.0);
    EXPECT_EQ(pass.unpredictability[512], 0.0);
    for (int k = 1; k < 512; ++k) {
        ASSERT_EQ(pass.energy[k], 0.0005);
        ASSERT_NEAR(pass.unpredictability[k], 1.0 / 3, 1e-12) << k;
    }
    for (double ratio : smr) EXPECT_LT(ratio, -50);
    // From the third pass on the prediction is exact.
    smr = model.Run(silence.data(), 0, 44100);
    for (int k = 1; k < 512; ++k) ASSERT_NEAR(model.LastPass().unpredictability[k], 0.0, 1e-12) << k;
    for (double ratio : smr) EXPECT_LT(ratio, -50);
}

TEST(PsychoacousticModel, StationaryToneIsTonalAndStandsAboveTheMask) {
    const int rate = 48000;
    const double hz = 60 * 48000.0 / 1024;  // on line 60, subband 3
    const auto pcm = Tone(rate, hz, 4);
    PsychoacousticModel model;
    model.Reset();
    std::array<double, kSubbands> smr{};
    for (int frame = 0; frame < 4; ++frame) smr = model.Run(pcm.data() + frame * kSamplesPerFrame, 0, rate);
    const auto& pass = model.LastPass();
    EXPECT_LT(pass.unpredictability[60], 0.01);
    const int p = model.PartitionOfLine(60);
    EXPECT_GT(pass.tonality[p], 0.9);
    EXPECT_NEAR(pass.requiredSnr[p], model.ToneMaskingNoise(p), 0.1 * model.ToneMaskingNoise(p));
    EXPECT_GT(smr[3], 20);
    for (int sb = 0; sb < kSubbands; ++sb)
        if (sb != 3) {
            EXPECT_LT(smr[sb], smr[3]) << sb;
        }
}

TEST(PsychoacousticModel, NoiseNeedsOnlyTheNoiseMaskingOrMinimumRatio) {
    std::vector<std::int16_t> noise(3 * kSamplesPerFrame);
    unsigned state = 12345;
    for (auto& v : noise) {
        state = state * 1103515245u + 12345u;
        v = static_cast<std::int16_t>(static_cast<int>((state >> 16) & 0x3FFF) - 0x2000);
    }
    PsychoacousticModel model;
    model.Reset();
    for (int frame = 0; frame < 3; ++frame) model.Run(noise.data() + frame * kSamplesPerFrame, 0, 44100);
    // Fully unpredictable partitions (tb = 0) need max(5.5 dB, the minimum masking of their bark):
    // 20 dB below bark 5, 5.5 dB from bark 10 on.
    const auto& pass = model.LastPass();
    int noiseLike = 0;
    for (int p = 0; p < model.PartitionCount(); ++p) {
        if (std::abs(pass.tonality[p]) > 1e-6) continue;
        ++noiseLike;
        const double bark = model.PartitionBark(p);
        if (bark < 4.5) {
            EXPECT_NEAR(pass.requiredSnr[p], 20.0, 1e-6) << p;
        } else if (bark >= 9.5) {
            EXPECT_NEAR(pass.requiredSnr[p], 5.5, 1e-6) << p;
        }
    }
    EXPECT_GT(noiseLike, model.PartitionCount() / 2);
}

TEST(PsychoacousticModel, ResetStartsTheNextStreamAfresh) {
    const auto tone44 = Tone(44100, 1000, 3);
    const auto tone32 = Tone(32000, 1500, 3);
    PsychoacousticModel fresh;
    fresh.Reset();
    PsychoacousticModel reused;
    reused.Reset();
    for (int frame = 0; frame < 3; ++frame) reused.Run(tone44.data() + frame * kSamplesPerFrame, 1, 44100);
    reused.Reset();
    for (int frame = 0; frame < 3; ++frame) {
        const auto a = fresh.Run(tone32.data() + frame * kSamplesPerFrame, 1, 32000);
        const auto b = reused.Run(tone32.data() + frame * kSamplesPerFrame, 1, 32000);
        for (int sb = 0; sb < kSubbands; ++sb) ASSERT_EQ(a[sb], b[sb]) << "frame " << frame << " sb " << sb;
    }
}

}  // namespace
}  // namespace vantorm
