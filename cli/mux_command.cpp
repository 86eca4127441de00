// vantorm-cli mux: multiplexes a video elementary stream and an optional audio stream into an
// MPEG-1 system stream or MPEG-2 program stream with the multiplexer settings of a preset.
#include <iostream>
#include <map>
#include <string>
#include <vector>

#include "cli/commands.h"
#include "mpegaudio/reporter.h"
#include "mpegjob/encoder_settings.h"
#include "mpegjob/mpeg_presets.h"
#include "mux/program_stream_muxer.h"
#include "mux/stream_records.h"

namespace vantorm {
namespace {

class StderrSinks : public ErrorSink, public ProgressSink {
public:
    void ShowError(const std::string& text) override {
        EndProgressLine();
        std::cerr << "vantorm-cli mux: " << text << '\n';
    }
    void ShowProgress(int percent) override {
        std::cerr << "\rmultiplexing: " << percent << "%" << std::flush;
        progressShown_ = true;
    }
    void EndProgressLine() {
        if (progressShown_) std::cerr << '\n';
        progressShown_ = false;
    }

private:
    bool progressShown_ = false;
};

struct MuxOptions {
    std::string format = "mpeg1";
    std::string standard = "pal";
    std::vector<std::string> files;
};

int RunMux(const MuxOptions& options) {
    static const std::map<std::string, MpegFormat> kFormats = {{"mpeg1", MpegFormat::Mpeg1},
                                                               {"vcd", MpegFormat::VideoCd},
                                                               {"mpeg2", MpegFormat::Mpeg2},
                                                               {"svcd", MpegFormat::SuperVcd},
                                                               {"dvd", MpegFormat::Dvd}};
    // The encode job's way: the VideoCD PAL preset as a base, then the requested one.
    EncoderSettings settings;
    ApplyPreset(settings, MpegFormat::VideoCd, true);
    ApplyPreset(settings, kFormats.at(options.format), options.standard == "pal");

    StreamFiles files;
    files.video = options.files.front();
    int mask = kVideoStream;
    if (options.files.size() == 3) {
        files.audio1 = options.files[1];
        mask |= kAudio1Stream;
    }
    const std::filesystem::path output = options.files.back();

    StderrSinks sinks;
    Reporter reporter(&sinks, &sinks);
    reporter.SetProgressReporting(true);
    ProgramStreamMuxer muxer(settings.mux, reporter);
    const bool done = muxer.Run(files, mask, output);
    sinks.EndProgressLine();
    if (!done) {
        std::cerr << "vantorm-cli mux: multiplexing failed\n";
        return 1;
    }
    return 0;
}

}  // namespace

void AddMuxCommand(CommandSet& commands) {
    auto options = std::make_shared<MuxOptions>();
    CLI::App& command = commands.Add("mux", "Multiplex a video elementary stream and an optional audio stream "
                                            "(MPEG audio or AC-3) into one MPEG program file.",
                                     [options] { return RunMux(*options); });
    command.add_option("--format", options->format, "Output type")
        ->check(CLI::IsMember({"mpeg1", "vcd", "mpeg2", "svcd", "dvd"}))
        ->default_str("mpeg1");
    command.add_option("--standard", options->standard, "Television standard of the preset")
        ->check(CLI::IsMember({"pal", "ntsc"}))
        ->default_str("pal");
    command.add_option("files", options->files, "VIDEO [AUDIO] OUTPUT")->required()->expected(2, 3);
}

}  // namespace vantorm
