#include "input/media_reader.h"

#include <algorithm>
#include <cstring>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libswresample/swresample.h>
}

#include "input/frame_duration_estimate.h"
#include "input/picture_converter.h"

namespace vantorm {
namespace {

constexpr std::int64_t kTicksPerSecond = 10'000'000;
constexpr AVRational kTickBase{1, static_cast<int>(kTicksPerSecond)};

std::int64_t ToTicks(std::int64_t value, AVRational base) { return av_rescale_q(value, base, kTickBase); }

}  // namespace

struct MediaReader::State {
    AVFormatContext* format = nullptr;
    AVCodecContext* decoder = nullptr;
    AVStream* stream = nullptr;
    AVPacket* packet = nullptr;
    AVFrame* frame = nullptr;
    bool inputEnded = false;
    bool haveFrame = false;
    std::int64_t origin = 0;  // the file's start time, in ticks
    std::int64_t lastEnd = 0;
    bool seekable = false;
    std::int64_t streamDuration = 0;

    // Video.
    int width = 0;
    int height = 0;
    std::int64_t frameDuration = 0;
    int outputWidth = 0;
    int outputHeight = 0;
    bool reverse = false;
    PictureConverter output;
    PictureConverter preview;
    std::vector<std::uint8_t> previewPixels;

    // Audio.
    PcmFormat pcm;
    AVSampleFormat pcmSampleFormat = AV_SAMPLE_FMT_S16;
    AVChannelLayout pcmLayout{};
    SwrContext* packer = nullptr;
    AVChannelLayout packerInputLayout{};
    int packerInputFormat = -1;
    int packerInputRate = 0;
    std::vector<std::uint8_t> pending;
    std::size_t pendingOffset = 0;
    std::int64_t pendingStart = 0;
    std::int64_t blockStart = 0;
    std::int64_t blockEnd = 0;

    ~State() {
        swr_free(&packer);
        av_channel_layout_uninit(&pcmLayout);
        av_channel_layout_uninit(&packerInputLayout);
        av_frame_free(&frame);
        av_packet_free(&packet);
        avcodec_free_context(&decoder);
        avformat_close_input(&format);
    }

    // Decodes the next frame of the stream into frame; false at its end, on a read error, or
    // after too many packets without one.
    bool DecodeNext() {
        int packetsRead = 0;
        for (;;) {
            const int received = avcodec_receive_frame(decoder, frame);
            if (received >= 0) return true;
            if (received == AVERROR_EOF) return false;
            if (++packetsRead > kMaxPacketsWithoutOutput) return false;
            if (received != AVERROR(EAGAIN)) continue;  // a damaged frame: go on with the next
            if (inputEnded) return false;
            if (av_read_frame(format, packet) < 0) {
                inputEnded = true;
                avcodec_send_packet(decoder, nullptr);
                continue;
            }
            // A packet the decoder refuses is damaged; the stream goes on after it.
            if (packet->stream_index == stream->index) avcodec_send_packet(decoder, packet);
            av_packet_unref(packet);
        }
    }

    std::int64_t FrameStart() const {
        const std::int64_t pts = frame->best_effort_timestamp;
        return pts == AV_NOPTS_VALUE ? lastEnd : ToTicks(pts, stream->time_base) - origin;
    }

