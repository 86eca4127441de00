#pragma once

namespace vantorm {

// Keeps FFmpeg's libraries from printing anything but fatal errors on standard error.
void LimitFfmpegLogging();

}  // namespace vantorm
