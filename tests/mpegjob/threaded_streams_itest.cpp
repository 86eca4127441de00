// The encoder's threads change nothing in the stream: every format's preset and the interlaced
// tools give the same bytes with 1, 2, 3 and 8 threads, through the encoder and through the
// command line.
#include <gtest/gtest.h>

#include <string>

#include "tests/mpegjob/video_stream_fixtures.h"

namespace vantorm::test {
namespace {

TEST(ThreadedStreams, EveryThreadCountWritesTheSameBytes) {
    VANTORM_REQUIRE_PROGRAM("ffmpeg");
    TempDir dir;
    struct Case {
        std::string name;
        MpegFormat format;
        int width, height;
        void (*adjust)(VideoParameters&);
    };
    const Case cases[] = {
        {"mpeg1", MpegFormat::Mpeg1, 176, 144, [](VideoParameters&) {}},
        {"vcd", MpegFormat::VideoCd, 176, 144, [](VideoParameters&) {}},
        {"mpeg2", MpegFormat::Mpeg2, 176, 144, [](VideoParameters&) {}},
        {"svcd", MpegFormat::SuperVcd, 240, 288, [](VideoParameters&) {}},
        {"dvd", MpegFormat::Dvd, 352, 288, [](VideoParameters&) {}},
        {"dvd field prediction and field DCT", MpegFormat::Dvd, 352, 288,
         [](VideoParameters& v) { v.frame_pred_frame_dct = {0, 0, 0}; }},
        {"dvd dual prime", MpegFormat::Dvd, 352, 288,
         [](VideoParameters& v) {
             v.frame_pred_frame_dct = {0, 0, 0};
             v.ip_distance = 1;
             DeriveMotionRanges(v);
         }},
        {"dvd at constant bit rate", MpegFormat::Dvd, 352, 288, [](VideoParameters& v) { v.constant_bit_rate = 1; }},
        {"dvd field pictures", MpegFormat::Dvd, 352, 288, [](VideoParameters& v) { v.field_pictures = 1; }},
        {"dvd field pictures at constant bit rate", MpegFormat::Dvd, 352, 288,
         [](VideoParameters& v) {
             v.field_pictures = 1;
             v.constant_bit_rate = 1;
         }},
        {"dvd dual-prime field pictures", MpegFormat::Dvd, 352, 288,
         [](VideoParameters& v) {
             v.field_pictures = 1;
             v.ip_distance = 1;
             DeriveMotionRanges(v);
         }},
        {"dvd groups coded again", MpegFormat::Dvd, 352, 288,
         [](VideoParameters& v) {
             v.constant_bit_rate = 0;
             v.fixed_mquant = 2;
             v.max_bit_rate = 600000;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Frames frames = SyntheticFrames(c.width, c.height, 17, dir / "frames.bgra");
        ASSERT_EQ(frames.size(), 17u);
        EncoderSettings settings = JobSettings(c.format, true);
        c.adjust(settings.video);
        std::vector<std::uint8_t> oneThread;
        for (int threads : {1, 2, 3, 8}) {
            SCOPED_TRACE(testing::Message() << threads << " threads");
            RecordingReporter reporter;
            const std::filesystem::path stream = dir / ("stream" + std::to_string(threads) + ".mpv");
            ASSERT_TRUE(EncodeFrames(settings.video, c.width, c.height, frames, stream, reporter, threads))
                << (reporter.errors.empty() ? "" : reporter.errors.front());
            const std::vector<std::uint8_t> bytes = ReadFileBytes(stream);
            if (threads == 1)
                oneThread = bytes;
            else
                ASSERT_TRUE(bytes == oneThread) << "differs from the stream of one thread";
        }
    }
}

TEST(ThreadedStreams, CommandLineThreads) {
    VANTORM_REQUIRE_PROGRAM("ffmpeg");
    VANTORM_REQUIRE_PROGRAM("cmp");
    TempDir dir;
    SyntheticFrames(352, 288, 12, dir / "in.bgra");
    const std::string in = (dir / "in.bgra").string();
    for (const std::string threads : {"1", "8"}) {
        const CommandResult result = RunCommand({CliPath().string(), "encode-video", "--threads", threads, "--format",
                                                 "dvd", "--size", "352x288", in, (dir / (threads + ".m2v")).string()});
        ASSERT_EQ(result.exitCode, 0) << result.errors;
    }
    EXPECT_EQ(RunCommand({"cmp", (dir / "1.m2v").string(), (dir / "8.m2v").string()}).exitCode, 0);
    // Counts outside 1 .. 64 are usage errors, for both commands.
    for (const std::string threads : {"0", "65"}) {
        EXPECT_EQ(RunCommand({CliPath().string(), "encode-video", "--threads", threads, "--format", "dvd", "--size",
                              "352x288", in, (dir / "bad.m2v").string()})
                      .exitCode,
                  2);
        EXPECT_EQ(RunCommand({CliPath().string(), "convert", "--threads", threads, "--type", "dvd", in}).exitCode, 2);
    }
    EXPECT_FALSE(std::filesystem::exists(dir / "bad.m2v"));
}

}  // namespace
}  // namespace vantorm::test
