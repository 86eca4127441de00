#pragma once

#include <cstdint>

#include "mpegaudio/audio_settings.h"
#include "mpegvideo/video_parameters.h"
#include "mux/mux_settings.h"

namespace vantorm {

// The stream switches of an MPEG job. The floating-point and greyscale switches are part of the
// video section.
struct JobSwitches {
    std::int32_t verbose = 0;
    std::int32_t multiplexVideo = 1;
    std::int32_t multiplexAudio = 1;
    std::int32_t videoRequested = 1;
    std::int32_t audioRequested = 1;
    std::int32_t videoEnabled = 1;
    std::int32_t audioEnabled = 1;
    std::int32_t spare1 = 0;
    std::int32_t spare2 = 0;

    bool operator==(const JobSwitches&) const = default;
};

// Every setting of an MPEG job, as one preset fills it.
struct EncoderSettings {
    JobSwitches job;
    VideoParameters video;
    AudioSettings audio;
    MuxSettings mux;

    bool operator==(const EncoderSettings&) const = default;
};

}  // namespace vantorm
