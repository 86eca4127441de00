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

namespace {

// The frame's bits left for samples and scale factors: less the header, the CRC and the
// allocation fields.
int AvailableBits(const AllocationInput& input, int frameBits) {
    const AllocationTable& table = *input.table;
    int fixedBits = 32 + (input.errorProtection ? 16 : 0);
    for (int sb = 0; sb < table.subbandLimit; ++sb)
        fixedBits += table.nbal[sb] * (sb < input.jointStereoBound ? input.channels : 1);
    return frameBits - fixedBits;
}

}  // namespace

int AllocateBits(const AllocationInput& input, int frameBits, ChannelSubbandCodes& alloc) {
    const AllocationTable& table = *input.table;
    const int limit = table.subbandLimit;
    const int channels = input.channels;

    const int available = AvailableBits(input, frameBits);

    // The candidates in the order of the search, subband by subband and channel by channel; a
    // closed one has an infinite ratio, so that no strictly smaller test can pick it.
    constexpr double kClosedRatio = std::numeric_limits<double>::infinity();
    const int count = limit * channels;
    double mnr[kMaxChannels * kSubbands];
    for (int ch = 0; ch < kMaxChannels; ++ch) alloc[ch].fill(0);
    for (int sb = 0; sb < limit; ++sb)
        for (int ch = 0; ch < channels; ++ch) mnr[sb * channels + ch] = kQuantiserSnr[0] - (*input.smr)[ch][sb];

    // A tournament over the candidates keeps the first smallest ratio at its root, the same one a
    // scan in candidate order would find; a change of one ratio replays only its path. Every
    // node holds its winner as one 128-bit key, the ratio's bits turned into an unsigned number
    // of the same order above the candidate's number, so that "smaller ratio, and at a tie the
    // lower candidate" is one comparison of keys. (A ratio is never -0 or NaN: the smallest SNR
    // is +0 and the model's ratios are finite.)
    constexpr int kLeaves = kMaxChannels * kSubbands;
    using Key = unsigned __int128;
    auto keyOf = [](double value, int candidate) {
        const auto bits = std::bit_cast<std::uint64_t>(value);
        const std::uint64_t ordered = (bits >> 63) != 0 ? ~bits : bits | 0x8000000000000000ULL;
        return (static_cast<Key>(ordered) << 64) | static_cast<unsigned>(candidate);
    };
    Key node[2 * kLeaves];
    for (int i = count; i < kLeaves; ++i) mnr[i] = kClosedRatio;
    for (int i = 0; i < kLeaves; ++i) node[kLeaves + i] = keyOf(mnr[i], i);
    for (int n = kLeaves - 1; n >= 1; --n) node[n] = std::min(node[2 * n], node[2 * n + 1]);
    auto replay = [&](int leaf) {
        int n = kLeaves + leaf;
        Key key = keyOf(mnr[leaf], leaf);
        node[n] = key;
        for (; n > 1; n /= 2) {
            const Key sibling = node[n ^ 1];
            key = sibling < key ? sibling : key;
            node[n / 2] = key;
        }
    };

    // What the first step of each candidate costs besides its samples: its scfsi and scale
    // factors; 0 once it has bits. (Entry 0 of a subband's sample bits is 0, so the samples of
    // a step are always the difference of two entries.)
    int sideBits[kLeaves] = {};
    for (int sb = 0; sb < limit; ++sb)
        for (int ch = 0; ch < channels; ++ch)
            sideBits[sb * channels + ch] = 2 + 6 * kScaleFactorsSent[(*input.scfsi)[ch][sb]];
    int spent = 0;
    for (;;) {
        const int best = static_cast<int>(static_cast<std::uint64_t>(node[1]));
        if (!(mnr[best] < 999999.0)) break;

        const int sb = channels == 2 ? best >> 1 : best;
        const int ch = channels == 2 ? best & 1 : 0;
        const int a = static_cast<int>(alloc[ch][sb]);
        const int cost = table.sampleBits[sb][a + 1] - table.sampleBits[sb][a] + sideBits[best];
        if (available >= spent + cost) {
            alloc[ch][sb] = static_cast<unsigned>(a + 1);
            spent += cost;
            sideBits[best] = 0;
            const int q = table.quantiserClass[sb][a + 1];
            mnr[best] = kQuantiserSnr[static_cast<std::size_t>(q + 1)] - (*input.smr)[ch][sb];
            if (a + 1 >= (1 << table.nbal[sb]) - 1) mnr[best] = kClosedRatio;  // its top entry
        } else {
            mnr[best] = kClosedRatio;  // does not fit: no more bits for this one
        }
        replay(best);
    }
    return available - spent;
}

int ReferenceAllocateBits(const AllocationInput& input, int frameBits, ChannelSubbandCodes& alloc) {
    const AllocationTable& table = *input.table;
    const int limit = table.subbandLimit;
    const int channels = input.channels;
    const int available = AvailableBits(input, frameBits);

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
