#pragma once

#include <cstdint>
#include <filesystem>

#include "mpegaudio/reporter.h"
#include "mux/mux_settings.h"
#include "mux/stream_records.h"

namespace vantorm {

// Walks an MPEG audio or AC-3 elementary stream and writes one AudioUnit per frame into a units
// file, each with its presentation time offset by the start time.
class AudioScanner {
public:
    AudioScanner(const MuxSettings& settings, Reporter& reporter) : settings_(settings), reporter_(reporter) {}

    bool ScanAudio(const std::filesystem::path& unitsFile, const Timestamp& startTime, double fileSize,
                   const std::filesystem::path& stream, AudioStreamInfo& info, std::uint32_t& unitCount);

private:
    bool ScanMpegAudio(std::FILE* units, const std::filesystem::path& unitsFile, double start, double fileSize,
                       const std::filesystem::path& stream, AudioStreamInfo& info, std::uint32_t& unitCount);
    bool ScanAc3(std::FILE* units, const std::filesystem::path& unitsFile, double start, double fileSize,
                 const std::filesystem::path& stream, AudioStreamInfo& info, std::uint32_t& unitCount);
    bool WriteUnit(std::FILE* units, const std::filesystem::path& unitsFile, std::uint32_t size, double pts);

    const MuxSettings& settings_;
    Reporter& reporter_;
};

}  // namespace vantorm
