#include "avi/video_compressor.h"

#include <cstdlib>
#include <cstring>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/imgutils.h>
#include <libavutil/rational.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

#include "avi/fourcc.h"

namespace vantorm {
namespace {

constexpr AVPixelFormat kRgbFramePixels = AV_PIX_FMT_BGR0;  // bytes blue, green, red, unused

std::uint32_t EntryFourcc(const CatalogEntry& entry) {
    std::uint32_t code = 0;
    for (int i = 0; i < 4; ++i) code |= static_cast<std::uint32_t>(static_cast<unsigned char>(entry.fourcc[i])) << (8 * i);
    return code;
}

const AVCodec* FindEncoder(const CatalogEntry& entry) {
    for (const char* name : entry.encoders) {
        if (name == nullptr) continue;
        if (const AVCodec* codec = avcodec_find_encoder_by_name(name)) return codec;
    }
    return nullptr;
}

const CatalogEntry* FindEntry(std::span<const CatalogEntry> catalog, std::uint32_t fourcc) {
    for (const CatalogEntry& entry : catalog)
        if (EntryFourcc(entry) == fourcc) return &entry;
    return nullptr;
}

// The catalog's picture format for the encoder, else its format closest to 32-bit RGB that the
// scaler can produce.
AVPixelFormat EncoderPixelFormat(const AVCodec* codec, const char* preferred) {
    if (preferred != nullptr) return av_get_pix_fmt(preferred);
    if (codec->pix_fmts == nullptr) return AV_PIX_FMT_YUV420P;
    const AVPixelFormat best = avcodec_find_best_pix_fmt_of_list(codec->pix_fmts, kRgbFramePixels, 0, nullptr);
    if (best != AV_PIX_FMT_NONE && sws_isSupportedOutput(best)) return best;
    for (const AVPixelFormat* format = codec->pix_fmts; *format != AV_PIX_FMT_NONE; ++format)
        if (sws_isSupportedOutput(*format)) return *format;
    return AV_PIX_FMT_NONE;
}

// Whether every option is one the encoder knows, with a value it takes.
bool EncoderAccepts(const AVCodec* codec, const OptionSet& options) {
    AVCodecContext* context = avcodec_alloc_context3(codec);
    if (context == nullptr) return false;
    bool accepted = true;
    for (const CompressorOption& option : options)
        if (!IsValidOption(option) ||
            av_opt_set(context, option.name.c_str(), option.value.c_str(), AV_OPT_SEARCH_CHILDREN) < 0)
            accepted = false;
    avcodec_free_context(&context);
    return accepted;
}

// Opens the encoder for pictures of width × height; null when it refuses them.
AVCodecContext* OpenEncoder(const AVCodec* codec, const char* pixelFormat, const OptionSet& options, int width,
                            int height, std::uint32_t rate, std::uint32_t scale) {
    const AVPixelFormat format = EncoderPixelFormat(codec, pixelFormat);
    if (format == AV_PIX_FMT_NONE) return nullptr;
    AVCodecContext* context = avcodec_alloc_context3(codec);
    if (context == nullptr) return nullptr;
    context->width = width;
    context->height = height;
    context->pix_fmt = format;
    // Some encoders (MPEG-4) take no time base denominator above 65 535: a rate such as
    // 10 000 000 / 333 667 becomes the nearest fraction that fits.
    int num = 1;
    int den = 25;
    av_reduce(&num, &den, scale, rate, 65535);
    context->time_base = AVRational{num, den};
    context->framerate = AVRational{den, num};
    context->sample_aspect_ratio = AVRational{1, 1};
    // One picture in, one compressed picture out: no frame threads, which would delay output.
    context->thread_count = 1;
    AVDictionary* settings = nullptr;
    for (const CompressorOption& option : options) av_dict_set(&settings, option.name.c_str(), option.value.c_str(), 0);
    const int result = avcodec_open2(context, codec, &settings);
    av_dict_free(&settings);
    if (result < 0) avcodec_free_context(&context);
    return context;
}

// Takes the encoder to its end; some encoders free their state cleanly only after that.
void DrainEncoder(AVCodecContext* context, AVPacket* packet) {
    if (avcodec_send_frame(context, nullptr) < 0) return;
    while (avcodec_receive_packet(context, packet) >= 0) av_packet_unref(packet);
}

// Whether the encoder opens for a 352×288 picture and gives its compressed picture at once.
bool AcceptsProbePicture(const AVCodec* codec, const CatalogEntry& entry) {
    AVCodecContext* context =
        OpenEncoder(codec, entry.pixelFormat, ParseOptionList(entry.defaultOptions), VideoCompressor::kProbeWidth, VideoCompressor::kProbeHeight, 25, 1);
    if (context == nullptr) return false;
    AVFrame* frame = av_frame_alloc();
    AVPacket* packet = av_packet_alloc();
    bool accepted = false;
    if (frame != nullptr && packet != nullptr) {
        frame->format = context->pix_fmt;
        frame->width = context->width;
        frame->height = context->height;
        if (av_frame_get_buffer(frame, 0) >= 0) {
            std::size_t sizes[4] = {};
            ptrdiff_t linesizes[4] = {};
            for (int plane = 0; plane < 4; ++plane) linesizes[plane] = frame->linesize[plane];
            av_image_fill_plane_sizes(sizes, context->pix_fmt, frame->height, linesizes);
            for (int plane = 0; plane < 4 && frame->data[plane] != nullptr; ++plane)
                std::memset(frame->data[plane], 0x80, sizes[plane]);
            frame->pts = 0;
            accepted = avcodec_send_frame(context, frame) >= 0 && avcodec_receive_packet(context, packet) >= 0 &&
                       packet->size > 0;
            av_packet_unref(packet);
            DrainEncoder(context, packet);
        }
    }
    av_packet_free(&packet);
    av_frame_free(&frame);
    avcodec_free_context(&context);
    return accepted;
}

}  // namespace

VideoCompressor::VideoCompressor(std::span<const CatalogEntry> catalog) : catalog_(catalog) {}

VideoCompressor::~VideoCompressor() { Close(); }

bool VideoCompressor::NextCodec(CodecInfo& info) {
    while (listPosition_ + 1 < static_cast<int>(catalog_.size())) {
        ++listPosition_;
        const CatalogEntry& entry = catalog_[static_cast<std::size_t>(listPosition_)];
        const AVCodec* codec = FindEncoder(entry);
        if (codec == nullptr || !AcceptsProbePicture(codec, entry)) continue;
        info.description = entry.description;
        info.fourcc = EntryFourcc(entry);
        return true;
    }
    return false;
}

std::vector<CodecInfo> ListCodecs(std::span<const CatalogEntry> catalog) {
    VideoCompressor compressor(catalog);
    std::vector<CodecInfo> codecs;
    CodecInfo info;
    while (compressor.NextCodec(info)) codecs.push_back(info);
    return codecs;
}

bool VideoCompressor::Open(std::uint32_t fourcc) {
    Close();
    const CatalogEntry* entry = FindEntry(catalog_, fourcc);
    if (entry == nullptr) return false;
    const AVCodec* codec = FindEncoder(*entry);
    if (codec == nullptr) return false;
    entry_ = entry;
    codec_ = codec;
    options_ = ParseOptionList(entry->defaultOptions);
    return true;
}

void VideoCompressor::FreeEncoder() {
    sws_freeContext(converter_);
    converter_ = nullptr;
    av_frame_free(&picture_);
    av_packet_free(&packet_);
    avcodec_free_context(&encoder_);
    sequenceStarted_ = false;
    frameIndex_ = 0;
}

void VideoCompressor::Close() {
    FreeEncoder();
    entry_ = nullptr;
    codec_ = nullptr;
    options_.clear();
    input_ = BitmapInfoHeader{};
}

std::vector<std::uint8_t> VideoCompressor::DefaultState() const {
    if (entry_ == nullptr) return {};
    return EncodeCompressorState({EntryFourcc(*entry_), ParseOptionList(entry_->defaultOptions)});
}

std::vector<std::uint8_t> VideoCompressor::State() const {
    if (entry_ == nullptr) return {};
    return EncodeCompressorState({EntryFourcc(*entry_), options_});
}

bool VideoCompressor::SetState(const std::uint8_t* data, std::size_t size) {
    if (entry_ == nullptr || encoder_ != nullptr) return false;
    const std::optional<CompressorState> state = DecodeCompressorState(data, size);
    if (!state || state->fourcc != EntryFourcc(*entry_) || !EncoderAccepts(codec_, state->options)) return false;
    options_ = state->options;
    return true;
}

bool VideoCompressor::Configure(std::uint32_t fourcc, std::vector<std::uint8_t>& state, bool apply,
                                CompressorDialog& dialog, std::span<const CatalogEntry> catalog) {
    VideoCompressor compressor(catalog);
    if (!compressor.Open(fourcc)) return false;
    if (apply && !compressor.SetState(state.data(), state.size())) return false;
    OptionSet edited = compressor.options_;
    const CodecInfo info{compressor.entry_->description, fourcc};
    if (!dialog.Edit(info, compressor.AvailableOptions(), edited)) {
        if (apply) return true;
        state = compressor.DefaultState();
        return true;
    }
    if (!EncoderAccepts(compressor.codec_, edited)) return false;
    compressor.options_ = std::move(edited);
    state = compressor.State();
    return true;
}

std::vector<OptionDescription> VideoCompressor::AvailableOptions() const {
    std::vector<OptionDescription> available;
    if (codec_ == nullptr) return available;
    available.push_back({"b", "bit rate in bit/s"});
    available.push_back({"g", "key-frame interval in pictures"});
    available.push_back({"qmin", "smallest quantiser"});
    available.push_back({"qmax", "largest quantiser"});
    if (codec_->priv_class != nullptr) {
        const AVClass* privateClass = codec_->priv_class;
        const AVOption* option = nullptr;
        while ((option = av_opt_next(&privateClass, option)) != nullptr)
            if (option->type != AV_OPT_TYPE_CONST && (option->flags & AV_OPT_FLAG_ENCODING_PARAM))
                available.push_back({option->name, option->help != nullptr ? option->help : ""});
    }
    return available;
}

void VideoCompressor::SetFrameRate(std::uint32_t rate, std::uint32_t scale) {
    if (rate == 0 || scale == 0) return;
    rate_ = rate;
    scale_ = scale;
}

bool VideoCompressor::SetInputFormat(const BitmapInfoHeader& input) {
    if (entry_ == nullptr || sequenceStarted_) return false;
    if (input.bitCount != 32 || input.planes != 1 || input.compression != 0 || input.width <= 0 || input.height == 0)
        return false;
    FreeEncoder();
    encoder_ = OpenEncoder(codec_, entry_->pixelFormat, options_, input.width, std::abs(input.height), rate_, scale_);
    if (encoder_ == nullptr) return false;
    input_ = input;
    return true;
}

bool VideoCompressor::GetOutputFormat(VideoFormat& output) const {
    if (encoder_ == nullptr) return false;
    output = VideoFormat{};
    output.header.width = encoder_->width;
    output.header.height = encoder_->height;
    output.header.bitCount = static_cast<std::uint16_t>(encoder_->bits_per_coded_sample > 0 ? encoder_->bits_per_coded_sample : 24);
    output.header.compression = EntryFourcc(*entry_);
    output.header.sizeImage = static_cast<std::uint32_t>(encoder_->width) * static_cast<std::uint32_t>(encoder_->height) * 4;
    if (encoder_->extradata != nullptr && encoder_->extradata_size > 0)
        output.extra.assign(encoder_->extradata, encoder_->extradata + encoder_->extradata_size);
    return true;
}

bool VideoCompressor::StartSequence() {
    if (encoder_ == nullptr || sequenceStarted_) return false;
    converter_ = sws_getContext(encoder_->width, encoder_->height, kRgbFramePixels, encoder_->width, encoder_->height,
                                encoder_->pix_fmt, SWS_BICUBIC | SWS_ACCURATE_RND, nullptr, nullptr, nullptr);
    picture_ = av_frame_alloc();
    packet_ = av_packet_alloc();
    if (converter_ == nullptr || picture_ == nullptr || packet_ == nullptr) {
        FreeEncoder();
        return false;
    }
    picture_->format = encoder_->pix_fmt;
    picture_->width = encoder_->width;
    picture_->height = encoder_->height;
    if (av_frame_get_buffer(picture_, 0) < 0) {
        FreeEncoder();
        return false;
    }
    sequenceStarted_ = true;
    frameIndex_ = 0;
    return true;
}

bool VideoCompressor::CompressFrame(const std::uint8_t* frame, std::uint8_t* output, std::size_t capacity,
                                    std::size_t& size, bool& keyFrame) {
    size = 0;
    keyFrame = false;
    if (!sequenceStarted_ || frame == nullptr || output == nullptr) return false;
    if (av_frame_make_writable(picture_) < 0) return false;
    const int stride = encoder_->width * 4;
    // A positive height is a bottom-up picture: start at its last row and walk backwards.
    const std::uint8_t* source = frame;
    int sourceStride = stride;
    if (input_.height > 0) {
        source = frame + static_cast<std::size_t>(encoder_->height - 1) * static_cast<std::size_t>(stride);
        sourceStride = -stride;
    }
    const std::uint8_t* const planes[4] = {source, nullptr, nullptr, nullptr};
    const int strides[4] = {sourceStride, 0, 0, 0};
    sws_scale(converter_, planes, strides, 0, encoder_->height, picture_->data, picture_->linesize);
    picture_->pts = frameIndex_++;
    if (avcodec_send_frame(encoder_, picture_) < 0) return false;
    const int result = avcodec_receive_packet(encoder_, packet_);
    if (result == AVERROR(EAGAIN)) return true;
    if (result < 0) return false;
    const bool fits = static_cast<std::size_t>(packet_->size) <= capacity;
    if (fits) {
        std::memcpy(output, packet_->data, static_cast<std::size_t>(packet_->size));
        size = static_cast<std::size_t>(packet_->size);
        keyFrame = (packet_->flags & AV_PKT_FLAG_KEY) != 0;
    }
    av_packet_unref(packet_);
    return fits;
}

void VideoCompressor::EndSequence() {
    if (!sequenceStarted_) return;
    FreeEncoder();
}

}  // namespace vantorm