    bool PackAudio() {
        AVChannelLayout inputLayout{};
        if (frame->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC || av_channel_layout_check(&frame->ch_layout) == 0)
            av_channel_layout_default(&inputLayout, frame->ch_layout.nb_channels > 0 ? frame->ch_layout.nb_channels
                                                                                   : pcm.channels);
        else
            av_channel_layout_copy(&inputLayout, &frame->ch_layout);
        if (packer == nullptr || packerInputFormat != frame->format || packerInputRate != frame->sample_rate ||
            av_channel_layout_compare(&packerInputLayout, &inputLayout) != 0) {
            swr_free(&packer);
            if (swr_alloc_set_opts2(&packer, &pcmLayout, pcmSampleFormat, pcm.samplesPerSec, &inputLayout,
                                    static_cast<AVSampleFormat>(frame->format), frame->sample_rate, 0, nullptr) < 0 ||
                swr_init(packer) < 0) {
                swr_free(&packer);
                av_channel_layout_uninit(&inputLayout);
                return false;
            }
            av_channel_layout_uninit(&packerInputLayout);
            av_channel_layout_copy(&packerInputLayout, &inputLayout);
            packerInputFormat = frame->format;
            packerInputRate = frame->sample_rate;
        }
        av_channel_layout_uninit(&inputLayout);
        const int capacity = swr_get_out_samples(packer, frame->nb_samples);
        if (capacity < 0) return false;
        const std::size_t blockAlign = static_cast<std::size_t>(pcm.channels * pcm.bitsPerSample / 8);
        pending.resize(static_cast<std::size_t>(capacity) * blockAlign);
        std::uint8_t* out[1] = {pending.data()};
        const int converted = swr_convert(packer, out, capacity, const_cast<const std::uint8_t**>(frame->extended_data),
                                          frame->nb_samples);
        if (converted < 0) return false;
        pending.resize(static_cast<std::size_t>(converted) * blockAlign);
        pendingOffset = 0;
        pendingStart = FrameStart();
        lastEnd = pendingStart + static_cast<std::int64_t>(converted) * kTicksPerSecond / pcm.samplesPerSec;
        return true;
    }
};

MediaReader::MediaReader(bool isVideo) : isVideo_(isVideo) {}

MediaReader::~MediaReader() { Uninitialize(); }

bool MediaReader::Initialize(PreviewSink* preview) {
    preview_ = preview;
    initialized_ = true;
    return true;
}

void MediaReader::Uninitialize() {
    Close();
    preview_ = nullptr;
    initialized_ = false;
}

bool MediaReader::Open(const std::filesystem::path& path) {
    if (!initialized_) return false;
    Close();
    auto state = std::make_unique<State>();
    if (avformat_open_input(&state->format, path.c_str(), nullptr, nullptr) < 0) return false;
    if (avformat_find_stream_info(state->format, nullptr) < 0) return false;
    const AVMediaType type = isVideo_ ? AVMEDIA_TYPE_VIDEO : AVMEDIA_TYPE_AUDIO;
    const AVCodec* codec = nullptr;
    const int index = av_find_best_stream(state->format, type, -1, -1, &codec, 0);
    if (index < 0 || codec == nullptr) return false;
    state->stream = state->format->streams[index];
    for (unsigned i = 0; i < state->format->nb_streams; ++i)
        if (static_cast<int>(i) != index) state->format->streams[i]->discard = AVDISCARD_ALL;
    state->decoder = avcodec_alloc_context3(codec);
    state->packet = av_packet_alloc();
    state->frame = av_frame_alloc();
    if (state->decoder == nullptr || state->packet == nullptr || state->frame == nullptr) return false;
    if (avcodec_parameters_to_context(state->decoder, state->stream->codecpar) < 0) return false;
    state->decoder->pkt_timebase = state->stream->time_base;
    state->decoder->thread_count = 0;  // as many decoding threads as the machine offers
    if (avcodec_open2(state->decoder, codec, nullptr) < 0) return false;

    if (state->format->start_time != AV_NOPTS_VALUE) state->origin = ToTicks(state->format->start_time, AV_TIME_BASE_Q);
    if (state->stream->duration != AV_NOPTS_VALUE && state->stream->duration > 0)
        state->streamDuration = ToTicks(state->stream->duration, state->stream->time_base);
    else if (state->format->duration != AV_NOPTS_VALUE && state->format->duration > 0)
        state->streamDuration = ToTicks(state->format->duration, AV_TIME_BASE_Q);
    state->seekable = state->format->pb != nullptr && (state->format->pb->seekable & AVIO_SEEKABLE_NORMAL) != 0;

    if (isVideo_) {
        state->width = state->decoder->width;
        state->height = state->decoder->height;
        if (state->width <= 0 || state->height <= 0) return false;
        state->outputWidth = state->width;
        state->outputHeight = state->height;
        const AVRational rate = state->stream->avg_frame_rate;
        if (rate.num > 0 && rate.den > 0) state->frameDuration = kTicksPerSecond * rate.den / rate.num;
    } else {
        const int channels = state->decoder->ch_layout.nb_channels;
        const AVSampleFormat sampleFormat = state->decoder->sample_fmt;
        if (channels <= 0 || state->decoder->sample_rate <= 0) return false;
        const bool eightBit = sampleFormat == AV_SAMPLE_FMT_U8 || sampleFormat == AV_SAMPLE_FMT_U8P;
        state->pcm = PcmFormat{channels, eightBit ? 8 : 16, state->decoder->sample_rate};
        state->pcmSampleFormat = eightBit ? AV_SAMPLE_FMT_U8 : AV_SAMPLE_FMT_S16;
        av_channel_layout_default(&state->pcmLayout, channels);
    }
    state_ = std::move(state);

    if (isVideo_ && state_->frameDuration == 0 && state_->seekable) {
        state_->frameDuration = EstimateFrameDuration(
            [this](std::int64_t& end, std::int64_t& duration) { return ReadFrame(end, duration); });
        State& s = *state_;
        const std::int64_t start = s.stream->start_time != AV_NOPTS_VALUE ? s.stream->start_time : 0;
        if (av_seek_frame(s.format, s.stream->index, start, AVSEEK_FLAG_BACKWARD) < 0) {
            Close();
            return false;
        }
        avcodec_flush_buffers(s.decoder);
        s.inputEnded = false;
        s.haveFrame = false;
        s.lastEnd = 0;
    }
    return true;
}

int MediaReader::Width() const { return state_ && isVideo_ ? state_->width : 0; }
int MediaReader::Height() const { return state_ && isVideo_ ? state_->height : 0; }
std::int64_t MediaReader::DurationMs() const { return state_ ? state_->streamDuration / 10'000 : 0; }
std::int64_t MediaReader::FrameDuration() const { return state_ ? state_->frameDuration : 0; }
bool MediaReader::IsSeekable() const { return state_ && state_->seekable; }

std::int64_t MediaReader::FrameCount() const {
    if (!state_ || state_->frameDuration == 0 || state_->streamDuration == 0) return 0;
    return state_->streamDuration / state_->frameDuration;
}

std::uint32_t MediaReader::FramePeriod() const {
    return state_ ? static_cast<std::uint32_t>(state_->frameDuration & 0xFFFFFFFF) : 0;
}

std::uint32_t MediaReader::TimeScale() const {
    return state_ && state_->frameDuration != 0 ? static_cast<std::uint32_t>(kTicksPerSecond) : 0;
}

std::int64_t MediaReader::AudioPosition() const { return state_ && !isVideo_ ? state_->blockStart / 10 : 0; }

PcmFormat MediaReader::AudioFormat() const { return state_ && !isVideo_ ? state_->pcm : PcmFormat{}; }

bool MediaReader::ReadFirstFrame(std::int64_t& end) {
    std::int64_t duration = 0;
    return ReadFrame(end, duration);
}

bool MediaReader::ReadFrame(std::int64_t& end, std::int64_t& duration) {
    if (!state_ || !isVideo_) return false;
    State& s = *state_;
    if (!s.DecodeNext()) return false;
    s.haveFrame = true;
    const std::int64_t start = s.FrameStart();
    duration = s.frame->pkt_duration > 0 ? ToTicks(s.frame->pkt_duration, s.stream->time_base) : s.frameDuration;
    end = start + duration;
    s.lastEnd = end;
    return true;
}

bool MediaReader::SetOutputSize(int width, int height, bool reverse) {
    if (!state_ || !isVideo_ || width <= 15 || height <= 15) return false;
    state_->outputWidth = width;
    state_->outputHeight = height;
    state_->reverse = reverse;
    return true;
}

bool MediaReader::CopyFrame(std::uint8_t* buffer) {
    if (!state_ || !isVideo_ || !state_->haveFrame || buffer == nullptr) return false;
    State& s = *state_;
    return s.output.Convert(*s.frame, s.outputWidth, s.outputHeight, s.reverse, buffer);
}

bool MediaReader::PaintPreview() {
    if (!state_ || !isVideo_ || !state_->haveFrame) return false;
    if (preview_ == nullptr) return true;
    State& s = *state_;
    const int width = s.frame->width;
    const int height = s.frame->height;
    s.previewPixels.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4);
    // The preview shows the picture as it is stored: upside down when reverse is set.
    if (!s.preview.Convert(*s.frame, width, height, !s.reverse, s.previewPixels.data())) return false;
    preview_->ShowPicture(s.previewPixels.data(), width, height, static_cast<std::size_t>(width) * 4);
    return true;
}

bool MediaReader::ReadAudio(std::uint8_t* buffer, std::size_t capacity, std::size_t& bytes, std::size_t& samples) {
    bytes = 0;
    samples = 0;
    if (!state_ || isVideo_ || buffer == nullptr) return false;
    State& s = *state_;
    const std::size_t blockAlign = static_cast<std::size_t>(s.pcm.channels * s.pcm.bitsPerSample / 8);
    if (std::min(capacity, kAudioBufferBytes) < blockAlign) return false;
    while (s.pendingOffset >= s.pending.size()) {
        if (!s.DecodeNext() || !s.PackAudio()) return false;
    }
    std::size_t count = std::min({s.pending.size() - s.pendingOffset, capacity, kAudioBufferBytes});
    count -= count % blockAlign;
    std::memcpy(buffer, s.pending.data() + s.pendingOffset, count);
    const std::int64_t rate = s.pcm.samplesPerSec;
    s.blockStart = s.pendingStart + static_cast<std::int64_t>(s.pendingOffset / blockAlign) * kTicksPerSecond / rate;
    s.blockEnd = s.pendingStart +
                 static_cast<std::int64_t>((s.pendingOffset + count) / blockAlign) * kTicksPerSecond / rate;
    s.pendingOffset += count;
    bytes = count;
    samples = count / static_cast<std::size_t>(s.pcm.bitsPerSample / 8);
    return true;
}

bool MediaReader::AudioTimes(std::int64_t& start, std::int64_t& end) const {
    if (!state_ || isVideo_) return false;
    start = state_->blockStart;
    end = state_->blockEnd;
    return true;
}

bool MediaReader::Close() {
    state_.reset();
    return true;
}

}  // namespace vantorm
