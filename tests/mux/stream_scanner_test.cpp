#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>

#include "mux/audio_scanner.h"
#include "mux/stream_identify.h"
#include "mux/video_scanner.h"
#include "tests/mux/mux_test_streams.h"
#include "tests/support/test_support.h"

namespace vantorm {
namespace {

using test::ReadFileBytes;
using test::SyntheticPicture;
using test::SyntheticVideo;
using test::TempDir;
using test::WriteFileBytes;

constexpr double kTicks = 27000000.0;

template <typename Unit>
std::vector<Unit> ReadUnits(const std::filesystem::path& path) {
    const auto bytes = ReadFileBytes(path);
    std::vector<Unit> units(bytes.size() / sizeof(Unit));
    std::memcpy(units.data(), bytes.data(), units.size() * sizeof(Unit));
    return units;
}

struct VideoScan {
    bool ok = false;
    VideoStreamInfo info;
    std::vector<VideoUnit> units;
    Timestamp start;
    std::vector<std::string> errors;
};

VideoScan ScanVideoBytes(const std::vector<std::uint8_t>& bytes, const MuxSettings& settings = {}) {
    TempDir dir;
    WriteFileBytes(dir / "v.m2v", bytes);
    RecordingReporter reporter;
    VideoScanner scanner(settings, reporter);
    VideoScan scan;
    std::uint32_t count = 0;
    scan.ok = scanner.PrescanVideoHeader(dir / "v.m2v", scan.info) &&
              scanner.ScanVideo(dir / "v.m2v", dir / "units", scan.info, scan.start, static_cast<double>(bytes.size()), count);
    scan.units = ReadUnits<VideoUnit>(dir / "units");
    if (scan.ok) {
        EXPECT_EQ(count, scan.units.size());
    }
    scan.errors = reporter.errors;
    return scan;
}

TEST(VideoScanner, UnitsTileTheStreamWithTheirHeadersAndTimes) {
    SyntheticVideo video;
    video.pictures = test::GroupsOfPictures(2, 2);  // I0 P3 B1 B2 P6 B4 B5, twice
    const auto bytes = video.Build();
    const auto scan = ScanVideoBytes(bytes);
    ASSERT_TRUE(scan.ok) << (scan.errors.empty() ? "" : scan.errors[0]);
    ASSERT_EQ(scan.units.size(), 14u);
    EXPECT_EQ(scan.info.pictures, 14u);
    EXPECT_EQ(scan.info.groups, 2u);
    EXPECT_EQ(scan.info.pictureCounts[0], 2u);
    EXPECT_EQ(scan.info.pictureCounts[1], 4u);
    EXPECT_EQ(scan.info.pictureCounts[2], 8u);
    EXPECT_EQ(scan.info.horizontalSize, 352u);
    EXPECT_EQ(scan.info.frameRateCode, 3u);
    EXPECT_EQ(scan.info.bitRate, 2875u);
    EXPECT_EQ(scan.info.sequenceEndCodes, 1u);

    double total = 0;
    const double period = 0.04 * kTicks;
    for (std::size_t n = 0; n < scan.units.size(); ++n) {
        const auto& unit = scan.units[n];
        total += unit.size;
        EXPECT_EQ(unit.pictureType, video.pictures[n].type) << n;
        const bool groupStart = n % 7 == 0;
        EXPECT_EQ(unit.headerFlags, groupStart ? 3 : 0) << n;
        EXPECT_EQ(unit.pictureHeaderOffset != 0, groupStart) << n;
        EXPECT_DOUBLE_EQ(unit.dts.Ticks(), n * period) << n;
        const std::size_t displayIndex = video.pictures[n].temporalReference + (n / 7) * 7;
        EXPECT_DOUBLE_EQ(unit.pts.Ticks(), (displayIndex + 1) * period) << n;
    }
    // The first unit starts at the first sequence header, the last ends after the end code.
    EXPECT_EQ(total, bytes.size());
    EXPECT_EQ(scan.info.streamLength, bytes.size());
    EXPECT_EQ(scan.units[0].pictureHeaderOffset, 12 + 8);  // sequence header, group header
    EXPECT_DOUBLE_EQ(scan.start.Ticks(), period);          // closed group: first PTS one period in
    EXPECT_DOUBLE_EQ(scan.info.endTime.Ticks(), 14 * period);
    const auto copy = std::vector<std::uint8_t>(bytes.begin(), bytes.begin() + 12);
    EXPECT_EQ(scan.info.sequenceHeaderLength, 12u);
    EXPECT_TRUE(std::equal(copy.begin(), copy.end(), scan.info.sequenceHeader.begin()));
}

TEST(VideoScanner, AStreamWithoutEndCodeKeepsItsLastPicture) {
    SyntheticVideo video;
    video.endCode = false;
    video.pictures = test::GroupsOfPictures(1, 1);
    const auto bytes = video.Build();
    const auto scan = ScanVideoBytes(bytes);
    ASSERT_TRUE(scan.ok);
    ASSERT_EQ(scan.units.size(), 4u);
    double total = 0;
    for (const auto& unit : scan.units) total += unit.size;
    EXPECT_EQ(total, bytes.size());
    EXPECT_EQ(scan.info.streamLength, bytes.size());
    EXPECT_EQ(scan.info.sequenceEndCodes, 0u);
}

TEST(VideoScanner, PulldownTimesAlternateLongAndShortDisplays) {
    // Pictures in display order (all I) so that PTS steps are display steps.
    SyntheticVideo video;
    video.mpeg2 = true;
    video.frameRateCode = 4;
    for (std::uint32_t i = 0; i < 6; ++i) {
        SyntheticPicture picture;
        picture.groupBefore = i == 0;
        picture.temporalReference = i;
        picture.repeatFirstField = i % 2 == 0;
        video.pictures.push_back(picture);
    }
    const double period = 1001.0 / 30000.0 * kTicks;
    struct Case {
        int handling;
        std::uint32_t detected;
        double oddStep, evenStep;  // PTS step, in periods, after an even and after an odd display index
    };
    // Detected pulldown: repeat_first_field on the picture with temporal reference 0 means 3:2.
    for (const Case& c : {Case{2, 2, 1.5, 1.0}, Case{1, 2, 1.0, 1.5}, Case{3, 2, 1.5, 1.0}, Case{0, 2, 1.0, 1.0}}) {
        MuxSettings settings;
        settings.muxFormat = 2;
        settings.pulldownHandling = c.handling;
        const auto scan = ScanVideoBytes(video.Build(), settings);
        ASSERT_TRUE(scan.ok);
        EXPECT_EQ(scan.info.pulldown, c.detected);
        ASSERT_EQ(scan.units.size(), 6u);
        for (std::size_t k = 1; k < 6; ++k) {
            const double step = scan.units[k].pts.Ticks() - scan.units[k - 1].pts.Ticks();
            EXPECT_NEAR(step, (k % 2 == 1 ? c.oddStep : c.evenStep) * period, 2.0) << c.handling << " " << k;
        }
    }
}

TEST(VideoScanner, SecondFieldsJoinTheUnitOfTheirFirstField) {
    SyntheticVideo video;
    video.mpeg2 = true;
    for (std::uint32_t i = 0; i < 4; ++i) {
        SyntheticPicture field;
        field.groupBefore = i == 0;
        field.temporalReference = i / 2;
        field.structure = i % 2 == 0 ? 1 : 2;  // top then bottom field
        video.pictures.push_back(field);
    }
    const auto scan = ScanVideoBytes(video.Build());
    ASSERT_TRUE(scan.ok);
    EXPECT_EQ(scan.units.size(), 2u);
    EXPECT_EQ(scan.info.pictures, 2u);
}

TEST(VideoScanner, MalformedStreamsFailWithTheirMessage) {
    struct Case {
        const char* name;
        std::vector<std::uint8_t> bytes;
        std::string message;
    };
    SyntheticVideo noMarker;
    noMarker.marker = 0;
    noMarker.pictures = test::GroupsOfPictures(1, 1);
    SyntheticVideo noExtension;
    noExtension.mpeg2 = true;
    noExtension.pictures = test::GroupsOfPictures(1, 1);
    noExtension.pictures[1].codingExtension = false;
    const std::vector<Case> cases = {
        {"truncated header", {0x00, 0x00, 0x01, 0xB3, 0x16, 0x01}, "Invalid MPEG Video stream header."},
        {"not a sequence header", {0x00, 0x00, 0x01, 0xB8, 0, 0, 0, 0}, "Invalid MPEG Video stream header."},
        {"missing marker bit", noMarker.Build(),
         "Error in MPEG stream at offset (bits) 82: supposed marker bit not found."},
        {"picture without coding extension", noExtension.Build(),
         "Invalid MPEG2 Video stream, no picture coding extension present."},
    };
    for (const auto& c : cases) {
        const auto scan = ScanVideoBytes(c.bytes);
        EXPECT_FALSE(scan.ok) << c.name;
        ASSERT_FALSE(scan.errors.empty()) << c.name;
        EXPECT_EQ(scan.errors.back(), c.message) << c.name;
    }
    // An MPEG-1 stream never needs picture coding extensions.
    SyntheticVideo mpeg1;
    mpeg1.pictures = test::GroupsOfPictures(1, 1);
    for (auto& picture : mpeg1.pictures) picture.codingExtension = false;
    EXPECT_TRUE(ScanVideoBytes(mpeg1.Build()).ok);
}

TEST(VideoScanner, ScanOffsetBlocksGoInFrontOfTheFirstSliceOfIPictures) {
    SyntheticVideo video;
    video.pictures = test::GroupsOfPictures(2, 1);
    MuxSettings settings;
    settings.svcdScanOffsets = 1;
    const auto bytes = video.Build();
    const auto scan = ScanVideoBytes(bytes, settings);
    ASSERT_TRUE(scan.ok);
    double total = 0;
    for (const auto& unit : scan.units) {
        total += unit.size;
        if (unit.pictureType != kIPicture) {
            EXPECT_EQ(unit.scanOffsetInsertion, 0);
            continue;
        }
        // The slice start code follows the picture header (8 bytes).
        EXPECT_EQ(unit.scanOffsetInsertion, unit.pictureHeaderOffset + 8);
    }
    EXPECT_EQ(total, bytes.size() + 2 * 18);
}

TEST(VideoScanner, SurvivesTruncatedAndGarbledStreams) {
    SyntheticVideo video;
    video.mpeg2 = true;
    video.pictures = test::GroupsOfPictures(2, 2);
    const auto bytes = video.Build();
    std::mt19937 random(7);
    for (std::size_t cut = 1; cut < bytes.size(); cut += 97) {
        const std::vector<std::uint8_t> truncated(bytes.begin(), bytes.begin() + cut);
        const auto scan = ScanVideoBytes(truncated);
        if (!scan.ok) {
        EXPECT_FALSE(scan.errors.empty());
    }
        double total = 0;
        for (const auto& unit : scan.units) total += unit.size;
        EXPECT_LE(total, cut);
    }
    for (int round = 0; round < 40; ++round) {
        auto garbled = bytes;
        for (int i = 0; i < 20; ++i) garbled[random() % garbled.size()] = static_cast<std::uint8_t>(random());
        if (round % 4 == 0) garbled.resize(4 + random() % garbled.size());
        MuxSettings settings;
        settings.svcdScanOffsets = round % 2;
        const auto scan = ScanVideoBytes(garbled, settings);
        if (!scan.ok) {
        EXPECT_FALSE(scan.errors.empty());
    }
    }
}

struct AudioScan {
    bool ok = false;
    AudioStreamInfo info;
    std::vector<AudioUnit> units;
    std::vector<std::string> errors;
};

AudioScan ScanAudioBytes(const std::vector<std::uint8_t>& bytes, double startTicks = 0) {
    TempDir dir;
    WriteFileBytes(dir / "a.mp2", bytes);
    RecordingReporter reporter;
    MuxSettings settings;
    settings.muxFormat = 2;
    AudioScanner scanner(settings, reporter);
    AudioScan scan;
    std::uint32_t count = 0;
    scan.ok = scanner.ScanAudio(dir / "units", Timestamp::FromTicks(startTicks, true), static_cast<double>(bytes.size()),
                                dir / "a.mp2", scan.info, count);
    scan.units = ReadUnits<AudioUnit>(dir / "units");
    if (scan.ok) {
        EXPECT_EQ(count, scan.units.size());
    }
    scan.errors = reporter.errors;
    return scan;
}

TEST(AudioScanner, LayerTwoFramesFollowTheirPaddingBits) {
    const std::vector<bool> padding = {false, true, true};
    const auto bytes = test::LayerTwoStream(9, 11, 0, padding);  // 224 kbit/s, 44.1 kHz
    const auto scan = ScanAudioBytes(bytes, 1080000);
    ASSERT_TRUE(scan.ok);
    ASSERT_EQ(scan.units.size(), 9u);
    EXPECT_EQ(scan.info.frameSizeWithoutPadding, 731u);
    EXPECT_EQ(scan.info.frameSizeWithPadding, 732u);
    EXPECT_EQ(scan.info.framesWithPadding, 6u);
    EXPECT_EQ(scan.info.layer, 2u);
    EXPECT_EQ(scan.info.bitRateIndex, 11u);
    EXPECT_EQ(scan.info.streamLength, bytes.size());
    for (std::size_t i = 0; i < scan.units.size(); ++i) {
        EXPECT_EQ(scan.units[i].size, padding[i % 3] ? 732u : 731u);
        EXPECT_NEAR(scan.units[i].pts.Ticks(), 1080000 + i * 1152 / 44.1 * 27000, 1.0);
    }
    // A cut last frame and trailing bytes without a sync word end the stream.
    auto cut = bytes;
    cut.resize(cut.size() - 100);
    EXPECT_EQ(ScanAudioBytes(cut).units.size(), 8u);
    auto tagged = bytes;
    tagged.insert(tagged.end(), {'T', 'A', 'G', 0, 0, 0});
    EXPECT_EQ(ScanAudioBytes(tagged).units.size(), 9u);
}

TEST(AudioScanner, Ac3FramesFollowTheirSizeCodes) {
    // 48 kHz, 192 kbit/s (size code 20): 768 bytes; 44.1 kHz size code 21: 2 × (417 + 1) bytes;
    // 32 kHz, 40 kbit/s: 2 × 120 bytes.
    for (const auto& [rate, code, size, khz] :
         {std::tuple{0u, 20u, 768u, 48.0}, std::tuple{1u, 21u, 836u, 44.1}, std::tuple{2u, 2u, 240u, 32.0}}) {
        const auto scan = ScanAudioBytes(test::Ac3Stream(5, rate, code, size));
        ASSERT_TRUE(scan.ok);
        ASSERT_EQ(scan.units.size(), 5u);
        EXPECT_TRUE(scan.info.IsAc3());
        for (std::size_t i = 0; i < 5; ++i) {
            EXPECT_EQ(scan.units[i].size, size);
            EXPECT_NEAR(scan.units[i].pts.Ticks(), i * 1536 / khz * 27000, 1.0);
        }
    }
}

TEST(AudioScanner, MalformedStreamsFailWithTheirMessage) {
    struct Case {
        const char* name;
        std::vector<std::uint8_t> bytes;
        std::string message;
    };
    const std::vector<Case> cases = {
        {"MPEG-2 low sampling frequency (ID bit 0)", test::LayerTwoStream(2, 11, 0, {}, 0),
         "Error in MPEG stream at offset (bits) 12: supposed marker bit not found."},
        {"no sync word", std::vector<std::uint8_t>(500, 0x12), "Only MPEG and AC3 audio stream formats are supported."},
        {"reserved AC-3 sample rate", test::Ac3Stream(2, 3, 20, 768),
         "Only MPEG and AC3 audio stream formats are supported."},
    };
    for (const auto& c : cases) {
        const auto scan = ScanAudioBytes(c.bytes);
        EXPECT_FALSE(scan.ok) << c.name;
        ASSERT_FALSE(scan.errors.empty()) << c.name;
        EXPECT_EQ(scan.errors.back(), c.message) << c.name;
    }
}

TEST(IdentifyStreams, RejectsMissingAndForeignFiles) {
    TempDir dir;
    WriteFileBytes(dir / "video.m1v", {0x00, 0x00, 0x01, 0xBA, 0x44});
    WriteFileBytes(dir / "audio.mp2", std::vector<std::uint8_t>(64, 0x12));
    SyntheticVideo video;
    video.pictures = test::GroupsOfPictures(1, 1);
    WriteFileBytes(dir / "good.m1v", video.Build());
    struct Case {
        StreamFiles files;
        int mask;
        std::string message;
    };
    const std::vector<Case> cases = {
        {{dir / "none.m1v", {}, {}}, 1, "Input file " + (dir / "none.m1v").string() + " was not found."},
        {{dir / "video.m1v", {}, {}}, 1,
         "File " + (dir / "video.m1v").string() + " is not a 11172-2 or 13818-2 Video stream."},
        {{dir / "good.m1v", dir / "audio.mp2", {}}, 3,
         "File " + (dir / "audio.mp2").string() + " is not an AC3 or MPEG Audio stream."},
    };
    for (const auto& c : cases) {
        RecordingReporter reporter;
        StreamSizes sizes;
        EXPECT_FALSE(IdentifyStreams(c.files, c.mask, sizes, reporter));
        ASSERT_FALSE(reporter.errors.empty());
        EXPECT_EQ(reporter.errors.back(), c.message);
    }
    RecordingReporter reporter;
    StreamSizes sizes;
    WriteFileBytes(dir / "ac3.ac3", test::Ac3Stream(1, 0, 20, 768));
    EXPECT_TRUE(IdentifyStreams({dir / "good.m1v", dir / "ac3.ac3", {}}, 3, sizes, reporter));
    EXPECT_EQ(sizes.audio1, 768);
}

}  // namespace
}  // namespace vantorm
