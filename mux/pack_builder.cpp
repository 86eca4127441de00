#include "mux/pack_builder.h"

#include <algorithm>
#include <cstring>

namespace vantorm {
namespace {

constexpr std::size_t kMaxMpeg1Stuffing = 16;
constexpr std::size_t kMaxHeaderStuffing = 6;  // a shorter packet gets a padding packet instead

std::size_t StampBytes(StampKind kind) {
    switch (kind) {
        case StampKind::kPts: return 5;
        case StampKind::kPtsDts: return 10;
        default: return 0;
    }
}

}  // namespace

PackBuilder::PackBuilder(std::size_t sectorSize, bool mpeg2, bool originalBit)
    : sector_(sectorSize, 0), mpeg2_(mpeg2), originalBit_(originalBit) {}

std::size_t PackBuilder::PacketHeaderSize(bool video) const {
    // Start code, stream id and length, then the fixed part: MPEG-1 12/7 bytes (stuffing, buffer
    // field, time stamps), MPEG-2 3 + 13/8 bytes (flags, header data length, header data).
    if (mpeg2_) return 6 + 3 + (video ? 13 : 8);
    return 6 + (video ? 12 : 7);
}

void PackBuilder::Put16(std::uint32_t value) {
    Put(static_cast<std::uint8_t>(value >> 8));
    Put(static_cast<std::uint8_t>(value));
}

void PackBuilder::PutStartCode(std::uint8_t code) {
    Put(0x00);
    Put(0x00);
    Put(0x01);
    Put(code);
}

// Marker bit, 22-bit rate, marker bit.
void PackBuilder::PutRate(std::uint32_t rate) {
    Put(static_cast<std::uint8_t>((rate >> 15) | 0x80));
    Put(static_cast<std::uint8_t>(rate >> 7));
    Put(static_cast<std::uint8_t>((rate << 1) | 1));
}

void PackBuilder::PutTimestamp(std::uint8_t prefix, const Timestamp& stamp) {
    const std::uint64_t t = stamp.Count90kHz() & 0x1FFFFFFFFull;
    Put(static_cast<std::uint8_t>((prefix << 4) | ((t >> 29) & 0x0E) | 1));
    Put(static_cast<std::uint8_t>(t >> 22));
    Put(static_cast<std::uint8_t>(((t >> 14) & 0xFE) | 1));
    Put(static_cast<std::uint8_t>(t >> 7));
    Put(static_cast<std::uint8_t>(((t << 1) & 0xFE) | 1));
}

void PackBuilder::PutBufferField(const StreamBound& bound) {
    Put(static_cast<std::uint8_t>(0x40 | (bound.scale << 5) | ((bound.size >> 8) & 0x1F)));
    Put(static_cast<std::uint8_t>(bound.size));
}

void PackBuilder::BeginPack(double scrTicks) {
    used_ = 0;
    std::fill(sector_.begin(), sector_.end(), 0);
    PutStartCode(0xBA);
    const Timestamp scr = Timestamp::FromTicks(scrTicks, mpeg2_);
    if (!mpeg2_) {
        PutTimestamp(0x2, scr);
        PutRate(muxRate_);
        return;
    }
    const std::uint64_t base = scr.Count90kHz() & 0x1FFFFFFFFull;
    const std::uint32_t extension = scr.extension;
    Put(static_cast<std::uint8_t>(0x44 | ((base >> 27) & 0x38) | ((base >> 28) & 0x03)));
    Put(static_cast<std::uint8_t>(base >> 20));
    Put(static_cast<std::uint8_t>(((base >> 12) & 0xF8) | 0x04 | ((base >> 13) & 0x03)));
    Put(static_cast<std::uint8_t>(base >> 5));
    Put(static_cast<std::uint8_t>(((base << 3) & 0xF8) | 0x04 | ((extension >> 7) & 0x03)));
    Put(static_cast<std::uint8_t>(((extension << 1) & 0xFE) | 1));
    Put(static_cast<std::uint8_t>(muxRate_ >> 14));
    Put(static_cast<std::uint8_t>(muxRate_ >> 6));
    Put(static_cast<std::uint8_t>((muxRate_ << 2) | 3));
    Put(0xF8);
}

void PackBuilder::AppendSystemHeader(std::span<const StreamBound> listed, const SystemHeaderFlags& flags) {
    std::size_t audio = 0;
    bool video = false;
    for (const auto& stream : listed) {
        if (stream.streamId == kVideoStreamId)
            video = true;
        else
            ++audio;
    }
    PutStartCode(0xBB);
    Put16(static_cast<std::uint32_t>(6 + 3 * listed.size()));
    PutRate(muxRate_);
    Put(static_cast<std::uint8_t>((audio << 2) | (flags.constrained ? 1 : 0)));
    Put(static_cast<std::uint8_t>((flags.audioLock ? 0x80 : 0) | (flags.videoLock ? 0x40 : 0) | 0x20 | (video ? 1 : 0)));
    Put(mpeg2_ ? 0x7F : 0xFF);
    for (const auto& stream : listed) {
        Put(stream.streamId);
        Put(static_cast<std::uint8_t>(0xC0 | (stream.scale << 5) | ((stream.size >> 8) & 0x1F)));
        Put(static_cast<std::uint8_t>(stream.size));
    }
}

void PackBuilder::AppendPacket(const PacketSpec& packet) {
    const std::size_t shortBy = packet.fullPayload > packet.payload.size() ? packet.fullPayload - packet.payload.size() : 0;
    const std::size_t headerStuffing = shortBy <= kMaxHeaderStuffing ? shortBy : 0;
    // Audio packets have room for a PTS only; audio units carry no separate decoding time.
    const StampKind stamps = !packet.video && packet.stamps == StampKind::kPtsDts ? StampKind::kPts : packet.stamps;
    const std::size_t stampBytes = StampBytes(stamps);
    bool bufferField = packet.bufferField;
    std::size_t fixed = PacketHeaderSize(packet.video) - 6;
    std::size_t afterLength = fixed + headerStuffing + packet.payload.size();

    PutStartCode(packet.stream.streamId);
    Put16(static_cast<std::uint32_t>(afterLength));
    if (!mpeg2_) {
        // Stuffing takes the place of whatever is absent; MPEG-1 allows at most 16 stuffing bytes,
        // so a packet that would need more carries its buffer field.
        const std::size_t stampField = stampBytes == 0 ? 1 : stampBytes;
        if (fixed + headerStuffing - stampField - (bufferField ? 2 : 0) > kMaxMpeg1Stuffing) bufferField = true;
        const std::size_t stuffing = fixed + headerStuffing - stampField - (bufferField ? 2 : 0);
        for (std::size_t i = 0; i < stuffing; ++i) Put(0xFF);
        if (bufferField) PutBufferField(packet.stream);
        if (stamps == StampKind::kPts) {
            PutTimestamp(0x2, packet.pts);
        } else if (stamps == StampKind::kPtsDts) {
            PutTimestamp(0x3, packet.pts);
            PutTimestamp(0x1, packet.dts);
        } else {
            Put(0x0F);
        }
    } else {
        const std::size_t headerDataLength = fixed - 3 + headerStuffing;
        const std::uint8_t stampFlags = stamps == StampKind::kPts ? 2 : stamps == StampKind::kPtsDts ? 3 : 0;
        Put(originalBit_ ? 0x81 : 0x80);
        Put(static_cast<std::uint8_t>((stampFlags << 6) | (bufferField ? 1 : 0)));
        Put(static_cast<std::uint8_t>(headerDataLength));
        if (stamps == StampKind::kPts) {
            PutTimestamp(0x2, packet.pts);
        } else if (stamps == StampKind::kPtsDts) {
            PutTimestamp(0x3, packet.pts);
            PutTimestamp(0x1, packet.dts);
        }
        std::size_t written = stampBytes;
        if (bufferField) {
            Put(0x1E);  // PES extension: P-STD buffer flag, reserved bits
            PutBufferField(packet.stream);
            written += 3;
        }
        for (; written < headerDataLength; ++written) Put(0xFF);
    }
    AppendBytes(packet.payload);
    if (shortBy > kMaxHeaderStuffing) AppendPadding(used_ + shortBy);
}

void PackBuilder::AppendPadding(std::size_t endAt) {
    const std::size_t total = endAt - used_;
    PutStartCode(kPaddingStreamId);
    Put16(static_cast<std::uint32_t>(total - 6));
    std::size_t left = total - 6;
    if (!mpeg2_ && left > 0) {
        Put(0x0F);
        --left;
    }
    std::memset(sector_.data() + used_, 0xFF, left);
    used_ += left;
}

void PackBuilder::AppendZeros(std::size_t count) {
    std::memset(sector_.data() + used_, 0, count);
    used_ += count;
}

void PackBuilder::AppendBytes(std::span<const std::uint8_t> bytes) {
    if (!bytes.empty()) std::memcpy(sector_.data() + used_, bytes.data(), bytes.size());
    used_ += bytes.size();
}

void PackBuilder::BuildNavigationPack(double scrTicks) {
    BeginPack(scrTicks);
    PutStartCode(0xBB);
    Put16(0x0012);
    PutRate(muxRate_);
    static constexpr std::uint8_t kFixed[] = {0x04, 0xE1, 0x7F, 0xB9, 0xE0, 0xE8, 0xB8, 0xC0,
                                              0x20, 0xBD, 0xE0, 0x3A, 0xBF, 0xE0, 0x02};
    AppendBytes(kFixed);
    for (const std::uint32_t length : {980u, 1018u}) {
        PutStartCode(kPrivateStream2Id);
        Put16(length);
        AppendZeros(length);
    }
}

void PackBuilder::BuildEndSector(double scrTicks) {
    BeginPack(scrTicks);
    AppendPadding(sector_.size() - 4);
    PutStartCode(0xB9);
}

}  // namespace vantorm
