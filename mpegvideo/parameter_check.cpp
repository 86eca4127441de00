#include "mpegvideo/parameter_check.h"

#include <string>

namespace vantorm {
namespace {

struct LevelLimits {
    int level;
    int maxHorizontalFCode;
    int maxVerticalFCode;
    int maxWidth;
    int maxHeight;
    double sampleRate;
    double bitRate;
    int vbvBufferSize;
};

constexpr LevelLimits kLevels[] = {
    {4, 9, 5, 1920, 1152, 62668800.0, 80e6, 597},
    {6, 9, 5, 1440, 1152, 47001600.0, 60e6, 448},
    {8, 8, 5, 720, 576, 10368000.0, 15e6, 112},
    {10, 7, 4, 352, 288, 3041280.0, 4e6, 29},
};

const LevelLimits* LimitsOf(int level) {
    for (const LevelLimits& limits : kLevels)
        if (limits.level == level) return &limits;
    return nullptr;
}

bool InRange(int value, int low, int high) { return value >= low && value <= high; }
bool ValidColourCode(int value) { return InRange(value, 1, 7) && value != 3; }

// Calls check(horizontal, vertical, searchX, searchY) for every motion half in use.
template <typename Check>
bool AllUsedMotion(const VideoParameters& video, Check check) {
    for (int i = 0; i < video.ip_distance && i < kMotionEntries; ++i) {
        const MotionEntry& m = video.motion[static_cast<std::size_t>(i)];
        if (!check(m.forward_hor_f_code, m.forward_vert_f_code, m.forward_search_x, m.forward_search_y))
            return false;
        if (i >= 1 &&
            !check(m.backward_hor_f_code, m.backward_vert_f_code, m.backward_search_x, m.backward_search_y))
            return false;
    }
    return true;
}

// The profile and level rules of MPEG-2; empty when they hold.
std::string ProfileAndLevelProblem(const VideoParameters& v, int horizontal_size, int vertical_size) {
    if (v.profile != 1 && v.profile != 4 && v.profile != 5) return "the profile must be 1 (High), 4 (Main) or 5 (Simple)";
    const LevelLimits* limits = LimitsOf(v.level);
    if (limits == nullptr) return "the level must be 4, 6, 8 or 10";
    if ((v.profile == 1 && v.level == 10) || (v.profile == 5 && v.level != 8))
        return "this profile is not defined at this level";
    if (v.profile == 5 && v.ip_distance != 1) return "the Simple profile needs an I/P distance of 1";
    if (v.profile != 1 && v.chroma_format != 1) return "chroma formats other than 4:2:0 need the High profile";
    if (v.profile == 1 && v.chroma_format != 1 && v.chroma_format != 2) return "the High profile allows 4:2:0 or 4:2:2 only";
    if (v.profile != 1 && v.repeat_first_field) {
        if (v.frame_rate_code <= 2) return "repeat_first_field is not allowed at this frame rate";
        if (v.progressive_sequence && v.frame_rate_code <= 6)
            return "repeat_first_field in a progressive sequence is not allowed at this frame rate";
    }
    if (v.intra_dc_precision == 3 && v.profile != 1) return "intra DC precision 11 bits needs the High profile";
    if (v.frame_rate_code > 5 && v.level != 4 && v.level != 6) return "frame rates above 30 need a High or High-1440 level";
    const bool fcodesFit = AllUsedMotion(v, [&](int h, int vert, int, int) {
        return h <= limits->maxHorizontalFCode && vert <= limits->maxVerticalFCode;
    });
    if (!fcodesFit) return "an f_code exceeds the level's maximum";
    if (horizontal_size > limits->maxWidth || vertical_size > limits->maxHeight) return "the picture is too large for the level";
    if (static_cast<double>(horizontal_size) * vertical_size * v.frame_rate > limits->sampleRate)
        return "the sample rate exceeds the level's maximum";
    if (v.bit_rate > limits->bitRate) return "the bit rate exceeds the level's maximum";
    if (v.vbv_buffer_size > limits->vbvBufferSize) return "the VBV buffer exceeds the level's maximum";
    return {};
}

}  // namespace

double LevelSampleRate(int level) {
    const LevelLimits* limits = LimitsOf(level);
    return limits != nullptr ? limits->sampleRate : 0.0;
}

bool AdjustVideoSize(VideoParameters& video, int horizontal_size, int vertical_size, Reporter& reporter) {
    bool sizeOk = true;
    if (!InRange(horizontal_size, 1, 1920)) {
        reporter.ReportError("Horizontal size must be in the range 1 .. 1920.");
        sizeOk = false;
    }
    if (!InRange(vertical_size, 1, 1152)) {
        reporter.ReportError("Vertical size must be in the range 1 .. 1152.");
        sizeOk = false;
    }
    if (horizontal_size % 2 != 0) {
        reporter.ReportError("Horizontal size must be a even.");
        sizeOk = false;
    }
    if (vertical_size % 2 != 0) {
        reporter.ReportError("Vertical size must be a even.");
        sizeOk = false;
    }
    if (!sizeOk) return false;

    if (horizontal_size > 1440 && video.level != 4) {
        video.level = 4;
        if (video.profile > 4) video.profile = 4;
    }
    if ((horizontal_size > 720 || vertical_size > 576) && video.level > 6) {
        video.level = 6;
        if (video.profile > 4) video.profile = 4;
    }
    if ((horizontal_size > 352 || vertical_size > 288) && video.level > 8) video.level = 8;

    const double samples = static_cast<double>(horizontal_size) * vertical_size;
    while (video.frame_rate_code > 3 && samples * video.frame_rate > LevelSampleRate(video.level)) {
        --video.frame_rate_code;
        video.frame_rate = FrameRateOfCode(video.frame_rate_code);
    }
    return true;
}

std::string VideoParameterProblem(const VideoParameters& v, int horizontal_size, int vertical_size) {
    const bool mpeg1 = v.IsMpeg1();
    if (!InRange(v.gop_length, 1, 32)) return "the GOP length must be 1 to 32";
    if (!InRange(v.ip_distance, 1, 16)) return "the I/P distance must be 1 to 16";
    if (v.gop_length % v.ip_distance != 0) return "the GOP length must be a multiple of the I/P distance";

    if (!InRange(v.aspect_ratio_information, 1, mpeg1 ? 14 : 4)) return "the aspect ratio code is out of range";
    if (!InRange(v.frame_rate_code, 1, 8)) return "the frame rate code must be 1 to 8";
    const double maxBitRate = 400.0 * (mpeg1 ? (1 << 18) - 1 : static_cast<double>((1 << 30) - 1));
    if (!(v.bit_rate > 0 && v.bit_rate <= maxBitRate)) return "the bit rate is out of range";
    if (!InRange(v.vbv_buffer_size, 1, mpeg1 ? 1023 : 262143)) return "the VBV buffer size is out of range";
    if (!InRange(v.chroma_format, 1, 3)) return "the chroma format must be 1 to 3";
    if (!InRange(v.video_format, 0, 4)) return "the video format must be 0 to 4";
    if (!ValidColourCode(v.colour_primaries) || !ValidColourCode(v.transfer_characteristics) ||
        !ValidColourCode(v.matrix_coefficients))
        return "colour codes must be 1 to 7, not 3";
    if (!InRange(v.display_horizontal_size, 0, 16383) || !InRange(v.display_vertical_size, 0, 16383))
        return "the display size is out of range";
    if (!InRange(v.intra_dc_precision, 0, 3)) return "the intra DC precision must be 0 to 3";
    if (!InRange(v.pulldown, 0, 3)) return "pulldown must be 0 to 3";
    if (v.constant_bit_rate == 0 && !InRange(v.fixed_mquant, 1, 31))
        return "the variable-bit-rate quantiser must be 1 to 31";

    const int maxFCode = mpeg1 ? 7 : 9;
    const bool motionValid = AllUsedMotion(v, [&](int h, int vert, int sx, int sy) {
        return InRange(h, 1, maxFCode) && InRange(vert, 1, maxFCode) && sx > 0 && sy > 0;
    });
    if (!motionValid) return "every f_code in use must be 1 to " + std::to_string(maxFCode) + " with search ranges above 0";

    if (!mpeg1) {
        std::string problem = ProfileAndLevelProblem(v, horizontal_size, vertical_size);
        if (!problem.empty()) return problem;
    } else if (v.constrained_parameters_flag) {
        const int mbWidth = (horizontal_size + 15) / 16;
        const int mbHeight = (vertical_size + 15) / 16;
        const int macroblocks = mbWidth * mbHeight;
        if (horizontal_size > 768 || vertical_size > 576 || macroblocks > 396 ||
            macroblocks * v.frame_rate > 9900 || v.frame_rate > 30)
            return "the picture size or frame rate exceeds the constrained parameters";
        if (!AllUsedMotion(v, [](int h, int vert, int, int) { return h <= 4 && vert <= 4; }))
            return "constrained parameters allow f_codes up to 4";
    }

    if (mpeg1) {
        if (!v.progressive_sequence || v.chroma_format != 1 || v.intra_dc_precision != 0)
            return "MPEG-1 is progressive 4:2:0 with 8-bit intra DC";
        for (int t = 0; t < 3; ++t)
            if (v.q_scale_type[t] || v.intra_vlc_format[t] || v.alternate_scan[t])
                return "MPEG-1 has no non-linear quantiser, intra VLC table or alternate scan";
    } else if (v.constrained_parameters_flag) {
        return "MPEG-2 has no constrained parameters flag";
    }

    if (v.progressive_sequence && !v.progressive_frame) return "a progressive sequence needs progressive frames";
    if (v.progressive_frame) {
        if (v.field_pictures) return "field pictures need interlaced frames (progressive_frame 0)";
        for (int t = 0; t < 3; ++t)
            if (!v.frame_pred_frame_dct[t])
                return "field prediction and field DCT need interlaced frames (progressive_frame 0)";
    }
    if (v.repeat_first_field && !v.progressive_frame) return "repeat_first_field needs progressive frames";
    if (v.progressive_sequence && v.top_field_first && !v.repeat_first_field)
        return "in a progressive sequence top_field_first needs repeat_first_field";
    if (v.field_pictures) {
        // The constant-bit-rate control plans frame pictures; pull-down repeats fields of frames.
        if (v.constant_bit_rate) return "field pictures need variable bit rate";
        if (v.pulldown) return "pulldown needs frame pictures";
    }

    const bool rangesFit = AllUsedMotion(v, [](int h, int vert, int sx, int sy) {
        return sx <= (4 << h) - 1 && sy <= (4 << vert) - 1;
    });
    if (!rangesFit) return "a search range exceeds what its f_code can reach";
    return {};
}

bool ValidateVideoParameters(const VideoParameters& v, int horizontal_size, int vertical_size) {
    return VideoParameterProblem(v, horizontal_size, vertical_size).empty();
}

}  // namespace vantorm
