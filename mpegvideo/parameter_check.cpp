#include "mpegvideo/parameter_check.h"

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

bool CheckProfileAndLevel(const VideoParameters& v, int horizontal_size, int vertical_size) {
    if (v.profile != 1 && v.profile != 4 && v.profile != 5) return false;
    const LevelLimits* limits = LimitsOf(v.level);
    if (limits == nullptr) return false;
    if (v.profile == 1 && v.level == 10) return false;
    if (v.profile == 5 && v.level != 8) return false;
    if (v.profile == 5 && v.ip_distance != 1) return false;
    if (v.profile != 1 && v.chroma_format != 1) return false;
    if (v.profile == 1 && v.chroma_format != 1 && v.chroma_format != 2) return false;
    if (v.profile != 1 && v.repeat_first_field) {
        if (v.frame_rate_code <= 2) return false;
        if (v.progressive_sequence && v.frame_rate_code <= 6) return false;
    }
    if (v.intra_dc_precision == 3 && v.profile != 1) return false;
    if (v.frame_rate_code > 5 && v.level != 4 && v.level != 6) return false;
    const bool fcodesFit = AllUsedMotion(v, [&](int h, int vert, int, int) {
        return h <= limits->maxHorizontalFCode && vert <= limits->maxVerticalFCode;
    });
    if (!fcodesFit) return false;
    if (horizontal_size > limits->maxWidth || vertical_size > limits->maxHeight) return false;
    if (static_cast<double>(horizontal_size) * vertical_size * v.frame_rate > limits->sampleRate) return false;
    if (v.bit_rate > limits->bitRate) return false;
    if (v.vbv_buffer_size > limits->vbvBufferSize) return false;
    return true;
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

bool ValidateVideoParameters(const VideoParameters& v, int horizontal_size, int vertical_size) {
    const bool mpeg1 = v.IsMpeg1();
    if (!InRange(v.gop_length, 1, 32) || !InRange(v.ip_distance, 1, 16) || v.gop_length % v.ip_distance != 0)
        return false;

    if (!InRange(v.aspect_ratio_information, 1, mpeg1 ? 14 : 4)) return false;
    if (!InRange(v.frame_rate_code, 1, 8)) return false;
    const double maxBitRate = 400.0 * (mpeg1 ? (1 << 18) - 1 : static_cast<double>((1 << 30) - 1));
    if (!(v.bit_rate > 0 && v.bit_rate <= maxBitRate)) return false;
    if (!InRange(v.vbv_buffer_size, 1, mpeg1 ? 1023 : 262143)) return false;
    if (!InRange(v.chroma_format, 1, 3) || !InRange(v.video_format, 0, 4)) return false;
    if (!ValidColourCode(v.colour_primaries) || !ValidColourCode(v.transfer_characteristics) ||
        !ValidColourCode(v.matrix_coefficients))
        return false;
    if (!InRange(v.display_horizontal_size, 0, 16383) || !InRange(v.display_vertical_size, 0, 16383)) return false;
    if (!InRange(v.intra_dc_precision, 0, 3)) return false;
    if (!InRange(v.pulldown, 0, 3)) return false;
    if (v.constant_bit_rate == 0 && !InRange(v.fixed_mquant, 1, 31)) return false;

    const int maxFCode = mpeg1 ? 7 : 9;
    const bool motionValid = AllUsedMotion(v, [&](int h, int vert, int sx, int sy) {
        return InRange(h, 1, maxFCode) && InRange(vert, 1, maxFCode) && sx > 0 && sy > 0;
    });
    if (!motionValid) return false;

    if (!mpeg1) {
        if (!CheckProfileAndLevel(v, horizontal_size, vertical_size)) return false;
    } else if (v.constrained_parameters_flag) {
        const int mbWidth = (horizontal_size + 15) / 16;
        const int mbHeight = (vertical_size + 15) / 16;
        const int macroblocks = mbWidth * mbHeight;
        if (horizontal_size > 768 || vertical_size > 576 || macroblocks > 396 ||
            macroblocks * v.frame_rate > 9900 || v.frame_rate > 30)
            return false;
        if (!AllUsedMotion(v, [](int h, int vert, int, int) { return h <= 4 && vert <= 4; })) return false;
    }

    if (mpeg1) {
        if (!v.progressive_sequence || v.chroma_format != 1 || v.intra_dc_precision != 0) return false;
        for (int t = 0; t < 3; ++t)
            if (v.q_scale_type[t] || v.intra_vlc_format[t] || v.alternate_scan[t]) return false;
    } else if (v.constrained_parameters_flag) {
        return false;
    }

    if (v.progressive_sequence && !v.progressive_frame) return false;
    if (v.progressive_frame) {
        if (v.field_pictures) return false;
        for (int t = 0; t < 3; ++t)
            if (!v.frame_pred_frame_dct[t]) return false;
    }
    if (v.repeat_first_field && !v.progressive_frame) return false;
    if (v.progressive_sequence && v.top_field_first && !v.repeat_first_field) return false;
    // This encoder codes frame pictures with frame prediction and frame DCT only.
    if (v.field_pictures) return false;
    for (int t = 0; t < 3; ++t)
        if (!v.frame_pred_frame_dct[t]) return false;

    return AllUsedMotion(v, [](int h, int vert, int sx, int sy) {
        return sx <= (4 << h) - 1 && sy <= (4 << vert) - 1;
    });
}

}  // namespace vantorm
