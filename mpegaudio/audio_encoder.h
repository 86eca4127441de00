#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>

#include "mpegaudio/audio_settings.h"
#include "mpegaudio/bit_allocation.h"
#include "mpegaudio/bitstream_writer.h"
#include "mpegaudio/frame_packing.h"
#include "mpegaudio/pcm_input_queue.h"
#include "mpegaudio/psychoacoustic_model.h"
#include "mpegaudio/reporter.h"
#include "mpegaudio/subband_filter.h"

namespace vantorm {

// MPEG-1 audio Layer II encoder with psychoacoustic model 2: takes interleaved signed 16-bit PCM
// blocks and writes an elementary stream of whole frames. Use: Start with the first block;
// PushBlock, and EncodeFrame whenever the queue is full; PushBlock without a block at the end of
// the input; EncodeFrame until it returns 0; Close.
class AudioEncoder {
public:
    explicit AudioEncoder(Reporter& reporter);
    ~AudioEncoder();
    AudioEncoder(const AudioEncoder&) = delete;
    AudioEncoder& operator=(const AudioEncoder&) = delete;

    // The audio half of the encode job's format check: a single-channel stream above 192 kbit/s
    // is lowered to 192; a sample size other than 16 bits or an unsupported rate is reported.
    // Returns whether the format is usable.
    static bool CheckStreamFormat(AudioSettings& settings, int sampleRate, int bitsPerSample, Reporter& reporter);
    // Whether every parameter lies in its range.
    static bool CheckAudioParameters(const AudioSettings& settings);

    // Opens the output and sets up the stream. Modes 0 (stereo) and 2 (dual channel) take
    // interleaved two-channel blocks, mode 3 single-channel blocks.
    bool Start(const AudioSettings& settings, int sampleRate, const std::filesystem::path& path,
               const std::uint8_t* firstBlock, std::size_t length);
    // Queues a block (false when the queue is full, or the block is longer than a slot, which is
    // reported). Without a block: marks the end of the input and returns false.
    bool PushBlock(const std::uint8_t* block, std::size_t length);
    // Writes one frame: 1, or 0 when no sample is left or writing has failed.
    int EncodeFrame();
    // Completes and closes the file and frees the buffers; safe at any time, also twice.
    void Close();

    // Inspection: the bits written by the frames of this stream, and the last frame's fields.
    double TotalBitsSent() const { return totalBitsSent_; }
    int SubbandLimit() const { return layout_.table ? layout_.table->subbandLimit : 0; }
    int AllocationTableNumber() const { return tableNumber_; }
    const FrameData& LastFrame() const { return *frame_; }

private:
    int GetFrameSamples();
    void ReportOverlongBlock(std::size_t length);

    Reporter& reporter_;
    BitstreamWriter writer_;
    std::filesystem::path path_;
    PcmInputQueue queue_;
    SubbandFilter filter_;
    PsychoacousticModel model_;

    AudioSettings settings_;
    int sampleRate_ = 0;
    FrameHeader header_;
    FrameLayout layout_;
    int tableNumber_ = -1;
    std::unique_ptr<FrameData> frame_;
    std::unique_ptr<std::array<std::array<std::int16_t, kSamplesPerFrame>, kMaxChannels>> pcm_;
    ChannelSubbandValues smr_{};

    int wholeSlots_ = 0;
    double fractionalSlots_ = 0;
    double slotLag_ = 0;
    int extraSlot_ = 0;
    double totalBitsSent_ = 0;
    bool started_ = false;
};

}  // namespace vantorm
