/*
 * Drives the encoder through whole streams, using generated or real frames, and judges the result
 * from outside by decoding it with ffmpeg and mpeg2dec and by scanning its headers byte by byte.
 * The tests follow one path: raw frames are written to a temporary directory, coded under a job's
 * preset, read back as luma and compared with the source by PSNR. Decoder complaints, picture
 * counts and signalled rates are checked on the way. Programs and shared footage come from the
 * machine, so each test first names the programs it needs, and those using real footage skip when
 * there is none.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <sstream>
#include <string>

#include "tests/mpegjob/video_stream_fixtures.h"
#include "tests/mpegvideo/stream_scan.h"

namespace vantorm::test {
namespace {

// Luma of raw BGRA frames as ffmpeg's decoder output would carry it.
Frames LumaOfBgra(const std::filesystem::path& bgra, int width, int height, const std::filesystem::path& output) {
    const std::string size = std::to_string(width) + "x" + std::to_string(height);
    // Raw video has no header, so pixel format and size must stand before -i. The count of 100000
    // is only a ceiling: ffmpeg stops at the end of the file, and the result has as many frames as
    // the input.
    return FfmpegFrames({"-f", "rawvideo", "-pix_fmt", "bgra", "-s", size, "-i", bgra.string()}, width, height,
                        100000, "gray", output);
}

struct FormatCase {
    const char* name;
    MpegFormat format;
    bool pal;
    int width, height, frames;
};

TEST(VideoStreams, EveryFormatDecodesInDisplayOrder) {
    VANTORM_REQUIRE_PROGRAM("ffmpeg");
    VANTORM_REQUIRE_PROGRAM("mpeg2dec");
    // The heights follow the television system, except in the small MPEG-1 and MPEG-2 cases.
    // 160x120 is the one size here that is not a whole number of 16-line macroblock rows (120 / 16
    // = 7.5), so it also covers a partly filled last row.
    const FormatCase cases[] = {
        {"mpeg1 pal", MpegFormat::Mpeg1, true, 176, 144, 20},    {"mpeg1 ntsc", MpegFormat::Mpeg1, false, 160, 120, 20},
        {"vcd pal", MpegFormat::VideoCd, true, 352, 288, 8},     {"vcd ntsc", MpegFormat::VideoCd, false, 352, 240, 8},
        {"mpeg2 pal", MpegFormat::Mpeg2, true, 176, 144, 20},    {"mpeg2 ntsc", MpegFormat::Mpeg2, false, 160, 128, 20},
        {"svcd pal", MpegFormat::SuperVcd, true, 480, 576, 5},   {"svcd ntsc", MpegFormat::SuperVcd, false, 480, 480, 5},
        {"dvd pal", MpegFormat::Dvd, true, 720, 576, 5},         {"dvd ntsc", MpegFormat::Dvd, false, 720, 480, 5},
    };
    for (const FormatCase& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const Frames frames = SyntheticFrames(c.width, c.height, c.frames, dir / "in.bgra");
        ASSERT_EQ(static_cast<int>(frames.size()), c.frames);
        RecordingReporter reporter;
        const EncoderSettings settings = JobSettings(c.format, c.pal);
        // The parameters are passed by value, so whatever the size adjustment changes stays inside
        // the call. The checks below read constant_bit_rate and fixed_mquant as the preset left
        // them.
        ASSERT_TRUE(EncodeFrames(settings.video, c.width, c.height, frames, dir / "out.mpv", reporter));
        EXPECT_TRUE(reporter.errors.empty());

        std::string errors;
        const Frames decoded = DecodeLuma(dir / "out.mpv", c.width, c.height, dir / "out.y", errors);
        // DecodeLuma adds a non-zero exit code to this text, so one comparison with the empty
        // string covers both the messages and the exit status.
        EXPECT_EQ(errors, "");
        const double psnr = CheckDisplayOrder(decoded, LumaOfBgra(dir / "in.bgra", c.width, c.height, dir / "in.y"));
        // A mean of 25 dB corresponds to a squared error of about 206, or some 14 levels per
        // sample. It catches broken decoding rather than measuring quality; the order check above
        // is the sharper one.
        EXPECT_GT(psnr, 25.0);

        const CommandResult second = RunCommand({"mpeg2dec", "-o", "null", (dir / "out.mpv").string()});
        EXPECT_EQ(second.exitCode, 0) << second.errors;
        EXPECT_NE(second.errors.find(std::to_string(c.frames) + " frames decoded"), std::string::npos) << second.errors;

        const std::vector<std::uint8_t> bytes = ReadFileBytes(dir / "out.mpv");
        // Scanning at offset 0 also requires the stream to open with its sequence header.
        const ScannedSequence sequence = ScanSequenceHeader(bytes, 0);
        EXPECT_EQ(sequence.horizontal_size, c.width);
        // In the MPEG frame rate table, code 3 is 25 pictures a second and code 4 is 30000/1001.
        EXPECT_EQ(sequence.frame_rate_code, c.pal ? 3 : 4);
        // Variable rate: every slice starts with the fixed quantiser and no picture has a VBV delay.
        if (!settings.video.constant_bit_rate) {
            for (const StartCode& code : FindStartCodes(bytes)) {
                // Codes 0x01 to 0xAF are slices. The start code takes four bytes, so the byte at
                // offset + 4 is the first of the slice header, and its top five bits are
                // quantiser_scale_code: a byte of 0x43 gives 8.
                if (code.code >= 0x01 && code.code <= 0xAF) {
                    EXPECT_EQ(bytes[code.offset + 4] >> 3, settings.video.fixed_mquant);
                }
            }
        }
        // Both sides are truth values, so this works in both directions: 0xFFFF must appear where
        // the rate is variable or the delay is fixed, and must not appear where real delays are
        // due.
        for (const ScannedPicture& picture : ScanPictures(bytes))
            EXPECT_EQ(picture.vbv_delay == 0xFFFF, settings.video.constant_bit_rate == 0 || settings.video.fixed_vbv_delay);
    }
}

TEST(VideoStreams, VideoCdOfRealFootageHoldsItsRate) {
    VANTORM_REQUIRE_PROGRAM("ffmpeg");
    const std::filesystem::path media = SharedMediaDir();
    if (media.empty()) GTEST_SKIP() << "no shared media";
    TempDir dir;
    // The whole clip: over a few seconds the 7/8-full start buffer weighs less than 5 % of the size.
    const int frames = 130;
    const Frames input = FfmpegFrames({"-i", (media / "bigbuckbunny.mp4").string()}, 352, 288, frames, "bgra",
                                      dir / "in.bgra");
    ASSERT_EQ(static_cast<int>(input.size()), frames);
    RecordingReporter reporter;
    const EncoderSettings settings = JobSettings(MpegFormat::VideoCd, true);
    ASSERT_TRUE(EncodeFrames(settings.video, 352, 288, input, dir / "out.m1v", reporter));

    const std::vector<std::uint8_t> bytes = ReadFileBytes(dir / "out.m1v");
    // 130 frames at 25 a second last 5.2 s, which at 1150000 bit/s makes 747500 bytes, with a
    // tolerance of 37375. Seven eighths of the 327680-bit buffer is 35840 bytes, about 4.8 %, so a
    // shorter clip could miss the tolerance through the start buffer alone. The constant is a
    // double, which keeps frames / 25 from being cut to 5.
    const double expected = 1150000.0 * frames / 25 / 8;
    EXPECT_NEAR(static_cast<double>(bytes.size()), expected, 0.05 * expected);
    // The buffer size is signalled in units of 16384 bits, so 20 units make 327680 bits.
    EXPECT_EQ(CountVbvViolations(bytes, 1150000, 20 * 16384.0), 0);
    // Judged as if it arrived twice as fast, the same stream overflows: the check has teeth.
    EXPECT_GT(CountVbvViolations(bytes, 2300000, 20 * 16384.0), 0);

    std::string errors;
    const Frames decoded = DecodeLuma(dir / "out.m1v", 352, 288, dir / "out.y", errors);
    EXPECT_EQ(errors, "");
    // Display order is the synthetic test's business: these opening frames barely move.
    const Frames source = LumaOfBgra(dir / "in.bgra", 352, 288, dir / "in.y");
    // This has to stop the test on failure, since the loop below indexes source by the decoded
    // count and divides by it.
    ASSERT_EQ(decoded.size(), source.size());
    double psnr = 0;
    for (std::size_t i = 0; i < decoded.size(); ++i) psnr += LumaPsnr(decoded[i], source[i]) / decoded.size();
    EXPECT_GT(psnr, 32.0);
}

TEST(VideoStreams, GreyAndPreciseArithmeticStreams) {
    VANTORM_REQUIRE_PROGRAM("ffmpeg");
    TempDir dir;
    const Frames frames = SyntheticFrames(176, 144, 10, dir / "in.bgra");
    const Frames source = LumaOfBgra(dir / "in.bgra", 176, 144, dir / "in.y");
    double psnr[2] = {0, 0};
    for (int precise = 0; precise < 2; ++precise) {
        SCOPED_TRACE(precise);
        EncoderSettings settings = JobSettings(MpegFormat::Mpeg2, true);
        settings.video.precise_arithmetic = precise;
        // The two switches are complementary: the first pass codes grey with ordinary arithmetic,
        // the second codes colour with precise arithmetic. Both passes write the same file names,
        // so each must finish its checks before the next begins.
        settings.video.grey = 1 - precise;
        RecordingReporter reporter;
        ASSERT_TRUE(EncodeFrames(settings.video, 176, 144, frames, dir / "out.m2v", reporter));
        std::string errors;
        const Frames decoded = DecodeLuma(dir / "out.m2v", 176, 144, dir / "out.y", errors);
        EXPECT_EQ(errors, "");
        psnr[precise] = CheckDisplayOrder(decoded, source);
        if (settings.video.grey) {
            // Every decoded chroma sample is exactly mid-grey.
            const CommandResult planes = RunCommand({"ffmpeg", "-v", "error", "-y", "-i", (dir / "out.m2v").string(),
                                                     "-f", "rawvideo", "-pix_fmt", "yuv420p", (dir / "out.yuv").string()});
            ASSERT_EQ(planes.exitCode, 0) << planes.errors;
            const std::vector<std::uint8_t> yuv = ReadFileBytes(dir / "out.yuv");
            // A 4:2:0 frame holds 25344 luma bytes followed by two chroma planes of 6336 each,
            // 38016 in all. The size check comes first because the loops index the buffer
            // directly, and k starts past the luma so that only chroma is compared with 128.
            const std::size_t frameBytes = 176 * 144 * 3 / 2;
            ASSERT_EQ(yuv.size(), frameBytes * frames.size());
            for (std::size_t at = 0; at < yuv.size(); at += frameBytes)
                for (std::size_t k = 176 * 144; k < frameBytes; ++k) ASSERT_EQ(yuv[at + k], 128);
        }
    }
    // Only luma is measured, and dropping the colour should leave it nearly alone, so the grey
    // pass can serve as the yardstick for the precise one.
    EXPECT_NEAR(psnr[1], psnr[0], 1.0);
}

}  // namespace
}  // namespace vantorm::test

namespace vantorm::test {
namespace {

// Byte offsets of the sequence headers, and the quantiser_scale_code of each group's first slice.
void ScanGroupStarts(const std::vector<std::uint8_t>& bytes, std::vector<std::size_t>& headers,
                     std::vector<int>& firstQuantiser) {
    // A slice is taken only while there are fewer quantisers than headers, which picks the first
    // slice after each header and ignores any slice before the first. Entry g of both lists
    // describes the same group as long as every header is followed by a slice.
    for (const StartCode& code : FindStartCodes(bytes)) {
        if (code.code == 0xB3) headers.push_back(code.offset);
        if (code.code >= 0x01 && code.code <= 0xAF && firstQuantiser.size() < headers.size())
            firstQuantiser.push_back(bytes[code.offset + 4] >> 3);
    }
}

TEST(VideoStreams, DvdAndSuperVcdOfRealFootageKeepTheirMaxima) {
    VANTORM_REQUIRE_PROGRAM("ffmpeg");
    const std::filesystem::path media = SharedMediaDir();
    if (media.empty()) GTEST_SKIP() << "no shared media";
    struct Case {
        MpegFormat format;
        int width, height, frames;
        // The expected header field, in units of 400 bit/s: 24500 means 9800000 bit/s and 5940
        // means 2376000.
        std::uint32_t bitRateValue;
    };
    for (const Case& c : {Case{MpegFormat::Dvd, 720, 576, 40, 24500}, Case{MpegFormat::SuperVcd, 480, 576, 50, 5940}}) {
        SCOPED_TRACE(static_cast<int>(c.format));
        TempDir dir;
        const Frames input = FfmpegFrames({"-ss", "3", "-i", (media / "bigbuckbunny.mp4").string()}, c.width, c.height, c.frames,
                                          "bgra", dir / "in.bgra");
        ASSERT_EQ(static_cast<int>(input.size()), c.frames);
        RecordingReporter reporter;
        EncoderSettings settings = JobSettings(c.format, true);
        settings.video.fixed_mquant = 1;  // finer than the preset: these pictures then need more than the maximum
        ASSERT_TRUE(EncodeFrames(settings.video, c.width, c.height, input, dir / "out.m2v", reporter));

        const std::vector<std::uint8_t> bytes = ReadFileBytes(dir / "out.m2v");
        std::vector<std::size_t> headers;
        std::vector<int> quantisers;
        ScanGroupStarts(bytes, headers, quantisers);
        // Three headers give at least two complete groups to judge, and keep the range searched
        // for the largest quantiser below from being empty.
        ASSERT_GE(headers.size(), 3u);
        const VideoParameters& v = settings.video;
        // The bits the maximum rate delivers while one group plays. For example, 9800000 bit/s
        // with 15 pictures at 25 a second would allow 5880000 bits.
        const double maxGroupBits = std::floor(v.max_bit_rate * v.gop_length / v.frame_rate);
        for (std::size_t g = 0; g < headers.size(); ++g) {
            SCOPED_TRACE(g);
            EXPECT_EQ(ScanSequenceHeader(bytes, headers[g]).bit_rate_value, c.bitRateValue);
            if (g + 1 == headers.size()) continue;  // the last group is never judged
            const double bits = 8.0 * static_cast<double>(headers[g + 1] - headers[g]);
            // A group's size is the distance between two headers, hence whole bytes, and one byte
            // of slack is allowed. A larger group passes only at 31, the highest value the
            // five-bit code can hold, where nothing coarser is left to try.
            EXPECT_TRUE(bits <= maxGroupBits + 8 || quantisers[g] == 31) << bits << " bits at q " << quantisers[g];
        }
        EXPECT_GT(*std::max_element(quantisers.begin(), quantisers.end() - 1), 1);  // some group was coded again

        std::string errors;
        const Frames decoded = DecodeLuma(dir / "out.m2v", c.width, c.height, dir / "out.y", errors);
        EXPECT_EQ(errors, "");
        EXPECT_EQ(static_cast<int>(decoded.size()), c.frames);
    }
}

}  // namespace
}  // namespace vantorm::test

namespace vantorm::test {
namespace {

// Encodes as the job does and returns the encoder's own reconstruction (luma) in display order.
Frames EncodeKeepingReconstruction(VideoParameters video, int width, int height, const Frames& frames,
                                   const std::filesystem::path& path) {
    // The reporter is local, so its messages are lost to the caller. Failure shows only as an
    // empty result, which the caller must detect by comparing sizes.
    RecordingReporter reporter;
    if (!AdjustVideoSize(video, width, height, reporter) || !ValidateVideoParameters(video, width, height)) return {};
    VideoEncoder encoder(reporter);
    encoder.SetParameters(video);
    encoder.SetPictureSize(width, height);
    encoder.RebuildBidirectionalPictures(true);
    if (!encoder.BeginVideo(path)) return {};
    // One slot per input frame is made up front because pictures are coded out of display order:
    // with two B pictures between references, frames 0, 3, 1, 2 may arrive in that order.
    Frames reconstruction(frames.size());
    auto step = [&] {
        if (!encoder.CodeNextPicture()) return false;
        const Picture& picture = encoder.LastReconstruction();
        // The newest entry of the coded list belongs to the picture just coded, and its frame
        // number selects the slot. It must therefore be read after CodeNextPicture and before the
        // next call.
        const auto frame = static_cast<std::size_t>(encoder.CodedPictures().back().frame);
        for (int y = 0; y < height; ++y) {
            // Rows are stepped by the encoder's own plane width, which may exceed the picture's,
            // but only width samples are copied, so any padding is left out. Rows are appended, so
            // a frame must pass through here once only.
            const std::uint8_t* row = picture.Plane(0) + static_cast<std::size_t>(y) * encoder.Geometry().width;
            reconstruction[frame].insert(reconstruction[frame].end(), row, row + width);
        }
        return true;
    };
    // A refused frame is offered again after each coded picture makes room. If nothing can be
    // coded either, the loop could not advance, so that counts as failure.
    for (const std::vector<std::uint8_t>& frame : frames)
        while (!encoder.QueueFrame(frame.data(), FrameRowOrder::TopRowFirst))
            if (!step()) return {};
    encoder.MarkInputEnded();
    // Once the input has ended, a false step is the normal finish, so EndVideo has the last word
    // on success.
    while (step()) {
    }
    if (!encoder.EndVideo()) return {};
    return reconstruction;
}

// Interlaced footage: two moving fields per frame, so field prediction, field DCT and dual prime
// have something to find. A wrong field vector predictor, dual-prime vector or dct_type would make
// the decoders drift away from the source.
TEST(VideoStreams, InterlacedToolsDecodeAsWellAsFrameCoding) {
    VANTORM_REQUIRE_PROGRAM("ffmpeg");
    VANTORM_REQUIRE_PROGRAM("mpeg2dec");
    TempDir dir;
    const int width = 352, height = 576, frames = 20;
    const Frames input = FfmpegFrames({"-f", "lavfi", "-i", "testsrc2=size=352x576:rate=50,tinterlace=mode=merge"},
                                      width, height, frames, "bgra", dir / "in.bgra");
    ASSERT_EQ(static_cast<int>(input.size()), frames);
    const Frames source = LumaOfBgra(dir / "in.bgra", width, height, dir / "in.y");
    struct Case {
        const char* name;
        int framePredFrameDct;
        int ipDistance;
        int fieldPictures;
        std::size_t baseline;  // the frame-coded case it is compared with
        int constantBitRate = 0;
    };
    // The baseline is an index into this table, so inserting or moving rows means renumbering.
    // Compared cases share the same ipDistance, leaving the coding tools as the difference. A row
    // that names itself has no comparison, and rows without a last value keep a variable rate.
    // Dual prime needs ipDistance 1, as MPEG-2 allows it only without B pictures in between.
    const Case cases[] = {{"frame", 1, 3, 0, 0},          {"field", 0, 3, 0, 0},
                          {"frame M1", 1, 1, 0, 2},       {"dual prime", 0, 1, 0, 2},
                          {"field pictures", 1, 3, 1, 0}, {"field pictures M1", 1, 1, 1, 2},
                          {"frame CBR", 1, 3, 0, 6, 1},   {"field pictures CBR", 1, 3, 1, 7, 1}};
    // The constant-bit-rate cases check the field timing and rate bookkeeping through the
    // decoders; their PSNR is not compared, as over 20 frames the start of the complexity model
    // dominates.
    std::vector<double> psnr;
    // Streams are kept in memory because every case overwrites the same output file.
    std::vector<std::vector<std::uint8_t>> streams;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EncoderSettings settings = JobSettings(MpegFormat::Dvd, true);
        settings.video.frame_pred_frame_dct = {c.framePredFrameDct, c.framePredFrameDct, c.framePredFrameDct};
        settings.video.ip_distance = c.ipDistance;
        settings.video.field_pictures = c.fieldPictures;
        if (c.constantBitRate) {
            settings.video.constant_bit_rate = 1;
            settings.video.bit_rate = 3000000;
        }
        // This comes after the overrides so that the ranges are derived with the final
        // ip_distance.
        DeriveMotionRanges(settings.video);
        const std::filesystem::path path = dir / "out.m2v";
        const Frames reconstruction = EncodeKeepingReconstruction(settings.video, width, height, input, path);
        ASSERT_EQ(reconstruction.size(), input.size());
        streams.push_back(ReadFileBytes(path));

        std::string errors;
        const Frames decoded = DecodeLuma(path, width, height, dir / "out.y", errors);
        EXPECT_EQ(errors, "");
        ASSERT_EQ(decoded.size(), source.size());
        double mean = 0;
        for (std::size_t i = 0; i < decoded.size(); ++i) mean += LumaPsnr(decoded[i], source[i]) / frames;
        psnr.push_back(mean);
        // The decoder rebuilds what the encoder predicted from, up to inverse-DCT rounding.
        const CommandResult planar = RunCommand({"ffmpeg", "-v", "error", "-y", "-i", path.string(), "-fps_mode",
                                                 "passthrough", "-f", "rawvideo", "-pix_fmt", "yuv420p",
                                                 (dir / "out.yuv").string()});
        ASSERT_EQ(planar.exitCode, 0) << planar.errors;
        // Each frame has 202752 luma bytes before its chroma. The reconstruction holds luma only,
        // so looping over its size compares like with like and never reaches the chroma.
        const Frames yuv = SplitFrames(ReadFileBytes(dir / "out.yuv"), static_cast<std::size_t>(width) * height * 3 / 2);
        ASSERT_EQ(yuv.size(), reconstruction.size());
        for (std::size_t i = 0; i < yuv.size(); ++i) {
            int largest = 0;
            for (std::size_t p = 0; p < reconstruction[i].size(); ++p)
                largest = std::max(largest, std::abs(yuv[i][p] - reconstruction[i][p]));
            EXPECT_LE(largest, 6) << "picture " << i;  // a wrong prediction shows as tens of levels
        }
        const CommandResult second = RunCommand({"mpeg2dec", "-o", "null", path.string()});
        EXPECT_EQ(second.exitCode, 0) << second.errors;
        EXPECT_NE(second.errors.find(std::to_string(frames) + " frames decoded"), std::string::npos) << second.errors;
    }
    for (std::size_t k = 1; k < std::size(cases); ++k) {
        const std::size_t baseline = cases[k].baseline;
        if (baseline == k) continue;
        SCOPED_TRACE(cases[k].name);
        EXPECT_NE(streams[k], streams[baseline]);  // the interlaced tools were used somewhere
        // Both limits apply: against a baseline of 31 dB a case must exceed 29, while against one
        // of 29 dB the fixed floor of 28 decides.
        EXPECT_GT(psnr[k], psnr[baseline] - 2.0);
        EXPECT_GT(psnr[k], 28.0);
    }
}

}  // namespace
}  // namespace vantorm::test

namespace vantorm::test {
namespace {

TEST(VideoStreams, PulldownStreamsShowTheirRepeatFieldPattern) {
    VANTORM_REQUIRE_PROGRAM("ffmpeg");
    VANTORM_REQUIRE_PROGRAM("ffprobe");
    TempDir dir;
    const int width = 352, height = 240, frames = 12;
    const Frames input = SyntheticFrames(width, height, frames, dir / "in.bgra");
    struct Case {
        int pulldown;
        double rate;
        int frameRateCode;          // as signalled
        const char* fieldPattern;   // top_field_first, repeat_first_field of display frames 0..3
    };
    // Repeating a field in every second picture gives 2 + 3 + 2 + 3 = 10 fields for four pictures,
    // turning 24 pictures a second into 30 frames (code 5), and 24000/1001 into 30000/1001 (code
    // 4). Three fields flip the parity, so the picture after a repeat starts with the opposite
    // field: pairs 10, 11, 00, 01 in the first case.
    for (const Case& c : {Case{1, 24.0, 5, "10110001"}, Case{2, 24000.0 / 1001, 4, "11000110"}}) {
        SCOPED_TRACE(c.pulldown);
        EncoderSettings settings = JobSettings(MpegFormat::Mpeg2, false);
        // The preset's own bit rate is handed back in thousands, so the frame rate is the value
        // this call is meant to change.
        ApplyJobVideoOverrides(settings.video, static_cast<int>(settings.video.bit_rate / 1000), c.rate);
        settings.video.pulldown = c.pulldown;
        RecordingReporter reporter;
        const std::filesystem::path path = dir / (c.pulldown == 1 ? "p1.m2v" : "p2.m2v");
        ASSERT_TRUE(EncodeFrames(settings.video, width, height, input, path, reporter));
        EXPECT_EQ(ScanSequenceHeader(ReadFileBytes(path), 0).frame_rate_code, c.frameRateCode);

        const CommandResult probe = RunCommand({"ffprobe", "-v", "error", "-show_entries",
                                                "frame=top_field_first,repeat_pict", "-of", "default=nw=1",
                                                path.string()});
        ASSERT_EQ(probe.exitCode, 0) << probe.errors;
        std::string pattern;
        std::istringstream lines(probe.output);
        for (std::string line; std::getline(lines, line);) {
            // Matching the prefix at position 0 skips other lines, and the last character is the
            // flag. The pattern relies on ffprobe printing top_field_first before repeat_pict for
            // each frame.
            if (line.rfind("top_field_first=", 0) == 0 || line.rfind("repeat_pict=", 0) == 0)
                pattern.push_back(line.back());
        }
        std::string expected;
        // The four-picture pattern repeats three times over 12 frames. Frame 5, for instance,
        // takes two characters from offset 2, which is "11" in the first case and "00" in the
        // second.
        for (int k = 0; k < frames; ++k) expected.append(c.fieldPattern + 2 * (k % 4), 2);
        EXPECT_EQ(pattern, expected);

        std::string errors;
        // Repeated fields are only a display instruction, so the decoder must return the 12 coded
        // pictures and not the 15 frames they fill on screen.
        EXPECT_EQ(DecodeLuma(path, width, height, dir / "out.y", errors).size(), static_cast<std::size_t>(frames));
        EXPECT_EQ(errors, "");
    }
}

}  // namespace
}  // namespace vantorm::test
