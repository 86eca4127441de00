#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>

#include "mpegaudio/audio_encoder.h"
#include "mpegaudio/reporter.h"
#include "mpegjob/audio_pipeline.h"
#include "mpegjob/encoder_settings.h"
#include "mpegjob/mpeg_job_params.h"
#include "mpegvideo/video_encoder.h"

namespace vantorm {

// The push interface through which one entry becomes an MPEG file: frames and PCM blocks go to the
// video and Layer II encoders as they arrive, and Finish multiplexes the two elementary streams
// (written as temporaries next to the output) into the output file.
class MpegEncodeJob {
public:
    explicit MpegEncodeJob(Reporter& reporter);
    ~MpegEncodeJob();
    MpegEncodeJob(const MpegEncodeJob&) = delete;
    MpegEncodeJob& operator=(const MpegEncodeJob&) = delete;

    // Applies the preset and overrides and starts every enabled encoder; firstBlock (may be null)
    // is the first interleaved 16-bit stereo PCM block.
    bool Open(MpegJobParams& params, const std::uint8_t* firstBlock, std::size_t size);
    // A PCM block; null ends the audio stream.
    bool PushAudio(MpegJobParams& params, std::size_t size, const std::uint8_t* block);
    // One frame of width x height x 4 bytes, bottom row first; null ends the video stream.
    bool PushFrame(MpegJobParams& params, const std::uint8_t* frame);
    // Ends both encoders early; what was written stays complete and can still be finished.
    void Abort();
    // Multiplexes the streams into the output file, sending progress to the target meanwhile.
    bool Finish(ProgressSink* progress);
    // Removes the temporary elementary streams this job created.
    void DeleteTemporaries();

    const EncoderSettings& Settings() const { return settings_; }
    const std::filesystem::path& OutputName() const { return outputName_; }
    const std::filesystem::path& VideoName() const { return videoName_; }
    const std::filesystem::path& AudioName() const { return audioName_; }
    bool VideoEnabled() const { return videoEnabled_; }
    bool AudioEnabled() const { return audioEnabled_; }

private:
    void Reset();
    // Stops the audio thread after it has coded every queued block; false when one failed.
    bool StopAudioPipeline();
    bool NameTemporaries();

    Reporter& reporter_;
    EncoderSettings settings_;
    std::unique_ptr<VideoEncoder> video_;
    std::unique_ptr<AudioEncoder> audio_;
    std::unique_ptr<AudioPipeline> audioPipeline_;  // codes the sound beside the video
    bool videoEnabled_ = false;
    bool audioEnabled_ = false;
    bool videoOpen_ = false;
    bool audioOpen_ = false;
    int width_ = 0;
    int height_ = 0;
    int sampleRate_ = 0;
    std::filesystem::path outputName_;
    std::filesystem::path videoName_;
    std::filesystem::path audioName_;
};

// A new, empty file named like `wanted`; when a file of that name exists already (one this job did
// not make), the name gets a number before its extension instead, so that nothing is overwritten.
// Empty when no file could be created.
std::filesystem::path CreateUniqueFile(const std::filesystem::path& wanted);

}  // namespace vantorm
