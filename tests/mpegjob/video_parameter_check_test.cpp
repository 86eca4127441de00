#include "mpegvideo/parameter_check.h"

#include <gtest/gtest.h>

#include "mpegjob/mpeg_presets.h"
#include "mpegvideo/video_geometry.h"

namespace vantorm {
namespace {

VideoParameters PresetVideo(MpegFormat format, bool pal = true) {
    EncoderSettings settings;
    ApplyPreset(settings, format, pal);
    return settings.video;
}

TEST(AdjustVideoSize, BadSizesAreReportedAndFailTheStart) {
    struct Case {
        int width, height;
        std::vector<std::string> messages;
    };
    const Case cases[] = {
        {0, 288, {"Horizontal size must be in the range 1 .. 1920."}},
        {352, 1154, {"Vertical size must be in the range 1 .. 1152."}},
        {351, 287, {"Horizontal size must be a even.", "Vertical size must be a even."}},
    };
    for (const Case& c : cases) {
        RecordingReporter reporter;
        VideoParameters video = PresetVideo(MpegFormat::Mpeg2);
        EXPECT_FALSE(AdjustVideoSize(video, c.width, c.height, reporter));
        EXPECT_EQ(reporter.errors, c.messages);
        EXPECT_EQ(video, PresetVideo(MpegFormat::Mpeg2));  // no level adjustment after a failure
    }
}

TEST(AdjustVideoSize, LevelAndFrameRateFollowThePictureSize) {
    RecordingReporter reporter;
    VideoParameters video = PresetVideo(MpegFormat::Mpeg2);
    video.profile = 5;
    ASSERT_TRUE(AdjustVideoSize(video, 1920, 1080, reporter));
    EXPECT_EQ(video.level, 4);
    EXPECT_EQ(video.profile, 4);

    video = PresetVideo(MpegFormat::Mpeg2);
    video.level = 10;
    ASSERT_TRUE(AdjustVideoSize(video, 720, 576, reporter));
    EXPECT_EQ(video.level, 8);

    // Main level carries 10368000 samples/s: 720x576 at 50 falls back to 25.
    video = PresetVideo(MpegFormat::Mpeg2);
    video.frame_rate_code = 6;
    video.frame_rate = 50;
    ASSERT_TRUE(AdjustVideoSize(video, 720, 576, reporter));
    EXPECT_EQ(video.frame_rate_code, 3);
    EXPECT_EQ(video.frame_rate, 25);

    video = PresetVideo(MpegFormat::Mpeg2, false);
    ASSERT_TRUE(AdjustVideoSize(video, 720, 480, reporter));
    EXPECT_EQ(video.frame_rate_code, 4);
    EXPECT_TRUE(reporter.errors.empty());
}

TEST(ValidateVideoParameters, PresetsPassAtTheirSizes) {
    EXPECT_TRUE(ValidateVideoParameters(PresetVideo(MpegFormat::VideoCd), 352, 288));
    EXPECT_TRUE(ValidateVideoParameters(PresetVideo(MpegFormat::VideoCd, false), 352, 240));
    EXPECT_TRUE(ValidateVideoParameters(PresetVideo(MpegFormat::Mpeg1), 640, 480));
    EXPECT_TRUE(ValidateVideoParameters(PresetVideo(MpegFormat::Mpeg2), 720, 576));
    EXPECT_TRUE(ValidateVideoParameters(PresetVideo(MpegFormat::Mpeg2, false), 720, 480));
    EXPECT_TRUE(ValidateVideoParameters(PresetVideo(MpegFormat::SuperVcd), 480, 576));
    EXPECT_TRUE(ValidateVideoParameters(PresetVideo(MpegFormat::Dvd), 720, 576));
}

TEST(ValidateVideoParameters, RejectsBadCombinations) {
    struct Case {
        const char* what;
        MpegFormat format;
        int width, height;
        void (*change)(VideoParameters&);
    };
    const Case cases[] = {
        {"N not a multiple of M", MpegFormat::Mpeg2, 720, 576, [](VideoParameters& v) { v.ip_distance = 4; }},
        {"N too long", MpegFormat::Mpeg2, 720, 576, [](VideoParameters& v) { v.gop_length = 33; }},
        {"colour code 3", MpegFormat::Mpeg2, 720, 576, [](VideoParameters& v) { v.matrix_coefficients = 3; }},
        {"constrained VideoCD too large", MpegFormat::VideoCd, 720, 576, [](VideoParameters&) {}},
        {"NTSC VideoCD at the PAL size", MpegFormat::VideoCd, 352, 288,
         [](VideoParameters& v) { v.frame_rate = 30000.0 / 1001; v.frame_rate_code = 4; }},
        {"MPEG-1 interlaced", MpegFormat::Mpeg1, 352, 288, [](VideoParameters& v) { v.progressive_sequence = 0; }},
        {"MPEG-1 alternate scan", MpegFormat::Mpeg1, 352, 288, [](VideoParameters& v) { v.alternate_scan[1] = 1; }},
        {"MPEG-2 constrained", MpegFormat::Mpeg2, 720, 576,
         [](VideoParameters& v) { v.constrained_parameters_flag = 1; }},
        {"Main level too wide", MpegFormat::Mpeg2, 1440, 576, [](VideoParameters&) {}},
        {"Main level bit rate", MpegFormat::Dvd, 720, 576, [](VideoParameters& v) { v.bit_rate = 16e6; }},
        {"Simple profile with B pictures", MpegFormat::Mpeg2, 720, 576, [](VideoParameters& v) { v.profile = 5; }},
        {"search beyond f_code", MpegFormat::Mpeg2, 720, 576,
         [](VideoParameters& v) { v.motion[0].forward_search_x = 16; }},
        {"f_code above the level", MpegFormat::Mpeg2, 720, 576,
         [](VideoParameters& v) { v.motion[1].backward_hor_f_code = 9; }},
        {"zero bit rate", MpegFormat::Mpeg1, 352, 288, [](VideoParameters& v) { v.bit_rate = 0; }},
        {"field pictures at constant bit rate", MpegFormat::Mpeg2, 720, 576,
         [](VideoParameters& v) { v.field_pictures = v.constant_bit_rate = 1; }},
        {"field pictures with pulldown", MpegFormat::Dvd, 720, 576,
         [](VideoParameters& v) { v.field_pictures = v.pulldown = 1; }},
        {"progressive frame with field pictures", MpegFormat::Mpeg1, 352, 288,
         [](VideoParameters& v) { v.field_pictures = 1; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        VideoParameters video = PresetVideo(c.format);
        c.change(video);
        EXPECT_FALSE(ValidateVideoParameters(video, c.width, c.height));
    }
    VideoParameters twelveFour = PresetVideo(MpegFormat::Mpeg2);
    twelveFour.gop_length = 12;
    twelveFour.ip_distance = 4;
    DeriveMotionRanges(twelveFour);
    EXPECT_TRUE(ValidateVideoParameters(twelveFour, 720, 576));
    VideoParameters fields = PresetVideo(MpegFormat::Dvd);
    fields.field_pictures = 1;
    EXPECT_TRUE(ValidateVideoParameters(fields, 720, 576));
}

TEST(VideoGeometry, CodedAreaOfProgressiveAndInterlacedSequences) {
    VideoParameters video = PresetVideo(MpegFormat::Mpeg2);
    VideoGeometry g = ComputeGeometry(video, 720, 480);
    EXPECT_EQ(g.mb_height, 30);
    EXPECT_EQ(g.height, 480);
    g = ComputeGeometry(video, 720, 500);
    EXPECT_EQ(g.mb_height, 32);
    EXPECT_EQ(g.height, 512);
    video.progressive_sequence = 1;
    g = ComputeGeometry(video, 640, 360);
    EXPECT_EQ(g.width, 640);
    EXPECT_EQ(g.height, 368);
    EXPECT_EQ(g.chroma_width, 320);
    EXPECT_EQ(g.chroma_height, 184);
    EXPECT_EQ(g.blocks_per_macroblock, 6);
}

}  // namespace
}  // namespace vantorm
