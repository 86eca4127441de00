#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

#include "avi/bitmap_info.h"
#include "avi/wave_format.h"

struct AVFormatContext;
struct AVStream;

namespace vantorm {

// Results of the AVI writer; every value but Ok is a failure.
enum class AviStatus : std::int32_t {
    Ok = 0,
    WrongState = -1,       // the writer is not in the state the operation needs
    InvalidArgument = -2,  // a missing or unusable format or buffer
    FileError = -3,        // the file could not be created or written
};
inline bool Succeeded(AviStatus status) { return status == AviStatus::Ok; }

// One AVI file with one video and at most one audio stream, written through libavformat.
class AviWriter {
public:
    AviWriter() = default;
    ~AviWriter();
    AviWriter(const AviWriter&) = delete;
    AviWriter& operator=(const AviWriter&) = delete;

    // Replaces any file of that name with a new AVI file.
    AviStatus CreateFile(const std::filesystem::path& path);
    // rate / scale frames per second; quality -1 = the codec's own.
    AviStatus AddVideoStream(const VideoFormat& format, std::uint32_t rate, std::uint32_t scale, std::int32_t quality);
    // PCM or MPEG layer 3 (the audio source's target formats).
    AviStatus AddAudioStream(const WaveFormat& format);
    // One video frame at the next frame index; an empty frame repeats the previous picture.
    AviStatus WriteVideo(const std::uint8_t* data, std::size_t size, bool keyFrame, std::size_t& written);
    // size / block align samples at the next audio index; MP3 is written in whole frames.
    AviStatus WriteAudio(const std::uint8_t* data, std::size_t size, std::size_t& written);
    // Finishes the index and closes the file; safe when nothing is open.
    AviStatus CloseFile();

    bool IsOpen() const { return context_ != nullptr; }
    std::int64_t VideoFramesWritten() const { return nextVideoFrame_; }
    std::int64_t AudioBytesWritten() const { return audioBytes_; }

private:
    AviStatus BeginWriting();
    AviStatus WritePacket(AVStream* stream, const std::uint8_t* data, std::size_t size, std::int64_t pts,
                          std::int64_t duration, bool keyFrame);
    AviStatus WriteMp3Frames(const std::uint8_t* data, std::size_t size);

    AVFormatContext* context_ = nullptr;
    AVStream* video_ = nullptr;
    AVStream* audio_ = nullptr;
    std::optional<VideoFormat> videoFormat_;
    std::optional<WaveFormat> audioFormat_;
    int videoRate_ = 0;
    int videoScale_ = 0;
    bool headerWritten_ = false;
    std::int64_t nextVideoFrame_ = 0;
    std::int64_t nextAudioSample_ = 0;
    std::int64_t audioBytes_ = 0;
    std::vector<std::uint8_t> mp3Pending_;  // MP3 bytes short of a whole frame
};

}  // namespace vantorm
