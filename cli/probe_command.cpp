#include <iostream>
#include <memory>
#include <string>

#include "avi/ffmpeg_log.h"
#include "avi/wave_format.h"
#include "cli/commands.h"
#include "input/audio_source.h"
#include "input/media_reader.h"

namespace vantorm {

void AddProbeCommand(CommandSet& commands) {
    auto file = std::make_shared<std::string>();
    CLI::App& probe = commands.Add("probe", "Show what the converter reads from a media file, one key=value per line.",
                                   [file] {
                                       LimitFfmpegLogging();
                                       MediaReader reader(true);
                                       reader.Initialize(nullptr);
                                       if (!reader.Open(*file)) {
                                           std::cerr << "vantorm-cli: " << *file << " is not a valid media file\n";
                                           return 1;
                                       }
                                       std::cout << "width=" << reader.Width() << '\n'
                                                 << "height=" << reader.Height() << '\n'
                                                 << "frame_period=" << reader.FramePeriod() << '\n'
                                                 << "frame_count=" << reader.FrameCount() << '\n'
                                                 << "duration_ms=" << reader.DurationMs() << '\n';
                                       AudioSource audio;
                                       WaveFormat format;
                                       std::size_t size = 0;
                                       if (audio.Create() && audio.Open(*file) && audio.GetTarget(format, size))
                                           std::cout << "audio_channels=" << format.channels << '\n'
                                                     << "audio_bits=" << format.bitsPerSample << '\n'
                                                     << "audio_rate=" << format.samplesPerSec << '\n';
                                       return 0;
                                   });
    probe.add_option("FILE", *file, "the media file")->required();
}

}  // namespace vantorm
