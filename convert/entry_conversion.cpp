#include "convert/entry_conversion.h"

#include <new>
#include <system_error>

#include "convert/open_animation.h"
#include "convert/reader_feeds.h"
#include "convert/resolve_settings.h"
#include "mpegaudio/reporter.h"

namespace vantorm {

EntryConversion::EntryConversion(ConvertContext& context, ConvertFrontEnd& frontEnd, PreviewSink* preview,
                                 std::string mp3Library)
    : context_(context), frontEnd_(frontEnd), preview_(preview), audio_(std::move(mp3Library)), reporter_(this) {}

void EntryConversion::ShowError(const std::string& text) { frontEnd_.ShowMessage(text, "Error", MessageIcon::Error); }

void EntryConversion::ShowProgress(int percent) {
    frontEnd_.Send(UM_FINISH_PROGRESS, static_cast<std::uintptr_t>(percent), 0);
}

EntryConversion::~EntryConversion() {
    CloseEntry();
    reader_.Uninitialize();
}

bool EntryConversion::Create() {
    const bool readerReady = reader_.Initialize(preview_);
    const bool audioReady = audio_.Create();
    return readerReady && audioReady;
}

void EntryConversion::Report(const std::string& text, bool obeysContinue, MessageIcon icon) {
    if (obeysContinue && context_.general.failurePolicy == FailurePolicy::Continue) return;
    frontEnd_.ShowMessage(text, "Error", icon);
}

void EntryConversion::CloseEntry() {
    if (sequenceStarted_) compressor_.EndSequence();
    sequenceStarted_ = false;
    compressor_.Close();
    avi_.CloseFile();
    reader_.Close();
    audio_.Close();
}

bool EntryConversion::ConvertEntry(ConvertItem& item) {
    reporter_.SetErrorDisplay(ErrorDisplayFor(context_.general.failurePolicy));
    const Preparation prepared = Prepare(item);
    if (prepared == Preparation::Stopped) return true;
    if (prepared == Preparation::Failed) {
        CloseEntry();
        return false;
    }
    const bool ok = item.outputType == OutputType::AVI ? RunAviLoop(item) : RunMpegLoop(item);
    frame_.clear();
    frame_.shrink_to_fit();
    compressed_.clear();
    compressed_.shrink_to_fit();
    audioBlock_.clear();
    audioBlock_.shrink_to_fit();
    return ok;
}

EntryConversion::Preparation EntryConversion::Prepare(ConvertItem& item) {
    // Converting a file onto itself would destroy it: such an entry fails before anything opens.
    std::error_code error;
    if (std::filesystem::equivalent(item.inputPath, item.outputPath, error) && !error) {
        Report(FormatMessage("%s is the input file itself; choose another output file", item.outputPath.string()));
        return Preparation::Failed;
    }

    bool opened = false;
    {
        OpenAnimation animation(frontEnd_);
        animation.Start();
        opened = reader_.Open(item.inputPath);
        if (opened) {
            context_.hasAudio = audio_.Open(item.inputPath) ? 1 : 0;
            SourceFormat source;
            source.width = reader_.Width();
            source.height = reader_.Height();
            source.timeScale = reader_.TimeScale();
            source.framePeriod = reader_.FramePeriod();
            WaveFormat target;
            std::size_t size = 0;
            if (context_.hasAudio != 0 && audio_.GetTarget(target, size)) source.audioSampleRate = target.samplesPerSec;
            ResolveSettings(item, source, context_.hasAudio != 0);
        } else {
            context_.hasAudio = 0;
        }
        animation.Stop();
    }
    if (!opened) {
        Report(FormatMessage("%s is not a valid media file", item.inputPath.string()));
        return Preparation::Failed;
    }
    if (context_.stopCurrent != 0) {
        CloseEntry();
        return Preparation::Stopped;
    }
    const ConvertSettings& s = item.settings;
    if (!reader_.SetOutputSize(s.width, s.height, s.reverse != 0)) {
        Report("Cannot resize image");
        return Preparation::Failed;
    }
    if (context_.hasAudio != 0) {
        const bool mp3 = s.audioType == AudioType::Mp3;
        if (!audio_.SetTarget(s.audioKbps, mp3, s.audioMode, static_cast<int>(s.audioSampleRate), 16)) {
            Report("Init audio failed");
            return Preparation::Failed;
        }
    }
    return Preparation::Prepared;
}

}  // namespace vantorm
