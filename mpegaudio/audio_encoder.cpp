#include "mpegaudio/audio_encoder.h"

#include <cmath>
#include <new>
#include <string>

namespace vantorm {

AudioEncoder::AudioEncoder(Reporter& reporter) : reporter_(reporter), writer_(reporter) {}

AudioEncoder::~AudioEncoder() { Close(); }

bool AudioEncoder::CheckStreamFormat(AudioSettings& settings, int sampleRate, int bitsPerSample, Reporter& reporter) {
    bool valid = true;
    if (settings.mode == 3 && settings.bitrateIndex > 10) settings.bitrateIndex = 10;
    if (bitsPerSample != 16) {
        reporter.ReportError("Audio sample size must be 16 bits.");
        valid = false;
    }
    if (SamplingFrequencyIndex(sampleRate) < 0) {
        reporter.ReportError("Audio sample rate must be 32, 44.1 or 48 kHz.");
        valid = false;
    }
    return valid;
}

bool AudioEncoder::CheckAudioParameters(const AudioSettings& s) {
    auto isFlag = [](int v) { return v == 0 || v == 1; };
    return (s.layer == 1 || s.layer == 2) && (s.psychoacousticModel == 1 || s.psychoacousticModel == 2) &&
           s.bitrateIndex >= 0 && s.bitrateIndex <= 14 && (s.emphasis == 0 || s.emphasis == 1 || s.emphasis == 3) &&
           isFlag(s.privateBit) && isFlag(s.errorProtection) && isFlag(s.copyright) && isFlag(s.original);
}

bool AudioEncoder::Start(const AudioSettings& settings, int sampleRate, const std::filesystem::path& path,
                         const std::uint8_t* firstBlock, std::size_t length) {
    Close();
    if (firstBlock == nullptr || length == 0) return false;
    totalBitsSent_ = 0;
    extraSlot_ = 0;
    settings_ = settings;
    sampleRate_ = sampleRate;
    path_ = path;

    // This encoder writes Layer II at a fixed bit rate, without joint stereo (whose header would
    // make decoders share the upper subbands of the two channels); anything else would give a
    // stream that decoders read wrongly.
    if (settings.layer != 2 || settings.mode == 1 || settings.mode < 0 || settings.mode > 3 ||
        settings.bitrateIndex < 1 || settings.bitrateIndex > 14) {
        reporter_.ReportError("Unsupported audio coding: only Layer II stereo, dual or single channel at a fixed bit rate.");
        return false;
    }
    if (length > PcmInputQueue::kMaxBlockBytes) {
        ReportOverlongBlock(length);
        return false;
    }
    if (!writer_.OpenForWriting(path)) return false;
    if (!queue_.Start(firstBlock, length)) {
        reporter_.ReportError("Could not allocate memory for audio buffers.");
        Close();
        return false;
    }
    filter_.Reset();
    model_.Reset();

    const int frequencyIndex = SamplingFrequencyIndex(sampleRate);
    if (frequencyIndex < 0) {
        reporter_.ReportError("Unknown audio sampling rate");
        Close();
        return false;
    }
    frame_.reset(new (std::nothrow) FrameData{});
    pcm_.reset(new (std::nothrow) std::array<std::array<std::int16_t, kSamplesPerFrame>, kMaxChannels>{});
    if (!frame_ || !pcm_) {
        reporter_.ReportError("Could not allocate memory for audio buffers.");
        Close();
        return false;
    }
    for (auto& channel : smr_) channel.fill(0.0);

    header_ = FrameHeader{};
    header_.layer = settings.layer;
    header_.errorProtection = settings.errorProtection;
    header_.bitrateIndex = settings.bitrateIndex;
    header_.samplingFrequency = frequencyIndex;
    header_.privateBit = settings.privateBit;
    header_.mode = settings.mode;
    header_.copyright = settings.copyright;
    header_.original = settings.original;
    header_.emphasis = settings.emphasis;

    const int channels = settings.mode == 3 ? 1 : 2;
    const int bitrateKbps = kLayer2Bitrates[static_cast<std::size_t>(settings.bitrateIndex)];
    tableNumber_ = ChooseAllocationTable(bitrateKbps, channels, sampleRate);
    layout_.table = &Layer2AllocationTable(tableNumber_);
    layout_.channels = channels;
    layout_.jointStereoBound = layout_.table->subbandLimit;

    const double averageSlots = (kSamplesPerFrame / SamplingFrequencyKhz(frequencyIndex)) * (bitrateKbps / 8.0);
    wholeSlots_ = static_cast<int>(averageSlots);
    fractionalSlots_ = averageSlots - wholeSlots_;
    slotLag_ = -fractionalSlots_;
    started_ = true;
    return true;
}

bool AudioEncoder::PushBlock(const std::uint8_t* block, std::size_t length) {
    if (!started_) return false;
    if (block == nullptr) {
        queue_.EndOfInput();
        return false;
    }
    const auto result = queue_.Push(block, length);
    if (result == PcmInputQueue::PushResult::kTooLong) ReportOverlongBlock(length);
    return result == PcmInputQueue::PushResult::kQueued;
}

void AudioEncoder::ReportOverlongBlock(std::size_t length) {
    reporter_.ReportError("Audio block of " + std::to_string(length) + " bytes is longer than the " +
                          std::to_string(PcmInputQueue::kMaxBlockBytes) + " bytes the encoder takes.");
}

int AudioEncoder::GetFrameSamples() {
    auto& pcm = *pcm_;
    if (layout_.channels == 2) {
        std::int16_t interleaved[2 * kSamplesPerFrame];
        const int count = queue_.ReadValues(interleaved, 2 * kSamplesPerFrame);
        if (count == 0) return 0;
        for (int i = 0; i < kSamplesPerFrame; ++i) {
            pcm[0][i] = interleaved[2 * i];
            pcm[1][i] = interleaved[2 * i + 1];
        }
        return count;
    }
    const int count = queue_.ReadValues(pcm[0].data(), kSamplesPerFrame);
    pcm[1].fill(0);
    return count;
}

int AudioEncoder::EncodeFrame() {
    if (!started_ || GetFrameSamples() == 0) return 0;
    if (writer_.WriteError()) {
        reporter_.ReportError(FormatMessage("Could not write to file %s", path_.string()));
        return 0;
    }
    const double bitsBefore = writer_.TotalBits();

    if (fractionalSlots_ != 0) {
        if (slotLag_ > fractionalSlots_ - 1.0) {
            slotLag_ -= fractionalSlots_;
            extraSlot_ = 0;
            header_.padding = 0;
        } else {
            extraSlot_ = 1;
            header_.padding = 1;
            slotLag_ += 1 - fractionalSlots_;
        }
    }
    int frameBits = (wholeSlots_ + extraSlot_) * 8;

    FrameData& frame = *frame_;
    const auto& pcm = *pcm_;
    // The 36 steps of a channel lie in a row (the channels are independent), so a channel's
    // subband samples are one block.
    for (int ch = 0; ch < layout_.channels; ++ch)
        filter_.Steps(ch, pcm[ch].data(), 3 * 12, frame.samples[ch][0][0].data());
    ComputeScaleFactors(layout_, frame);
    for (int ch = 0; ch < layout_.channels; ++ch) smr_[ch] = model_.Run(pcm[ch].data(), ch, sampleRate_);
    ComputeScfsi(layout_, frame);

    AllocationInput allocation;
    allocation.table = layout_.table;
    allocation.channels = layout_.channels;
    allocation.jointStereoBound = layout_.jointStereoBound;
    allocation.errorProtection = settings_.errorProtection != 0;
    allocation.smr = &smr_;
    allocation.scfsi = &frame.scfsi;
    frameBits = AllocateBits(allocation, frameBits, frame.alloc);
    QuantiseFrame(layout_, frame);

    WriteFrameHeader(writer_, header_);
    if (settings_.errorProtection) writer_.PutBits(ComputeFrameCrc(header_, layout_, frame), 16);
    WriteFrameBody(writer_, layout_, frame);
    for (; frameBits >= 32; frameBits -= 32) writer_.PutBits(0, 32);
    writer_.PutBits(0, frameBits);

    totalBitsSent_ += writer_.TotalBits() - bitsBefore;
    return 1;
}

void AudioEncoder::Close() {
    writer_.CloseWriter();
    queue_.Release();
    frame_.reset();
    pcm_.reset();
    started_ = false;
}

}  // namespace vantorm
