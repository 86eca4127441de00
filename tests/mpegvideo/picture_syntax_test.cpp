#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "mpegaudio/bitstream_writer.h"
#include "mpegvideo/block_coding.h"
#include "mpegvideo/picture_writer.h"
#include "mpegvideo/sequence_headers.h"
#include "mpegvideo/vlc_tables.h"
#include "tests/mpegvideo/stream_scan.h"
#include "tests/support/test_support.h"

namespace vantorm {
namespace {

// Bits of a written file as a string of '0' and '1'.
std::string BitsOf(const std::vector<std::uint8_t>& bytes) {
    std::string bits;
    for (std::uint8_t byte : bytes)
        for (int b = 7; b >= 0; --b) bits += ((byte >> b) & 1) ? '1' : '0';
    return bits;
}

std::string CodeBits(VlcCode code) {
    std::string bits;
    for (int b = code.length - 1; b >= 0; --b) bits += ((code.code >> b) & 1) ? '1' : '0';
    return bits;
}

// One row of 42 macroblocks coded as a B or P picture whose prediction equals the source, so
// that no block has coefficients.
struct RowFixture {
    VideoParameters video;
    VideoGeometry geometry;
    Picture picture;
    BlockCoder coder;
    std::vector<MacroblockInfo> macroblocks;
    test::TempDir dir;
    RecordingReporter reporter;

    RowFixture() {
        video.video_type = 0;
        geometry = ComputeGeometry(video, 42 * 16, 16);
        picture.Allocate(geometry);
        coder.Configure(geometry, PlainRoutines(), MakeQuantiserMatrix(kDefaultIntraMatrix, false),
                        MakeQuantiserMatrix(kBuiltInNonIntraMatrix, true), VideoSyntax::Mpeg1);
        coder.Transform(picture, picture);
        macroblocks.assign(42, MacroblockInfo{});
    }

