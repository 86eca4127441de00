#include <iostream>

#include "avi/ffmpeg_log.h"
#include "avi/fourcc.h"
#include "avi/video_compressor.h"
#include "cli/commands.h"

namespace vantorm {

void AddCodecsCommand(CommandSet& commands) {
    commands.Add("codecs", "List the video compressors for AVI output (FourCC and description).", [] {
        LimitFfmpegLogging();
        for (const CodecInfo& codec : ListCodecs()) std::cout << FourccString(codec.fourcc) << '\t' << codec.description << '\n';
        return 0;
    });
}

}  // namespace vantorm
