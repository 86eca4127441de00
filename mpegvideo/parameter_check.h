#pragma once

#include <string>

#include "mpegaudio/reporter.h"
#include "mpegvideo/video_parameters.h"

namespace vantorm {

// Size and level adjustment for a picture of horizontal_size x vertical_size: reports a size out
// of range or odd and then returns false (the job must not start); otherwise raises the level for
// large pictures and lowers the frame rate while the level's sample rate is exceeded.
bool AdjustVideoSize(VideoParameters& video, int horizontal_size, int vertical_size, Reporter& reporter);

// The parameter check a job runs before starting the encoder; false when any setting is out of
// its range or the combination is not allowed. Reports nothing.
bool ValidateVideoParameters(const VideoParameters& video, int horizontal_size, int vertical_size);
// The same check, naming the first rule that fails; empty when the record passes.
std::string VideoParameterProblem(const VideoParameters& video, int horizontal_size, int vertical_size);

// Luminance samples per second allowed at a level code (0 for an unknown level).
double LevelSampleRate(int level);

}  // namespace vantorm
