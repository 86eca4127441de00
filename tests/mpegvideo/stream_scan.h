#pragma once

// Reading back video elementary streams in tests: start codes, header fields, VBV checks.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace vantorm::test {

// Reads bits most significant first from a byte vector.
class ByteBitReader {
public:
    ByteBitReader(const std::vector<std::uint8_t>& bytes, std::size_t byteOffset)
        : bytes_(bytes), bit_(byteOffset * 8) {}
    std::uint32_t Get(int n) {
        std::uint32_t value = 0;
        for (int i = 0; i < n; ++i, ++bit_) {
            const std::size_t byte = bit_ / 8;
            const int b = byte < bytes_.size() ? (bytes_[byte] >> (7 - bit_ % 8)) & 1 : 0;
            value = (value << 1) | static_cast<std::uint32_t>(b);
        }
        return value;
    }
    std::size_t BitPosition() const { return bit_; }

private:
    const std::vector<std::uint8_t>& bytes_;
    std::size_t bit_;
};

struct StartCode {
    std::size_t offset;  // of the 00 00 01 prefix
    std::uint8_t code;
};

inline std::vector<StartCode> FindStartCodes(const std::vector<std::uint8_t>& bytes) {
    std::vector<StartCode> codes;
    for (std::size_t i = 0; i + 3 < bytes.size(); ++i)
        if (bytes[i] == 0 && bytes[i + 1] == 0 && bytes[i + 2] == 1) {
            codes.push_back({i, bytes[i + 3]});
            i += 3;
        }
    return codes;
}

struct ScannedPicture {
    std::size_t offset = 0;
    int temporal_reference = 0;
    int picture_coding_type = 0;
    int vbv_delay = 0;
};

inline std::vector<ScannedPicture> ScanPictures(const std::vector<std::uint8_t>& bytes) {
    std::vector<ScannedPicture> pictures;
    for (const StartCode& code : FindStartCodes(bytes)) {
        if (code.code != 0x00) continue;
        ByteBitReader reader(bytes, code.offset + 4);
        ScannedPicture picture;
        picture.offset = code.offset;
        picture.temporal_reference = static_cast<int>(reader.Get(10));
        picture.picture_coding_type = static_cast<int>(reader.Get(3));
        picture.vbv_delay = static_cast<int>(reader.Get(16));
        pictures.push_back(picture);
    }
    return pictures;
}

struct ScannedSequence {
    int horizontal_size = 0, vertical_size = 0, aspect = 0, frame_rate_code = 0;
    std::uint32_t bit_rate_value = 0;
    int vbv_buffer_size = 0, constrained = 0;
};

inline ScannedSequence ScanSequenceHeader(const std::vector<std::uint8_t>& bytes, std::size_t offset) {
    ByteBitReader reader(bytes, offset + 4);
    ScannedSequence s;
    s.horizontal_size = static_cast<int>(reader.Get(12));
    s.vertical_size = static_cast<int>(reader.Get(12));
    s.aspect = static_cast<int>(reader.Get(4));
    s.frame_rate_code = static_cast<int>(reader.Get(4));
    s.bit_rate_value = reader.Get(18);
    reader.Get(1);
    s.vbv_buffer_size = static_cast<int>(reader.Get(10));
    s.constrained = static_cast<int>(reader.Get(1));
    return s;
}

// Checks the VBV model of a constant-rate stream from its vbv_delay values: each picture is
// removed from the buffer at the arrival time of its start code plus its vbv_delay; all its bytes
// must have arrived by then (no underflow) and the buffer must never hold more than its size
// (no overflow). Returns the number of violations.
inline int CountVbvViolations(const std::vector<std::uint8_t>& bytes, double bitRate, double bufferBits) {
    const std::vector<ScannedPicture> pictures = ScanPictures(bytes);
    int violations = 0;
    double removedBits = 0;
    for (std::size_t k = 0; k < pictures.size(); ++k) {
        const double startBits = 8.0 * static_cast<double>(pictures[k].offset + 4);
        const double decodeTime = startBits / bitRate + pictures[k].vbv_delay / 90000.0;
        const double endBits = 8.0 * static_cast<double>(k + 1 < pictures.size() ? pictures[k + 1].offset : bytes.size());
        const double arrivedBits = std::min(decodeTime * bitRate, 8.0 * static_cast<double>(bytes.size()));
        if (endBits > arrivedBits + 64) ++violations;                       // underflow
        if (arrivedBits - removedBits > bufferBits + 64) ++violations;       // overflow
        removedBits = endBits;
    }
    return violations;
}

}  // namespace vantorm::test
