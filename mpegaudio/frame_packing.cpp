#include "mpegaudio/frame_packing.h"

#include <algorithm>
#include <cmath>

#include "mpegaudio/frame_crc.h"
#include "mpegaudio/quantiser.h"
#include "mpegaudio/scale_factors.h"

namespace vantorm {

namespace {

int ChannelsOf(const FrameLayout& layout, int sb) { return sb < layout.jointStereoBound ? layout.channels : 1; }

// Gathers the fields of the frame body and hands them to the writer 32 bits at a time: the
// same bits as writing each field alone, in a quarter of the calls.
class BitRun {
public:
    explicit BitRun(BitstreamWriter& writer) : writer_(writer) {}
    // The n low-order bits of value, 0 <= n <= 32.
    void Put(std::uint32_t value, int n) {
        bits_ = (bits_ << n) | (value & ((std::uint64_t{1} << n) - 1));
        count_ += n;
        if (count_ >= 32) {
            count_ -= 32;
            writer_.PutBits(static_cast<std::uint32_t>(bits_ >> count_), 32);
        }
    }
    void Flush() {
        writer_.PutBits(static_cast<std::uint32_t>(bits_), count_);
        count_ = 0;
    }

private:
    BitstreamWriter& writer_;
    std::uint64_t bits_ = 0;  // the pending bits are the low count_ ones
    int count_ = 0;
};

}  // namespace

void WriteFrameHeader(BitstreamWriter& writer, const FrameHeader& header) {
    writer.PutBits(0xFFF, 12);
    writer.Put1Bit(static_cast<std::uint32_t>(header.version));
    writer.PutBits(static_cast<std::uint32_t>(4 - header.layer), 2);
    writer.Put1Bit(header.errorProtection ? 0u : 1u);
    writer.PutBits(static_cast<std::uint32_t>(header.bitrateIndex), 4);
    writer.PutBits(static_cast<std::uint32_t>(header.samplingFrequency), 2);
    writer.Put1Bit(static_cast<std::uint32_t>(header.padding));
    writer.Put1Bit(static_cast<std::uint32_t>(header.privateBit));
    writer.PutBits(static_cast<std::uint32_t>(header.mode), 2);
    writer.PutBits(static_cast<std::uint32_t>(header.modeExtension), 2);
    writer.Put1Bit(static_cast<std::uint32_t>(header.copyright));
    writer.Put1Bit(static_cast<std::uint32_t>(header.original));
    writer.PutBits(static_cast<std::uint32_t>(header.emphasis), 2);
}

std::uint16_t ComputeFrameCrc(const FrameHeader& header, const FrameLayout& layout, const FrameData& frame) {
    FrameCrc crc;
    crc.Update(static_cast<std::uint32_t>(header.bitrateIndex), 4);
    crc.Update(static_cast<std::uint32_t>(header.samplingFrequency), 2);
    crc.Update(static_cast<std::uint32_t>(header.padding), 1);
    crc.Update(static_cast<std::uint32_t>(header.privateBit), 1);
    crc.Update(static_cast<std::uint32_t>(header.mode), 2);
    crc.Update(static_cast<std::uint32_t>(header.modeExtension), 2);
    crc.Update(static_cast<std::uint32_t>(header.copyright), 1);
    crc.Update(static_cast<std::uint32_t>(header.original), 1);
    crc.Update(static_cast<std::uint32_t>(header.emphasis), 2);
    const AllocationTable& table = *layout.table;
    for (int sb = 0; sb < table.subbandLimit; ++sb)
        for (int ch = 0; ch < ChannelsOf(layout, sb); ++ch) crc.Update(frame.alloc[ch][sb], table.nbal[sb]);
    for (int sb = 0; sb < table.subbandLimit; ++sb)
        for (int ch = 0; ch < layout.channels; ++ch)
            if (frame.alloc[ch][sb] != 0) crc.Update(frame.scfsi[ch][sb], 2);
    return crc.Value();
}

void ComputeScaleFactors(const FrameLayout& layout, FrameData& frame) {
    const int limit = layout.table->subbandLimit;
    for (int ch = 0; ch < layout.channels; ++ch)
        for (int part = 0; part < 3; ++part) {
            // The peaks of all subbands side by side, sample row by sample row.
            const auto& rows = frame.samples[ch][part];
            std::array<double, kSubbands> peak{};
            for (int s = 0; s < 12; ++s)
                for (int sb = 0; sb < kSubbands; ++sb) peak[sb] = std::max(peak[sb], std::fabs(rows[s][sb]));
            ScaleFactorIndexes(peak.data(), limit, frame.scf[ch][part].data());
        }
}

void ComputeScfsi(const FrameLayout& layout, FrameData& frame) {
    for (int ch = 0; ch < layout.channels; ++ch)
        for (int sb = 0; sb < layout.table->subbandLimit; ++sb) {
            std::array<unsigned, 3> scf = {frame.scf[ch][0][sb], frame.scf[ch][1][sb], frame.scf[ch][2][sb]};
            frame.scfsi[ch][sb] = ApplyScfsiPattern(ChooseScfsiPattern(scf), scf);
            for (int part = 0; part < 3; ++part) frame.scf[ch][part][sb] = scf[part];
        }
}

__attribute__((target_clones("avx512f", "avx2", "default"))) void QuantiseFrame(const FrameLayout& layout, FrameData& frame) {
    const AllocationTable& table = *layout.table;
    const int limit = table.subbandLimit;
    const auto& scaleFactors = ScaleFactorTable();
    for (int ch = layout.channels; ch < kMaxChannels; ++ch)
        for (auto& part : frame.codes[ch])
            for (auto& row : part) row.fill(0);
    // QuantiseSample across all 32 subbands of a row at once: each subband's class and scale
    // factor laid out as columns, a subband without allocation (every one at or above the limit)
    // masked to code 0. The products stay far below 2^31, so the conversion through int32 gives
    // the unsigned code itself.
    for (int ch = 0; ch < layout.channels; ++ch) {
        double a[kSubbands];
        double b[kSubbands];
        double half[kSubbands];
        std::uint32_t halfBit[kSubbands];
        std::uint32_t top[kSubbands];
        std::uint32_t keep[kSubbands];
        for (int sb = 0; sb < kSubbands; ++sb) {
            const int allocation = sb < limit ? static_cast<int>(frame.alloc[ch][sb]) : 0;
            if (allocation == 0) {
                a[sb] = b[sb] = half[sb] = 0.0;
                halfBit[sb] = top[sb] = keep[sb] = 0;
                continue;
            }
            const QuantiserClass& quantiser = table.ClassOf(sb, allocation);
            a[sb] = quantiser.a;
            b[sb] = quantiser.b;
            half[sb] = quantiser.half;
            halfBit[sb] = quantiser.half;
            top[sb] = static_cast<std::uint32_t>(quantiser.steps - 1);
            keep[sb] = ~0u;
        }
        for (int part = 0; part < 3; ++part) {
            double scale[kSubbands];
            for (int sb = 0; sb < kSubbands; ++sb)
                scale[sb] = keep[sb] != 0 ? scaleFactors[frame.scf[ch][part][sb]] : 1.0;
            for (int s = 0; s < 12; ++s) {
                const double* __restrict in = frame.samples[ch][part][s].data();
                std::uint32_t* __restrict out = frame.codes[ch][part][s].data();
                for (int sb = 0; sb < kSubbands; ++sb) {
                    double x = in[sb] / scale[sb];
                    x = x * a[sb] + b[sb];
                    const bool negative = x < 0;
                    x = negative ? x + 1.0 : x;
                    const auto code = static_cast<std::uint32_t>(static_cast<std::int32_t>(x * half[sb])) |
                                      (negative ? 0u : halfBit[sb]);
                    out[sb] = std::min(code, top[sb]) & keep[sb];
                }
            }
        }
    }
}

void WriteFrameBody(BitstreamWriter& writer, const FrameLayout& layout, const FrameData& frame) {
    BitRun bits(writer);
    const AllocationTable& table = *layout.table;
    const int limit = table.subbandLimit;
    for (int sb = 0; sb < limit; ++sb)
        for (int ch = 0; ch < ChannelsOf(layout, sb); ++ch) bits.Put(frame.alloc[ch][sb], table.nbal[sb]);
    for (int sb = 0; sb < limit; ++sb)
        for (int ch = 0; ch < layout.channels; ++ch)
            if (frame.alloc[ch][sb] != 0) bits.Put(frame.scfsi[ch][sb], 2);
    for (int sb = 0; sb < limit; ++sb)
        for (int ch = 0; ch < layout.channels; ++ch) {
            if (frame.alloc[ch][sb] == 0) continue;
            const auto& scf = frame.scf[ch];
            switch (frame.scfsi[ch][sb]) {
                case 0:
                    bits.Put((scf[0][sb] << 12) | (scf[1][sb] << 6) | scf[2][sb], 18);
                    break;
                case 1:
                case 3:
                    bits.Put((scf[0][sb] << 6) | scf[2][sb], 12);
                    break;
                default:
                    bits.Put(scf[0][sb], 6);
                    break;
            }
        }
    // The subbands that carry samples, in the order of the frame. Each group of three codes is
    // written as one number, c0 w0 + c1 w1 + c2 w2: for a grouped class the codeword
    // c0 + steps (c1 + steps c2), otherwise the three codes side by side, highest first; the
    // same bits either way, without a branch on the class. The number has at most 48 bits; when
    // some have more than 32 it goes out in two parts.
    struct Coded {
        const std::uint32_t* column;  // the subband's code of the frame's first sample
        std::uint64_t weight[3];
        int highBits;
        int lowBits;
    };
    Coded coded[kMaxChannels * kSubbands];
    int codedCount = 0;
    int widest = 0;
    for (int sb = 0; sb < limit; ++sb)
        for (int ch = 0; ch < ChannelsOf(layout, sb); ++ch) {
            const unsigned allocation = frame.alloc[ch][sb];
            if (allocation == 0) continue;
            const QuantiserClass& quantiser = table.ClassOf(sb, static_cast<int>(allocation));
            Coded& entry = coded[codedCount++];
            entry.column = frame.codes[ch][0][0].data() + sb;
            const int n = quantiser.codeBits;
            const int total = quantiser.grouped ? n : 3 * n;
            if (quantiser.grouped) {
                const auto weights = GroupWeights(quantiser.steps);
                for (int j = 0; j < 3; ++j) entry.weight[j] = weights[j];
            } else {
                entry.weight[0] = std::uint64_t{1} << (2 * n);
                entry.weight[1] = std::uint64_t{1} << n;
                entry.weight[2] = 1;
            }
            entry.lowBits = std::min(total, 24);
            entry.highBits = total - entry.lowBits;
            widest = std::max(widest, total);
        }
    constexpr int kRow = kSubbands;  // from one sample's code to the next sample's
    for (int first = 0; first < 36; first += 3) {
        if (widest <= 32) {
            for (int i = 0; i < codedCount; ++i) {
                const Coded& entry = coded[i];
                const std::uint32_t* c = entry.column + kRow * first;
                const std::uint64_t value = c[0] * entry.weight[0] + c[kRow] * entry.weight[1] + c[2 * kRow] * entry.weight[2];
                bits.Put(static_cast<std::uint32_t>(value), entry.highBits + entry.lowBits);
            }
        } else {
            for (int i = 0; i < codedCount; ++i) {
                const Coded& entry = coded[i];
                const std::uint32_t* c = entry.column + kRow * first;
                const std::uint64_t value = c[0] * entry.weight[0] + c[kRow] * entry.weight[1] + c[2 * kRow] * entry.weight[2];
                bits.Put(static_cast<std::uint32_t>(value >> entry.lowBits), entry.highBits);
                bits.Put(static_cast<std::uint32_t>(value), entry.lowBits);
            }
        }
    }
    bits.Flush();
}

}  // namespace vantorm
