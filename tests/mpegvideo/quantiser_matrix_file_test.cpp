#include "mpegvideo/quantiser_matrix_loading.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/test_support.h"

namespace vantorm {
namespace {

std::string Numbers(int count, int value, int oddOne = -1, const std::string& odd = "") {
    std::string text;
    for (int k = 0; k < count; ++k) text += (k == oddOne ? odd : std::to_string(value)) + (k % 8 == 7 ? "\n" : " ");
    return text;
}

TEST(QuantiserMatrixFiles, BadFilesFailWithTheirMessage) {
    struct Case {
        const char* name;
        bool intra;
        std::string text;  // empty: no file at all
        const char* message;
    };
    const std::vector<Case> cases{
        {"missing intra file", true, "", "Could not open intra quant matrix file %s."},
        {"missing non-intra file", false, "", "Could not open non-intra quant matrix file %s."},
        {"zero", true, Numbers(64, 16, 5, "0"), "Invalid value in intra quant matrix file %s."},
        {"256", false, Numbers(64, 16, 63, "256"), "Invalid value in non-intra quant matrix file %s."},
        {"63 numbers", true, Numbers(63, 16), "Invalid value in intra quant matrix file %s."},
        {"a word", false, Numbers(64, 16, 20, "sixteen"), "Invalid value in non-intra quant matrix file %s."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir dir;
        const std::string path = (dir / "matrix.txt").string();
        if (!c.text.empty()) test::WriteFileBytes(path, std::vector<std::uint8_t>(c.text.begin(), c.text.end()));
        VideoParameters video;
        (c.intra ? video.intra_matrix_file : video.non_intra_matrix_file) = path;
        RecordingReporter reporter;
        QuantiserMatrix intra, nonIntra;
        EXPECT_FALSE(LoadQuantiserMatrices(video, reporter, intra, nonIntra));
        ASSERT_EQ(reporter.errors.size(), 1u);
        std::string expected = c.message;
        expected.replace(expected.find("%s"), 2, path);
        EXPECT_EQ(reporter.errors[0], expected);
    }
}

TEST(QuantiserMatrixFiles, GoodFilesAreReadInRasterOrderAndSent) {
    test::TempDir dir;
    std::string text;
    for (int k = 0; k < 64; ++k) text += std::to_string(k + 10) + (k % 8 == 7 ? "\n" : "\t");
    test::WriteFileBytes(dir / "m.txt", std::vector<std::uint8_t>(text.begin(), text.end()));
    VideoParameters video;
    video.intra_matrix_file = (dir / "m.txt").string();
    video.non_intra_matrix_file = (dir / "m.txt").string();
    RecordingReporter reporter;
    QuantiserMatrix intra, nonIntra;
    ASSERT_TRUE(LoadQuantiserMatrices(video, reporter, intra, nonIntra));
    for (int k = 0; k < 64; ++k) {
        EXPECT_EQ(intra.values[static_cast<std::size_t>(k)], k + 10);
        EXPECT_EQ(nonIntra.values[static_cast<std::size_t>(k)], k + 10);
    }
    EXPECT_TRUE(intra.transmitted);
    EXPECT_TRUE(nonIntra.transmitted);

    video.intra_matrix_file.clear();
    video.non_intra_matrix_file = "mpeg default";
    ASSERT_TRUE(LoadQuantiserMatrices(video, reporter, intra, nonIntra));
    EXPECT_FALSE(intra.transmitted);
    EXPECT_FALSE(nonIntra.transmitted);
    EXPECT_EQ(nonIntra.values[0], 16);
    EXPECT_TRUE(reporter.errors.empty());
}

}  // namespace
}  // namespace vantorm
