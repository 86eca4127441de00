#pragma once

#include <filesystem>

#include "mpegaudio/reporter.h"

namespace vantorm {

// The elementary stream files of one multiplex.
struct StreamFiles {
    std::filesystem::path video;
    std::filesystem::path audio1;
    std::filesystem::path audio2;
};

struct StreamSizes {
    double video = 0;
    double audio1 = 0;
    double audio2 = 0;
};

// Checks that every stream of the mask exists and is of a supported kind (MPEG video; MPEG or
// AC-3 audio) and returns the file sizes.
bool IdentifyStreams(const StreamFiles& files, int streamMask, StreamSizes& sizes, Reporter& reporter);

}  // namespace vantorm
