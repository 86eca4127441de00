#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace vantorm::test {

// A fresh folder under the build tree's test area, removed with everything in it at the end.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& Path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

struct CommandResult {
    int exitCode = -1;      // the program's exit code; -1 when it could not run or was killed
    std::string output;     // standard output
    std::string errors;     // standard error
};

// Runs a program with arguments (no shell), optionally feeding standard input from a file.
CommandResult RunCommand(const std::vector<std::string>& arguments, const std::filesystem::path& stdinFile = {});

bool HaveProgram(const std::string& name);
std::vector<std::uint8_t> ReadFileBytes(const std::filesystem::path& path);
void WriteFileBytes(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes);

// vantorm-cli of this build.
std::filesystem::path CliPath();
// ../shared/media beside the project, or an empty path when it is absent.
std::filesystem::path SharedMediaDir();

}  // namespace vantorm::test

// Skips the test, saying why, when a referee program is not installed.
#define VANTORM_REQUIRE_PROGRAM(name)                                                   \
    do {                                                                                \
        if (!::vantorm::test::HaveProgram(name)) GTEST_SKIP() << name << " is not installed"; \
    } while (0)
