#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace vantorm {

// Values of video_type. The encoder itself only tells MPEG-1 syntax (Mpeg1, VideoCd) from MPEG-2
// syntax (the rest); the kinds matter to the presets and the multiplexer.
enum class MpegFormat : std::int32_t { Mpeg1 = 0, VideoCd = 1, Mpeg2 = 2, SuperVcd = 3, Dvd = 4 };

// Index of the per-picture-type tables.
enum PictureTypeIndex : int { kIndexI = 0, kIndexP = 1, kIndexB = 2 };

// The fixed motion settings of one picture distance.
struct MotionEntry {
    std::int32_t forward_hor_f_code = 1;
    std::int32_t forward_vert_f_code = 1;
    std::int32_t forward_search_x = 0;  // pels
    std::int32_t forward_search_y = 0;
    std::int32_t backward_hor_f_code = 1;
    std::int32_t backward_vert_f_code = 1;
    std::int32_t backward_search_x = 0;
    std::int32_t backward_search_y = 0;

    bool operator==(const MotionEntry&) const = default;
};

inline constexpr int kMotionEntries = 16;

// The video section of an MPEG job's settings. Entry 0 of `motion` serves P pictures (distance M),
// entry i the i-th B picture after a reference picture.
struct VideoParameters {
    std::int32_t precise_arithmetic = 0;  // floating-point forward DCT and colour conversion
    std::int32_t grey = 0;                // chroma of every picture set to 128

    std::string description;
    std::string intra_matrix_file;      // empty = built-in default
    std::string non_intra_matrix_file;  // empty = built-in matrix; "mpeg default" = flat 16
    std::string spare_name;

    std::int32_t video_type = 1;  // an MpegFormat
    std::int32_t pulldown = 0;    // 0 none, 1 and 2 3:2 pull-down, 3 as 0 with 29.97 VBV timing
    std::int32_t constrained_parameters_flag = 0;
    std::int32_t gop_length = 15;   // N
    std::int32_t ip_distance = 3;   // M
    std::int32_t spare_video_value = 0;
    std::int32_t time_code_offset = 0;
    std::array<std::int32_t, 4> time_code_fields{};  // hours, minutes, seconds, frames
    std::int32_t field_pictures = 0;
    std::int32_t write_sequence_end = 1;
    std::int32_t svcd_user_data = 0;
    std::int32_t aspect_ratio_information = 8;
    std::int32_t frame_rate_code = 3;
    double frame_rate = 25.0;
    double bit_rate = 1150000.0;
    double max_bit_rate = 0;
    double avg_bit_rate = 0;
    double min_bit_rate = 0;
    std::int32_t auto_bit_rate = 0;
    std::int32_t vbv_buffer_size = 20;  // units of 16 384 bits
    std::int32_t constant_bit_rate = 1;
    std::int32_t fixed_mquant = 4;      // quantiser_scale_code at variable bit rate
    std::int32_t profile = 4;           // 1 High, 4 Main, 5 Simple
    std::int32_t level = 8;             // 4 High, 6 High-1440, 8 Main, 10 Low
    std::int32_t progressive_sequence = 1;
    std::int32_t chroma_format = 1;     // 1 4:2:0, 2 4:2:2, 3 4:4:4
    std::int32_t low_delay = 0;

    std::array<MotionEntry, kMotionEntries> motion{};

    std::int32_t max_pel_movement_x = 3;
    std::int32_t max_pel_movement_y = 3;
    std::int32_t auto_motion = 1;
    std::int32_t motion_search = 58;  // <= 7 fixed windows, >= 8 hierarchical search
    std::int32_t write_display_extension = 1;
    std::int32_t video_format = 1;
    std::int32_t colour_primaries = 5;
    std::int32_t transfer_characteristics = 5;
    std::int32_t matrix_coefficients = 5;
    std::int32_t display_horizontal_size = 352;
    std::int32_t display_vertical_size = 288;
    std::int32_t intra_dc_precision = 0;
    std::int32_t top_field_first = 0;
    std::int32_t write_picture_display_extension = 0;
    std::int32_t frame_centre_horizontal_offset = 0;
    std::int32_t frame_centre_vertical_offset = 0;
    std::array<std::int32_t, 3> frame_pred_frame_dct{1, 1, 1};
    std::array<std::int32_t, 3> concealment_motion_vectors{};
    std::array<std::int32_t, 3> q_scale_type{};
    std::array<std::int32_t, 3> intra_vlc_format{};
    std::array<std::int32_t, 3> alternate_scan{};
    std::int32_t repeat_first_field = 0;
    std::int32_t progressive_frame = 1;
    std::int32_t slice_per_row = 0;

    // Rate control start values; 0 = computed by the encoder.
    std::int32_t Xi = 0, Xp = 0, Xb = 0;
    std::int32_t r = 0;
    std::int32_t d0i = 0, d0p = 0, d0b = 0;
    std::int32_t reset_pb_fullness = 1;
    std::int32_t avg_act = 0;
    std::int32_t fixed_vbv_delay = 0;  // every picture header carries vbv_delay 0xFFFF
    std::int32_t zero_pad_threshold = 25;
    std::int32_t zero_fill_target = 90;

    bool IsMpeg1() const { return video_type <= static_cast<std::int32_t>(MpegFormat::VideoCd); }
    bool operator==(const VideoParameters&) const = default;
};

// The eight MPEG frame rates, by frame_rate_code - 1.
inline constexpr std::array<double, 8> kMpegFrameRates{24000.0 / 1001.0, 24.0, 25.0, 30000.0 / 1001.0,
                                                       30.0, 50.0, 60000.0 / 1001.0, 60.0};

// The frame rate of a frame_rate_code 1..8 (0 for other codes).
inline double FrameRateOfCode(int frame_rate_code) {
    return frame_rate_code >= 1 && frame_rate_code <= 8 ? kMpegFrameRates[frame_rate_code - 1] : 0.0;
}

}  // namespace vantorm
