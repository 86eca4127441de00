// Whole-encoder speed: frames per second for VideoCD PAL at 352x288 and DVD PAL at 720x576 (also
// with groups coded again for the maximum, and with the interlaced tools) on
// natural pictures (the shared Big Buck Bunny clip, decoded by ffmpeg; a synthetic pattern when
// either is missing).
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "mpegvideo/video_encoder.h"

namespace {

using Frames = std::vector<std::vector<std::uint8_t>>;

Frames LoadFrames(int width, int height, int count) {
    const std::size_t frameBytes = static_cast<std::size_t>(width) * height * 4;
    Frames frames;
    const std::filesystem::path clip = std::filesystem::path(VANTORM_SOURCE_DIR) / ".." / "shared" / "media" /
                                       "bigbuckbunny.mp4";
    if (std::filesystem::exists(clip)) {
        const std::string command = "ffmpeg -v error -i '" + clip.string() + "' -frames:v " + std::to_string(count) +
                                    " -vf scale=" + std::to_string(width) + ":" + std::to_string(height) +
                                    " -f rawvideo -pix_fmt bgra - 2>/dev/null";
        if (std::FILE* pipe = popen(command.c_str(), "r")) {
            std::vector<std::uint8_t> frame(frameBytes);
            while (static_cast<int>(frames.size()) < count && std::fread(frame.data(), 1, frameBytes, pipe) == frameBytes)
                frames.push_back(frame);
            pclose(pipe);
        }
    }
    for (int k = static_cast<int>(frames.size()); k < count; ++k) {
        std::vector<std::uint8_t> frame(frameBytes);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                std::uint8_t* p = &frame[static_cast<std::size_t>((y * width + x) * 4)];
                p[0] = static_cast<std::uint8_t>(128 + 100 * std::sin((x + 2 * k) * 0.05 + y * 0.02));
                p[1] = static_cast<std::uint8_t>(x + y + k);
                p[2] = static_cast<std::uint8_t>(128 + 100 * std::cos((y - k) * 0.07));
            }
        frames.push_back(frame);
    }
    return frames;
}

vantorm::VideoParameters VideoCdPal() {
    vantorm::VideoParameters video;  // the defaults are the VideoCD PAL values
    video.constrained_parameters_flag = 1;
    video.motion[0] = {2, 2, 9, 9, 1, 1, 0, 0};
    video.motion[1] = {1, 1, 3, 3, 1, 1, 6, 6};
    video.motion[2] = {1, 1, 6, 6, 1, 1, 3, 3};
    return video;
}

vantorm::VideoParameters DvdPal() {
    vantorm::VideoParameters video = VideoCdPal();
    video.video_type = 4;
    video.constrained_parameters_flag = 0;
    video.gop_length = 12;
    video.aspect_ratio_information = 2;
    video.bit_rate = 6000000;
    video.max_bit_rate = 9800000;
    video.vbv_buffer_size = 112;
    video.constant_bit_rate = 0;
    video.progressive_sequence = 0;
    video.progressive_frame = 0;
    video.intra_dc_precision = 1;
    video.top_field_first = 1;
    video.q_scale_type = {1, 1, 1};
    video.intra_vlc_format = {1, 0, 0};
    video.alternate_scan = {1, 1, 1};
    video.slice_per_row = 1;
    video.fixed_vbv_delay = 1;
    return video;
}

void EncodeStream(benchmark::State& state, const vantorm::VideoParameters& video, int width, int height) {
    const Frames frames = LoadFrames(width, height, 30);
    const std::filesystem::path output = std::filesystem::temp_directory_path() / "vantorm_encoder_bench.mpv";
    vantorm::Reporter reporter;
    for (auto _ : state) {
        vantorm::VideoEncoder encoder(reporter);
        encoder.SetProcessorClass(vantorm::DetectProcessorClass());
        encoder.SetParameters(video);
        encoder.SetPictureSize(width, height);
        if (!encoder.BeginVideo(output)) {
            state.SkipWithError("the encoder did not start");
            break;
        }
        for (const std::vector<std::uint8_t>& frame : frames)
            while (!encoder.QueueFrame(frame.data(), vantorm::FrameRowOrder::TopRowFirst)) encoder.CodeNextPicture();
        encoder.MarkInputEnded();
        while (encoder.CodeNextPicture()) {
        }
        encoder.EndVideo();
    }
    state.counters["fps"] = benchmark::Counter(static_cast<double>(frames.size()) * state.iterations(),
                                               benchmark::Counter::kIsRate);
    std::filesystem::remove(output);
}

void BM_VideoCdPal352x288(benchmark::State& state) { EncodeStream(state, VideoCdPal(), 352, 288); }
void BM_DvdPal720x576(benchmark::State& state) { EncodeStream(state, DvdPal(), 720, 576); }

// Quantiser 1 makes most groups exceed the maximum, so they are coded again.
void BM_DvdPal720x576Reencoding(benchmark::State& state) {
    vantorm::VideoParameters video = DvdPal();
    video.fixed_mquant = 1;
    EncodeStream(state, video, 720, 576);
}
// Field prediction and field DCT searched and chosen per macroblock.
void BM_DvdPal720x576FieldTools(benchmark::State& state) {
    vantorm::VideoParameters video = DvdPal();
    video.frame_pred_frame_dct = {0, 0, 0};
    EncodeStream(state, video, 720, 576);
}

BENCHMARK(BM_VideoCdPal352x288)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DvdPal720x576)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DvdPal720x576Reencoding)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DvdPal720x576FieldTools)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
