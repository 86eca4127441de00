#include "mpegvideo/sequence_headers.h"

#include <cmath>

#include "mpegvideo/scan_tables.h"

namespace vantorm {
namespace {

constexpr std::uint32_t kSequenceHeaderCode = 0x1B3;
constexpr std::uint32_t kExtensionStartCode = 0x1B5;
constexpr std::uint32_t kGroupStartCode = 0x1B8;
constexpr std::uint32_t kPictureStartCode = 0x100;
constexpr std::uint32_t kUserDataStartCode = 0x1B2;
constexpr std::uint32_t kSequenceEndCode = 0x1B7;

void StartCode(BitstreamWriter& out, std::uint32_t code) {
    AlignToByte(out);
    out.PutBits(code, 32);
}

void WriteMatrix(BitstreamWriter& out, const QuantiserMatrix& matrix) {
    out.Put1Bit(matrix.transmitted ? 1 : 0);
    if (!matrix.transmitted) return;
    for (int k = 0; k < 64; ++k) out.PutBits(matrix.values[kZigzagScan[static_cast<std::size_t>(k)]], 8);
}

bool PulldownSignalled(const VideoParameters& video) { return video.pulldown == 1 || video.pulldown == 2; }

}  // namespace

void AlignToByte(BitstreamWriter& out) {
    if (out.BitsLeft() != 8) out.PutBits(0, out.BitsLeft());
}

std::uint32_t SequenceBitRateValue(const VideoParameters& video) {
    if (video.constant_bit_rate) return static_cast<std::uint32_t>(std::ceil(video.bit_rate / 400.0));
    if (video.IsMpeg1()) return 0x3FFFF;
    return static_cast<std::uint32_t>(std::ceil(video.max_bit_rate / 400.0));
}

void WriteSequenceHeader(BitstreamWriter& out, const VideoParameters& video, const VideoGeometry& geometry,
                         const QuantiserMatrix& intraMatrix, const QuantiserMatrix& nonIntraMatrix) {
    const std::uint32_t rate = SequenceBitRateValue(video);
    StartCode(out, kSequenceHeaderCode);
    out.PutBits(static_cast<std::uint32_t>(geometry.horizontal_size), 12);
    out.PutBits(static_cast<std::uint32_t>(geometry.vertical_size), 12);
    out.PutBits(static_cast<std::uint32_t>(video.aspect_ratio_information), 4);
    const int frameRateCode =
        PulldownSignalled(video) ? (video.frame_rate_code == 1 ? 4 : 5) : video.frame_rate_code;
    out.PutBits(static_cast<std::uint32_t>(frameRateCode), 4);
    out.PutBits(rate & 0x3FFFF, 18);
    out.Put1Bit(1);
    out.PutBits(static_cast<std::uint32_t>(video.vbv_buffer_size) & 0x3FF, 10);
    out.Put1Bit(static_cast<std::uint32_t>(video.constrained_parameters_flag));
    WriteMatrix(out, intraMatrix);
    WriteMatrix(out, nonIntraMatrix);
    if (video.IsMpeg1()) return;

    StartCode(out, kExtensionStartCode);
    out.PutBits(1, 4);
    out.PutBits(static_cast<std::uint32_t>(video.profile * 16 + video.level), 8);
    out.Put1Bit(static_cast<std::uint32_t>(video.progressive_sequence));
    out.PutBits(static_cast<std::uint32_t>(video.chroma_format), 2);
    out.PutBits(static_cast<std::uint32_t>(geometry.horizontal_size >> 12), 2);
    out.PutBits(static_cast<std::uint32_t>(geometry.vertical_size >> 12), 2);
    out.PutBits((rate >> 18) & 0xFFF, 12);
    out.Put1Bit(1);
    out.PutBits(static_cast<std::uint32_t>(video.vbv_buffer_size >> 10) & 0xFF, 8);
    out.Put1Bit(0);     // low_delay
    out.PutBits(0, 2);  // frame_rate_extension_n
    out.PutBits(0, 5);  // frame_rate_extension_d

    if (!video.write_display_extension) return;
    StartCode(out, kExtensionStartCode);
    out.PutBits(2, 4);
    out.PutBits(static_cast<std::uint32_t>(video.video_format), 3);
    out.Put1Bit(1);  // colour_description
    out.PutBits(static_cast<std::uint32_t>(video.colour_primaries), 8);
    out.PutBits(static_cast<std::uint32_t>(video.transfer_characteristics), 8);
    out.PutBits(static_cast<std::uint32_t>(video.matrix_coefficients), 8);
    out.PutBits(static_cast<std::uint32_t>(video.display_horizontal_size), 14);
    out.Put1Bit(1);
    out.PutBits(static_cast<std::uint32_t>(video.display_vertical_size), 14);
}

std::uint32_t GroupTimeCode(const VideoParameters& video, int frames) {
    long long t = static_cast<long long>(frames) + video.time_code_offset;
    long long rate;
    if (PulldownSignalled(video)) {
        t = (t / 2) * 5 / 2;
        rate = 30;
    } else {
        rate = static_cast<long long>(std::floor(video.frame_rate + 0.5));
    }
    if (rate <= 0) rate = 1;
    const long long pictures = t % rate;
    const long long s = t / rate;
    const auto seconds = static_cast<std::uint32_t>(s % 60);
    const auto minutes = static_cast<std::uint32_t>((s / 60) % 60);
    const auto hours = static_cast<std::uint32_t>((s / 3600) % 24);
    return hours << 19 | minutes << 13 | 1u << 12 | seconds << 6 | static_cast<std::uint32_t>(pictures);
}

void WriteGroupHeader(BitstreamWriter& out, const VideoParameters& video, int groupFirstFrame, bool closedGop) {
    StartCode(out, kGroupStartCode);
    out.PutBits(GroupTimeCode(video, groupFirstFrame), 25);
    out.Put1Bit(closedGop ? 1 : 0);
    out.Put1Bit(0);  // broken_link
}

void WritePictureStartCode(BitstreamWriter& out) { StartCode(out, kPictureStartCode); }

void WritePictureHeaderBody(BitstreamWriter& out, const VideoParameters& video, const PictureHeaderValues& p) {
    const bool mpeg1 = video.IsMpeg1();
    out.PutBits(static_cast<std::uint32_t>(p.temporal_reference) & 0x3FF, 10);
    out.PutBits(static_cast<std::uint32_t>(p.picture_coding_type), 3);
    out.PutBits(static_cast<std::uint32_t>(p.vbv_delay) & 0xFFFF, 16);
    if (p.picture_coding_type == 2 || p.picture_coding_type == 3) {
        out.Put1Bit(0);
        out.PutBits(mpeg1 ? static_cast<std::uint32_t>(p.f_code[0][0]) : 7u, 3);
    }
    if (p.picture_coding_type == 3) {
        out.Put1Bit(0);
        out.PutBits(mpeg1 ? static_cast<std::uint32_t>(p.f_code[1][0]) : 7u, 3);
    }
    out.Put1Bit(0);  // extra_bit_picture
    if (!mpeg1) {
        StartCode(out, kExtensionStartCode);
        out.PutBits(8, 4);
        for (const auto& direction : p.f_code)
            for (int code : direction) out.PutBits(static_cast<std::uint32_t>(code), 4);
        out.PutBits(static_cast<std::uint32_t>(video.intra_dc_precision), 2);
        out.PutBits(static_cast<std::uint32_t>(p.picture_structure), 2);
        out.Put1Bit(static_cast<std::uint32_t>(p.top_field_first));
        out.Put1Bit(static_cast<std::uint32_t>(p.frame_pred_frame_dct));
        out.Put1Bit(0);  // concealment_motion_vectors
        out.Put1Bit(static_cast<std::uint32_t>(p.q_scale_type));
        out.Put1Bit(static_cast<std::uint32_t>(p.intra_vlc_format));
        out.Put1Bit(static_cast<std::uint32_t>(p.alternate_scan));
        out.Put1Bit(static_cast<std::uint32_t>(p.repeat_first_field));
        out.Put1Bit(video.chroma_format == 1 ? static_cast<std::uint32_t>(p.progressive_frame) : 0u);
        out.Put1Bit(static_cast<std::uint32_t>(p.progressive_frame));
        out.Put1Bit(0);  // composite_display_flag
        if (video.write_picture_display_extension && video.write_display_extension) {
            StartCode(out, kExtensionStartCode);
            out.PutBits(7, 4);
            out.PutBits(static_cast<std::uint32_t>(video.frame_centre_horizontal_offset) & 0xFFFF, 16);
            out.Put1Bit(1);
            out.PutBits(static_cast<std::uint32_t>(video.frame_centre_vertical_offset) & 0xFFFF, 16);
            out.Put1Bit(1);
        }
    }
    if (video.svcd_user_data && p.picture_coding_type == 1) {
        StartCode(out, kUserDataStartCode);
        static constexpr std::uint8_t kPlaceholder[14] = {0x10, 0x0E, 0x00, 0x80, 0x80, 0x00, 0x80,
                                                          0x80, 0x00, 0x80, 0x80, 0x00, 0x80, 0x80};
        for (std::uint8_t byte : kPlaceholder) out.PutBits(byte, 8);
    }
}

void WriteSliceHeader(BitstreamWriter& out, int row, int quantiser_scale_code) {
    // Pictures are at most 1152 lines high, so the slice start code alone gives the row.
    AlignToByte(out);
    out.PutBits(0x101u + static_cast<std::uint32_t>(row), 32);
    out.PutBits(static_cast<std::uint32_t>(quantiser_scale_code), 5);
    out.Put1Bit(0);  // extra_bit_slice
}

void WriteSequenceEnd(BitstreamWriter& out) { StartCode(out, kSequenceEndCode); }

}  // namespace vantorm
