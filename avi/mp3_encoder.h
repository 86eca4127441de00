#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace vantorm {

// MP3 encoding through LAME, loaded at run time. The program has no MP3 path (and no audio at
// all, as the audio source refuses to start) when the library or one of its entry points is
// missing.
class Mp3Encoder {
public:
    static constexpr std::size_t kChunkBytes = 16384;    // largest PCM piece per Encode
    static constexpr std::size_t kOutputBytes = 16384;   // output capacity Encode and Flush use
    static constexpr int kBufferSamples = 4096;          // samples per channel of one chunk

    struct Settings {
        int kbps = 192;
        int mode = 0;          // 0 two channels, 3 one channel
        int quality = 3;
        int lowpassHz = 19500;
        int samplesPerSec = 44100;
        int channels = 2;
    };

    explicit Mp3Encoder(std::string libraryName = "libmp3lame.so.0");
    ~Mp3Encoder();
    Mp3Encoder(const Mp3Encoder&) = delete;
    Mp3Encoder& operator=(const Mp3Encoder&) = delete;

    // Loads the library and looks up every entry point; only when none is loaded yet.
    bool Load();
    // Creates an encoder for constant bit rate kbps at the sampling rate; fails when one runs.
    bool Start(int kbps, int samplesPerSec, int channels, std::size_t& pcmChunkSize, std::size_t& outputSize);
    // Encodes at most kChunkBytes of interleaved 16-bit PCM into output (kOutputBytes large);
    // false when nothing was produced (the library holds the first frames back).
    bool Encode(const std::uint8_t* pcm, std::size_t bytes, std::uint8_t* output, std::size_t& produced);
    // Emits the frames still held; on success the encoder instance ends.
    bool Flush(std::uint8_t* output, std::size_t& produced);
    // Ends a running instance without flushing it.
    void Stop();
    // Ends a running instance and frees the library.
    void Unload();

    bool Loaded() const { return library_ != nullptr; }
    bool Running() const { return instance_ != nullptr; }
    const Settings& CurrentSettings() const { return settings_; }

private:
    struct EntryPoints;

    std::string libraryName_;
    void* library_ = nullptr;
    EntryPoints* entry_ = nullptr;
    void* instance_ = nullptr;
    Settings settings_;
    short left_[kBufferSamples] = {};
    short right_[kBufferSamples] = {};
};

}  // namespace vantorm
