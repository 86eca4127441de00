#include <gtest/gtest.h>

#include "convert/resolve_settings.h"

namespace vantorm {
namespace {

SourceFormat Source(int width, int height, double fps, unsigned audioRate = 22050) {
    SourceFormat s;
    s.width = width;
    s.height = height;
    s.framePeriod = fps > 0 ? static_cast<std::int64_t>(10'000'000 / fps + 0.5) : 0;
    s.audioSampleRate = audioRate;
    return s;
}

struct VideoCase {
    const char* name;
    OutputType type;
    ConvertSettings given;
    SourceFormat source;
    int width, height, rate, scale, kbps;
};

void PrintTo(const VideoCase& c, std::ostream* os) { *os << c.name; }


ConvertSettings Given(int width = 0, int height = 0, int rate = 0, int scale = 0, int kbps = 0) {
    ConvertSettings s;
    s.width = width;
    s.height = height;
    s.rate = rate;
    s.scale = scale;
    s.videoKbps = kbps;
    return s;
}

class ResolveVideoCases : public ::testing::TestWithParam<VideoCase> {};

TEST_P(ResolveVideoCases, ResolvesSizeRateAndBitRate) {
    const VideoCase& c = GetParam();
    ConvertItem item;
    item.outputType = c.type;
    item.settings = c.given;
    ResolveSettings(item, c.source, false);
    EXPECT_EQ(item.settings.width, c.width);
    EXPECT_EQ(item.settings.height, c.height);
    EXPECT_EQ(item.settings.rate, c.rate);
    EXPECT_EQ(item.settings.scale, c.scale);
    EXPECT_EQ(item.settings.videoKbps, c.kbps);
}

const SourceFormat k640x480At2997 = Source(640, 480, 30000.0 / 1001);
const SourceFormat k640x480At25 = Source(640, 480, 25);

INSTANTIATE_TEST_SUITE_P(
    Table, ResolveVideoCases,
    ::testing::Values(
        VideoCase{"VcdAutomaticFromNtscSource", OutputType::VCD, Given(), k640x480At2997, 352, 240, 30000, 1001, 1150},
        VideoCase{"VcdShortcutKeepsPalSize", OutputType::VCD, Given(), Source(352, 288, 12), 352, 288, 25000, 1000, 1150},
        VideoCase{"VcdFrom25fpsTakesSourceRate", OutputType::VCD, Given(), k640x480At25, 352, 288, 10'000'000, 400'000, 1150},
        VideoCase{"VcdBitRateAboveUpperBound", OutputType::VCD, Given(0, 0, 0, 0, 2000), k640x480At25, 352, 288, 10'000'000, 400'000, 1151},
        VideoCase{"VcdBitRateBelowLowerBound", OutputType::VCD, Given(0, 0, 0, 0, 100), k640x480At25, 352, 288, 10'000'000, 400'000, 650},
        VideoCase{"VcdSourceWithoutFramePeriod", OutputType::VCD, Given(), Source(640, 480, 0), 352, 240, 30000, 1001, 1150},
        VideoCase{"DvdKeepsFullSizeWithAutomaticRate", OutputType::DVD, Given(), Source(720, 576, 25), 720, 576, 25000, 1000, 6000},
        VideoCase{"DvdNtscShortcut", OutputType::DVD, Given(), Source(704, 480, 24), 704, 480, 30000, 1001, 6000},
        VideoCase{"DvdWithUserRateBecomesVcdSize", OutputType::DVD, Given(720, 576, 25, 1), Source(720, 576, 25), 352, 288, 25, 1, 6000},
        VideoCase{"DvdBitRateUpperBound", OutputType::DVD, Given(0, 0, 0, 0, 12000), Source(720, 576, 25), 720, 576, 25000, 1000, 9800},
        VideoCase{"SvcdFrom24fpsIsNtsc", OutputType::SVCD, Given(), Source(640, 480, 24), 480, 480, 30000, 1001, 2300},
        VideoCase{"SvcdPalShortcut", OutputType::SVCD, Given(), Source(480, 576, 10), 480, 576, 25000, 1000, 2300},
        VideoCase{"SvcdFrom25fps", OutputType::SVCD, Given(0, 0, 0, 0, 3000), k640x480At25, 480, 576, 10'000'000, 400'000, 2600},
        VideoCase{"Mpeg1SnapsUnknownRateTo25", OutputType::MPEG1, Given(), Source(320, 240, 12), 320, 240, 25000, 1000, 1800},
        VideoCase{"Mpeg1SnapsFilmRate", OutputType::MPEG1, Given(), Source(320, 240, 24000.0 / 1001), 320, 240, 23976, 1000, 1800},
        VideoCase{"Mpeg1NtscShortcut", OutputType::MPEG1, Given(), Source(352, 240, 12), 352, 240, 30000, 1001, 1800},
        VideoCase{"Mpeg2SnapsUserRate", OutputType::MPEG2, Given(0, 0, 2997, 100), Source(720, 480, 25), 720, 480, 29970, 1000, 6000},
        VideoCase{"Mpeg2NoBitRateUpperBound", OutputType::MPEG2, Given(0, 0, 0, 0, 50000), Source(720, 576, 25), 720, 576, 25000, 1000, 50000},
        VideoCase{"SizeRaisedToMultiplesOf16", OutputType::AVI, Given(330, 250), Source(640, 480, 25), 336, 256, 10'000'000, 400'000, 0},
        VideoCase{"OneZeroDimensionMakesSizeAutomatic", OutputType::AVI, Given(330, 0, 15, 0), Source(640, 480, 25), 640, 480, 10'000'000, 400'000, 0},
        VideoCase{"AviKeepsUserRate", OutputType::AVI, Given(0, 0, 15, 1, 777), Source(640, 480, 25), 640, 480, 15, 1, 777}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ResolveAudio, FollowsTheRulesOfEachType) {
    struct Case {
        OutputType type;
        AudioType audioType;
        std::uint16_t mode, kbps;
        std::uint32_t rate;
        std::uint16_t wantMode, wantKbps;
        std::uint32_t wantRate;
        AudioType wantType;
    };
    const Case cases[] = {
        {OutputType::DVD, AudioType::Mp3, 1, 0, 22050, 2, 320, 48000, AudioType::Wave},
        {OutputType::VCD, AudioType::Mp3, 1, 0, 32000, 2, 224, 44100, AudioType::Wave},
        {OutputType::SVCD, AudioType::Mp3, 0, 128, 48000, 2, 128, 44100, AudioType::Wave},
        {OutputType::MPEG1, AudioType::Mp3, 1, 0, 0, 2, 224, 44100, AudioType::Wave},
        {OutputType::MPEG2, AudioType::Mp3, 0, 192, 48000, 2, 192, 48000, AudioType::Wave},
        {OutputType::AVI, AudioType::Wave, 1, 0, 0, 1, 0, 22050, AudioType::Wave},
        {OutputType::AVI, AudioType::Wave, 0, 0, 11025, 2, 0, 11025, AudioType::Wave},
        {OutputType::AVI, AudioType::Wave, 3, 0, 0, 1, 0, 22050, AudioType::Wave},
        {OutputType::AVI, AudioType::Mp3, 1, 0, 0, 2, 128, 22050, AudioType::Mp3},
        {OutputType::AVI, AudioType::Mp3, 0, 64, 0, 2, 64, 22050, AudioType::Mp3},
    };
    for (const Case& c : cases) {
        ConvertItem item;
        item.outputType = c.type;
        item.settings.audioType = c.audioType;
        item.settings.audioMode = c.mode;
        item.settings.audioKbps = c.kbps;
        item.settings.audioSampleRate = c.rate;
        ResolveSettings(item, Source(640, 480, 25, 22050), true);
        SCOPED_TRACE(TabText(c.type));
        EXPECT_EQ(item.settings.audioMode, c.wantMode);
        EXPECT_EQ(item.settings.audioKbps, c.wantKbps);
        EXPECT_EQ(item.settings.audioSampleRate, c.wantRate);
        EXPECT_EQ(item.settings.audioType, c.wantType);
    }
}

TEST(ResolveAudio, WithoutSoundTheAudioSettingsStay) {
    ConvertItem item;
    item.outputType = OutputType::DVD;
    item.settings.audioSampleRate = 22050;
    ResolveSettings(item, Source(720, 576, 25), false);
    EXPECT_EQ(item.settings.audioSampleRate, 22050u);
    EXPECT_EQ(item.settings.audioKbps, 0);
}

TEST(ResolveSettings, AResolvedEntryResolvesToItself) {
    for (OutputType type : {OutputType::MPEG1, OutputType::VCD, OutputType::MPEG2, OutputType::DVD, OutputType::SVCD}) {
        ConvertItem item;
        item.outputType = type;
        ResolveSettings(item, k640x480At2997, true);
        const ConvertSettings once = item.settings;
        ResolveSettings(item, k640x480At2997, true);
        EXPECT_EQ(item.settings, once) << TabText(type);
    }
}

}  // namespace
}  // namespace vantorm
