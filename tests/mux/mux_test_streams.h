#pragma once

// Helpers of the multiplexer tests: synthetic elementary streams built bit by bit, and a reader
// that takes a finished program file apart into packs and packets.

#include <cstdint>
#include <optional>
#include <vector>

namespace vantorm::test {

class BitBuilder {
public:
    void Put(std::uint32_t value, int bits) {
        for (int i = bits - 1; i >= 0; --i) {
            current_ = static_cast<std::uint8_t>((current_ << 1) | ((value >> i) & 1u));
            if (++filled_ == 8) {
                bytes_.push_back(current_);
                current_ = 0;
                filled_ = 0;
            }
        }
    }
    void Align() {
        while (filled_ != 0) Put(0, 1);
    }
    void StartCode(std::uint32_t code) {
        Align();
        Put(0x000001, 24);
        Put(code, 8);
    }
    void Filler(std::size_t count) {
        Align();
        for (std::size_t i = 0; i < count; ++i) Put(0x55, 8);
    }
    const std::vector<std::uint8_t>& Bytes() {
        Align();
        return bytes_;
    }

private:
    std::vector<std::uint8_t> bytes_;
    std::uint8_t current_ = 0;
    int filled_ = 0;
};

// A picture of a synthetic video stream: temporal reference, coding type and (MPEG-2) the
// picture coding extension's structure and repeat_first_field.
struct SyntheticPicture {
    std::uint32_t temporalReference = 0;
    std::uint32_t type = 1;
    bool groupBefore = false;
    bool sequenceBefore = false;
    std::uint32_t structure = 3;
    bool repeatFirstField = false;
    bool codingExtension = true;  // MPEG-2 only
    std::size_t sliceBytes = 100;
};

struct SyntheticVideo {
    bool mpeg2 = false;
    std::uint32_t frameRateCode = 3;
    std::uint32_t bitRate = 2875;  // 400 bit/s units
    std::uint32_t marker = 1;
    bool endCode = true;
    std::vector<SyntheticPicture> pictures;

    void SequenceHeader(BitBuilder& b) const {
        b.StartCode(0xB3);
        b.Put(352, 12);
        b.Put(288, 12);
        b.Put(mpeg2 ? 2 : 8, 4);
        b.Put(frameRateCode, 4);
        b.Put(bitRate, 18);
        b.Put(marker, 1);
        b.Put(20, 10);
        b.Put(0, 1);
        b.Put(0, 2);  // no quantiser matrices
        if (mpeg2) {
            b.StartCode(0xB5);
            b.Put(1, 4);  // sequence extension
            b.Put(0x48, 8);
            b.Put(0x0A, 8);
            b.Put(0, 24);
        }
    }

