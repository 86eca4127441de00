#include "mpegjob/mpeg_presets.h"

#include <gtest/gtest.h>

namespace vantorm {
namespace {

EncoderSettings Preset(MpegFormat format, bool pal) {
    EncoderSettings settings;
    ApplyPreset(settings, format, pal);
    return settings;
}

TEST(MpegPresets, KeyValuesOfEveryFormat) {
    struct Row {
        MpegFormat format;
        double bitRate, maxBitRate;
        int vbv, cbr, mquant, palGop, displayExtension, muxRate, sector, videoBuffer;
    };
    const Row rows[] = {
        {MpegFormat::Mpeg1, 1800000, 0, 23, 0, 4, 15, 1, 0, 2048, 46},
        {MpegFormat::VideoCd, 1150000, 1151929, 20, 1, 4, 15, 1, 3528, 2324, 46},
        {MpegFormat::Mpeg2, 6000000, 0, 112, 0, 4, 15, 1, 0, 2048, 224},
        {MpegFormat::SuperVcd, 2300000, 2376000, 112, 0, 10, 15, 0, 6972, 2324, 230},
        {MpegFormat::Dvd, 6000000, 9800000, 112, 0, 4, 12, 1, 25200, 2048, 232},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(static_cast<int>(row.format));
        const EncoderSettings s = Preset(row.format, true);
        EXPECT_EQ(s.video.video_type, static_cast<int>(row.format));
        EXPECT_EQ(s.video.bit_rate, row.bitRate);
        EXPECT_EQ(s.video.max_bit_rate, row.maxBitRate);
        EXPECT_EQ(s.video.vbv_buffer_size, row.vbv);
        EXPECT_EQ(s.video.constant_bit_rate, row.cbr);
        EXPECT_EQ(s.mux.skipScrInsteadOfPadding, 1 - row.cbr);
        EXPECT_EQ(s.video.fixed_mquant, row.mquant);
        EXPECT_EQ(s.video.gop_length, row.palGop);
        EXPECT_EQ(s.video.write_display_extension, row.displayExtension);
        EXPECT_EQ(s.mux.fixedMuxRate, row.muxRate);
        EXPECT_EQ(s.mux.sectorSize, row.sector);
        EXPECT_EQ(s.mux.videoBufferKib, row.videoBuffer);
        EXPECT_EQ(s.mux.muxFormat, static_cast<int>(row.format));
        const bool mpeg2 = row.format >= MpegFormat::Mpeg2;
        EXPECT_EQ(s.video.progressive_sequence, mpeg2 ? 0 : 1);
        EXPECT_EQ(s.video.q_scale_type[kIndexB], mpeg2 ? 1 : 0);
        EXPECT_EQ(s.video.intra_vlc_format[kIndexI], mpeg2 ? 1 : 0);
        EXPECT_EQ(s.video.intra_vlc_format[kIndexP], 0);
        EXPECT_EQ(s.video.fixed_vbv_delay, mpeg2 ? 1 : 0);
        EXPECT_EQ(s.audio.bitrateIndex, 11);
    }
    const EncoderSettings vcd = Preset(MpegFormat::VideoCd, true);
    EXPECT_EQ(vcd.video.constrained_parameters_flag, 1);
    EXPECT_EQ(vcd.mux.initialScrMs, 400);
    EXPECT_EQ(vcd.mux.videoStartDelayMs, 344);
    EXPECT_EQ(vcd.mux.audioSectorZeroFill, 1);
    EXPECT_EQ(vcd.video.description, "MPEG-1 VideoCD PAL video and MPEG audio");
    EXPECT_EQ(Preset(MpegFormat::Dvd, false).video.gop_length, 15);
}

TEST(MpegPresets, NtscFormDiffersOnlyInTheStandardsValues) {
    for (MpegFormat format : {MpegFormat::Mpeg1, MpegFormat::VideoCd, MpegFormat::Mpeg2, MpegFormat::SuperVcd,
                              MpegFormat::Dvd}) {
        SCOPED_TRACE(static_cast<int>(format));
        EncoderSettings pal = Preset(format, true);
        const EncoderSettings ntsc = Preset(format, false);
        EXPECT_EQ(ntsc.video.frame_rate_code, 4);
        EXPECT_DOUBLE_EQ(ntsc.video.frame_rate, 30000.0 / 1001.0);
        EXPECT_EQ(ntsc.video.display_vertical_size, format >= MpegFormat::Mpeg2 ? 480 : 240);
        EXPECT_EQ(ntsc.video.aspect_ratio_information, format >= MpegFormat::Mpeg2 ? 2 : 12);
        // Carry over exactly the fields that may differ: the rest must be equal.
        pal.video.description = ntsc.video.description;
        pal.video.gop_length = ntsc.video.gop_length;
        pal.video.aspect_ratio_information = ntsc.video.aspect_ratio_information;
        pal.video.frame_rate_code = ntsc.video.frame_rate_code;
        pal.video.frame_rate = ntsc.video.frame_rate;
        pal.video.video_format = ntsc.video.video_format;
        pal.video.colour_primaries = ntsc.video.colour_primaries;
        pal.video.transfer_characteristics = ntsc.video.transfer_characteristics;
        pal.video.display_vertical_size = ntsc.video.display_vertical_size;
        EXPECT_EQ(pal, ntsc);
    }
}

TEST(MpegPresets, MotionRangesFromPelMovement) {
    const VideoParameters v = Preset(MpegFormat::Mpeg2, true).video;
    EXPECT_EQ(v.motion[0], (MotionEntry{2, 2, 9, 9, 1, 1, 0, 0}));
    EXPECT_EQ(v.motion[1], (MotionEntry{1, 1, 3, 3, 1, 1, 6, 6}));
    EXPECT_EQ(v.motion[2], (MotionEntry{1, 1, 6, 6, 1, 1, 3, 3}));

    VideoParameters wide = v;
    struct Case {
        int range, level, videoType, constrained, horizontal, vertical;
    };
    const Case cases[] = {
        {7, 8, 2, 0, 1, 1},      {8, 8, 2, 0, 2, 2},      {63, 8, 2, 0, 4, 4},    {64, 8, 2, 0, 5, 5},
        {64, 10, 2, 0, 5, 4},    {100, 8, 0, 1, 4, 4},    {300, 8, 2, 0, 7, 5},   {600, 8, 0, 0, 7, 5},
        {600, 8, 2, 0, 8, 5},    {600, 4, 2, 0, 8, 5},    {1500, 8, 2, 0, 8, 5},  {1500, 4, 2, 0, 9, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.range);
        wide.level = c.level;
        wide.video_type = c.videoType;
        wide.constrained_parameters_flag = c.constrained;
        EXPECT_EQ(HorizontalFCodeForRange(c.range, wide), c.horizontal);
        EXPECT_EQ(VerticalFCodeForRange(c.range, wide), c.vertical);
    }
}

TEST(MpegPresets, AutomaticBitRateActsOnlyWhenAskedAndSized) {
    EncoderSettings s = Preset(MpegFormat::Mpeg2, true);
    ApplyAutomaticBitRate(s, 720, 576);
    EXPECT_EQ(s.video.bit_rate, 6000000);  // the flag is off in every preset

    s.video.auto_bit_rate = 1;
    ApplyAutomaticBitRate(s, 0, 576);
    EXPECT_EQ(s.video.bit_rate, 6000000);
    ApplyAutomaticBitRate(s, 352, 288);
    EXPECT_EQ(s.video.bit_rate, 1875456);  // floor(352 * 288 * 25 * 0.74)
    EXPECT_EQ(s.video.vbv_buffer_size, 23);
    EXPECT_EQ(s.mux.videoBufferKib, 46);
    ApplyAutomaticBitRate(s, 1920, 1080);
    EXPECT_EQ(s.video.vbv_buffer_size, 112);  // Main level maximum

    EncoderSettings svcd = Preset(MpegFormat::SuperVcd, true);
    svcd.video.auto_bit_rate = 1;
    svcd.audio.bitrateIndex = 11;
    ApplyAutomaticBitRate(svcd, 480, 576);
    EXPECT_EQ(svcd.video.bit_rate, 2600000 - 224000);

    EncoderSettings dvd = Preset(MpegFormat::Dvd, true);
    dvd.video.auto_bit_rate = 1;
    ApplyAutomaticBitRate(dvd, 352, 288);
    EXPECT_EQ(dvd.mux.videoBufferKib, 232);
}

TEST(MpegPresets, JobIndexAndOverrides) {
    MpegFormat format{};
    ASSERT_TRUE(MpegFormatOfJobIndex(3, format));
    EXPECT_EQ(format, MpegFormat::Dvd);
    ASSERT_TRUE(MpegFormatOfJobIndex(4, format));
    EXPECT_EQ(format, MpegFormat::SuperVcd);
    EXPECT_FALSE(MpegFormatOfJobIndex(5, format));

    VideoParameters v = Preset(MpegFormat::VideoCd, false).video;
    ApplyJobVideoOverrides(v, 1000, 15.0);
    EXPECT_EQ(v.bit_rate, 1000000);
    EXPECT_EQ(v.frame_rate_code, 4);  // no MPEG rate near 15: the preset's rate stays
    ApplyJobVideoOverrides(v, 1150, 25.000001);
    EXPECT_EQ(v.frame_rate_code, 3);
    EXPECT_EQ(v.frame_rate, 25.000001);
}

}  // namespace
}  // namespace vantorm
