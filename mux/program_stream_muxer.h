#pragma once

#include <filesystem>

#include "mpegaudio/reporter.h"
#include "mux/mux_settings.h"
#include "mux/stream_identify.h"

namespace vantorm {

// Multiplexes elementary stream files into one program file: identifies the streams, scans them
// into temporary units files, interleaves them and removes the temporaries on every way out.
class ProgramStreamMuxer {
public:
    ProgramStreamMuxer(const MuxSettings& settings, Reporter& reporter) : settings_(settings), reporter_(reporter) {}

    // streamMask: 1 video, 2 audio, 4 secondary audio.
    bool Run(const StreamFiles& files, int streamMask, const std::filesystem::path& output);

private:
    const MuxSettings& settings_;
    Reporter& reporter_;
};

}  // namespace vantorm
