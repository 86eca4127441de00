#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <set>
#include <utility>
#include <vector>

#include "mpegvideo/parameter_check.h"
#include "mpegvideo/video_encoder.h"
#include "tests/mpegvideo/encoder_fixtures.h"
#include "tests/mpegvideo/stream_scan.h"
#include "tests/support/test_support.h"

namespace vantorm {
namespace {

constexpr int kWidth = 64, kHeight = 48;

VideoParameters VariableRate(int videoType, int fixedMquant) {
    VideoParameters video = SmallMpeg1(0);
    video.video_type = videoType;
    video.fixed_mquant = fixedMquant;
    if (!video.IsMpeg1()) video.aspect_ratio_information = 2;
    return video;
}

// Offsets of the sequence headers, and the quantiser_scale_code of the first slice after each.
struct GroupScan {
    std::vector<std::size_t> sequenceHeaders;
    std::vector<int> firstSliceQuantiser;
};

GroupScan ScanGroups(const std::vector<std::uint8_t>& bytes) {
    GroupScan scan;
    for (const test::StartCode& code : test::FindStartCodes(bytes)) {
        if (code.code == 0xB3) scan.sequenceHeaders.push_back(code.offset);
        if (code.code >= 0x01 && code.code <= 0xAF && scan.firstSliceQuantiser.size() < scan.sequenceHeaders.size())
            scan.firstSliceQuantiser.push_back(bytes[code.offset + 4] >> 3);
    }
    return scan;
}

// Codes frames and, each time the stream reaches one of the picture counts given, codes the group
// in progress again from its start once.
std::vector<std::uint8_t> Encode(const VideoParameters& video, int frames, const std::filesystem::path& path,
                                 std::set<int> recodeAt = {}) {
    RecordingReporter reporter;
    VideoEncoder encoder(reporter);
    encoder.SetParameters(video);
    encoder.SetPictureSize(kWidth, kHeight);
    EXPECT_TRUE(encoder.BeginVideo(path));
    auto step = [&] {
        if (!encoder.CodeNextPicture()) return false;
        if (recodeAt.erase(encoder.PicturesCoded()) > 0) {
            EXPECT_TRUE(encoder.RecodeGroup());
        }
        return true;
    };
    for (int k = 0; k < frames; ++k) {
        const std::vector<std::uint8_t> frame = MovingFrame(kWidth, kHeight, k);
        while (!encoder.QueueFrame(frame.data()))
            if (!step()) return {};
    }
    encoder.MarkInputEnded();
    while (step()) {
    }
    EXPECT_TRUE(encoder.EndVideo());
    EXPECT_EQ(encoder.PicturesCoded(), frames);
    EXPECT_TRUE(reporter.errors.empty());
    return test::ReadFileBytes(path);
}

TEST(VariableRate, GroupCodedAgainGivesTheSameBytes) {
    // MPEG-1, MPEG-2, and MPEG-2 field pictures with the hierarchical search (whose reduced
    // images of each field parity are part of the state brought back).
    for (int variant : {0, 2, 3}) {
        SCOPED_TRACE(variant);
        test::TempDir dir;
        VideoParameters video = VariableRate(variant == 0 ? 0 : 2, 5);
        if (variant == 3) {
            video.progressive_sequence = video.progressive_frame = 0;
            video.field_pictures = 1;
            video.motion_search = 16;
        }
        video.max_bit_rate = 50e6;  // re-encoding on, never needed
        ASSERT_TRUE(ValidateVideoParameters(video, kWidth, kHeight));
        const std::vector<std::uint8_t> once = Encode(video, 40, dir / "once.mpv");
        // Rewinds right after a group's I picture, mid-group and at a group's last picture, with
        // B pictures that reach back into the previous group.
        const std::vector<std::uint8_t> again = Encode(video, 40, dir / "again.mpv", {1, 9, 15, 22, 30});
        ASSERT_FALSE(once.empty());
        EXPECT_TRUE(once == again);
    }
}

TEST(VariableRate, GroupsStayWithinTheMaximum) {
    test::TempDir dir;
    const VideoParameters loose = VariableRate(0, 2);
    const GroupScan plain = ScanGroups(Encode(loose, 45, dir / "plain.m1v"));
    const double firstGroupBits = 8.0 * static_cast<double>(plain.sequenceHeaders[1]);

    VideoParameters capped = loose;
    capped.max_bit_rate = std::floor(firstGroupBits * 0.6 * 25 / 15);  // 60 % of what quantiser 2 needs
    const std::vector<std::uint8_t> bytes = Encode(capped, 45, dir / "capped.m1v");
    const GroupScan scan = ScanGroups(bytes);
    // Groups start at pictures 0, 13, 28 and 43 (the first one has no leading B pictures).
    ASSERT_EQ(scan.sequenceHeaders.size(), 4u);
    ASSERT_EQ(scan.firstSliceQuantiser.size(), 4u);
    const double maxGroupBits = std::floor(capped.max_bit_rate * 15 / 25);
    for (std::size_t g = 0; g + 1 < scan.sequenceHeaders.size(); ++g) {
        SCOPED_TRACE(g);
        const double bits = 8.0 * static_cast<double>(scan.sequenceHeaders[g + 1] - scan.sequenceHeaders[g]);
        EXPECT_GT(scan.firstSliceQuantiser[g], 2);  // coded again, coarser
        EXPECT_TRUE(bits <= maxGroupBits + 8 || scan.firstSliceQuantiser[g] == 31) << bits;
    }
    EXPECT_EQ(scan.firstSliceQuantiser.back(), 2);  // the last group stays as first coded
}

// Where each picture's data ends: the next start code that is not one of its slices.
std::vector<std::size_t> PictureEnds(const std::vector<std::uint8_t>& bytes) {
    std::vector<std::size_t> ends;
    bool inPicture = false;
    for (const test::StartCode& code : test::FindStartCodes(bytes)) {
        const bool slice = code.code >= 0x01 && code.code <= 0xAF;
        if (inPicture && !slice && code.code != 0xB5 && code.code != 0xB2) {
            ends.push_back(code.offset);
            inPicture = false;
        }
        if (code.code == 0x00) inPicture = true;
    }
    return ends;
}

TEST(VariableRate, MeasuredMaximumGoesIntoEverySequenceHeader) {
    for (auto [frames, groupCount] : {std::pair{60, 5}, std::pair{10, 1}}) {
        SCOPED_TRACE(frames);
        test::TempDir dir;
        RecordingReporter reporter;
        VideoEncoder encoder(reporter);
        const VideoParameters video = VariableRate(2, 4);
        encoder.SetParameters(video);
        encoder.SetPictureSize(kWidth, kHeight);
        ASSERT_TRUE(encoder.BeginVideo(dir / "a.m2v"));
        const std::filesystem::path offsets = encoder.MaxBitRateOffsetsFile().Path();
        EXPECT_TRUE(std::filesystem::exists(offsets));
        EXPECT_EQ(offsets.filename().string().rfind("tmp_s", 0), 0u);
        EXPECT_FALSE(encoder.ReencodingEnabled());
        ASSERT_TRUE(PushAll(encoder, kWidth, kHeight, frames));
        ASSERT_TRUE(FinishStream(encoder));
        EXPECT_FALSE(std::filesystem::exists(offsets));

        const std::vector<std::uint8_t> bytes = test::ReadFileBytes(dir / "a.m2v");
        const std::vector<std::size_t> ends = PictureEnds(bytes);
        ASSERT_EQ(static_cast<int>(ends.size()), frames);
        // Busiest 25-picture window; a stream shorter than one window is scaled up to it.
        double peak = 0;
        for (std::size_t end = 24, start = 0; end < ends.size(); start = ends[end], end += 25)
            peak = std::max(peak, 8.0 * static_cast<double>(ends[end] - start));
        if (peak == 0) peak = 8.0 * static_cast<double>(ends.back()) * 25 / frames;
        const GroupScan groups = ScanGroups(bytes);
        ASSERT_EQ(groups.sequenceHeaders.size(), static_cast<std::size_t>(groupCount));
        for (std::size_t offset : groups.sequenceHeaders) {
            const test::ScannedSequence header = test::ScanSequenceHeader(bytes, offset);
            EXPECT_NEAR(header.bit_rate_value, peak / 400, 1.0);
            EXPECT_EQ(header.vbv_buffer_size, video.vbv_buffer_size);
            EXPECT_EQ(header.horizontal_size, kWidth);
        }
    }
}

TEST(VariableRate, OffsetsFileIsRemovedWhenTheStreamFails) {
    test::TempDir dir;
    RecordingReporter reporter;
    std::filesystem::path offsets;
    {
        VideoEncoder encoder(reporter);
        encoder.SetParameters(VariableRate(2, 4));
        encoder.SetPictureSize(kWidth, kHeight);
        ASSERT_TRUE(encoder.BeginVideo(dir / "a.m2v"));
        offsets = encoder.MaxBitRateOffsetsFile().Path();
        ASSERT_TRUE(PushAll(encoder, kWidth, kHeight, 5));
        std::filesystem::remove(dir / "a.m2v");  // the pass then cannot open the stream
        std::filesystem::create_directory(dir / "a.m2v");
        EXPECT_FALSE(FinishStream(encoder));
        EXPECT_FALSE(std::filesystem::exists(offsets));
    }
    ASSERT_FALSE(reporter.errors.empty());
    {
        VideoEncoder encoder(reporter);  // released without EndVideo
        encoder.SetParameters(VariableRate(2, 4));
        encoder.SetPictureSize(kWidth, kHeight);
        ASSERT_TRUE(encoder.BeginVideo(dir / "b.m2v"));
        offsets = encoder.MaxBitRateOffsetsFile().Path();
    }
    EXPECT_FALSE(std::filesystem::exists(offsets));
}

}  // namespace
}  // namespace vantorm
