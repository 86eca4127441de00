// convert: converts media files with the conversion worker, as the desktop program does, starting
// from the stored default settings; the options override them for this run only.
#include <csignal>
#include <iostream>
#include <memory>
#include <optional>
#include <pthread.h>
#include <thread>
#include <unistd.h>

#include "cli/commands.h"
#include "cli/terminal_front_end.h"
#include "convert/convert_context.h"
#include "convert/convert_worker.h"
#include "convert/entry_conversion.h"
#include "convert/logind_shutdown.h"
#include "convert/output_path.h"
#include "convert/policies.h"
#include "convert/settings_persistence.h"
#include "mpegvideo/thread_pool.h"

namespace vantorm {
namespace {

struct ConvertOptions {
    std::string type;
    std::optional<int> width, height;
    std::optional<double> rate;
    std::optional<int> bitrate;
    std::optional<std::string> codec;
    bool reverse = false;
    std::optional<unsigned> audioRate;
    std::optional<int> audioBitrate;
    std::optional<std::string> audioFormat;
    bool mono = false;
    std::string output;
    std::string outputFolder;
    std::optional<std::string> onFailure;
    bool shutdownAfterDone = false;
    int threads = DefaultThreadCount();
    std::vector<std::string> inputs;
};

constexpr int kExitStopped = 130;

OutputType TypeOf(const std::string& name) {
    static const std::map<std::string, OutputType> kTypes{{"avi", OutputType::AVI},   {"mpeg1", OutputType::MPEG1},
                                                          {"vcd", OutputType::VCD},   {"mpeg2", OutputType::MPEG2},
                                                          {"dvd", OutputType::DVD},   {"svcd", OutputType::SVCD}};
    return kTypes.at(name);
}

// Applies the options to the defaults record and the general settings of this run.
bool ApplyOptions(const ConvertOptions& o, ConvertContext& context) {
    ConvertSettings& s = context.defaults.settings;
    if (o.width) s.width = *o.width;
    if (o.height) s.height = *o.height;
    if (o.rate) {
        s.rate = static_cast<std::int32_t>(*o.rate * 1000.0 + 0.5);
        s.scale = 1000;
    }
    if (o.bitrate) s.videoKbps = *o.bitrate;
    if (o.codec) {
        if (o.codec->size() != 4) {
            std::cerr << "vantorm-cli: --codec takes a four-character code such as XVID\n";
            return false;
        }
        const std::string& c = *o.codec;
        s.codecFourcc = MakeFourcc(c[0], c[1], c[2], c[3]);
    }
    if (o.reverse) s.reverse = 1;
    if (o.audioRate) s.audioSampleRate = *o.audioRate;
    if (o.audioBitrate) s.audioKbps = static_cast<std::uint16_t>(*o.audioBitrate);
    if (o.audioFormat) s.audioType = *o.audioFormat == "wave" ? AudioType::Wave : AudioType::Mp3;
    if (o.mono) s.audioMode = 1;
    if (!o.outputFolder.empty()) {
        std::error_code error;
        if (!std::filesystem::is_directory(o.outputFolder, error)) {
            std::cerr << "vantorm-cli: the output folder " << o.outputFolder << " does not exist\n";
            return false;
        }
        std::string folder = std::filesystem::absolute(o.outputFolder).lexically_normal().string();
        if (folder.back() != '/') folder.push_back('/');
        context.general.outputFolder = folder;
    }
    if (o.onFailure) {
        context.general.failurePolicy = *o.onFailure == "continue" ? FailurePolicy::Continue
                                        : *o.onFailure == "stop"   ? FailurePolicy::StopRemaining
                                                                   : FailurePolicy::Prompt;
    }
    context.general.deleteItemAfterDone = 0;
    context.general.shutdownAfterDone = o.shutdownAfterDone ? 1 : 0;
    return true;
}

int RunConvert(const ConvertOptions& options) {
    if (!options.output.empty() && options.inputs.size() != 1) {
        std::cerr << "vantorm-cli: --output names one file; give one input or use --output-folder\n";
        return kUsageError;
    }
    if (!options.output.empty() && !options.outputFolder.empty()) {
        std::cerr << "vantorm-cli: give --output or --output-folder, not both\n";
        return kUsageError;
    }

    // Ctrl-C is taken by a thread of its own: the first stops (what was encoded is kept), the
    // second discards the partial MPEG output.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);

    ConvertContext context;
    const SettingsStore store(SettingsStore::DefaultFile());
    LoadSettings(store, context.defaults, context.general);
    LoadOutputFolder(store, context.general);
    if (!ApplyOptions(options, context)) return kUsageError;

    const bool interactive = isatty(STDIN_FILENO) != 0;
    TerminalFrontEnd frontEnd(context, interactive, isatty(STDERR_FILENO) != 0);
    EntryConversion converter(context, frontEnd, nullptr);
    converter.SetEncoderThreads(options.threads);
    if (!converter.Create()) {
        std::cerr << "vantorm-cli: Init Components Error (is libmp3lame0 installed?)\n";
        return 1;
    }
    LogindShutdown shutdown;
    ConvertWorker worker(context, converter, frontEnd, shutdown);

    const OutputType type = TypeOf(options.type);
    ConvertList& list = context.List(type);
    std::vector<int> rows;
    for (const std::string& input : options.inputs) {
        auto item = MakeEntry(context.defaults, std::filesystem::absolute(input).lexically_normal(), type, context.general);
        if (!item) continue;
        if (!options.output.empty()) item->outputPath = std::filesystem::absolute(options.output).lexically_normal();
        rows.push_back(list.Count());
        list.Append(std::move(item));
    }
    QueueRows(context, frontEnd, type, rows);

    std::atomic<int> interrupts{0};
    std::thread signalWatcher([&] {
        for (;;) {
            int signal = 0;
            sigwait(&signals, &signal);
            if (signal == SIGTERM && interrupts.load() < 0) return;  // the walk has ended
            const int count = ++interrupts;
            context.stopAll = 1;
            context.stopCurrent = 1;
            if (count >= 2 || signal == SIGTERM) context.discardPartial = 1;
            std::cerr << (count >= 2 ? "\nvantorm-cli: stopping, the partial output is discarded\n"
                                     : "\nvantorm-cli: stopping (Ctrl-C again discards the partial output)\n");
        }
    });
    worker.WalkQueue();
    const bool stopped = interrupts.load() > 0;
    interrupts = -1000;
    kill(getpid(), SIGTERM);
    signalWatcher.join();

    std::cerr << frontEnd.Completed() << " completed, " << frontEnd.Failed() << " failed, " << frontEnd.Canceled()
              << " canceled\n";
    if (stopped) return kExitStopped;
    return frontEnd.Failed() > 0 || frontEnd.Completed() != static_cast<int>(rows.size()) ? 1 : 0;
}

}  // namespace

void AddConvertCommand(CommandSet& commands) {
    auto o = std::make_shared<ConvertOptions>();
    CLI::App& sub = commands.Add("convert", "Convert media files to MPEG or AVI files.", [o] { return RunConvert(*o); });
    sub.add_option("--type", o->type, "Output type")
        ->required()
        ->check(CLI::IsMember({"avi", "mpeg1", "vcd", "mpeg2", "dvd", "svcd"}));
    sub.add_option("--width", o->width, "Picture width (0 = automatic)")->check(CLI::Range(0, 4096));
    sub.add_option("--height", o->height, "Picture height (0 = automatic)")->check(CLI::Range(0, 4096));
    sub.add_option("--rate", o->rate, "Frames per second (0 = automatic)")->check(CLI::Range(0.0, 1000.0));
    sub.add_option("--bitrate", o->bitrate, "MPEG video bit rate in kbit/s (0 = the type's default)")->check(CLI::Range(0, 100000));
    sub.add_option("--codec", o->codec, "AVI video compressor FourCC (see 'vantorm-cli codecs')");
    sub.add_flag("--reverse", o->reverse, "Flip the pictures top to bottom");
    sub.add_option("--audio-rate", o->audioRate, "Sampling rate in Hz (0 = automatic)")->check(CLI::Range(0u, 192000u));
    sub.add_option("--audio-bitrate", o->audioBitrate, "Audio bit rate in kbit/s (0 = the type's default)")->check(CLI::Range(0, 640));
    sub.add_option("--audio-format", o->audioFormat, "AVI sound: mp3 or wave")->check(CLI::IsMember({"mp3", "wave"}));
    sub.add_flag("--mono", o->mono, "AVI sound in one channel");
    sub.add_option("--output", o->output, "Output file (one input only)");
    sub.add_option("--output-folder", o->outputFolder, "Folder for the output files");
    sub.add_option("--on-failure", o->onFailure, "After a failed file: prompt, continue or stop")
        ->check(CLI::IsMember({"prompt", "continue", "stop"}));
    sub.add_flag("--shutdown-after-done", o->shutdownAfterDone, "Shut the computer down when everything is converted");
    sub.add_option("--threads", o->threads, "Threads of the MPEG video encoder (default: one per core)")
        ->check(CLI::Range(1, kMaxThreads));
    sub.add_option("inputs", o->inputs, "Media files to convert")->required();
}

}  // namespace vantorm
