#include "input/pcm_converter.h"

extern "C" {
#include <libavutil/channel_layout.h>
#include <libswresample/swresample.h>
}

namespace vantorm {
namespace {

AVSampleFormat SampleFormatOf(int bits) { return bits == 8 ? AV_SAMPLE_FMT_U8 : AV_SAMPLE_FMT_S16; }

}  // namespace

PcmConverter::~PcmConverter() { Close(); }

bool PcmConverter::Open(int sourceChannels, int sourceRate, int sourceBits, int targetChannels, int targetRate,
                        int targetBits) {
    Close();
    if (sourceChannels <= 0 || targetChannels <= 0 || sourceRate <= 0 || targetRate <= 0) return false;
    if ((sourceBits != 8 && sourceBits != 16) || (targetBits != 8 && targetBits != 16)) return false;
    AVChannelLayout sourceLayout{};
    AVChannelLayout targetLayout{};
    av_channel_layout_default(&sourceLayout, sourceChannels);
    av_channel_layout_default(&targetLayout, targetChannels);
    const bool ok = swr_alloc_set_opts2(&resampler_, &targetLayout, SampleFormatOf(targetBits), targetRate,
                                        &sourceLayout, SampleFormatOf(sourceBits), sourceRate, 0, nullptr) >= 0 &&
                    swr_init(resampler_) >= 0;
    av_channel_layout_uninit(&sourceLayout);
    av_channel_layout_uninit(&targetLayout);
    if (!ok) {
        Close();
        return false;
    }
    sourceBlockAlign_ = static_cast<std::size_t>(sourceChannels * sourceBits / 8);
    targetBlockAlign_ = static_cast<std::size_t>(targetChannels * targetBits / 8);
    return true;
}

void PcmConverter::Close() { swr_free(&resampler_); }

bool PcmConverter::Run(const std::uint8_t* data, int frames, std::vector<std::uint8_t>& output) {
    const int capacity = swr_get_out_samples(resampler_, frames);
    if (capacity < 0) return false;
    const std::size_t base = output.size();
    output.resize(base + static_cast<std::size_t>(capacity) * targetBlockAlign_);
    std::uint8_t* out[1] = {output.data() + base};
    const std::uint8_t* in[1] = {data};
    const int converted = swr_convert(resampler_, out, capacity, data != nullptr ? in : nullptr, frames);
    if (converted < 0) {
        output.resize(base);
        return false;
    }
    output.resize(base + static_cast<std::size_t>(converted) * targetBlockAlign_);
    return true;
}

bool PcmConverter::Convert(const std::uint8_t* data, std::size_t bytes, std::vector<std::uint8_t>& output) {
    if (resampler_ == nullptr || data == nullptr) return false;
    const int frames = static_cast<int>(bytes / sourceBlockAlign_);
    return frames == 0 || Run(data, frames, output);
}

bool PcmConverter::Flush(std::vector<std::uint8_t>& output) {
    if (resampler_ == nullptr) return false;
    return Run(nullptr, 0, output);
}

}  // namespace vantorm
