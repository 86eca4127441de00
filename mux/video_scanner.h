#pragma once

#include <cstdint>
#include <filesystem>

#include "mpegaudio/reporter.h"
#include "mux/mux_settings.h"
#include "mux/stream_records.h"

namespace vantorm {

// Walks an MPEG-1 or MPEG-2 video elementary stream and writes one VideoUnit per coded picture
// (with the headers in front of it) into a units file, with its decoding and presentation times.
class VideoScanner {
public:
    VideoScanner(const MuxSettings& settings, Reporter& reporter) : settings_(settings), reporter_(reporter) {}

    // Copies the first sequence header with its extensions and detects repeat_first_field
    // pulldown in the first group of an MPEG-2 stream.
    bool PrescanVideoHeader(const std::filesystem::path& stream, VideoStreamInfo& info);

    // Fills info and the units file; startTime receives the smallest presentation time.
    bool ScanVideo(const std::filesystem::path& stream, const std::filesystem::path& unitsFile,
                   VideoStreamInfo& info, Timestamp& startTime, double fileSize, std::uint32_t& unitCount);

private:
    const MuxSettings& settings_;
    Reporter& reporter_;
};

// The frame rate of an MPEG frame rate code 1..8; 0 for other codes.
double FrameRateOfCode(std::uint32_t frameRateCode);

// The timing model of the video time stamps: 0 none, 1 2:3 pulldown, 2 3:2 pulldown.
int TimingModel(const MuxSettings& settings, std::uint32_t detectedPulldown);

}  // namespace vantorm
