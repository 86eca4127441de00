#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "mux/timestamp.h"

namespace vantorm {

// Stream ids of the packets.
inline constexpr std::uint8_t kVideoStreamId = 0xE0;
inline constexpr std::uint8_t kMpegAudio1StreamId = 0xC0;
inline constexpr std::uint8_t kMpegAudio2StreamId = 0xC1;
inline constexpr std::uint8_t kPrivateStream1Id = 0xBD;
inline constexpr std::uint8_t kPaddingStreamId = 0xBE;
inline constexpr std::uint8_t kPrivateStream2Id = 0xBF;

// Bytes of zeros that end VideoCD audio sectors.
inline constexpr std::size_t kAudioZeroFill = 20;

// The decoder buffer bound of a stream, as system headers and packet buffer fields carry it.
struct StreamBound {
    std::uint8_t streamId = 0;
    std::uint8_t scale = 0;   // 0: units of 128 bytes, 1: units of 1024 bytes
    std::uint16_t size = 0;   // 13 bits
};

// Flags of the system header, which depend on the mux format.
struct SystemHeaderFlags {
    bool constrained = false;  // CSPS
    bool audioLock = false;
    bool videoLock = false;
};

// Time stamp content of a PES packet.
enum class StampKind { kNone, kPts, kPtsDts };

struct PacketSpec {
    StreamBound stream;
    bool video = false;        // selects the fixed header size of video packets
    StampKind stamps = StampKind::kNone;
    Timestamp pts;
    Timestamp dts;
    bool bufferField = false;
    std::span<const std::uint8_t> payload;
    std::size_t fullPayload = 0;  // the payload size of a full packet; a shorter one gets filled
    std::size_t sectorEnd = 0;    // where the packet and its fill end in the sector
};

// Builds the bytes of one pack in a sector buffer: pack header, system header, PES packets,
// padding, DVD navigation packets and the program end, for MPEG-1 system streams and MPEG-2
// program streams.
class PackBuilder {
public:
    PackBuilder(std::size_t sectorSize, bool mpeg2, bool originalBit);

    void SetMuxRate(std::uint32_t muxRate) { muxRate_ = muxRate; }
    std::uint32_t MuxRate() const { return muxRate_; }
    std::size_t SectorSize() const { return sector_.size(); }
    bool Mpeg2() const { return mpeg2_; }

    // Sizes of the pieces, for the payload arithmetic.
    std::size_t PackHeaderSize() const { return mpeg2_ ? 14 : 12; }
    static std::size_t SystemHeaderSize(std::size_t listedStreams) { return 12 + 3 * listedStreams; }
    std::size_t PacketHeaderSize(bool video) const;

    // Starts a new pack with its header.
    void BeginPack(double scrTicks);
    void AppendSystemHeader(std::span<const StreamBound> listed, const SystemHeaderFlags& flags);
    // A PES packet; when it carries less than a full payload the difference becomes header
    // stuffing (up to 6 bytes) or a padding packet behind it.
    void AppendPacket(const PacketSpec& packet);
    // A padding packet that ends at the given sector offset (at least 7 bytes away).
    void AppendPadding(std::size_t endAt);
    void AppendZeros(std::size_t count);
    void AppendBytes(std::span<const std::uint8_t> bytes);

    // A whole DVD navigation pack: pack header, the fixed system header and the two private
    // stream 2 packets, filled with zeros.
    void BuildNavigationPack(double scrTicks);
    // A whole last sector: pack header and padding up to the program end code.
    void BuildEndSector(double scrTicks);

    std::span<const std::uint8_t> Bytes() const { return {sector_.data(), used_}; }
    std::size_t Used() const { return used_; }

private:
    void Put(std::uint8_t byte) { sector_[used_++] = byte; }
    void Put16(std::uint32_t value);
    void PutStartCode(std::uint8_t code);
    void PutRate(std::uint32_t rate);
    void PutTimestamp(std::uint8_t prefix, const Timestamp& stamp);
    void PutBufferField(const StreamBound& bound);

    std::vector<std::uint8_t> sector_;
    std::size_t used_ = 0;
    bool mpeg2_;
    bool originalBit_;
    std::uint32_t muxRate_ = 0;
};

}  // namespace vantorm
