#include "avi/avi_writer.h"

#include "avi/mp3_frames.h"

#include <cstdlib>
#include <cstring>

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
}

namespace vantorm {
namespace {

bool CopyExtradata(AVCodecParameters* parameters, const std::vector<std::uint8_t>& extra) {
    if (extra.empty()) return true;
    parameters->extradata = static_cast<std::uint8_t*>(av_mallocz(extra.size() + AV_INPUT_BUFFER_PADDING_SIZE));
    if (parameters->extradata == nullptr) return false;
    std::memcpy(parameters->extradata, extra.data(), extra.size());
    parameters->extradata_size = static_cast<int>(extra.size());
    return true;
}

}  // namespace

AviWriter::~AviWriter() { CloseFile(); }

AviStatus AviWriter::CreateFile(const std::filesystem::path& path) {
    if (context_ != nullptr) return AviStatus::WrongState;
    std::error_code error;
    // Only a file is replaced; a folder of that name stays and the create fails.
    if (std::filesystem::is_directory(path, error)) return AviStatus::FileError;
    std::filesystem::remove(path, error);
    AVFormatContext* context = nullptr;
    if (avformat_alloc_output_context2(&context, nullptr, "avi", path.c_str()) < 0 || context == nullptr)
        return AviStatus::FileError;
    if (avio_open(&context->pb, path.c_str(), AVIO_FLAG_WRITE) < 0) {
        avformat_free_context(context);
        return AviStatus::FileError;
    }
    context_ = context;
    return AviStatus::Ok;
}

AviStatus AviWriter::AddVideoStream(const VideoFormat& format, std::uint32_t rate, std::uint32_t scale,
                                    std::int32_t /*quality*/) {
    // The libavformat muxer writes its own quality field (-1, the codec's default).
    if (context_ == nullptr || video_ != nullptr || headerWritten_) return AviStatus::WrongState;
    if (format.header.width <= 0 || format.header.height == 0 || rate == 0 || scale == 0)
        return AviStatus::InvalidArgument;
    const AVCodecTag* const tags[] = {avformat_get_riff_video_tags(), nullptr};
    const AVCodecID codec = av_codec_get_id(tags, format.header.compression);
    if (codec == AV_CODEC_ID_NONE) return AviStatus::InvalidArgument;
    AVStream* stream = avformat_new_stream(context_, nullptr);
    if (stream == nullptr) return AviStatus::FileError;
    AVCodecParameters* parameters = stream->codecpar;
    parameters->codec_type = AVMEDIA_TYPE_VIDEO;
    parameters->codec_id = codec;
    parameters->codec_tag = format.header.compression;
    parameters->width = format.header.width;
    parameters->height = std::abs(format.header.height);
    parameters->bits_per_coded_sample = format.header.bitCount;
    if (!CopyExtradata(parameters, format.extra)) return AviStatus::FileError;
    stream->time_base = AVRational{static_cast<int>(scale), static_cast<int>(rate)};
    stream->avg_frame_rate = AVRational{static_cast<int>(rate), static_cast<int>(scale)};
    video_ = stream;
    videoFormat_ = format;
    videoRate_ = static_cast<int>(rate);
    videoScale_ = static_cast<int>(scale);
    return AviStatus::Ok;
}

AviStatus AviWriter::AddAudioStream(const WaveFormat& format) {
    if (context_ == nullptr || audio_ != nullptr || headerWritten_) return AviStatus::WrongState;
    if (format.channels == 0 || format.samplesPerSec == 0 || format.blockAlign == 0 || format.avgBytesPerSec == 0)
        return AviStatus::InvalidArgument;
    AVCodecID codec = AV_CODEC_ID_NONE;
    if (format.formatTag == kWaveFormatPcm && format.bitsPerSample == 16) codec = AV_CODEC_ID_PCM_S16LE;
    if (format.formatTag == kWaveFormatPcm && format.bitsPerSample == 8) codec = AV_CODEC_ID_PCM_U8;
    if (format.formatTag == kWaveFormatMpegLayer3) codec = AV_CODEC_ID_MP3;
    if (codec == AV_CODEC_ID_NONE) return AviStatus::InvalidArgument;
    AVStream* stream = avformat_new_stream(context_, nullptr);
    if (stream == nullptr) return AviStatus::FileError;
    AVCodecParameters* parameters = stream->codecpar;
    parameters->codec_type = AVMEDIA_TYPE_AUDIO;
    parameters->codec_id = codec;
    parameters->codec_tag = format.formatTag;
    av_channel_layout_default(&parameters->ch_layout, format.channels);
    parameters->sample_rate = static_cast<int>(format.samplesPerSec);
    parameters->bit_rate = static_cast<std::int64_t>(format.avgBytesPerSec) * 8;
    parameters->bits_per_coded_sample = format.bitsPerSample;
    if (codec == AV_CODEC_ID_MP3) {
        // MP3 is stored one frame per chunk, each chunk one frame long, as decoders expect it;
        // the muxer writes the layer 3 extra fields itself.
        parameters->frame_size = format.samplesPerSec >= 32000 ? 1152 : 576;
        stream->time_base = AVRational{parameters->frame_size, static_cast<int>(format.samplesPerSec)};
    } else {
        parameters->block_align = format.blockAlign;
        stream->time_base = AVRational{1, static_cast<int>(format.samplesPerSec)};
    }
    audio_ = stream;
    audioFormat_ = format;
    return AviStatus::Ok;
}

AviStatus AviWriter::BeginWriting() {
    if (context_ == nullptr || video_ == nullptr) return AviStatus::WrongState;
    if (headerWritten_) return AviStatus::Ok;
    if (avformat_write_header(context_, nullptr) < 0) return AviStatus::FileError;
    headerWritten_ = true;
    return AviStatus::Ok;
}

AviStatus AviWriter::WritePacket(AVStream* stream, const std::uint8_t* data, std::size_t size, std::int64_t pts,
                                 std::int64_t duration, bool keyFrame) {
    AVPacket* packet = av_packet_alloc();
    if (packet == nullptr) return AviStatus::FileError;
    AviStatus status = AviStatus::Ok;
    if (size > 0 && av_new_packet(packet, static_cast<int>(size)) < 0) status = AviStatus::FileError;
    if (status == AviStatus::Ok) {
        if (size > 0) std::memcpy(packet->data, data, size);
        packet->stream_index = stream->index;
        packet->pts = pts;
        packet->dts = pts;
        packet->duration = duration;
        if (keyFrame) packet->flags |= AV_PKT_FLAG_KEY;
        if (av_write_frame(context_, packet) < 0) status = AviStatus::FileError;
    }
    av_packet_free(&packet);
    return status;
}

AviStatus AviWriter::WriteVideo(const std::uint8_t* data, std::size_t size, bool keyFrame, std::size_t& written) {
    written = 0;
    if (video_ == nullptr) return AviStatus::WrongState;
    if (data == nullptr && size > 0) return AviStatus::InvalidArgument;
    if (AviStatus status = BeginWriting(); status != AviStatus::Ok) return status;
    const std::int64_t pts = av_rescale_q(nextVideoFrame_, AVRational{videoScale_, videoRate_}, video_->time_base);
    AviStatus status = WritePacket(video_, data, size, pts, 0, keyFrame);
    if (status != AviStatus::Ok) return status;
    ++nextVideoFrame_;
    written = size;
    return AviStatus::Ok;
}

AviStatus AviWriter::WriteAudio(const std::uint8_t* data, std::size_t size, std::size_t& written) {
    written = 0;
    if (audio_ == nullptr) return AviStatus::WrongState;
    if (data == nullptr && size > 0) return AviStatus::InvalidArgument;
    if (AviStatus status = BeginWriting(); status != AviStatus::Ok) return status;
    if (size == 0) return AviStatus::Ok;
    const WaveFormat& format = *audioFormat_;
    if (format.formatTag == kWaveFormatMpegLayer3) {
        if (AviStatus status = WriteMp3Frames(data, size); status != AviStatus::Ok) return status;
    } else {
        const std::int64_t samples = static_cast<std::int64_t>(size / format.blockAlign);
        const AVRational sampleBase{1, static_cast<int>(format.samplesPerSec)};
        AviStatus status = WritePacket(audio_, data, size, av_rescale_q(nextAudioSample_, sampleBase, audio_->time_base),
                                       av_rescale_q(samples, sampleBase, audio_->time_base), true);
        if (status != AviStatus::Ok) return status;
        nextAudioSample_ += samples;
    }
    audioBytes_ += static_cast<std::int64_t>(size);
    written = size;
    return AviStatus::Ok;
}

AviStatus AviWriter::WriteMp3Frames(const std::uint8_t* data, std::size_t size) {
    mp3Pending_.insert(mp3Pending_.end(), data, data + size);
    std::size_t at = 0;
    while (mp3Pending_.size() - at >= 4) {
        const Mp3FrameInfo frame = ParseMp3FrameHeader(&mp3Pending_[at]);
        if (frame.bytes == 0) {  // not at a frame start: look for the next one
            ++at;
            continue;
        }
        if (mp3Pending_.size() - at < frame.bytes) break;
        const std::int64_t pts = av_rescale_q(nextAudioSample_, AVRational{1, static_cast<int>(audioFormat_->samplesPerSec)},
                                              audio_->time_base);
        const std::int64_t duration = av_rescale_q(frame.samples, AVRational{1, static_cast<int>(audioFormat_->samplesPerSec)},
                                                   audio_->time_base);
        if (AviStatus status = WritePacket(audio_, &mp3Pending_[at], frame.bytes, pts, duration, true);
            status != AviStatus::Ok)
            return status;
        nextAudioSample_ += frame.samples;
        at += frame.bytes;
    }
    mp3Pending_.erase(mp3Pending_.begin(), mp3Pending_.begin() + static_cast<std::ptrdiff_t>(at));
    return AviStatus::Ok;
}

AviStatus AviWriter::CloseFile() {
    if (context_ == nullptr) return AviStatus::Ok;
    AviStatus status = AviStatus::Ok;
    if (!headerWritten_ && video_ != nullptr) status = BeginWriting();
    if (headerWritten_ && av_write_trailer(context_) < 0) status = AviStatus::FileError;
    if (avio_closep(&context_->pb) < 0) status = AviStatus::FileError;
    avformat_free_context(context_);
    context_ = nullptr;
    video_ = nullptr;
    audio_ = nullptr;
    videoFormat_.reset();
    audioFormat_.reset();
    headerWritten_ = false;
    nextVideoFrame_ = 0;
    nextAudioSample_ = 0;
    audioBytes_ = 0;
    mp3Pending_.clear();
    return status;
}

}  // namespace vantorm
