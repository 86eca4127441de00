#include "mpegjob/mpeg_presets.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace vantorm {
namespace {

struct PresetRow {
    const char* palDescription;
    const char* ntscDescription;
    int constrained;
    int palGopLength;
    int ntscGopLength;
    int palAspect;
    int ntscAspect;
    double bitRate;
    double maxBitRate;
    int vbvBufferSize;
    int constantBitRate;
    int fixedMquant;
    int progressive;
    int writeDisplayExtension;
    int displayWidth;
    int palDisplayHeight;
    int ntscDisplayHeight;
    int mpeg2Coding;  // intra_dc_precision 1, top_field_first, q_scale_type, intra VLC on I, alternate scan, slices per row
    int zeroPadThreshold;
    int zeroFillTarget;
    int audioErrorProtection;
    MuxSettings mux;
};

MuxSettings MuxRow(int initialScrMs, int startDelayMs, int sectorSize, int videoBufferKib, int videoRateSource,
                   MpegFormat format, int pulldownHandling, int audioZeroFill, int repeatSequenceHeader,
                   int fixedMuxRate, int navigationPacks, int timestampMode, int skipScr, int scanOffsets,
                   int newFileRules) {
    MuxSettings mux;
    mux.initialScrMs = initialScrMs;
    mux.videoStartDelayMs = startDelayMs;
    mux.audio1StartDelayMs = startDelayMs;
    mux.audio2StartDelayMs = startDelayMs;
    mux.sectorSize = sectorSize;
    mux.packetsPerPack = 1;
    mux.audio1BufferKib = 4;
    mux.audio2BufferKib = 4;
    mux.videoBufferKib = videoBufferKib;
    mux.systemHeaderEveryPack = 0;
    mux.videoRateSource = videoRateSource;
    mux.muxFormat = static_cast<std::int32_t>(format);
    mux.pulldownHandling = pulldownHandling;
    mux.audioSectorZeroFill = audioZeroFill;
    mux.repeatSequenceHeader = repeatSequenceHeader;
    mux.fixedMuxRate = fixedMuxRate;
    mux.dvdNavigationPacks = navigationPacks;
    mux.timestampMode = timestampMode;
    mux.skipScrInsteadOfPadding = skipScr;
    mux.writeProgramEnd = 1;
    mux.svcdScanOffsets = scanOffsets;
    mux.maxFileSizeMb = 0;
    mux.startTimeS = 0;
    mux.stopTimeS = 0;
    mux.restartTimestampsOnNewFile = newFileRules;
    mux.endCodeEveryFile = newFileRules;
    mux.brokenLinkOnNewFile = newFileRules;
    return mux;
}

const PresetRow& RowOf(MpegFormat format) {
    static const std::array<PresetRow, 5> rows{{
        {"MPEG-1 PAL video and MPEG audio", "MPEG-1 NTSC video and MPEG audio", 0, 15, 15, 8, 12, 1800000, 0, 23,
         0, 4, 1, 1, 352, 288, 240, 0, 25, 90, 0,
         MuxRow(0, 180, 2048, 46, 2, MpegFormat::Mpeg1, 0, 0, 0, 0, 0, 0, 1, 0, 1)},
        {"MPEG-1 VideoCD PAL video and MPEG audio", "MPEG-1 VideoCD NTSC video and MPEG audio", 1, 15, 15, 8, 12,
         1150000, 1151929, 20, 1, 4, 1, 1, 352, 288, 240, 0, 25, 90, 0,
         MuxRow(400, 344, 2324, 46, 0, MpegFormat::VideoCd, 0, 1, 0, 3528, 0, 0, 0, 0, 1)},
        {"MPEG-2 PAL video and MPEG audio", "MPEG-2 NTSC video and MPEG audio", 0, 15, 15, 2, 2, 6000000, 0, 112, 0,
         4, 0, 1, 720, 576, 480, 1, 25, 90, 0,
         MuxRow(0, 180, 2048, 224, 2, MpegFormat::Mpeg2, 3, 0, 0, 0, 0, 0, 1, 0, 1)},
        {"MPEG-2 SuperVCD PAL video and MPEG audio", "MPEG-2 SuperVCD NTSC video and MPEG audio", 0, 15, 15, 2, 2,
         2300000, 2376000, 112, 0, 10, 0, 0, 720, 576, 480, 1, 25, 90, 1,
         MuxRow(0, 180, 2324, 230, 2, MpegFormat::SuperVcd, 3, 0, 1, 6972, 0, 0, 1, 1, 1)},
        {"MPEG-2 DVD PAL video and MPEG audio", "MPEG-2 DVD NTSC video and MPEG audio", 0, 12, 15, 2, 2, 6000000,
         9800000, 112, 0, 4, 0, 1, 720, 576, 480, 1, 0, 0, 1,
         MuxRow(0, 180, 2048, 232, 2, MpegFormat::Dvd, 3, 0, 1, 25200, 1, 2, 1, 0, 0)},
    }};
    return rows[static_cast<std::size_t>(format)];
}

bool IsMpeg1Format(int videoType) { return videoType <= static_cast<int>(MpegFormat::VideoCd); }

}  // namespace

