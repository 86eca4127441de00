#pragma once

#include <cstddef>
#include <cstdint>

namespace vantorm {

// The MPEG audio layer III frame that starts with these 4 header bytes.
struct Mp3FrameInfo {
    std::size_t bytes = 0;   // whole frame, header included; 0 = not a layer III frame header
    int samples = 0;         // per channel: 1152 for MPEG-1, 576 for MPEG-2 and 2.5
    int samplesPerSec = 0;
};

Mp3FrameInfo ParseMp3FrameHeader(const std::uint8_t* header);

}  // namespace vantorm
