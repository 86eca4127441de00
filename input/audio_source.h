#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "avi/mp3_encoder.h"
#include "avi/wave_format.h"
#include "input/byte_queue.h"
#include "input/media_reader.h"
#include "input/pcm_converter.h"

namespace vantorm {

// Fetch results.
inline constexpr int kFetchEnded = 0;     // no audio left, or a failure
inline constexpr int kFetchBlock = 1;     // a block was delivered, nothing is pending
inline constexpr int kFetchPending = 10;  // a block was delivered and more converted output waits

// The sound of an input file in the output's audio format: PCM at the target rate, channels and
// bits, or MP3, delivered in blocks with the playing time of the source consumed.
class AudioSource {
public:
    static constexpr std::size_t kChunkBytes = 16384;

    explicit AudioSource(std::string mp3Library = "libmp3lame.so.0");
    ~AudioSource();
    AudioSource(const AudioSource&) = delete;
    AudioSource& operator=(const AudioSource&) = delete;

    // Loads the MP3 library and readies the reader; only once.
    bool Create();
    // True when the file has decodable sound; the target starts as the source's own PCM.
    bool Open(const std::filesystem::path& input);
    // Before the first Fetch after Open: PCM of channels, rate and 8 or 16 bits, or MP3 at kbps.
    bool SetTarget(int mp3Kbps, bool mp3, int channels, int samplesPerSec, int bitsPerSample);
    bool GetTarget(WaveFormat& format, std::size_t& size) const;
    // Delivers at most capacity bytes; duration (may be null) is the playing time of the source
    // bytes taken, 0 for a drain fetch, which only hands over pending output.
    int Fetch(std::uint8_t* buffer, std::size_t capacity, std::size_t& bytes, std::int64_t* duration, bool drain);
    void Close();

    const WaveFormat& SourceFormat() const { return source_; }
    bool IsOpen() const { return opened_; }

private:
    bool BeginFetching();
    bool ReadBlock();
    int Deliver(ByteQueue& queue, std::uint8_t* buffer, std::size_t capacity, std::size_t& bytes);
    void EncodeConverted();
    int EndOfSource(std::uint8_t* buffer, std::size_t capacity, std::size_t& bytes);

    Mp3Encoder mp3_;
    MediaReader reader_{false};
    PcmConverter converter_;
    WaveFormat source_;
    WaveFormat target_;
    bool targetIsMp3_ = false;
    int mp3Kbps_ = 0;
    bool converting_ = false;
    bool created_ = false;
    bool opened_ = false;
    bool firstFetchPending_ = false;
    bool sourceEnded_ = false;
    bool converterFlushed_ = false;
    ByteQueue sourceQueue_;
    ByteQueue convertedQueue_;
    ByteQueue mp3Queue_;
    std::vector<std::uint8_t> readBuffer_;
    std::vector<std::uint8_t> chunk_;
    std::vector<std::uint8_t> converted_;
    std::vector<std::uint8_t> mp3Output_;
};

}  // namespace vantorm
