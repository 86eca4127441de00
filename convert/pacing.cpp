#include "convert/pacing.h"

#include <algorithm>

namespace vantorm {

namespace {

// Reads the next picture; at the end of the video the picture taken last is owed to the sink.
void ReadNext(PictureFeed& pictures, PacingLoop& loop) {
    std::int64_t end = 0;
    std::int64_t duration = 0;
    if (pictures.ReadFrame(end, duration)) {
        loop.ts = end - duration;
    } else {
        loop.videoRunning = false;
        loop.lastPictureOwed = true;
    }
}

}  // namespace

void PacingLoop::Start(PictureFeed& pictures, std::uint8_t* frame) {
    pictures.PaintPreview();
    pictures.CopyFrame(frame);
    videoRunning = true;
    ReadNext(pictures, *this);
}

PacingEnd PacingLoop::Run(PictureFeed& pictures, AudioFeed* audio, PacingSink& sink, std::uint8_t* frame,
                          std::uint8_t* audioBlock, const std::atomic<std::uint32_t>& stopCurrent,
                          const std::function<void(int)>& progress) {
    for (;;) {
        if (!videoRunning && !audioRunning && !lastPictureOwed) return PacingEnd::Normal;
        if (stopCurrent != 0) return PacingEnd::Stopped;
        const std::int64_t t = n * period;

        if (videoRunning) {
            if (ts < t) {
                pictures.PaintPreview();
                counter += 100;
                if (total > 0) progress(static_cast<int>(std::min<std::int64_t>(counter / total, 100)));
                pictures.CopyFrame(frame);
                ReadNext(pictures, *this);
            } else {
                if (!sink.HandFrame(frame)) return PacingEnd::VideoFailed;
                ++n;
            }
        } else if (lastPictureOwed) {
            // The video has ended: the picture taken last is handed over too, so that no source
            // picture is lost, and then the video stream ends.
            lastPictureOwed = false;
            if (!sink.HandFrame(frame)) return PacingEnd::VideoFailed;
            ++n;
            if (!sink.EndVideo()) return PacingEnd::VideoFailed;
        } else {
            ++n;
        }

        if (audioRunning && audio != nullptr && (drain || t >= audioTime)) {
            std::size_t length = 0;
            std::int64_t duration = 0;
            const int result = audio->Fetch(audioBlock, audioCapacity, drain, length, duration);
            if (result == AudioFeed::kNothing) {
                audioRunning = false;
                if (!sink.EndAudio()) return PacingEnd::AudioFailed;
            } else {
                if (!drain) audioTime += duration;
                drain = result == AudioFeed::kMoreWaiting;
                if (!sink.HandAudio(audioBlock, length)) return PacingEnd::AudioFailed;
            }
        }
    }
}

}  // namespace vantorm
