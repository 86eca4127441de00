#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>

#include "tests/input/media_fixtures.h"

namespace vantorm {
namespace {

using test::CliPath;
using test::MediaFixtureFiles;
using test::RunCommand;

std::map<std::string, std::string> ProbeKeys(const std::string& output) {
    std::map<std::string, std::string> keys;
    std::istringstream lines(output);
    std::string line;
    while (std::getline(lines, line)) {
        const std::size_t equals = line.find('=');
        if (equals != std::string::npos) keys[line.substr(0, equals)] = line.substr(equals + 1);
    }
    return keys;
}

TEST(ProbeCommand, PrintsWhatTheReadersSee) {
    VANTORM_REQUIRE_PROGRAM("ffmpeg");
    const auto withSound = RunCommand({CliPath().string(), "probe", MediaFixtureFiles::Get().Path("mono-u8.avi").string()});
    ASSERT_EQ(withSound.exitCode, 0) << withSound.errors;
    EXPECT_EQ(withSound.errors, "");
    const std::map<std::string, std::string> expected = {
        {"width", "160"},        {"height", "120"},        {"frame_period", "666666"}, {"frame_count", "30"},
        {"duration_ms", "2000"}, {"audio_channels", "1"}, {"audio_bits", "8"},        {"audio_rate", "22050"}};
    EXPECT_EQ(ProbeKeys(withSound.output), expected);

    const auto silent = RunCommand({CliPath().string(), "probe", MediaFixtureFiles::Get().Path("silent.mkv").string()});
    ASSERT_EQ(silent.exitCode, 0);
    const std::map<std::string, std::string> keys = ProbeKeys(silent.output);
    EXPECT_EQ(keys.at("width"), "64");
    EXPECT_EQ(keys.count("audio_channels") + keys.count("audio_bits") + keys.count("audio_rate"), 0u);
}

TEST(ProbeCommand, AFileThatDoesNotOpenExitsOneWithAMessage) {
    test::TempDir dir;
    test::WriteFileBytes(dir / "notes.avi", {'n', 'o', 't', ' ', 'm', 'e', 'd', 'i', 'a'});
    for (const auto& path : {dir / "notes.avi", dir / "absent.mpg"}) {
        const auto result = RunCommand({CliPath().string(), "probe", path.string()});
        EXPECT_EQ(result.exitCode, 1);
        EXPECT_EQ(result.output, "");
        EXPECT_NE(result.errors.find("is not a valid media file"), std::string::npos) << result.errors;
    }
    EXPECT_EQ(RunCommand({CliPath().string(), "probe"}).exitCode, 2);
}

TEST(CodecsCommand, ListsFourccAndDescription) {
    const auto result = RunCommand({CliPath().string(), "codecs"});
    ASSERT_EQ(result.exitCode, 0);
    EXPECT_NE(result.output.find("XVID\t"), std::string::npos) << result.output;
    EXPECT_NE(result.output.find("DIVX\t"), std::string::npos);
    EXPECT_EQ(result.output.find("dvsd"), std::string::npos);  // rejects the 352×288 test picture
}

}  // namespace
}  // namespace vantorm
