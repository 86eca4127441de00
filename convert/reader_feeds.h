#pragma once

#include "convert/pacing.h"
#include "input/audio_source.h"
#include "input/media_reader.h"

namespace vantorm {

// The video reader as the pacing loop takes its pictures.
class ReaderPictureFeed : public PictureFeed {
public:
    explicit ReaderPictureFeed(MediaReader& reader) : reader_(reader) {}
    bool ReadFrame(std::int64_t& endTime, std::int64_t& duration) override { return reader_.ReadFrame(endTime, duration); }
    void PaintPreview() override { reader_.PaintPreview(); }
    void CopyFrame(std::uint8_t* frame) override { reader_.CopyFrame(frame); }

private:
    MediaReader& reader_;
};

// The audio source as the pacing loop fetches its blocks.
class SourceAudioFeed : public AudioFeed {
public:
    explicit SourceAudioFeed(AudioSource& source) : source_(source) {}
    int Fetch(std::uint8_t* buffer, std::size_t capacity, bool drain, std::size_t& length,
              std::int64_t& duration) override {
        duration = 0;
        return source_.Fetch(buffer, capacity, length, &duration, drain);
    }

private:
    AudioSource& source_;
};

}  // namespace vantorm
