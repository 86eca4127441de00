// How encode-video reads its raw frames: from a file, from standard input redirected from a file
// part of which is already read, and from a pipe, each with a partial frame at the end, giving
// the same stream from the same frames.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/test_support.h"

namespace vantorm::test {
namespace {

constexpr int kWidth = 176, kHeight = 144, kFrames = 7;
constexpr std::size_t kFrameBytes = static_cast<std::size_t>(kWidth) * kHeight * 4;

// Frames of moving gradients, then a partial frame of 1000 bytes.
std::vector<std::uint8_t> FramesWithTail() {
    std::vector<std::uint8_t> bytes;
    for (int f = 0; f < kFrames; ++f)
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x)
                for (int v : {x + 3 * f, y * 2 - f, x + y + 5 * f, 0}) bytes.push_back(static_cast<std::uint8_t>(v));
    bytes.resize(bytes.size() + 1000, 9);
    return bytes;
}

TEST(EncodeVideoInput, FilesRedirectedStandardInputAndPipesGiveTheSameStream) {
    TempDir dir;
    const std::vector<std::uint8_t> all = FramesWithTail();
    WriteFileBytes(dir / "all.bgra", all);
    WriteFileBytes(dir / "later.bgra", std::vector<std::uint8_t>(all.begin() + kFrameBytes, all.end()));
    const std::string cli = CliPath().string();
    const std::string encode = cli + " encode-video --format mpeg1 --size 176x144 --threads 2 ";
    struct Case {
        const char* name;
        std::string script;  // for /bin/sh, in the temporary folder
        const char* output;
        const char* sameAs;  // the file whose stream this one must equal
    };
    const Case cases[] = {
        {"file", encode + "all.bgra all.m1v", "all.m1v", nullptr},
        {"pipe", "cat all.bgra | " + encode + "- pipe.m1v", "pipe.m1v", "all.m1v"},
        {"redirected", encode + "- redirected.m1v < all.bgra", "redirected.m1v", "all.m1v"},
        {"file from its second frame", encode + "later.bgra later.m1v", "later.m1v", nullptr},
        // One frame read by dd first: the encoder starts from the second.
        {"redirected, partly read",
         "{ dd of=/dev/null bs=" + std::to_string(kFrameBytes) + " count=1 2>/dev/null; " + encode +
             "- partly.m1v; } < all.bgra",
         "partly.m1v", "later.m1v"},
        {"pipe, partly read",
         "cat all.bgra | { dd of=/dev/null bs=" + std::to_string(kFrameBytes) + " count=1 iflag=fullblock 2>/dev/null; " +
             encode + "- pipepartly.m1v; }",
         "pipepartly.m1v", "later.m1v"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const CommandResult run = RunCommand({"/bin/sh", "-c", "cd '" + dir.Path().string() + "' && " + c.script});
        ASSERT_EQ(run.exitCode, 0) << run.errors;
        EXPECT_NE(run.errors.find("warning: ignoring a partial frame of 1000 bytes"), std::string::npos) << run.errors;
        const std::vector<std::uint8_t> stream = ReadFileBytes(dir / c.output);
        ASSERT_FALSE(stream.empty());
        if (c.sameAs != nullptr) {
            EXPECT_EQ(stream, ReadFileBytes(dir / c.sameAs));
        }
    }
    EXPECT_NE(ReadFileBytes(dir / "later.m1v"), ReadFileBytes(dir / "all.m1v"));
}

// The frames are read ahead on a thread of their own; when the coding fails (the output is
// /dev/full) while the pipe it reads stays open and gives nothing (five frames, then the writer
// waits ten minutes), the command must still end with the failure, not wait for the pipe:
// timeout's 124 would mean it hung.
TEST(EncodeVideoInput, AFailureEndsTheCommandWhileThePipeStaysOpen) {
    VANTORM_REQUIRE_PROGRAM("ffmpeg");
    TempDir dir;
    const std::string script =
        "cd '" + dir.Path().string() + "' || exit 2; mkfifo in.fifo || exit 2; "
        "{ ffmpeg -v error -f lavfi -i testsrc2=size=720x576:rate=25,noise=alls=80:allf=t -frames:v 5 "
        "-pix_fmt bgra -f rawvideo -; exec sleep 600; } > in.fifo 2>/dev/null & holder=$!; "
        "timeout 120 " + CliPath().string() + " encode-video --format dvd --size 720x576 --threads 2 - /dev/full "
        "< in.fifo; status=$?; kill $holder; exit $status";
    const CommandResult run = RunCommand({"/bin/sh", "-c", script});
    EXPECT_EQ(run.exitCode, 1) << run.errors;
    EXPECT_NE(run.errors.find("video coding failed"), std::string::npos) << run.errors;
}

TEST(EncodeVideoInput, ADirectoryIsAReadError) {
    TempDir dir;
    const CommandResult run = RunCommand({CliPath().string(), "encode-video", "--format", "mpeg1", "--size", "176x144",
                                          dir.Path().string(), (dir / "out.m1v").string()});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.errors.find("read error"), std::string::npos) << run.errors;
}

}  // namespace
}  // namespace vantorm::test
