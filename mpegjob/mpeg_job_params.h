#pragma once

#include <cstdint>
#include <filesystem>

namespace vantorm {

// What the MPEG conversion loop tells the encode job about one entry.
struct MpegJobParams {
    std::uint8_t videoEnded = 0;     // set by Open (no video) and when the video stream has ended
    std::uint8_t audioEnded = 0;     // set by Open (no audio) and when the audio stream has ended
    std::int32_t width = 0;          // both non-zero: the job has video
    std::int32_t height = 0;
    double frameRate = 25.0;
    std::int32_t videoKbps = 1150;
    std::int32_t formatIndex = 1;    // 0 MPEG-1, 1 VideoCD, 2 MPEG-2, 3 DVD, 4 SuperVCD
    std::int32_t audioSampleRate = 0;  // 0 = no audio
    std::int32_t audioKbps = 224;
    std::int32_t maxFileSizeMb = 0;  // 0 = one file
    std::int32_t threads = 0;        // threads of the video encoder; 0 = one per processor core
    std::filesystem::path outputPath;
};

}  // namespace vantorm
