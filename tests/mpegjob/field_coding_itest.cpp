// Field pictures against the outside decoders: dual prime in P fields, and the quality of field
// coding at constant bit rate on real footage.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/mpegjob/video_stream_fixtures.h"

namespace vantorm::test {
namespace {

struct CodedStream {
    Frames reconstruction;  // the encoder's own pictures, planar 4:2:0, display order
    std::vector<CodedPictureInfo> pictures;
};

// Encodes as the job does, keeping every picture the encoder reconstructed and its records.
CodedStream EncodeKeepingPictures(VideoParameters video, int width, int height, const Frames& frames,
                                  const std::filesystem::path& path) {
    RecordingReporter reporter;
    CodedStream coded;
    if (!AdjustVideoSize(video, width, height, reporter) || !ValidateVideoParameters(video, width, height)) return {};
    VideoEncoder encoder(reporter);
    encoder.SetParameters(video);
    encoder.SetPictureSize(width, height);
    encoder.RebuildBidirectionalPictures(true);
    if (!encoder.BeginVideo(path)) return {};
    coded.reconstruction.resize(frames.size());
    auto step = [&] {
        if (!encoder.CodeNextPicture()) return false;
        const Picture& picture = encoder.LastReconstruction();
        const VideoGeometry& g = encoder.Geometry();
        std::vector<std::uint8_t>& out = coded.reconstruction[static_cast<std::size_t>(encoder.CodedPictures().back().frame)];
        for (int c = 0; c < 3; ++c) {
            const int stride = c == 0 ? g.width : g.chroma_width;
            const int w = c == 0 ? width : width / 2, h = c == 0 ? height : height / 2;
            for (int y = 0; y < h; ++y) {
                const std::uint8_t* row = picture.Plane(c) + static_cast<std::size_t>(y) * stride;
                out.insert(out.end(), row, row + w);
            }
        }
        return true;
    };
    for (const std::vector<std::uint8_t>& frame : frames)
        while (!encoder.QueueFrame(frame.data(), FrameRowOrder::TopRowFirst))
            if (!step()) return {};
    encoder.MarkInputEnded();
    while (step()) {
    }
    if (!encoder.EndVideo()) return {};
    coded.pictures = encoder.CodedPictures();
    return coded;
}

// Dual prime with M = 1 on footage whose fields move, in field pictures (first and second fields)
// and in frame pictures, with either field first: both decoders rebuild exactly what the encoder
// predicted from. A wrong derived vector, field distance, reference field or predictor would
// drift by tens of levels from one P picture to the next.
TEST(FieldCoding, DualPrimeStreamsDecodeAsReconstructed) {
    VANTORM_REQUIRE_PROGRAM("ffmpeg");
    VANTORM_REQUIRE_PROGRAM("mpeg2dec");
    TempDir dir;
    const int width = 352, height = 576, frames = 16;
    struct Case {
        const char* name;
        int fieldPictures;
        int topFieldFirst;
    };
    const Case cases[] = {{"field pictures, top field first", 1, 1},
                          {"field pictures, bottom field first", 1, 0},
                          {"frame pictures, bottom field first", 0, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each picture of a 50 Hz source becomes one field, the earlier one on top; one line down,
        // the earlier field is the bottom one.
        const std::string fields = std::string("testsrc2=size=352x288:rate=50,tinterlace=mode=merge") +
                                   (c.topFieldFirst ? "" : ",crop=352:575:0:1,pad=352:576");
        const Frames input =
            FfmpegFrames({"-f", "lavfi", "-i", fields}, width, height, frames, "bgra", dir / "in.bgra");
        ASSERT_EQ(static_cast<int>(input.size()), frames);
        EncoderSettings settings = JobSettings(MpegFormat::Dvd, true);
        settings.video.field_pictures = c.fieldPictures;
        settings.video.frame_pred_frame_dct = {0, 0, 0};
        settings.video.ip_distance = 1;
        settings.video.top_field_first = c.topFieldFirst;
        DeriveMotionRanges(settings.video);
        const std::filesystem::path path = dir / "out.m2v";
        const CodedStream coded = EncodeKeepingPictures(settings.video, width, height, input, path);
        ASSERT_EQ(coded.reconstruction.size(), input.size());

        // Only P pictures use dual prime, never the second field of an I frame. In field pictures
        // the coding order holds the two fields of each frame, first then second.
        int dualPrime[2] = {0, 0};
        for (std::size_t k = 0; k < coded.pictures.size(); ++k) {
            const CodedPictureInfo& picture = coded.pictures[k];
            const bool secondOfIntra = c.fieldPictures && k % 2 == 1 && coded.pictures[k - 1].type == PictureType::I;
            if (picture.type != PictureType::P || secondOfIntra) {
                EXPECT_EQ(picture.dualPrimeMacroblocks, 0) << "picture " << k;
            }
            dualPrime[c.fieldPictures ? k % 2 : 0] += picture.dualPrimeMacroblocks;
        }
        EXPECT_GT(dualPrime[0], 10);
        if (c.fieldPictures) {
            EXPECT_GT(dualPrime[1], 10);
        }

        const CommandResult decoded = RunCommand({"ffmpeg", "-v", "error", "-y", "-i", path.string(), "-fps_mode",
                                                  "passthrough", "-f", "rawvideo", "-pix_fmt", "yuv420p",
                                                  (dir / "out.yuv").string()});
        ASSERT_EQ(decoded.exitCode, 0) << decoded.errors;
        EXPECT_EQ(decoded.errors, "");
        const Frames yuv = SplitFrames(ReadFileBytes(dir / "out.yuv"), static_cast<std::size_t>(width) * height * 3 / 2);
        ASSERT_EQ(yuv.size(), coded.reconstruction.size());
        for (std::size_t i = 0; i < yuv.size(); ++i) {
            ASSERT_EQ(yuv[i].size(), coded.reconstruction[i].size());
            int largest = 0;
            for (std::size_t p = 0; p < yuv[i].size(); ++p)
                largest = std::max(largest, std::abs(yuv[i][p] - coded.reconstruction[i][p]));
            EXPECT_LE(largest, 6) << "picture " << i;  // inverse-DCT rounding, not a wrong prediction
        }
        const CommandResult second = RunCommand({"mpeg2dec", "-o", "null", path.string()});
        EXPECT_EQ(second.exitCode, 0) << second.errors;
        EXPECT_NE(second.errors.find(std::to_string(frames) + " frames decoded"), std::string::npos) << second.errors;
    }
}

// At constant bit rate, coding each frame as two field pictures must not cost much quality
// against frame pictures on interlaced footage (real pictures, each field a picture of its own
// moment). Over 2.5 seconds a rate control that gives fields frame-sized start values or
// targets falls behind.
TEST(FieldCoding, ConstantRateFieldsKeepUpWithFrames) {
    VANTORM_REQUIRE_PROGRAM("ffmpeg");
    const std::filesystem::path media = SharedMediaDir() / "bigbuckbunny.mp4";
    if (!std::filesystem::exists(media)) GTEST_SKIP() << "no shared media";
    TempDir dir;
    const int width = 352, height = 576, frames = 60;
    // Each source picture becomes one field: 50 fields a second of real motion.
    const Frames input = FfmpegFrames(
        {"-f", "lavfi", "-i", "movie='" + media.string() + "',scale=352:288,tinterlace=mode=merge"}, width, height,
        frames, "bgra", dir / "in.bgra");
    ASSERT_EQ(static_cast<int>(input.size()), frames);
    const Frames source = FfmpegFrames({"-f", "rawvideo", "-pix_fmt", "bgra", "-s", "352x576", "-i",
                                        (dir / "in.bgra").string()},
                                       width, height, frames, "gray", dir / "in.y");
    double psnr[2] = {0, 0};
    for (const int fieldPictures : {0, 1}) {
        SCOPED_TRACE(fieldPictures ? "field pictures" : "frame pictures");
        EncoderSettings settings = JobSettings(MpegFormat::Dvd, true);
        settings.video.field_pictures = fieldPictures;
        settings.video.constant_bit_rate = 1;
        settings.video.bit_rate = 2000000;
        RecordingReporter reporter;
        const std::filesystem::path path = dir / "out.m2v";
        ASSERT_TRUE(EncodeFrames(settings.video, width, height, input, path, reporter));
        std::string errors;
        const Frames decoded = DecodeLuma(path, width, height, dir / "out.y", errors);
        EXPECT_EQ(errors, "");
        ASSERT_EQ(decoded.size(), source.size());
        for (std::size_t i = 0; i < decoded.size(); ++i) psnr[fieldPictures] += LumaPsnr(decoded[i], source[i]) / frames;
    }
    EXPECT_GT(psnr[1], psnr[0] - 2.0) << "frame pictures " << psnr[0] << " dB, field pictures " << psnr[1] << " dB";
}

}  // namespace
}  // namespace vantorm::test
