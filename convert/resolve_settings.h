#pragma once

#include <cstdint>

#include "convert/records.h"

namespace vantorm {

// What the opened input reports, as far as resolving needs it.
struct SourceFormat {
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::int64_t timeScale = 10'000'000;   // ticks per second of the frame period
    std::int64_t framePeriod = 0;          // one source frame in those ticks
    std::uint32_t audioSampleRate = 0;     // the audio source's target rate right after opening
};

// Frame-rate snapping of the MPEG-1 and MPEG-2 types: the nearest of 23.976, 24, 25, 29.97 and 30
// within 0.01, else 25; the result is written as rate / 1000.
void SnapFrameRate(ConvertSettings& settings);

// Resolves an entry's automatic settings against its source for its output type and writes the
// values actually used back into the entry.
void ResolveSettings(ConvertItem& item, const SourceFormat& source, bool hasAudio);

}  // namespace vantorm
