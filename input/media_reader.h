#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>

#include "input/preview_sink.h"

namespace vantorm {

// The PCM a media file's audio decodes to: interleaved, 8-bit unsigned or 16-bit signed.
struct PcmFormat {
    int channels = 0;
    int bitsPerSample = 0;
    int samplesPerSec = 0;
};

// Reads one media file through FFmpeg: either its primary video stream as 32-bit RGB frames
// (bytes blue, green, red, unused; bottom row first unless reverse) at the output size, or its
// primary audio stream as PCM. Times are in 100-ns units from the start of the file.
class MediaReader {
public:
    // Bytes one ReadAudio call delivers at most.
    static constexpr std::size_t kAudioBufferBytes = 16384;
    // How many packets may be read without a new picture or sound before a read gives up.
    static constexpr int kMaxPacketsWithoutOutput = 4096;

    explicit MediaReader(bool isVideo);
    virtual ~MediaReader();
    MediaReader(const MediaReader&) = delete;
    MediaReader& operator=(const MediaReader&) = delete;

    // The preview sink may be null (no preview is painted).
    virtual bool Initialize(PreviewSink* preview);
    virtual void Uninitialize();
    virtual bool Open(const std::filesystem::path& path);

    virtual int Width() const;
    virtual int Height() const;
    virtual std::int64_t DurationMs() const;
    virtual std::int64_t FrameCount() const;
    virtual std::uint32_t FramePeriod() const;
    virtual std::uint32_t TimeScale() const;
    // Start time of the current audio block in microseconds.
    virtual std::int64_t AudioPosition() const;
    virtual PcmFormat AudioFormat() const;

    virtual bool ReadFirstFrame(std::int64_t& end);
    virtual bool ReadFrame(std::int64_t& end, std::int64_t& duration);
    // Output pictures of width × height (both above 15); reverse stores them top row first.
    virtual bool SetOutputSize(int width, int height, bool reverse);
    // Copies the current picture into buffer (output width × height × 4 bytes).
    virtual bool CopyFrame(std::uint8_t* buffer);
    // Hands the current picture, at the decoded size, to the preview sink.
    virtual bool PaintPreview();
    // The next block of PCM: at most min(capacity, kAudioBufferBytes) bytes, whole sample frames;
    // samples counts single samples (bytes / bytes per sample).
    virtual bool ReadAudio(std::uint8_t* buffer, std::size_t capacity, std::size_t& bytes, std::size_t& samples);
    virtual bool AudioTimes(std::int64_t& start, std::int64_t& end) const;
    virtual bool Close();

    bool IsVideo() const { return isVideo_; }
    bool IsSeekable() const;
    std::int64_t FrameDuration() const;

private:
    struct State;
    const bool isVideo_;
    bool initialized_ = false;
    PreviewSink* preview_ = nullptr;
    std::unique_ptr<State> state_;
};

}  // namespace vantorm