    std::string Write(int pictureType) {
        BitstreamWriter out(reporter);
        EXPECT_TRUE(out.OpenForWriting(dir / "p.bin"));
        PictureHeaderValues header;
        header.picture_coding_type = pictureType;
        header.f_code[0][0] = header.f_code[0][1] = header.f_code[1][0] = header.f_code[1][1] = 1;
        video.constant_bit_rate = 0;
        PictureWriter writer(out, reporter, video, geometry);
        EXPECT_TRUE(writer.WriteSlices(header, macroblocks, coder, nullptr, 8));
        AlignToByte(out);
        out.CloseWriter();
        return BitsOf(test::ReadFileBytes(dir / "p.bin"));
    }
};

TEST(PictureSyntax, RepeatedBPredictionIsSkippedBetweenTheRowEnds) {
    RowFixture f;
    for (MacroblockInfo& mb : f.macroblocks) {
        mb.mb_type = kMbForward;
        mb.MV[0][0][0] = 4;  // every macroblock two pels to the right
    }
    const std::string bits = f.Write(3);
    for (int k = 0; k < 42; ++k) EXPECT_EQ(f.macroblocks[static_cast<std::size_t>(k)].skipped, k != 0 && k != 41);

    // Slice header, the first macroblock with its vector, then 41 as escape + 8 and no vector.
    const std::string forwardNotCoded = CodeBits(MacroblockTypeCode(3, kMbForward));
    const std::string motionFour = CodeBits(kMotionCodes[4]) + "0";  // +4 half-pels, f_code 1
    const std::string zero = CodeBits(kMotionCodes[0]);
    const std::string expected = "00000000000000000000000100000001" + std::string("00100") + "0" +
                                 CodeBits(kMacroblockAddressIncrementCodes[1]) + forwardNotCoded + motionFour + zero +
                                 CodeBits(kMacroblockEscape) + CodeBits(kMacroblockAddressIncrementCodes[8]) +
                                 forwardNotCoded + zero + zero;
    EXPECT_EQ(bits.substr(0, expected.size()), expected);
    EXPECT_EQ(bits.find_first_not_of('0', expected.size()), std::string::npos);
}

TEST(PictureSyntax, BSkippingStopsWhereThePredictionChanges) {
    RowFixture f;
    for (std::size_t k = 0; k < 42; ++k) f.macroblocks[k].mb_type = k < 20 ? kMbForward : kMbBackward;
    f.macroblocks[30].mb_type = kMbIntra;
    f.Write(3);
    EXPECT_FALSE(f.macroblocks[20].skipped);  // direction changed
    EXPECT_TRUE(f.macroblocks[21].skipped);
    EXPECT_FALSE(f.macroblocks[30].skipped);  // intra
    EXPECT_FALSE(f.macroblocks[31].skipped);  // after an intra macroblock
    EXPECT_TRUE(f.macroblocks[32].skipped);
}

TEST(PictureSyntax, PictureWithoutMotionSkipsAllButTheRowEnds) {
    RowFixture f;
    f.macroblocks[7].mb_type = kMbForward;  // predicted with a vector: coded, even if zero
    f.Write(2);
    for (int k = 0; k < 42; ++k)
        EXPECT_EQ(f.macroblocks[static_cast<std::size_t>(k)].skipped, k != 0 && k != 7 && k != 41) << k;
    // The row ends are sent as forward prediction with a zero vector.
    EXPECT_EQ(f.macroblocks[0].mb_type, kMbForward);
    EXPECT_EQ(f.macroblocks[41].mb_type, kMbForward);
}

// Slices written one row at a time, side by side, and joined after alignment give the stream of
// the picture written in one go: for each picture type, with intra, one- and two-directional and
// skipped macroblocks, coded blocks and vectors that the predictors carry along a row.
TEST(PictureSyntax, RowsWrittenApartJoinIntoTheSameSlices) {
    VideoParameters video;
    video.video_type = 4;
    video.constant_bit_rate = 0;
    ASSERT_TRUE(PictureWriter::RowsIndependent(video));
    const VideoGeometry geometry = ComputeGeometry(video, 8 * 16, 5 * 16);
    std::mt19937 random(31);
    Picture source, prediction;
    source.Allocate(geometry);
    prediction.Allocate(geometry);
    for (int c = 0; c < 3; ++c)
        for (std::size_t i = 0; i < source.planes[c].size(); ++i) {
            source.planes[c][i] = static_cast<std::uint8_t>(random());
            // Mostly a close prediction, so that many blocks quantise to nothing.
            const int error = (i / 4096) % 3 == 0 ? static_cast<int>(random() % 9) - 4 : 0;
            prediction.planes[c][i] = static_cast<std::uint8_t>(std::clamp(source.planes[c][i] + error, 0, 255));
        }
    for (int type = 1; type <= 3; ++type) {
        SCOPED_TRACE(testing::Message() << "picture_coding_type " << type);
        std::vector<MacroblockInfo> macroblocks(static_cast<std::size_t>(geometry.Macroblocks()));
        for (std::size_t k = 0; k < macroblocks.size(); ++k) {
            MacroblockInfo& mb = macroblocks[k];
            const int choice = static_cast<int>(random() % 6);
            mb.mb_type = type == 1 || choice == 0 ? kMbIntra
                         : type == 2            ? (choice < 3 ? kMbForward : 0)
                                                : (choice < 3 ? kMbForward : choice < 5 ? kMbBackward
                                                                                        : kMbForward | kMbBackward);
            // Vectors repeat in runs, so that B macroblocks meet their predictors.
            const int vector = static_cast<int>(k / 3 % 4) * 3 - 4;
            for (int s = 0; s < 2; ++s) {
                mb.MV[0][s][0] = vector;
                mb.MV[0][s][1] = -vector / 2;
            }
        }
        const Picture& predicted = type == 1 ? source : prediction;
        BlockCoder coder;
        ASSERT_TRUE(coder.Configure(geometry, PlainRoutines(), MakeQuantiserMatrix(kDefaultIntraMatrix, false),
                                    MakeQuantiserMatrix(kBuiltInNonIntraMatrix, false), VideoSyntax::Mpeg2));
        Picture zero;
        zero.Allocate(geometry);
        coder.Transform(source, type == 1 ? zero : predicted, macroblocks);
        PictureHeaderValues header;
        header.picture_coding_type = type;
        header.f_code[0][0] = header.f_code[0][1] = header.f_code[1][0] = header.f_code[1][1] = 2;
        header.frame_pred_frame_dct = 1;
        const int mquant = 6;

        std::vector<MacroblockInfo> apart = macroblocks;
        test::TempDir dir;
        RecordingReporter reporter;
        BitstreamWriter whole(reporter);
        ASSERT_TRUE(whole.OpenForWriting(dir / "whole.bin"));
        whole.PutBits(0x5, 3);  // the picture header ends anywhere in a byte
        PictureWriter(whole, reporter, video, geometry).WriteSlices(header, macroblocks, coder, nullptr, mquant);
        whole.CloseWriter();

        BitstreamWriter joined(reporter);
        ASSERT_TRUE(joined.OpenForWriting(dir / "joined.bin"));
        joined.PutBits(0x5, 3);
        std::vector<BitBuffer> rows(static_cast<std::size_t>(geometry.mb_height));
        for (int row = geometry.mb_height - 1; row >= 0; --row)  // any order
            ASSERT_TRUE(PictureWriter(rows[static_cast<std::size_t>(row)], reporter, video, geometry)
                            .WriteSliceOfRow(header, apart, coder, row, mquant));
        for (const BitBuffer& row : rows) {
            AlignToByte(joined);
            row.AppendTo(joined);
        }
        joined.CloseWriter();
        EXPECT_TRUE(reporter.errors.empty());
        const auto bytes = test::ReadFileBytes(dir / "whole.bin");
        EXPECT_GT(bytes.size(), 100u);
        EXPECT_EQ(bytes, test::ReadFileBytes(dir / "joined.bin"));
        int skipped = 0;
        for (std::size_t k = 0; k < macroblocks.size(); ++k) {
            EXPECT_EQ(apart[k].skipped, macroblocks[k].skipped);
            skipped += macroblocks[k].skipped;
        }
        if (type != 1) {
            EXPECT_GT(skipped, 0);
        }
    }
}

TEST(SequenceHeaders, TimeCodeAndHeaderFields) {
    VideoParameters video;
    EXPECT_EQ(GroupTimeCode(video, 0), 1u << 12);
    // 3725 s + 7 frames at 25 frames/s: 1 h 2 min 5 s, frame 7.
    EXPECT_EQ(GroupTimeCode(video, 3725 * 25 + 7), (1u << 19) | (2u << 13) | (1u << 12) | (5u << 6) | 7u);
    video.pulldown = 2;
    EXPECT_EQ(GroupTimeCode(video, 24), (1u << 12) | (1u << 6));  // 24 film frames shown as 30

    test::TempDir dir;
    RecordingReporter reporter;
    BitstreamWriter out(reporter);
    ASSERT_TRUE(out.OpenForWriting(dir / "h.bin"));
    VideoParameters mpeg2;
    mpeg2.video_type = 4;
    mpeg2.constant_bit_rate = 0;
    mpeg2.max_bit_rate = 9800000;
    mpeg2.vbv_buffer_size = 112;
    mpeg2.aspect_ratio_information = 2;
    mpeg2.svcd_user_data = 1;
    const VideoGeometry geometry = ComputeGeometry(mpeg2, 720, 576);
    WriteSequenceHeader(out, mpeg2, geometry, MakeQuantiserMatrix(kDefaultIntraMatrix, false),
                        MakeQuantiserMatrix(kFlatMatrix, false));
    WritePictureStartCode(out);
    PictureHeaderValues picture;
    WritePictureHeaderBody(out, mpeg2, picture);
    out.CloseWriter();
    const std::vector<std::uint8_t> bytes = test::ReadFileBytes(dir / "h.bin");
    const test::ScannedSequence s = test::ScanSequenceHeader(bytes, 0);
    EXPECT_EQ(s.horizontal_size, 720);
    EXPECT_EQ(s.vertical_size, 576);
    EXPECT_EQ(s.aspect, 2);
    EXPECT_EQ(s.bit_rate_value, 24500u);
    EXPECT_EQ(s.vbv_buffer_size, 112);
    EXPECT_EQ(bytes[11] & 3, 0);  // neither matrix sent
    std::vector<std::uint8_t> codes;
    for (const test::StartCode& code : test::FindStartCodes(bytes)) codes.push_back(code.code);
    EXPECT_EQ(codes, (std::vector<std::uint8_t>{0xB3, 0xB5, 0xB5, 0x00, 0xB5, 0xB2}));
    const std::vector<std::uint8_t> userData{0x00, 0x00, 0x01, 0xB2, 0x10, 0x0E, 0x00, 0x80, 0x80, 0x00,
                                             0x80, 0x80, 0x00, 0x80, 0x80, 0x00, 0x80, 0x80};
    EXPECT_TRUE(std::equal(userData.begin(), userData.end(), bytes.end() - 18));
}

}  // namespace
}  // namespace vantorm
