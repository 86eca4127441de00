#pragma once

#include <cstdint>
#include <filesystem>

#include "mpegaudio/reporter.h"
#include "mux/mux_settings.h"
#include "mux/stream_identify.h"
#include "mux/stream_records.h"

namespace vantorm {

// What the scanners produced for the multiplexer.
struct ScannedStreams {
    StreamFiles files;
    std::filesystem::path videoUnits, audio1Units, audio2Units;
    VideoStreamInfo video;
    AudioStreamInfo audio1, audio2;
    std::uint32_t videoUnitCount = 0, audio1UnitCount = 0, audio2UnitCount = 0;
    int streamMask = 0;
};

// The rates and sizes the scheduler derives from the settings and the streams.
struct MuxPlan {
    std::size_t videoPayload = 0;  // L
    std::size_t audio1Payload = 0, audio2Payload = 0;  // A of each audio stream
    double videoByteRate = 0, audio1ByteRate = 0, audio2ByteRate = 0;
    std::uint32_t muxRate = 0;      // units of 50 bytes/s
    std::uint32_t packsPerSecond = 0;
    double scrStep = 0;             // ticks per pack
};

MuxPlan PlanMultiplex(const MuxSettings& settings, const ScannedStreams& streams);

// Interleaves scanned elementary streams into one MPEG-1 system stream or MPEG-2 program stream,
// one pack per sector, with simulated decoder buffers deciding what each pack carries.
class Multiplexer {
public:
    Multiplexer(const MuxSettings& settings, Reporter& reporter) : settings_(settings), reporter_(reporter) {}

    // Writes the program file at exactly the output path.
    bool Multiplex(const ScannedStreams& streams, const std::filesystem::path& output);

private:
    const MuxSettings& settings_;
    Reporter& reporter_;
};

}  // namespace vantorm
