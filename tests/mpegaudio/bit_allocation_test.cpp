#include <gtest/gtest.h>

#include <random>

#include "mpegaudio/bit_allocation.h"
#include "mpegaudio/frame_crc.h"

namespace vantorm {
namespace {

TEST(AllocationTableChoice, ByRatePerChannel) {
    struct Case {
        int kbps, channels, rate, table;
    };
    for (const Case& c : {Case{224, 2, 44100, 1}, Case{224, 2, 48000, 0}, Case{224, 2, 32000, 1},
                          Case{128, 2, 44100, 0}, Case{160, 2, 44100, 0}, Case{192, 2, 44100, 1},
                          Case{96, 2, 44100, 2}, Case{96, 2, 32000, 3}, Case{96, 2, 48000, 2},
                          Case{112, 2, 48000, 0}, Case{32, 2, 32000, 3}, Case{48, 1, 48000, 2},
                          Case{64, 1, 44100, 0}, Case{48, 1, 32000, 3}, Case{192, 1, 44100, 1},
                          Case{112, 1, 44100, 1}, Case{112, 1, 48000, 0}}) {
        EXPECT_EQ(ChooseAllocationTable(c.kbps, c.channels, c.rate), c.table)
            << c.kbps << " kbit/s, " << c.channels << " channels, " << c.rate << " Hz";
    }
}

// Table 2 in stereo: 8 subbands, allocation fields of 4 bits for subbands 0-1 and 3 bits above,
// so the fixed part of a frame is 32 + 2 * (2 * 4 + 6 * 3) = 84 bits. The first allocation of a
// subband with one scale factor costs 2 + 6 + 12 * 5 = 68 bits.
class GreedyAllocation : public ::testing::Test {
protected:
    static constexpr int kFixed = 84;
    static constexpr int kFirstStep = 68;

    int Allocate(int frameBits, bool crc = false, int channels = 2) {
        AllocationInput input;
        input.table = &Layer2AllocationTable(2);
        input.channels = channels;
        input.jointStereoBound = 8;
        input.errorProtection = crc;
        input.smr = &smr;
        input.scfsi = &scfsi;
        return AllocateBits(input, frameBits, alloc);
    }

    ChannelSubbandValues smr{};
    ChannelSubbandCodes scfsi = [] {
        ChannelSubbandCodes codes{};
        for (auto& channel : codes) channel.fill(2);
        return codes;
    }();
    ChannelSubbandCodes alloc{};
};

TEST_F(GreedyAllocation, EqualRatiosGoToTheLowerSubbandAndChannelZeroFirst) {
    EXPECT_EQ(Allocate(kFixed + kFirstStep), 0);
    EXPECT_EQ(alloc[0][0], 1u);
    EXPECT_EQ(alloc[1][0], 0u);

    EXPECT_EQ(Allocate(kFixed + 2 * kFirstStep), 0);
    EXPECT_EQ(alloc[0][0], 1u);
    EXPECT_EQ(alloc[1][0], 1u);
    EXPECT_EQ(alloc[0][1], 0u);
}

TEST_F(GreedyAllocation, ASubbandThatDoesNotFitIsClosedAndTheOthersGoOn) {
    scfsi[1][0] = 0;  // three scale factors: 2 + 18 + 60 = 80 bits for its first step
    EXPECT_EQ(Allocate(kFixed + kFirstStep + 70), 2);
    EXPECT_EQ(alloc[0][0], 1u);
    EXPECT_EQ(alloc[1][0], 0u);
    EXPECT_EQ(alloc[0][1], 1u);
    EXPECT_EQ(alloc[1][1], 0u);
}

TEST_F(GreedyAllocation, ErrorProtectionTakesSixteenBits) {
    EXPECT_EQ(Allocate(kFixed + kFirstStep, true), kFirstStep - 16);
    for (const auto& channel : alloc)
        for (unsigned a : channel) EXPECT_EQ(a, 0u);
}

TEST_F(GreedyAllocation, SpendsOnMaskedSubbandsAndClosesAtTheTopEntry) {
    smr[0].fill(-100.0);
    smr[0][0] = 200.0;
    const int frameBits = 100000;
    const int left = Allocate(frameBits, false, 1);
    int used = 32 + 2 * 4 + 6 * 3;
    for (int sb = 0; sb < 8; ++sb) {
        const int top = (1 << Layer2AllocationTable(2).nbal[sb]) - 1;
        EXPECT_EQ(alloc[0][sb], static_cast<unsigned>(top)) << "subband " << sb;
        used += 2 + 6 + Layer2AllocationTable(2).SampleBits(sb, top);
    }
    for (int sb = 8; sb < kSubbands; ++sb) EXPECT_EQ(alloc[0][sb], 0u);
    EXPECT_EQ(left, frameBits - used);
}

TEST(GreedyAllocationSearch, EqualsTheFullScanOnRandomFrames) {
    // Ratios drawn from a few values, so that ties are common, and budgets from starved to ample,
    // for every table in mono and stereo.
    std::mt19937 random(3);
    std::uniform_int_distribution<int> ratioStep(-8, 40);
    std::uniform_int_distribution<int> scfsiValue(0, 3);
    std::uniform_int_distribution<int> budget(100, 12000);
    for (int trial = 0; trial < 400; ++trial) {
        const int tableNumber = trial % 4;
        const int channels = 1 + (trial / 4) % 2;
        ChannelSubbandValues smr{};
        ChannelSubbandCodes scfsi{};
        for (int ch = 0; ch < kMaxChannels; ++ch)
            for (int sb = 0; sb < kSubbands; ++sb) {
                smr[ch][sb] = 2.5 * ratioStep(random);
                scfsi[ch][sb] = static_cast<unsigned>(scfsiValue(random));
            }
        AllocationInput input;
        input.table = &Layer2AllocationTable(tableNumber);
        input.channels = channels;
        input.jointStereoBound = input.table->subbandLimit;
        input.errorProtection = trial % 3 == 0;
        input.smr = &smr;
        input.scfsi = &scfsi;
        const int frameBits = budget(random);
        ChannelSubbandCodes fast{};
        ChannelSubbandCodes reference{};
        ASSERT_EQ(AllocateBits(input, frameBits, fast), ReferenceAllocateBits(input, frameBits, reference)) << "trial " << trial;
        ASSERT_EQ(fast, reference) << "trial " << trial;
    }
}

TEST(FrameCrc, IsCrc16WithGenerator8005FromAllOnes) {
    FrameCrc crc;
    for (char c : std::string("123456789")) crc.Update(static_cast<unsigned char>(c), 8);
    EXPECT_EQ(crc.Value(), 0xAEE7);

    // Feeding in pieces of any width gives the same value.
    FrameCrc pieces;
    pieces.Update(0x3, 4);
    pieces.Update(0x1, 4);
    pieces.Update(0x32, 8);
    for (char c : std::string("3456789")) pieces.Update(static_cast<unsigned char>(c), 8);
    EXPECT_EQ(pieces.Value(), 0xAEE7);
}

}  // namespace
}  // namespace vantorm
