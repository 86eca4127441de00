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

// The code of a text of four characters; 0 for any other length.
inline std::uint32_t FourccFromText(const std::string& text) {
    if (text.size() != 4) return 0;
    std::uint32_t code = 0;
    for (std::size_t i = 0; i < 4; ++i) code |= static_cast<std::uint32_t>(static_cast<unsigned char>(text[i])) << (8 * i);
    return code;
}

inline std::string FourccString(std::uint32_t fourcc) {
    std::string text(4, ' ');
    for (int i = 0; i < 4; ++i) text[static_cast<std::size_t>(i)] = static_cast<char>((fourcc >> (8 * i)) & 0xFF);
    return text;
}

}  // namespace vantorm
