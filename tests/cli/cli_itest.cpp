#include <gtest/gtest.h>

#include <filesystem>

#include "tests/support/test_support.h"

namespace vantorm {
namespace {

using test::CliPath;
using test::RunCommand;

TEST(Cli, HelpAndVersionSucceed) {
    const auto help = RunCommand({CliPath().string(), "--help"});
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_NE(help.output.find("vantorm-cli"), std::string::npos);
    const auto version = RunCommand({CliPath().string(), "--version"});
    EXPECT_EQ(version.exitCode, 0);
    EXPECT_NE(version.output.find("vantorm-cli "), std::string::npos);
}

TEST(Cli, UsageErrorsPrintUsageAndExitTwo) {
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"frobnicate"}, {"--no-such-option"}, {}}) {
        std::vector<std::string> command{CliPath().string()};
        command.insert(command.end(), args.begin(), args.end());
        const auto result = RunCommand(command);
        EXPECT_EQ(result.exitCode, 2);
        EXPECT_NE(result.errors.find("Usage"), std::string::npos) << result.errors;
    }
}

// The media subcommands come from a module beside the program. Without it the encoders' own
// subcommands still run, and a media subcommand fails with a message that names the module
// rather than as an unknown name or a crash.
TEST(Cli, MediaSubcommandsNeedTheirModuleAndTheOthersDoNot) {
    const auto listed = RunCommand({CliPath().string(), "--help"});
    for (const char* name : {"convert", "probe", "codecs", "encode-video", "encode-audio", "mux"})
        EXPECT_NE(listed.output.find(name), std::string::npos) << name;

    test::TempDir dir;
    const std::filesystem::path alone = dir / "vantorm-cli";
    std::filesystem::copy_file(CliPath(), alone);
    std::filesystem::permissions(alone, std::filesystem::perms::owner_all);
    const auto encoder = RunCommand({alone.string(), "encode-video", "--help"});
    EXPECT_EQ(encoder.exitCode, 0) << encoder.errors;
    const auto media = RunCommand({alone.string(), "probe", "whatever.mp4"});
    EXPECT_NE(media.exitCode, 0);
    EXPECT_NE(media.errors.find("vantorm-cli-media.so"), std::string::npos) << media.errors;
}

}  // namespace
}  // namespace vantorm
