#include "mpegaudio/bit_allocation.h"

#include "mpegaudio/scale_factors.h"

namespace vantorm {

int ChooseAllocationTable(int bitrateKbps, int channels, int sampleRate) {
    const int perChannel = bitrateKbps / channels;
    const int khz = sampleRate / 1000;  // 44, 48 or 32
    if (khz == 48) {
        if (perChannel >= 56) return 0;
        if (perChannel <= 48) return 2;
        return 3;
    }
    if (perChannel >= 56 && perChannel <= 80) return 0;
    if (perChannel >= 96) return 1;
    if (khz == 32) return 3;
    if (perChannel <= 48) return 2;
    return 3;
}

int AllocateBits(const AllocationInput& input, int frameBits, ChannelSubbandCodes& alloc) {
    const AllocationTable& table = *input.table;
    const int limit = table.subbandLimit;
    const int channels = input.channels;

    int fixedBits = 32 + (input.errorProtection ? 16 : 0);
    for (int sb = 0; sb < limit; ++sb) fixedBits += table.nbal[sb] * (sb < input.jointStereoBound ? channels : 1);
    const int available = frameBits - fixedBits;

    enum : unsigned char { kNoBits, kHasBits, kClosed };
    double mnr[kMaxChannels][kSubbands];
    unsigned char used[kMaxChannels][kSubbands];
    for (int ch = 0; ch < kMaxChannels; ++ch) alloc[ch].fill(0);
    for (int sb = 0; sb < limit; ++sb)
        for (int ch = 0; ch < channels; ++ch) {
            mnr[ch][sb] = kQuantiserSnr[0] - (*input.smr)[ch][sb];
            used[ch][sb] = kNoBits;
        }

    int sampleBits = 0;
    int scaleFactorBits = 0;
    int scfsiBits = 0;
    for (;;) {
        double smallest = 999999.0;
        int minSb = -1;
        int minCh = -1;
        for (int sb = 0; sb < limit; ++sb)
            for (int ch = 0; ch < channels; ++ch)
                if (used[ch][sb] != kClosed && mnr[ch][sb] < smallest) {
                    smallest = mnr[ch][sb];
                    minSb = sb;
                    minCh = ch;
                }
        if (minSb < 0) break;

        const int a = static_cast<int>(alloc[minCh][minSb]);
        int increment = table.SampleBits(minSb, a + 1);
        if (used[minCh][minSb] == kHasBits) increment -= table.SampleBits(minSb, a);
        int scfsiCost = 0;
        int scaleFactorCost = 0;
        if (used[minCh][minSb] == kNoBits) {
            scfsiCost = 2;
            scaleFactorCost = 6 * kScaleFactorsSent[(*input.scfsi)[minCh][minSb]];
        }
        if (available >= sampleBits + scaleFactorBits + scfsiBits + scfsiCost + scaleFactorCost + increment) {
            alloc[minCh][minSb] = static_cast<unsigned>(a + 1);
            sampleBits += increment;
            scaleFactorBits += scaleFactorCost;
            scfsiBits += scfsiCost;
            used[minCh][minSb] = kHasBits;
            const int q = table.quantiserClass[minSb][a + 1];
            mnr[minCh][minSb] = kQuantiserSnr[static_cast<std::size_t>(q + 1)] - (*input.smr)[minCh][minSb];
            if (a + 1 >= (1 << table.nbal[minSb]) - 1) used[minCh][minSb] = kClosed;
        } else {
            used[minCh][minSb] = kClosed;
        }
    }
    return available - (sampleBits + scaleFactorBits + scfsiBits);
}

}  // namespace vantorm
