// encode-video: codes raw 32-bit BGRA frames into an MPEG-1 or MPEG-2 video elementary stream with
// the presets and overrides that the encode job applies.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cli/commands.h"
#include "cli/raw_frame_reader.h"
#include "mpegjob/mpeg_presets.h"
#include "mpegvideo/parameter_check.h"
#include "mpegvideo/thread_pool.h"
#include "mpegvideo/video_encoder.h"

namespace vantorm {
namespace {

class StderrErrors : public ErrorSink {
public:
    void ShowError(const std::string& text) override { std::cerr << "vantorm-cli: " << text << "\n"; }
};

struct EncodeVideoOptions {
    std::string format;
    std::string standard = "pal";
    std::string size;
    std::optional<double> rate;
    std::optional<int> bitrateKbps;
    bool bottomUp = false;
    // Expert settings, each overriding the preset.
    bool fieldPictures = false;
    std::optional<int> framePredFrameDct;
    std::optional<int> ipDistance;
    std::optional<int> gopLength;
    std::optional<int> pulldown;
    std::optional<int> topFieldFirst;
    std::optional<std::string> intraMatrix;
    std::optional<std::string> nonIntraMatrix;
    std::optional<int> vbrQuantiser;
    std::optional<int> maxKbps;
    std::optional<int> avgKbps;
    std::optional<int> minKbps;
    std::optional<int> motionSearch;
    int threads = DefaultThreadCount();
    std::string input;
    std::string output;
};

bool ParseSize(const std::string& text, int& width, int& height) {
    const auto x = text.find('x');
    if (x == std::string::npos) return false;
    try {
        std::size_t used = 0;
        width = std::stoi(text.substr(0, x), &used);
        if (used != x) return false;
        const std::string rest = text.substr(x + 1);
        height = std::stoi(rest, &used);
        return used == rest.size() && width > 0 && height > 0;
    } catch (const std::exception&) {
        return false;
    }
}

// Applies the expert settings; a message when they cannot work together, else empty.
std::string ApplyExpertSettings(const EncodeVideoOptions& o, VideoParameters& v) {
    if (o.fieldPictures) v.field_pictures = 1;
    if (o.framePredFrameDct) v.frame_pred_frame_dct = {*o.framePredFrameDct, *o.framePredFrameDct, *o.framePredFrameDct};
    if (o.ipDistance) v.ip_distance = *o.ipDistance;
    if (o.gopLength) v.gop_length = *o.gopLength;
    if (o.ipDistance && v.auto_motion) DeriveMotionRanges(v);
    if (o.pulldown) v.pulldown = *o.pulldown;
    if (o.topFieldFirst) v.top_field_first = *o.topFieldFirst;
    if (o.intraMatrix) v.intra_matrix_file = *o.intraMatrix;
    if (o.nonIntraMatrix) v.non_intra_matrix_file = *o.nonIntraMatrix;
    if (o.vbrQuantiser) {
        v.constant_bit_rate = 0;
        v.fixed_mquant = *o.vbrQuantiser;
    }
    if (o.maxKbps) v.max_bit_rate = *o.maxKbps * 1000.0;
    if (o.avgKbps) v.avg_bit_rate = *o.avgKbps * 1000.0;
    if (o.minKbps) v.min_bit_rate = *o.minKbps * 1000.0;
    if (o.motionSearch) v.motion_search = *o.motionSearch;

    if ((o.maxKbps || o.avgKbps || o.minKbps) && v.constant_bit_rate)
        return "--max-bitrate, --avg-bitrate and --min-bitrate need variable bit rate (add --vbr-quantiser)";
    if (v.max_bit_rate > 0 && (v.avg_bit_rate > v.max_bit_rate || v.min_bit_rate > v.max_bit_rate))
        return "the average and minimum bit rates must not exceed the maximum";
    if (v.avg_bit_rate > 0 && v.min_bit_rate > v.avg_bit_rate) return "the minimum bit rate must not exceed the average";
    if (v.IsMpeg1() && (o.fieldPictures || o.framePredFrameDct || (o.pulldown && *o.pulldown != 0) || o.topFieldFirst))
        return "MPEG-1 has no interlaced coding, pulldown or field order settings";
    if ((v.pulldown == 1 || v.pulldown == 2) && v.frame_rate_code > 2)
        return "pulldown 1 and 2 need a source at 23.976 or 24 frames/s (--rate)";
    return {};
}

bool SamePath(const std::string& a, const std::string& b) {
    std::error_code error;
    return std::filesystem::equivalent(a, b, error);
}

int RunEncodeVideo(const EncodeVideoOptions& options) {
    static const std::map<std::string, MpegFormat> kFormats{{"mpeg1", MpegFormat::Mpeg1},
                                                            {"vcd", MpegFormat::VideoCd},
                                                            {"mpeg2", MpegFormat::Mpeg2},
                                                            {"svcd", MpegFormat::SuperVcd},
                                                            {"dvd", MpegFormat::Dvd}};
    int width = 0, height = 0;
    if (!ParseSize(options.size, width, height)) {
        std::cerr << "vantorm-cli: --size must be WIDTHxHEIGHT, for example 352x288\n";
        return kUsageError;
    }
    if (options.input != "-" && SamePath(options.input, options.output)) {
        std::cerr << "vantorm-cli: the output would overwrite the input " << options.input << "\n";
        return kUsageError;
    }

    // As the encode job does: the VideoCD PAL base, the format's preset, then the caller's rates.
    EncoderSettings settings;
    ApplyPreset(settings, MpegFormat::VideoCd, true);
    ApplyPreset(settings, kFormats.at(options.format), options.standard == "pal");
    const int kbps = options.bitrateKbps.value_or(static_cast<int>(settings.video.bit_rate / 1000.0));
    ApplyJobVideoOverrides(settings.video, kbps, options.rate.value_or(settings.video.frame_rate));
    const std::string expertProblem = ApplyExpertSettings(options, settings.video);
    if (!expertProblem.empty()) {
        std::cerr << "vantorm-cli: " << expertProblem << "\n";
        return kUsageError;
    }

    StderrErrors errors;
    Reporter reporter(&errors);
    if (!AdjustVideoSize(settings.video, width, height, reporter)) return 1;
    ApplyAutomaticBitRate(settings, width, height);
    const std::string problem = VideoParameterProblem(settings.video, width, height);
    if (!problem.empty()) {
        std::cerr << "vantorm-cli: the video settings are not valid for " << options.format << " at "
                  << options.size << ": " << problem << "\n";
        return 1;
    }

    RawFrameReader input;
    const std::size_t frameBytes = static_cast<std::size_t>(width) * height * 4;
    // With threads, the next frames are read on a thread of their own while a picture is coded;
    // eight ahead, so that the coding does not wait while the reading thread is woken, which it
    // is once half of them are taken.
    const int framesAhead = options.threads > 1 ? 8 : 0;
    if (!input.Open(options.input, frameBytes, framesAhead)) {
        std::cerr << "vantorm-cli: cannot open " << options.input << "\n";
        return 1;
    }

    VideoEncoder encoder(reporter);
    encoder.SetProcessorClass(DetectProcessorClass());
    encoder.SetThreads(options.threads);
    encoder.SetParameters(settings.video);
    encoder.SetPictureSize(width, height);
    int result = 0;
    if (!encoder.BeginVideo(options.output)) {
        result = 1;
    } else {
        const FrameRowOrder order = options.bottomUp ? FrameRowOrder::BottomRowFirst : FrameRowOrder::TopRowFirst;
        long frames = 0;
        for (;;) {
            FrameBytes* frame = nullptr;
            std::size_t partial = 0;
            const RawFrameReader::Result read = input.Next(frame, partial);
            if (read != RawFrameReader::Result::Frame) {
                if (partial > 0)
                    std::cerr << "vantorm-cli: warning: ignoring a partial frame of " << partial << " bytes at the end\n";
                if (read == RawFrameReader::Result::ReadError) {
                    std::cerr << "vantorm-cli: read error on " << options.input << "\n";
                    result = 1;
                }
                break;
            }
            while (!encoder.QueueFrame(*frame, order)) {
                if (!encoder.CodeNextPicture()) {
                    std::cerr << "vantorm-cli: video coding failed at frame " << frames << "\n";
                    result = 1;
                    break;
                }
            }
            if (result != 0) break;
            ++frames;
        }
        encoder.MarkInputEnded();
        while (encoder.CodeNextPicture()) {
        }
        if (!encoder.EndVideo()) result = 1;
        if (result == 0) {
            std::cerr << "vantorm-cli: " << encoder.PicturesCoded() << " pictures written to " << options.output
                      << "\n";
            // The stream is complete and closed: the process ends at once, leaving the ending of
            // the encoder's threads and the freeing of its memory to the system.
            std::cout.flush();
            std::fflush(nullptr);
            std::_Exit(0);
        }
    }
    return result;
}

}  // namespace

void AddEncodeVideoCommand(CommandSet& commands) {
    auto options = std::make_shared<EncodeVideoOptions>();
    CLI::App& sub = commands.Add("encode-video", "Code raw BGRA frames into an MPEG video elementary stream.",
                                 [options] { return RunEncodeVideo(*options); });
    sub.add_option("--format", options->format, "Output format")
        ->required()
        ->check(CLI::IsMember({"mpeg1", "vcd", "mpeg2", "svcd", "dvd"}));
    sub.add_option("--standard", options->standard, "Preset form: pal or ntsc")
        ->check(CLI::IsMember({"pal", "ntsc"}));
    sub.add_option("--size", options->size, "Picture size WIDTHxHEIGHT")->required();
    sub.add_option("--rate", options->rate, "Frame rate in frames per second");
    sub.add_option("--bitrate", options->bitrateKbps, "Video bit rate in kbit/s")->check(CLI::Range(1, 400000));
    sub.add_flag("--bottom-up", options->bottomUp, "Frames are stored bottom row first");
    sub.add_flag("--field-pictures", options->fieldPictures, "Code each frame as two field pictures");
    sub.add_option("--frame-pred-frame-dct", options->framePredFrameDct,
                   "0: field prediction and field DCT allowed in frame pictures; 1: frame only")
        ->check(CLI::Range(0, 1));
    // The input ring holds three frames, and a P picture needs M new ones.
    sub.add_option("--ip-distance", options->ipDistance, "Distance M between reference pictures (1 to 3)")
        ->check(CLI::Range(1, 3));
    sub.add_option("--gop-length", options->gopLength, "Pictures per group N, a multiple of M")
        ->check(CLI::Range(1, 32));
    sub.add_option("--pulldown", options->pulldown,
                   "0 none; 1, 2: 3:2 pulldown flags for 23.976/24 frames/s; 3: none, 29.97 VBV timing")
        ->check(CLI::Range(0, 3));
    sub.add_option("--top-field-first", options->topFieldFirst, "Field order of interlaced frames")
        ->check(CLI::Range(0, 1));
    sub.add_option("--intra-matrix", options->intraMatrix, "Intra quantiser matrix file (64 numbers)");
    sub.add_option("--non-intra-matrix", options->nonIntraMatrix,
                   "Non-intra quantiser matrix file (64 numbers), or \"mpeg default\"");
    sub.add_option("--vbr-quantiser", options->vbrQuantiser, "Variable bit rate at this quantiser_scale_code")
        ->check(CLI::Range(1, 31));
    sub.add_option("--max-bitrate", options->maxKbps, "Largest bit rate of any group, kbit/s")
        ->check(CLI::Range(1, 400000));
    sub.add_option("--avg-bitrate", options->avgKbps, "Average bit rate, kbit/s")->check(CLI::Range(1, 400000));
    sub.add_option("--min-bitrate", options->minKbps, "Smallest bit rate of any group, kbit/s")
        ->check(CLI::Range(1, 400000));
    sub.add_option("--motion-search", options->motionSearch,
                   "Up to 7: fixed search windows; 8 and above: hierarchical search of growing reach")
        ->check(CLI::Range(0, 1000));
    sub.add_option("--threads", options->threads, "Threads that code each picture together, at most one per two macroblock rows (default: one per core)")
        ->check(CLI::Range(1, kMaxThreads));
    sub.add_option("input", options->input, "Raw BGRA frames, or - for standard input")->required();
    sub.add_option("output", options->output, "Output video elementary stream")->required();
}

}  // namespace vantorm
