// The MPEG conversion loop: pictures and sound, re-timed by the pacing loop, through the MPEG
// encode job, which multiplexes them into the output file at the end.
#include <new>

#include "convert/entry_conversion.h"
#include "convert/reader_feeds.h"

namespace vantorm {
namespace {

constexpr std::size_t kMpegAudioBlock = 18432;

class JobSink : public PacingSink {
public:
    JobSink(MpegEncodeJob& job, MpegJobParams& params) : job_(job), params_(params) {}
    bool HandFrame(const std::uint8_t* frame) override { return Check(job_.PushFrame(params_, frame), "Write video error"); }
    bool EndVideo() override { return Check(job_.PushFrame(params_, nullptr), "Write video error"); }
    bool HandAudio(const std::uint8_t* block, std::size_t length) override {
        return Check(job_.PushAudio(params_, length, block), "Write audio error");
    }
    bool EndAudio() override { return Check(job_.PushAudio(params_, 0, nullptr), "Write audio error"); }
    const char* failure = nullptr;

private:
    bool Check(bool ok, const char* message) {
        if (!ok) failure = message;
        return ok;
    }
    MpegEncodeJob& job_;
    MpegJobParams& params_;
};

}  // namespace

bool EntryConversion::RunMpegLoop(ConvertItem& item) {
    const ConvertSettings& s = item.settings;
    const bool hasAudio = context_.hasAudio != 0;
    context_.discardPartial = 0;

    jobParams_ = MpegJobParams{};
    jobParams_.formatIndex = MpegFormatIndex(item.outputType);
    jobParams_.audioSampleRate = hasAudio ? static_cast<std::int32_t>(s.audioSampleRate) : 0;
    jobParams_.audioKbps = s.audioKbps;
    jobParams_.frameRate = static_cast<double>(static_cast<std::uint32_t>(s.rate)) /
                           static_cast<double>(static_cast<std::uint32_t>(s.scale));
    jobParams_.videoKbps = s.videoKbps;
    jobParams_.outputPath = item.outputPath;
    jobParams_.width = s.width;
    jobParams_.height = s.height;
    jobParams_.threads = encoderThreads_;

    try {
        audioBlock_.assign(kMpegAudioBlock, 0);
        frame_.assign(static_cast<std::size_t>(s.width) * static_cast<std::size_t>(s.height) * 4, 0);
    } catch (const std::bad_alloc&) {
        CloseEntry();
        Report("Out of memory");
        return false;
    }

    PacingLoop loop;
    loop.period = static_cast<std::int64_t>(static_cast<double>(static_cast<std::uint32_t>(s.scale)) * 10'000'000.0 /
                                            static_cast<double>(static_cast<std::uint32_t>(s.rate)));
    loop.audioCapacity = kMpegAudioBlock;
    SourceAudioFeed audio(audio_);
    bool opened = false;
    if (hasAudio) {
        std::size_t length = 0;
        std::int64_t duration = 0;
        const int result = audio.Fetch(audioBlock_.data(), kMpegAudioBlock, false, length, duration);
        if (result == AudioFeed::kNothing) {
            CloseEntry();
            Report("get audio error");
            return false;
        }
        loop.audioRunning = true;
        loop.audioTime = duration;
        loop.drain = result == AudioFeed::kMoreWaiting;
        opened = job_.Open(jobParams_, audioBlock_.data(), length);
    } else {
        opened = job_.Open(jobParams_, nullptr, 0);
    }
    if (!opened) {
        job_.Abort();
        job_.DeleteTemporaries();
        CloseEntry();
        Report("init mpeg component error");
        return false;
    }
    std::int64_t firstEnd = 0;
    if (!reader_.ReadFirstFrame(firstEnd)) {
        job_.Abort();
        job_.DeleteTemporaries();
        CloseEntry();
        Report("get video frame error");
        return false;
    }
    frontEnd_.Send(UM_FRAMES_START, 0, 0);
    ReaderPictureFeed pictures(reader_);
    loop.Start(pictures, frame_.data());
    loop.total = reader_.FrameCount();

    JobSink sink(job_, jobParams_);
    const PacingEnd end = loop.Run(pictures, hasAudio ? &audio : nullptr, sink, frame_.data(), audioBlock_.data(),
                                   context_.stopCurrent,
                                   [this](int percent) { frontEnd_.Send(UM_PROGRESS, static_cast<std::uintptr_t>(percent), 0); });
    if (end == PacingEnd::VideoFailed || end == PacingEnd::AudioFailed) {
        job_.Abort();
        Report(sink.failure);
        job_.DeleteTemporaries();
        CloseEntry();
        return false;
    }
    if (context_.stopCurrent != 0) job_.Abort();
    const bool ok = context_.discardPartial != 0 ? true : job_.Finish(this);
    job_.DeleteTemporaries();
    CloseEntry();
    return ok;
}

}  // namespace vantorm
