#include "avi/ffmpeg_log.h"

extern "C" {
#include <libavutil/log.h>
}

namespace vantorm {

void LimitFfmpegLogging() { av_log_set_level(AV_LOG_FATAL); }

}  // namespace vantorm
