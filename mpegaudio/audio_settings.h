#pragma once

#include <cstdint>

namespace vantorm {

// The Layer II settings of an MPEG job, as the presets fill them.
struct AudioSettings {
    std::int32_t mode = 0;                 // 0 stereo, 3 single channel
    std::int32_t layer = 2;
    std::int32_t psychoacousticModel = 2;
    std::int32_t bitrateIndex = 11;        // 1..13 = 32 .. 320 kbit/s
    std::int32_t emphasis = 0;
    std::int32_t privateBit = 0;
    std::int32_t errorProtection = 0;      // CRC
    std::int32_t copyright = 0;
    std::int32_t original = 0;

    bool operator==(const AudioSettings&) const = default;
};

}  // namespace vantorm