    std::vector<std::uint8_t> Build() const {
        BitBuilder b;
        SequenceHeader(b);
        for (const auto& picture : pictures) {
            if (picture.sequenceBefore) SequenceHeader(b);
            if (picture.groupBefore) {
                b.StartCode(0xB8);
                b.Put(0, 25);
                b.Put(1, 1);  // closed
                b.Put(0, 6);
            }
            b.StartCode(0x00);
            b.Put(picture.temporalReference, 10);
            b.Put(picture.type, 3);
            b.Put(0xFFFF, 16);
            if (picture.type == 2 || picture.type == 3) b.Put(0x3, 4);
            if (picture.type == 3) b.Put(0x3, 4);
            b.Put(0, 1);
            if (mpeg2 && picture.codingExtension) {
                b.StartCode(0xB5);
                b.Put(8, 4);
                b.Put(0xFFFF, 16);
                b.Put(1, 2);  // intra_dc_precision
                b.Put(picture.structure, 2);
                // top_field_first frame_pred_frame_dct concealment q_scale intra_vlc alternate rff
                b.Put(0x20 | (picture.repeatFirstField ? 1 : 0), 7);
                b.Put(0x3, 3);
            }
            b.StartCode(0x01);
            b.Put(8 << 3, 8);
            b.Filler(picture.sliceBytes);
        }
        if (endCode) b.StartCode(0xB7);
        return b.Bytes();
    }
};

// Closed groups in coding order I0 P3 B1 B2 P6 B4 B5 ...: 3 × anchors + 1 pictures each.
inline std::vector<SyntheticPicture> GroupsOfPictures(int groups, int anchors) {
    std::vector<SyntheticPicture> pictures;
    for (int g = 0; g < groups; ++g) {
        SyntheticPicture i;
        i.groupBefore = true;
        i.sequenceBefore = g > 0;
        i.sliceBytes = 3000;
        pictures.push_back(i);
        for (int a = 1; a <= anchors; ++a) {
            SyntheticPicture p;
            p.temporalReference = static_cast<std::uint32_t>(3 * a);
            p.type = 2;
            p.sliceBytes = 1200;
            pictures.push_back(p);
            for (int b = 3 * a - 2; b < 3 * a; ++b) {
                SyntheticPicture bp;
                bp.temporalReference = static_cast<std::uint32_t>(b);
                bp.type = 3;
                bp.sliceBytes = 400;
                pictures.push_back(bp);
            }
        }
    }
    return pictures;
}

// A Layer II stream of silent frames with the given header fields.
inline std::vector<std::uint8_t> LayerTwoStream(int frames, std::uint32_t bitRateIndex, std::uint32_t frequencyIndex,
                                                const std::vector<bool>& padding, std::uint32_t id = 1) {
    static constexpr int kKbps[] = {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384};
    static constexpr double kKhz[] = {44.1, 48, 32};
    std::vector<std::uint8_t> bytes;
    for (int i = 0; i < frames; ++i) {
        const bool pad = padding.empty() ? false : padding[i % padding.size()];
        const std::size_t size = static_cast<std::size_t>(144.0 * kKbps[bitRateIndex] / kKhz[frequencyIndex]) + pad;
        BitBuilder b;
        b.Put(0xFFF, 12);
        b.Put(id, 1);
        b.Put(2, 2);  // Layer II
        b.Put(1, 1);  // no CRC
        b.Put(bitRateIndex, 4);
        b.Put(frequencyIndex, 2);
        b.Put(pad ? 1 : 0, 1);
        b.Put(0, 1);
        b.Put(0, 2);
        b.Put(0, 2);
        b.Put(0, 4);
        auto frame = b.Bytes();
        frame.resize(size, 0);
        bytes.insert(bytes.end(), frame.begin(), frame.end());
    }
    return bytes;
}

// An AC-3 stream of frames at the given sample rate and frame size codes (contents zero).
inline std::vector<std::uint8_t> Ac3Stream(int frames, std::uint32_t rateCode, std::uint32_t sizeCode,
                                           std::size_t frameSize) {
    std::vector<std::uint8_t> bytes;
    for (int i = 0; i < frames; ++i) {
        std::vector<std::uint8_t> frame(frameSize, 0);
        frame[0] = 0x0B;
        frame[1] = 0x77;
        frame[4] = static_cast<std::uint8_t>(rateCode << 6 | sizeCode);
        bytes.insert(bytes.end(), frame.begin(), frame.end());
    }
    return bytes;
}

// One packet of a pack as read back from a program file.
struct ReadPacket {
    std::uint8_t streamId = 0;
    std::size_t offset = 0;  // of the start code in the file
    std::size_t size = 0;    // whole packet
    std::optional<std::uint64_t> pts, dts;
    bool bufferField = false;
    std::size_t stuffing = 0;
    std::vector<std::uint8_t> payload;
};

struct ReadPack {
    std::size_t offset = 0;
    std::uint64_t scr = 0;  // 90 kHz
    std::uint32_t muxRate = 0;
    std::vector<std::uint8_t> systemHeaderStreams;  // stream ids listed
    bool systemHeader = false;
    std::vector<ReadPacket> packets;
    std::size_t size = 0;  // bytes up to the end of its last packet
    std::size_t trailingZeros = 0;
};

inline std::uint64_t ReadStamp(const std::uint8_t* p) {
    return (static_cast<std::uint64_t>((p[0] >> 1) & 7) << 30) | (static_cast<std::uint64_t>(p[1]) << 22) |
           (static_cast<std::uint64_t>(p[2] >> 1) << 15) | (static_cast<std::uint64_t>(p[3]) << 7) | (p[4] >> 1);
}

// Reads the packs of a program file in sectors; false on a layout fault (a missing pack header, a
// packet that runs over its sector).
inline bool ReadProgramFile(const std::vector<std::uint8_t>& file, std::size_t sector, bool mpeg2,
                            std::vector<ReadPack>& packs, bool& endCode) {
    endCode = false;
    std::size_t at = 0;
    while (at < file.size()) {
        if (file.size() - at == 4 && file[at + 3] == 0xB9) {
            endCode = true;
            return true;
        }
        if (file.size() - at < sector) return false;
        const std::uint8_t* s = file.data() + at;
        if (!(s[0] == 0 && s[1] == 0 && s[2] == 1 && s[3] == 0xBA)) return false;
        ReadPack pack;
        pack.offset = at;
        std::size_t p = 0;
        if (mpeg2) {
            pack.scr = (static_cast<std::uint64_t>((s[4] >> 3) & 7) << 30) | (static_cast<std::uint64_t>(s[4] & 3) << 28) |
                       (static_cast<std::uint64_t>(s[5]) << 20) | (static_cast<std::uint64_t>(s[6] >> 3) << 15) |
                       (static_cast<std::uint64_t>(s[6] & 3) << 13) | (static_cast<std::uint64_t>(s[7]) << 5) | (s[8] >> 3);
            pack.muxRate = (s[10] << 14) | (s[11] << 6) | (s[12] >> 2);
            p = 14 + (s[13] & 7);
        } else {
            pack.scr = ReadStamp(s + 4);
            pack.muxRate = ((s[9] & 0x7F) << 15) | (s[10] << 7) | (s[11] >> 1);
            p = 12;
        }
        while (p + 4 <= sector && s[p] == 0 && s[p + 1] == 0 && s[p + 2] == 1) {
            const std::uint8_t id = s[p + 3];
            if (id == 0xB9) {
                endCode = true;
                p += 4;
                break;
            }
            const std::size_t length = (s[p + 4] << 8) | s[p + 5];
            if (p + 6 + length > sector) return false;
            if (id == 0xBB) {
                pack.systemHeader = true;
                for (std::size_t e = p + 12; e + 3 <= p + 6 + length; e += 3) pack.systemHeaderStreams.push_back(s[e]);
            } else {
                ReadPacket packet;
                packet.streamId = id;
                packet.offset = at + p;
                packet.size = 6 + length;
                std::size_t h = p + 6;
                const std::size_t end = p + 6 + length;
                if (id != 0xBE && id != 0xBF) {
                    if (mpeg2) {
                        const std::uint8_t flags = s[h + 1];
                        const std::size_t headerLength = s[h + 2];
                        std::size_t q = h + 3;
                        if ((flags >> 6) >= 2) {
                            packet.pts = ReadStamp(s + q);
                            q += 5;
                        }
                        if ((flags >> 6) == 3) {
                            packet.dts = ReadStamp(s + q);
                            q += 5;
                        }
                        if (flags & 1) {
                            packet.bufferField = (s[q] & 0x10) != 0;
                            q += 3;
                        }
                        packet.stuffing = h + 3 + headerLength - q;
                        h += 3 + headerLength;
                    } else {
                        while (s[h] == 0xFF) {
                            ++packet.stuffing;
                            ++h;
                        }
                        if ((s[h] & 0xC0) == 0x40) {
                            packet.bufferField = true;
                            h += 2;
                        }
                        if ((s[h] & 0xF0) == 0x20) {
                            packet.pts = ReadStamp(s + h);
                            h += 5;
                        } else if ((s[h] & 0xF0) == 0x30) {
                            packet.pts = ReadStamp(s + h);
                            packet.dts = ReadStamp(s + h + 5);
                            h += 10;
                        } else {
                            ++h;  // 0x0F
                        }
                    }
                }
                if (h > end) return false;
                packet.payload.assign(s + h, s + end);
                pack.packets.push_back(std::move(packet));
            }
            p += 6 + length;
        }
        pack.size = p;
        while (p < sector && s[p] == 0) {
            ++pack.trailingZeros;
            ++p;
        }
        if (p != sector) return false;
        packs.push_back(std::move(pack));
        at += sector;
        if (endCode) return at == file.size();
    }
    return true;
}

// The payload bytes of every packet of a stream, in file order.
inline std::vector<std::uint8_t> StreamPayload(const std::vector<ReadPack>& packs, std::uint8_t streamId) {
    std::vector<std::uint8_t> bytes;
    for (const auto& pack : packs)
        for (const auto& packet : pack.packets)
            if (packet.streamId == streamId) bytes.insert(bytes.end(), packet.payload.begin(), packet.payload.end());
    return bytes;
}

}  // namespace vantorm::test
