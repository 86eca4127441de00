#pragma once

#include <cstdint>

namespace vantorm {

// The error check of an audio frame: CRC-16 with generator x^16 + x^15 + x^2 + 1, starting at
// 0xFFFF, bits fed most significant first, no final inversion.
class FrameCrc {
public:
    void Update(std::uint32_t value, int bits) {
        for (int i = bits - 1; i >= 0; --i) {
            const std::uint32_t bit = (value >> i) & 1u;
            const std::uint32_t carry = (crc_ >> 15) & 1u;
            crc_ = static_cast<std::uint16_t>(crc_ << 1);
            if (carry != bit) crc_ ^= 0x8005;
        }
    }
    std::uint16_t Value() const { return crc_; }

private:
    std::uint16_t crc_ = 0xFFFF;
};

}  // namespace vantorm
