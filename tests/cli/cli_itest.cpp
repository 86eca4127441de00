#include <gtest/gtest.h>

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

}  // namespace
}  // namespace vantorm
