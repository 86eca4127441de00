#pragma once

#include <cstdint>
#include <string>

namespace vantorm {

// A four-character code as AVI stores it: the first character in the lowest byte.
constexpr std::uint32_t FourccOf(const char (&text)[5]) {
    return static_cast<std::uint32_t>(static_cast<unsigned char>(text[0])) |
           (static_cast<std::uint32_t>(static_cast<unsigned char>(text[1])) << 8) |
           (static_cast<std::uint32_t>(static_cast<unsigned char>(text[2])) << 16) |
           (static_cast<std::uint32_t>(static_cast<unsigned char>(text[3])) << 24);
}

inline std::string FourccString(std::uint32_t fourcc) {
    std::string text(4, ' ');
    for (int i = 0; i < 4; ++i) text[static_cast<std::size_t>(i)] = static_cast<char>((fourcc >> (8 * i)) & 0xFF);
    return text;
}

}  // namespace vantorm
