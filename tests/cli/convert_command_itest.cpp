#include <gtest/gtest.h>

#include "tests/support/test_support.h"

namespace vantorm {
namespace {

using test::CliPath;
using test::RunCommand;

std::filesystem::path MakeClip(const test::TempDir& dir, const std::string& name) {
    const auto path = dir / name;
    EXPECT_EQ(RunCommand({"ffmpeg", "-v", "error", "-f", "lavfi", "-i", "testsrc=size=320x240:rate=25:duration=1", "-f",
                          "lavfi", "-i", "sine=frequency=440:duration=1", "-c:v", "mpeg4", "-c:a", "mp3", path.string()})
                  .exitCode,
              0);
    return path;
}

TEST(ConvertCommand, ConvertsAndReportsEachEntryWithTheExitCodeOfTheBatch) {
    VANTORM_REQUIRE_PROGRAM("ffmpeg");
    test::TempDir dir;
    const auto clip = MakeClip(dir, "clip.avi");
    std::filesystem::create_directory(dir / "out");
    const std::string cli = CliPath().string();

    const auto one = RunCommand({cli, "convert", "--type", "vcd", "--output", (dir / "disc.mpg").string(), clip.string()});
    EXPECT_EQ(one.exitCode, 0) << one.errors;
    EXPECT_TRUE(std::filesystem::exists(dir / "disc.mpg"));
    EXPECT_NE(one.errors.find("Completed: " + clip.string()), std::string::npos);

    // Under "stop" (and "prompt" without a terminal) a failure stops the rest.
    const auto stopped = RunCommand({cli, "convert", "--type", "avi", "--output-folder", (dir / "out").string(),
                                     (dir / "missing.avi").string(), clip.string()});
    EXPECT_EQ(stopped.exitCode, 1);
    EXPECT_NE(stopped.errors.find((dir / "missing.avi").string() + " is not a valid media file"), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(dir / "out" / "clip.avi")) << "the second entry was not converted";

    const auto continued = RunCommand({cli, "convert", "--type", "avi", "--on-failure", "continue", "--output-folder",
                                       (dir / "out").string(), (dir / "missing.avi").string(), clip.string()});
    EXPECT_EQ(continued.exitCode, 1);
    EXPECT_EQ(continued.errors.find("is not a valid media file"), std::string::npos) << "no message under continue";
    EXPECT_TRUE(std::filesystem::exists(dir / "out" / "clip.avi"));
}

TEST(ConvertCommand, UsageErrorsExitTwo) {
    test::TempDir dir;
    const std::string cli = CliPath().string();
    const std::vector<std::vector<std::string>> cases{
        {cli, "convert", "--type", "xyz", "a.avi"},
        {cli, "convert", "--type", "dvd"},
        {cli, "convert", "--type", "dvd", "--output", "o.mpg", "a.avi", "b.avi"},
        {cli, "convert", "--type", "avi", "--codec", "TOOLONG", "a.avi"},
        {cli, "convert", "--type", "avi", "--output-folder", (dir / "none").string(), "a.avi"},
    };
    for (const auto& args : cases) EXPECT_EQ(RunCommand(args).exitCode, 2) << args[3] << " " << args.back();
}

}  // namespace
}  // namespace vantorm