int HorizontalFCodeForRange(int range, const VideoParameters& video) {
    if (range < 8) return 1;
    if (range < 16) return 2;
    if (range < 32) return 3;
    if (range < 64 || video.constrained_parameters_flag) return 4;
    if (range < 128) return 5;
    if (range < 256) return 6;
    if (range < 512 || video.level == 10 || IsMpeg1Format(video.video_type)) return 7;
    if (range < 1024 || video.level == 8) return 8;
    return 9;
}

int VerticalFCodeForRange(int range, const VideoParameters& video) {
    if (range < 8) return 1;
    if (range < 16) return 2;
    if (range < 32) return 3;
    if (range < 64 || video.level == 10 || video.constrained_parameters_flag) return 4;
    return 5;
}

void DeriveMotionRanges(VideoParameters& video) {
    const int h = video.max_pel_movement_x;
    const int v = video.max_pel_movement_y;
    const int m = std::clamp(video.ip_distance, 1, kMotionEntries);
    MotionEntry& p = video.motion[0];
    p.forward_search_x = m * h;
    p.forward_search_y = m * v;
    p.forward_hor_f_code = HorizontalFCodeForRange(p.forward_search_x, video);
    p.forward_vert_f_code = VerticalFCodeForRange(p.forward_search_y, video);
    for (int i = 1; i < m; ++i) {
        MotionEntry& b = video.motion[static_cast<std::size_t>(i)];
        b.forward_search_x = i * h;
        b.forward_search_y = i * v;
        b.backward_search_x = (m - i) * h;
        b.backward_search_y = (m - i) * v;
        b.forward_hor_f_code = HorizontalFCodeForRange(b.forward_search_x, video);
        b.forward_vert_f_code = VerticalFCodeForRange(b.forward_search_y, video);
        b.backward_hor_f_code = HorizontalFCodeForRange(b.backward_search_x, video);
        b.backward_vert_f_code = VerticalFCodeForRange(b.backward_search_y, video);
    }
}

int AudioKbpsOfIndex(int bitrateIndex) {
    static constexpr std::array<int, 13> kKbps{32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320};
    return bitrateIndex >= 1 && bitrateIndex <= 13 ? kKbps[static_cast<std::size_t>(bitrateIndex - 1)] : 0;
}

void ApplyAutomaticBitRate(EncoderSettings& settings, int width, int height) {
    VideoParameters& video = settings.video;
    if (!video.auto_bit_rate || width == 0 || height == 0) return;
    const auto format = static_cast<MpegFormat>(video.video_type);
    if (format == MpegFormat::VideoCd) {
        video.vbv_buffer_size = 20;
        video.bit_rate = 1150000;
        settings.mux.videoBufferKib = 46;
        return;
    }
    if (format == MpegFormat::SuperVcd) {
        video.vbv_buffer_size = 112;
        settings.mux.videoBufferKib = 230;
        video.bit_rate = 2600000.0 - 1000.0 * AudioKbpsOfIndex(settings.audio.bitrateIndex);
        return;
    }
    video.bit_rate = std::floor(static_cast<double>(width) * height * video.frame_rate * 0.74);
    int size = static_cast<int>(std::floor(video.bit_rate * 0.20343 / 16384.0));
    if (IsMpeg1Format(video.video_type)) {
        size = std::min(size, 1023);
    } else {
        const int levelMaximum = video.level == 4 ? 597 : video.level == 6 ? 448 : video.level == 8 ? 112 : 29;
        size = std::min(size, levelMaximum);
    }
    video.vbv_buffer_size = size;
    settings.mux.videoBufferKib = settings.mux.muxFormat == static_cast<int>(MpegFormat::Dvd) ? 232 : 2 * size;
}

