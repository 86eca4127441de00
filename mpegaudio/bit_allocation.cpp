#include "mpegaudio/bit_allocation.h"

#include <bit>
#include <cstdint>
#include <limits>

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

    // The candidates in the order of the search, subband by subband and channel by channel; a
    // closed one has an infinite ratio, so that no strictly smaller test can pick it.
    constexpr double kClosedRatio = std::numeric_limits<double>::infinity();
    const int count = limit * channels;
    double mnr[kMaxChannels * kSubbands];
    bool hasBits[kMaxChannels * kSubbands] = {};
    for (int ch = 0; ch < kMaxChannels; ++ch) alloc[ch].fill(0);
    for (int sb = 0; sb < limit; ++sb)
        for (int ch = 0; ch < channels; ++ch) mnr[sb * channels + ch] = kQuantiserSnr[0] - (*input.smr)[ch][sb];

    // A tournament over the candidates keeps the first smallest ratio at its root, the same one a
    // scan in candidate order would find; a change of one ratio replays only its path. Every
    // node holds its winner and the winner's ratio, so a replay climbs with the new ratio in
    // hand and reads only the siblings' entries. The left side's candidates come first, so "the
    // left one wins a tie" is "the lower candidate wins a tie".
    constexpr int kLeaves = kMaxChannels * kSubbands;
    int winner[2 * kLeaves];
    double ratio[2 * kLeaves];
    for (int i = count; i < kLeaves; ++i) mnr[i] = kClosedRatio;
    for (int i = 0; i < kLeaves; ++i) {
        winner[kLeaves + i] = i;
        ratio[kLeaves + i] = mnr[i];
    }
    for (int node = kLeaves - 1; node >= 1; --node) {
        const bool rightWins = ratio[2 * node + 1] < ratio[2 * node];
        winner[node] = winner[2 * node + rightWins];
        ratio[node] = ratio[2 * node + rightWins];
    }
    auto replay = [&](int leaf) {
        int who = leaf;
        double value = mnr[leaf];
        ratio[kLeaves + leaf] = value;
        for (int node = kLeaves + leaf; node > 1; node /= 2) {
            const int sibling = node ^ 1;
            const double siblingValue = ratio[sibling];
            const int siblingWho = winner[sibling];
            // Chosen by masks rather than branches: which side wins is as good as random.
            const int siblingWins = static_cast<int>(siblingValue < value) |
                                    (static_cast<int>(siblingValue == value) & static_cast<int>(siblingWho < who));
            const int pick = -siblingWins;
            who ^= (who ^ siblingWho) & pick;
            const auto valueBits = std::bit_cast<std::uint64_t>(value);
            const auto siblingBits = std::bit_cast<std::uint64_t>(siblingValue);
            value = std::bit_cast<double>(valueBits ^ ((valueBits ^ siblingBits) & static_cast<std::uint64_t>(static_cast<std::int64_t>(pick))));
            winner[node / 2] = who;
            ratio[node / 2] = value;
        }
    };

    int sampleBits = 0;
    int scaleFactorBits = 0;
    int scfsiBits = 0;
    for (;;) {
        const int best = winner[1];
        if (!(ratio[1] < 999999.0)) break;

        const int sb = channels == 2 ? best >> 1 : best;
        const int ch = channels == 2 ? best & 1 : 0;
        const int a = static_cast<int>(alloc[ch][sb]);
        int increment = table.sampleBits[sb][a + 1];
        if (hasBits[best]) increment -= table.sampleBits[sb][a];
        int scfsiCost = 0;
        int scaleFactorCost = 0;
        if (!hasBits[best]) {
            scfsiCost = 2;
            scaleFactorCost = 6 * kScaleFactorsSent[(*input.scfsi)[ch][sb]];
        }
        if (available >= sampleBits + scaleFactorBits + scfsiBits + scfsiCost + scaleFactorCost + increment) {
            alloc[ch][sb] = static_cast<unsigned>(a + 1);
            sampleBits += increment;
            scaleFactorBits += scaleFactorCost;
            scfsiBits += scfsiCost;
            hasBits[best] = true;
            const int q = table.quantiserClass[sb][a + 1];
            mnr[best] = kQuantiserSnr[static_cast<std::size_t>(q + 1)] - (*input.smr)[ch][sb];
            if (a + 1 >= (1 << table.nbal[sb]) - 1) mnr[best] = kClosedRatio;  // its top entry
        } else {
            mnr[best] = kClosedRatio;  // does not fit: no more bits for this one
        }
        replay(best);
    }
    return available - (sampleBits + scaleFactorBits + scfsiBits);
}

int ReferenceAllocateBits(const AllocationInput& input, int frameBits, ChannelSubbandCodes& alloc) {
    const AllocationTable& table = *input.table;
    const int limit = table.subbandLimit;
    const int channels = input.channels;
    int fixedBits = 32 + (input.errorProtection ? 16 : 0);
    for (int sb = 0; sb < limit; ++sb) fixedBits += table.nbal[sb] * (sb < input.jointStereoBound ? channels : 1);
    const int available = frameBits - fixedBits;

    enum Use { kNoBits, kHasBits, kClosed };
    double mnr[kMaxChannels][kSubbands];
    Use used[kMaxChannels][kSubbands];
    for (int ch = 0; ch < kMaxChannels; ++ch) alloc[ch].fill(0);
    for (int sb = 0; sb < limit; ++sb)
        for (int ch = 0; ch < channels; ++ch) {
            mnr[ch][sb] = kQuantiserSnr[0] - (*input.smr)[ch][sb];
            used[ch][sb] = kNoBits;
        }
    int spent = 0;
    for (;;) {
        double smallest = 999999.0;
        int sb = -1;
        int ch = -1;
        for (int s = 0; s < limit; ++s)
            for (int c = 0; c < channels; ++c)
                if (used[c][s] != kClosed && mnr[c][s] < smallest) {
                    smallest = mnr[c][s];
                    sb = s;
                    ch = c;
                }
        if (sb < 0) break;
        const int a = static_cast<int>(alloc[ch][sb]);
        int cost = table.SampleBits(sb, a + 1);
        if (used[ch][sb] == kHasBits) cost -= table.SampleBits(sb, a);
        if (used[ch][sb] == kNoBits) cost += 2 + 6 * kScaleFactorsSent[(*input.scfsi)[ch][sb]];
        if (available >= spent + cost) {
            alloc[ch][sb] = static_cast<unsigned>(a + 1);
            spent += cost;
            used[ch][sb] = a + 1 >= (1 << table.nbal[sb]) - 1 ? kClosed : kHasBits;
            mnr[ch][sb] = kQuantiserSnr[static_cast<std::size_t>(table.quantiserClass[sb][a + 1] + 1)] - (*input.smr)[ch][sb];
        } else {
            used[ch][sb] = kClosed;
        }
    }
    return available - spent;
}

}  // namespace vantorm
