// The AVI conversion loop: pictures through the chosen compressor, sound as PCM or MP3 blocks,
// both written into one AVI file with the pacing of the conversion loops.
#include <new>

#include "avi/fourcc.h"
#include "convert/entry_conversion.h"
#include "convert/reader_feeds.h"

namespace vantorm {
namespace {

// Compresses every handed picture and writes it; audio blocks are written as they come.
class AviSink : public PacingSink {
public:
    AviSink(VideoCompressor& compressor, AviWriter& avi, std::vector<std::uint8_t>& compressed)
        : compressor_(compressor), avi_(avi), compressed_(compressed) {}

    bool HandFrame(const std::uint8_t* frame) override {
        std::size_t size = 0;
        bool keyFrame = false;
        if (!compressor_.CompressFrame(frame, compressed_.data(), compressed_.size(), size, keyFrame)) {
            failure = "video compress error";
            return false;
        }
        std::size_t written = 0;
        if (!Succeeded(avi_.WriteVideo(compressed_.data(), size, keyFrame, written))) {
            failure = "write video data error";
            return false;
        }
        return true;
    }
    bool EndVideo() override { return true; }
    bool HandAudio(const std::uint8_t* block, std::size_t length) override {
        std::size_t written = 0;
        if (length > 0 && !Succeeded(avi_.WriteAudio(block, length, written))) {
            failure = "write audio data error";
            return false;
        }
        return true;
    }
    bool EndAudio() override { return true; }

    const char* failure = nullptr;

private:
    VideoCompressor& compressor_;
    AviWriter& avi_;
    std::vector<std::uint8_t>& compressed_;
};

}  // namespace

bool EntryConversion::RunAviLoop(ConvertItem& item) {
    const ConvertSettings& s = item.settings;
    const bool hasAudio = context_.hasAudio != 0;
    const BitmapInfoHeader input = RgbFrameHeader(s.width, s.height);

    if (s.codecFourcc == 0) {
        if (!compressor_.Open(FourccOf("XVID")) && !compressor_.Open(FourccOf("DIVX"))) {
            Report("video codec error", /*obeysContinue=*/false);
            CloseEntry();
            return false;
        }
    } else {
        if (!compressor_.Open(s.codecFourcc)) {
            Report("Video Codec Error");
            CloseEntry();
            return false;
        }
        if (!context_.codecState.empty()) compressor_.SetState(context_.codecState.data(), context_.codecState.size());
    }
    compressor_.SetFrameRate(static_cast<std::uint32_t>(s.rate), static_cast<std::uint32_t>(s.scale));
    VideoFormat output;
    if (!compressor_.SetInputFormat(input) || !compressor_.GetOutputFormat(output)) {
        Report("VCM Error");
        CloseEntry();
        return false;
    }
    const int quality = compressor_.DefaultQuality();
    if (!compressor_.StartSequence()) {
        Report("VCM Compress Error");
        CloseEntry();
        return false;
    }
    sequenceStarted_ = true;
    if (!Succeeded(avi_.CreateFile(item.outputPath))) {
        Report("AVI File Create Error");
        CloseEntry();
        return false;
    }
    if (!Succeeded(avi_.AddVideoStream(output, static_cast<std::uint32_t>(s.rate), static_cast<std::uint32_t>(s.scale), quality))) {
        Report("Add VideoStream Error");
        CloseEntry();
        return false;
    }
    if (hasAudio) {
        WaveFormat target;
        std::size_t size = 0;
        if (!audio_.GetTarget(target, size) || !Succeeded(avi_.AddAudioStream(target))) {
            Report("Add AudioStream Error");
            CloseEntry();
            return false;
        }
    }
    const std::size_t frameBytes = static_cast<std::size_t>(s.width) * static_cast<std::size_t>(s.height) * 4;
    const std::size_t audioBytes = hasAudio ? static_cast<std::size_t>(9216) << (s.audioMode - 1) : 0;
    try {
        frame_.assign(frameBytes, 0);
        compressed_.assign(frameBytes, 0);
        audioBlock_.assign(audioBytes, 0);
    } catch (const std::bad_alloc&) {
        Report("Out of memory");
        CloseEntry();
        return false;
    }

    PacingLoop loop;
    loop.total = reader_.FrameCount();
    loop.period = static_cast<std::int64_t>(static_cast<double>(static_cast<std::uint32_t>(s.scale)) /
                                            static_cast<double>(static_cast<std::uint32_t>(s.rate)) * 10'000'000.0);
    loop.audioCapacity = audioBytes;
    frontEnd_.Send(UM_FRAMES_START, 0, 0);
    std::int64_t firstEnd = 0;
    reader_.ReadFirstFrame(firstEnd);
    ReaderPictureFeed pictures(reader_);
    loop.Start(pictures, frame_.data());

    AviSink sink(compressor_, avi_, compressed_);
    SourceAudioFeed audio(audio_);
    if (hasAudio) {
        std::size_t length = 0;
        std::int64_t duration = 0;
        const int result = audio.Fetch(audioBlock_.data(), audioBytes, false, length, duration);
        if (!sink.HandAudio(audioBlock_.data(), result == AudioFeed::kNothing ? 0 : length)) {
            Report(sink.failure);
            CloseEntry();
            return false;
        }
        loop.audioRunning = result != AudioFeed::kNothing;
        loop.audioTime = duration;
        loop.drain = result == AudioFeed::kMoreWaiting;
    }

    const PacingEnd end = loop.Run(pictures, hasAudio ? &audio : nullptr, sink, frame_.data(), audioBlock_.data(),
                                   context_.stopCurrent,
                                   [this](int percent) { frontEnd_.Send(UM_PROGRESS, static_cast<std::uintptr_t>(percent), 0); });
    if (end == PacingEnd::VideoFailed || end == PacingEnd::AudioFailed) {
        CloseEntry();
        Report(sink.failure);
        return false;
    }
    if (end == PacingEnd::Normal && context_.stopCurrent == 0) frontEnd_.Send(UM_PROGRESS, 100, 0);
    CloseEntry();
    return true;
}

}  // namespace vantorm
