#include "mpegjob/mpeg_encode_job.h"

#include <array>
#include <cstdio>
#include <string>
#include <system_error>

#include "mpegjob/mpeg_presets.h"
#include "mpegvideo/parameter_check.h"
#include "mpegvideo/routine_table.h"
#include "mpegvideo/thread_pool.h"
#include "mux/program_stream_muxer.h"

namespace vantorm {
namespace {

constexpr int kLastFrameOfUnboundedRange = 16777215;
constexpr std::array<int, 13> kLayer2Kbps{32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320};

// The output name with everything from its last '.' replaced by the extension.
std::filesystem::path WithExtension(const std::filesystem::path& name, const char* extension) {
    const std::string text = name.string();
    const auto dot = text.rfind('.');
    const auto slash = text.rfind('/');
    const bool dotInName = dot != std::string::npos && (slash == std::string::npos || dot > slash);
    return std::filesystem::path((dotInName ? text.substr(0, dot) : text) + extension);
}

bool CreateExclusively(const std::filesystem::path& path) {
    std::FILE* file = std::fopen(path.c_str(), "wbx");
    if (file == nullptr) return false;
    std::fclose(file);
    return true;
}

}  // namespace

std::filesystem::path CreateUniqueFile(const std::filesystem::path& wanted) {
    if (CreateExclusively(wanted)) return wanted;
    const std::filesystem::path stem = wanted.parent_path() / wanted.stem();
    const std::string extension = wanted.extension().string();
    for (int i = 1; i < 1000; ++i) {
        const std::filesystem::path candidate(stem.string() + "-" + std::to_string(i) + extension);
        if (CreateExclusively(candidate)) return candidate;
    }
    return {};
}

MpegEncodeJob::MpegEncodeJob(Reporter& reporter) : reporter_(reporter) {}

MpegEncodeJob::~MpegEncodeJob() { Abort(); }

void MpegEncodeJob::Reset() {
    Abort();
    video_.reset();
    audio_.reset();
    settings_ = EncoderSettings{};
    videoEnabled_ = audioEnabled_ = false;
    width_ = height_ = sampleRate_ = 0;
    outputName_.clear();
    videoName_.clear();
    audioName_.clear();
}

bool MpegEncodeJob::NameTemporaries() {
    // The elementary streams sit next to the output; a file of that name that is not ours stays.
    if (videoEnabled_) {
        const bool mpeg1 = settings_.video.video_type < static_cast<std::int32_t>(MpegFormat::Mpeg2);
        videoName_ = CreateUniqueFile(WithExtension(outputName_, mpeg1 ? ".m1v" : ".m2v"));
        if (videoName_.empty()) return false;
    }
    if (audioEnabled_) {
        audioName_ = CreateUniqueFile(WithExtension(outputName_, ".mp2"));
        if (audioName_.empty()) return false;
    }
    return true;
}

bool MpegEncodeJob::Open(MpegJobParams& params, const std::uint8_t* firstBlock, std::size_t size) {
    Reset();
    MpegFormat format;
    if (!MpegFormatOfJobIndex(params.formatIndex, format)) return false;
    const bool pal = params.frameRate == 25.0;
    ApplyPreset(settings_, MpegFormat::VideoCd, true);
    ApplyPreset(settings_, format, pal);
    ApplyJobVideoOverrides(settings_.video, params.videoKbps, params.frameRate);
    settings_.mux.maxFileSizeMb = params.maxFileSizeMb;

    bool hasAudio = false;
    if (firstBlock != nullptr) {
        int index = 0;
        for (std::size_t i = 0; i < kLayer2Kbps.size(); ++i)
            if (kLayer2Kbps[i] == params.audioKbps) index = static_cast<int>(i) + 1;
        if (index == 0) return false;
        settings_.audio.bitrateIndex = index;
        hasAudio = params.audioSampleRate != 0;
    }
    params.audioEnded = hasAudio ? 0 : 1;
    const bool hasVideo = params.width != 0 && params.height != 0;
    params.videoEnded = hasVideo ? 0 : 1;
    width_ = hasVideo ? params.width : 0;
    height_ = hasVideo ? params.height : 0;
    sampleRate_ = hasAudio ? params.audioSampleRate : 0;

    videoEnabled_ = hasVideo && settings_.job.videoEnabled != 0;
    audioEnabled_ = hasAudio && settings_.job.audioEnabled != 0;
    settings_.audio.mode = 0;  // the job always delivers stereo
    outputName_ = params.outputPath.empty() ? std::filesystem::path("temp.mpg") : params.outputPath;

    if (videoEnabled_) {
        if (!AdjustVideoSize(settings_.video, width_, height_, reporter_)) return false;
        ApplyAutomaticBitRate(settings_, width_, height_);
        if (!ValidateVideoParameters(settings_.video, width_, height_)) return false;
    }
    if (audioEnabled_) {
        // The format check only reports and adjusts; the parameter check and the start decide.
        AudioEncoder::CheckStreamFormat(settings_.audio, sampleRate_, 16, reporter_);
        if (!AudioEncoder::CheckAudioParameters(settings_.audio)) return false;
    }
    if (!videoEnabled_ && !audioEnabled_) return false;
    if (!NameTemporaries()) {
        DeleteTemporaries();
        return false;
    }

    bool started = true;
    if (videoEnabled_) {
        video_ = std::make_unique<VideoEncoder>(reporter_);
        video_->SetProcessorClass(DetectProcessorClass());
        video_->SetThreads(params.threads > 0 ? params.threads : DefaultThreadCount());
        video_->SetParameters(settings_.video);
        video_->SetPictureSize(width_, height_);
        video_->SetFrameRange(0, kLastFrameOfUnboundedRange);
        videoOpen_ = video_->BeginVideo(videoName_);
        if (!videoOpen_) {
            video_->ReleaseVideo();
            started = false;
        }
    }
    if (audioEnabled_) {
        audio_ = std::make_unique<AudioEncoder>(reporter_);
        audioOpen_ = audio_->Start(settings_.audio, sampleRate_, audioName_, firstBlock, size);
        if (!audioOpen_) {
            audio_->Close();
            started = false;
        } else {
            audioPipeline_ = std::make_unique<AudioPipeline>(*audio_);
            if (!audioPipeline_->Start()) audioPipeline_.reset();  // then the sound is coded here
        }
    }
    return started;
}

bool MpegEncodeJob::PushAudio(MpegJobParams& params, std::size_t size, const std::uint8_t* block) {
    if (!audioOpen_) return block == nullptr;
    if (block == nullptr) {
        const bool coded = StopAudioPipeline();
        audio_->PushBlock(nullptr, 0);
        params.audioEnded = 1;
        while (audio_->EncodeFrame() != 0) {
        }
        audio_->Close();
        audioOpen_ = false;
        return coded;
    }
    if (audioPipeline_) return audioPipeline_->Push(block, size);
    while (!audio_->PushBlock(block, size))
        if (audio_->EncodeFrame() == 0) return false;
    return true;
}

bool MpegEncodeJob::PushFrame(MpegJobParams& params, const std::uint8_t* frame) {
    if (!videoOpen_) return frame == nullptr;
    if (frame == nullptr) {
        params.videoEnded = 1;
        video_->MarkInputEnded();
        while (video_->CodeNextPicture()) {
        }
        videoOpen_ = false;
        return video_->EndVideo();
    }
    while (!video_->QueueFrame(frame, FrameRowOrder::BottomRowFirst))
        if (!video_->CodeNextPicture()) return false;
    return true;
}

bool MpegEncodeJob::StopAudioPipeline() {
    if (!audioPipeline_) return true;
    const bool coded = audioPipeline_->Drain();
    audioPipeline_.reset();
    return coded;
}

void MpegEncodeJob::Abort() {
    if (videoOpen_) {
        video_->MarkInputEnded();
        video_->EndVideo();
        videoOpen_ = false;
    }
    if (audioOpen_) {
        StopAudioPipeline();
        audio_->Close();
        audioOpen_ = false;
    }
}

bool MpegEncodeJob::Finish(ProgressSink* progress) {
    reporter_.SetProgressTarget(progress);
    reporter_.SetProgressReporting(true);
    StreamFiles files;
    int mask = 0;
    if (videoEnabled_) {
        files.video = videoName_;
        mask |= 1;
    }
    if (audioEnabled_) {
        files.audio1 = audioName_;
        mask |= 2;
    }
    // A job without sound is multiplexed too (video alone), so that every output is a system or
    // program stream that players and authoring tools accept.
    ProgramStreamMuxer muxer(settings_.mux, reporter_);
    const bool ok = mask != 0 && muxer.Run(files, mask, outputName_);
    reporter_.SetProgressReporting(false);
    reporter_.SetProgressTarget(nullptr);
    return ok;
}

void MpegEncodeJob::DeleteTemporaries() {
    std::error_code error;
    if (!videoName_.empty()) std::filesystem::remove(videoName_, error);
    if (!audioName_.empty()) std::filesystem::remove(audioName_, error);
}

}  // namespace vantorm