void ApplyPreset(EncoderSettings& settings, MpegFormat format, bool pal, int width, int height) {
    const PresetRow& row = RowOf(format);
    EncoderSettings preset;
    preset.job = JobSwitches{};

    VideoParameters& v = preset.video;
    v = VideoParameters{};
    v.precise_arithmetic = 0;
    v.grey = 0;
    v.description = pal ? row.palDescription : row.ntscDescription;
    v.video_type = static_cast<std::int32_t>(format);
    v.pulldown = 0;
    v.constrained_parameters_flag = row.constrained;
    v.gop_length = pal ? row.palGopLength : row.ntscGopLength;
    v.ip_distance = 3;
    v.time_code_offset = 0;
    v.field_pictures = 0;
    v.write_sequence_end = 1;
    v.svcd_user_data = 0;
    v.aspect_ratio_information = pal ? row.palAspect : row.ntscAspect;
    v.frame_rate_code = pal ? 3 : 4;
    v.frame_rate = pal ? 25.0 : 30000.0 / 1001.0;
    v.bit_rate = row.bitRate;
    v.max_bit_rate = row.maxBitRate;
    v.avg_bit_rate = 0;
    v.min_bit_rate = 0;
    v.auto_bit_rate = 0;
    v.vbv_buffer_size = row.vbvBufferSize;
    v.constant_bit_rate = row.constantBitRate;
    v.fixed_mquant = row.fixedMquant;
    v.profile = 4;
    v.level = 8;
    v.progressive_sequence = row.progressive;
    v.chroma_format = 1;
    v.low_delay = 0;
    v.max_pel_movement_x = 3;
    v.max_pel_movement_y = 3;
    v.auto_motion = 1;
    v.motion_search = 58;
    v.write_display_extension = row.writeDisplayExtension;
    v.video_format = pal ? 1 : 2;
    v.colour_primaries = pal ? 5 : 4;
    v.transfer_characteristics = pal ? 5 : 4;
    v.matrix_coefficients = 5;
    v.display_horizontal_size = row.displayWidth;
    v.display_vertical_size = pal ? row.palDisplayHeight : row.ntscDisplayHeight;
    v.intra_dc_precision = row.mpeg2Coding;
    v.top_field_first = row.mpeg2Coding;
    v.write_picture_display_extension = 0;
    v.frame_centre_horizontal_offset = 0;
    v.frame_centre_vertical_offset = 0;
    v.frame_pred_frame_dct = {1, 1, 1};
    v.concealment_motion_vectors = {0, 0, 0};
    const int m2 = row.mpeg2Coding;
    v.q_scale_type = {m2, m2, m2};
    v.intra_vlc_format = {m2, 0, 0};
    v.alternate_scan = {m2, m2, m2};
    v.repeat_first_field = 0;
    v.progressive_frame = row.progressive;
    v.slice_per_row = m2;
    v.reset_pb_fullness = 1;
    v.fixed_vbv_delay = m2;
    v.zero_pad_threshold = row.zeroPadThreshold;
    v.zero_fill_target = row.zeroFillTarget;
    if (v.auto_motion) DeriveMotionRanges(v);

    AudioSettings& a = preset.audio;
    a.mode = 0;
    a.layer = 2;
    a.psychoacousticModel = 2;
    a.bitrateIndex = 11;
    a.emphasis = 0;
    a.privateBit = 0;
    a.errorProtection = row.audioErrorProtection;
    a.copyright = 0;
    a.original = 0;

    preset.mux = row.mux;
    preset.mux.skipScrInsteadOfPadding = v.constant_bit_rate ? 0 : 1;

    settings = preset;
    ApplyAutomaticBitRate(settings, width, height);
}

bool MpegFormatOfJobIndex(int formatIndex, MpegFormat& format) {
    static constexpr std::array<MpegFormat, 5> kByIndex{MpegFormat::Mpeg1, MpegFormat::VideoCd, MpegFormat::Mpeg2,
                                                        MpegFormat::Dvd, MpegFormat::SuperVcd};
    if (formatIndex < 0 || formatIndex >= static_cast<int>(kByIndex.size())) return false;
    format = kByIndex[static_cast<std::size_t>(formatIndex)];
    return true;
}

void ApplyJobVideoOverrides(VideoParameters& video, int videoKbps, double frameRate) {
    video.bit_rate = videoKbps * 1000.0;
    for (std::size_t i = 0; i < kMpegFrameRates.size(); ++i) {
        if (std::fabs(frameRate - kMpegFrameRates[i]) <= 0.01) {
            video.frame_rate_code = static_cast<std::int32_t>(i + 1);
            video.frame_rate = frameRate;
            return;
        }
    }
}

}  // namespace vantorm
