#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>

namespace vantorm {

// The decoded pictures of the input, as the pacing loop takes them.
class PictureFeed {
public:
    virtual ~PictureFeed() = default;
    // Decodes the next picture; its end time and duration in 100-ns ticks. False at the end.
    virtual bool ReadFrame(std::int64_t& endTime, std::int64_t& duration) = 0;
    virtual void PaintPreview() = 0;
    // Copies the decoded picture into the frame buffer.
    virtual void CopyFrame(std::uint8_t* frame) = 0;
};

// The input's sound, in blocks of the output format.
class AudioFeed {
public:
    // Fetch results.
    static constexpr int kNothing = 0;
    static constexpr int kBlock = 1;
    static constexpr int kMoreWaiting = 10;

    virtual ~AudioFeed() = default;
    // Fills the buffer; returns kNothing, kBlock or kMoreWaiting. A drain
    // fetch hands over waiting converted data without reading the source and reports no duration.
    virtual int Fetch(std::uint8_t* buffer, std::size_t capacity, bool drain, std::size_t& length,
                      std::int64_t& duration) = 0;
};

// Where the re-timed pictures and blocks go (the AVI writer or the MPEG encode job).
class PacingSink {
public:
    virtual ~PacingSink() = default;
    virtual bool HandFrame(const std::uint8_t* frame) = 0;
    virtual bool EndVideo() = 0;
    virtual bool HandAudio(const std::uint8_t* block, std::size_t length) = 0;
    virtual bool EndAudio() = 0;
};

enum class PacingEnd { Normal, Stopped, VideoFailed, AudioFailed };

// Re-times pictures onto the output frame clock by repeating or dropping them, and pulls audio so
// that it stays just ahead of the video clock. Start takes the first picture (the input's first
// frame must already be decoded); with sound the caller fetches and hands over the first block.
struct PacingLoop {
    std::int64_t period = 0;      // output frame period, 100-ns ticks
    std::int64_t n = 1;           // next output frame number
    std::int64_t ts = 0;          // start time of the decoded, not yet taken picture
    bool videoRunning = false;
    bool audioRunning = false;
    std::int64_t audioTime = 0;   // summed duration of the blocks fetched
    bool drain = false;
    std::int64_t counter = 100;   // grows by 100 per picture taken
    std::int64_t total = 0;       // the input's frame count, for progress
    std::size_t audioCapacity = 0;
    // The picture taken last, when the video has ended, is still to be handed over once.
    bool lastPictureOwed = false;

    void Start(PictureFeed& pictures, std::uint8_t* frame);

    PacingEnd Run(PictureFeed& pictures, AudioFeed* audio, PacingSink& sink, std::uint8_t* frame,
                  std::uint8_t* audioBlock, const std::atomic<std::uint32_t>& stopCurrent,
                  const std::function<void(int)>& progress);
};

}  // namespace vantorm
