#include <gtest/gtest.h>

#include "convert/output_path.h"
#include "tests/support/test_support.h"

namespace vantorm {
namespace {

struct PathCase {
    const char* input;
    OutputType type;
    const char* folder;
    const char* expected;
};

void PrintTo(const PathCase& c, std::ostream* os) { *os << c.input; }


class OutputPathCases : public ::testing::TestWithParam<PathCase> {};

TEST_P(OutputPathCases, GivesTheExpectedPath) {
    const PathCase& c = GetParam();
    EXPECT_EQ(MakeOutputPath(c.input, c.type, c.folder).string(), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Rules, OutputPathCases,
    ::testing::Values(
        PathCase{"/v/clip.avi", OutputType::AVI, "", "/v/clip.avi.avi"},     // the input is never overwritten
        PathCase{"/v/clip.AVI", OutputType::AVI, "", "/v/clip.AVI.avi"},     // extension compared without case
        PathCase{"/v/clip.avi", OutputType::MPEG2, "", "/v/clip.mpg"},
        PathCase{"/v/clip.mpg", OutputType::DVD, "", "/v/clip.mpg.mpg"},
        PathCase{"/v/clip.wmv", OutputType::VCD, "/out/", "/out/clip.mpg"},
        PathCase{"/v/clip.avi", OutputType::AVI, "/out/", "/out/clip.avi"},  // another folder: no clash
        PathCase{"/v/clip.wmv", OutputType::VCD, "/v/", "/v/clip.mpg"},      // the input's own folder
        PathCase{"/v/clip.wmv", OutputType::VCD, "/v", "/v/clip.mpg"},
        PathCase{"/v/clip.mpg", OutputType::VCD, "/v/", "/v/clip.mpg.mpg"},
        PathCase{"/v/movie", OutputType::AVI, "", "/v/movie.avi"},           // a name without a dot
        PathCase{"/v/my.clip.avi", OutputType::SVCD, "", "/v/my.clip.mpg"},  // the last dot starts the extension
        PathCase{"/V/clip.wmv", OutputType::VCD, "/v/", "/v/clip.mpg"}));    // another folder on this system

TEST(OutputPath, AFolderThatIsTheInputsOwnThroughALinkCountsAsTheSame) {
    test::TempDir dir;
    std::filesystem::create_directory(dir / "v");
    std::filesystem::create_directory_symlink(dir / "v", dir / "link");
    const auto input = dir / "v" / "clip.mpg";
    EXPECT_EQ(MakeOutputPath(input, OutputType::VCD, (dir / "link").string() + "/"),
              (dir / "v" / "clip.mpg.mpg"));
}

TEST(NewEntry, CopiesTheDefaultsAndSetsPathsTypeAndStatus) {
    ConvertItem defaults;
    defaults.settings.videoKbps = 1234;
    defaults.settings.audioType = AudioType::Wave;
    defaults.status = ItemStatus::Completed;
    GeneralSettings general;
    general.outputFolder = "/out/";
    const auto item = MakeEntry(defaults, "/v/clip.avi", OutputType::DVD, general);
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->inputPath, "/v/clip.avi");
    EXPECT_EQ(item->outputPath, "/out/clip.mpg");
    EXPECT_EQ(item->outputType, OutputType::DVD);
    EXPECT_EQ(item->status, ItemStatus::Idle);
    EXPECT_EQ(item->settings, defaults.settings);
}

}  // namespace
}  // namespace vantorm
