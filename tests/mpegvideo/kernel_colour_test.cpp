// RGB to YCbCr conversion and the chroma halving filters.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "mpegvideo/colour_conversion.h"
#include "mpegvideo/routine_table.h"

namespace vantorm {
namespace {

struct Ycc {
    int y, cb, cr;
};

Ycc Convert(int r, int g, int b, int matrix, bool precise) {
    const std::uint8_t pixel[4] = {static_cast<std::uint8_t>(b), static_cast<std::uint8_t>(g),
                                   static_cast<std::uint8_t>(r), 0};
    std::uint8_t y, cb, cr;
    (precise ? ConvertRowToYCbCrPrecise : ConvertRowToYCbCr)(pixel, 1, ColourCoefficientsFor(matrix), &y, &cb, &cr);
    return {y, cb, cr};
}

TEST(ColourConversion, WhiteBlackAndRedPixels) {
    for (int matrix : {1, 2, 4, 5, 6, 7, 9}) {
        for (bool precise : {false, true}) {
            const Ycc white = Convert(255, 255, 255, matrix, precise);
            EXPECT_EQ(white.y, 234) << matrix;  // the shifts truncate 234.6
            EXPECT_EQ(white.cb, 128) << matrix;
            EXPECT_EQ(white.cr, 128) << matrix;
            const Ycc black = Convert(0, 0, 0, matrix, precise);
            EXPECT_EQ(black.y, 16) << matrix;
            EXPECT_EQ(black.cb, 128) << matrix;
            EXPECT_EQ(black.cr, 128) << matrix;
        }
    }
    const Ycc red = Convert(255, 0, 0, 2, false);
    EXPECT_EQ(red.y, 81);
    EXPECT_EQ(red.cb, 90);
    EXPECT_EQ(red.cr, 240);
}

// Both paths against the real-valued studio-range formulas, and against each other.
TEST(ColourConversion, IntegerAndPrecisePathsFollowTheRealFormula) {
    std::mt19937 random(11);
    std::uniform_int_distribution<int> byte(0, 255);
    for (int matrix : {1, 2, 4, 7}) {
        const ColourCoefficients& k = ColourCoefficientsFor(matrix);
        constexpr int kPixels = 5000;
        std::vector<std::uint8_t> bgra(4 * kPixels);
        for (auto& v : bgra) v = static_cast<std::uint8_t>(byte(random));
        std::vector<std::uint8_t> y(kPixels), cb(kPixels), cr(kPixels), yp(kPixels), cbp(kPixels), crp(kPixels);
        ConvertRowToYCbCr(bgra.data(), kPixels, k, y.data(), cb.data(), cr.data());
        ConvertRowToYCbCrPrecise(bgra.data(), kPixels, k, yp.data(), cbp.data(), crp.data());
        for (int i = 0; i < kPixels; ++i) {
            const double b = bgra[4 * i], g = bgra[4 * i + 1], r = bgra[4 * i + 2];
            const double realY = 16.5 + 219.0 / 256 * (k.yPrecise[0] * r + k.yPrecise[1] * g + k.yPrecise[2] * b);
            const double realCb = 128.5 + 224.0 / 256 * (k.cbPrecise[0] * r + k.cbPrecise[1] * g + k.cbPrecise[2] * b);
            ASSERT_EQ(yp[i], static_cast<int>(realY)) << matrix << " pixel " << i;
            ASSERT_EQ(cbp[i], static_cast<int>(realCb)) << matrix << " pixel " << i;
            ASSERT_LE(std::abs(y[i] - yp[i]), 1) << matrix << " pixel " << i;
            ASSERT_LE(std::abs(cb[i] - cbp[i]), 1) << matrix << " pixel " << i;
            ASSERT_LE(std::abs(cr[i] - crp[i]), 1) << matrix << " pixel " << i;
        }
    }
}

// The SIMD forms give the plain routine's samples for every one of the 2^24 colours with each
// coefficient set, and on rows of every length around their steps, written exactly within the
// row, also with coefficients the lanes cannot hold (which they leave to the plain routine).
TEST(ColourConversion, SimdFormsEqualThePlainRoutine) {
    const ProcessorClass classes[] = {ProcessorClass::Sse2, ProcessorClass::Sse41, ProcessorClass::Avx2,
                                      ProcessorClass::Avx512};
    constexpr int kRow = 65536;  // every green and blue of one red
    std::vector<std::uint8_t> colours(4 * kRow);
    std::vector<std::uint8_t> y(kRow), cb(kRow), cr(kRow), yFast(kRow), cbFast(kRow), crFast(kRow);
    for (int matrix : {1, 2, 4, 7}) {
        const ColourCoefficients& k = ColourCoefficientsFor(matrix);
        EXPECT_TRUE(FitsColourLanes(k));
        for (int red = 0; red < 256; ++red) {
            for (int i = 0; i < kRow; ++i) {
                colours[4 * i] = static_cast<std::uint8_t>(i & 255);
                colours[4 * i + 1] = static_cast<std::uint8_t>(i >> 8);
                colours[4 * i + 2] = static_cast<std::uint8_t>(red);
                colours[4 * i + 3] = static_cast<std::uint8_t>(i * 7);
            }
            ConvertRowToYCbCr(colours.data(), kRow, k, y.data(), cb.data(), cr.data());
            for (ProcessorClass c : classes) {
                SelectRoutines(c, false).convertRow(colours.data(), kRow, k, yFast.data(), cbFast.data(), crFast.data());
                ASSERT_TRUE(y == yFast && cb == cbFast && cr == crFast)
                    << "class " << static_cast<int>(c) << " matrix " << matrix << " red " << red;
            }
        }
    }

    std::mt19937 random(17);
    for (auto& v : colours) v = static_cast<std::uint8_t>(random());
    // A weight beyond 16 bits, and chroma sums below the range of the samples.
    const ColourCoefficients outside[] = {
        {{33000, 0, 0}, {-3768, -12648, 16384}, {16384, -14877, -1507}, {}, {}, {}},
        {{6963, 23442, 2363}, {-16000, -16000, 0}, {16384, -14877, -1507}, {}, {}, {}}};
    for (const ColourCoefficients& k : outside) EXPECT_FALSE(FitsColourLanes(k));
    for (ProcessorClass c : classes) {
        const RoutineTable& tested = SelectRoutines(c, false);
        SCOPED_TRACE(static_cast<int>(c));
        for (int length : {1, 7, 15, 16, 17, 31, 32, 33, 47, 63, 64, 65, 127, 129, 352, 719, 720}) {
            for (const ColourCoefficients* k : {&ColourCoefficientsFor(1), &outside[0], &outside[1]}) {
                SCOPED_TRACE(length);
                const std::uint8_t* row = colours.data() + 4;  // not aligned to the register width
                std::vector<std::uint8_t> expected[3], actual[3];
                for (int p = 0; p < 3; ++p) {
                    expected[p].assign(static_cast<std::size_t>(length) + 8, 9);
                    actual[p].assign(static_cast<std::size_t>(length) + 8, 9);
                }
                ConvertRowToYCbCr(row, length, *k, expected[0].data(), expected[1].data(), expected[2].data());
                tested.convertRow(row, length, *k, actual[0].data(), actual[1].data(), actual[2].data());
                for (int p = 0; p < 3; ++p) ASSERT_EQ(actual[p], expected[p]) << "plane " << p;
            }
        }
    }
}

// A filter as a table of taps around output position i of the halved line, for the reference
// convolution below: offsets relative to 2i.
struct Tap {
    int offset, weight;
};
const std::vector<Tap> kMpeg1Taps = {{-5, 5}, {6, 5}, {-4, 11}, {5, 11}, {-3, -21}, {4, -21}, {-2, -37},
                                     {3, -37}, {-1, 70}, {2, 70}, {0, 228}, {1, 228}};
const std::vector<Tap> kMpeg2Taps = {{-5, 22}, {5, 22}, {-3, -52}, {3, -52}, {-1, 159}, {1, 159}, {0, 256}};

int Convolve(const std::vector<int>& line, const std::vector<Tap>& taps, int centre, int first, int last, int step) {
    int sum = 256;
    for (const Tap& tap : taps) {
        const int k = std::clamp(centre + tap.offset * step, first, last);
        sum += tap.weight * line[k];
    }
    return std::clamp(sum >> 9, 0, 255);
}

std::vector<std::uint8_t> RandomPlane(int width, int height, unsigned seed) {
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> byte(0, 255);
    std::vector<std::uint8_t> plane(width * height);
    for (auto& v : plane) v = static_cast<std::uint8_t>(byte(random));
    return plane;
}

TEST(ChromaFilters, HorizontalFiltersAgainstTheirTaps) {
    constexpr int kWidth = 24, kRows = 3;
    const std::vector<std::uint8_t> plane = RandomPlane(kWidth, kRows, 12);
    for (bool mpeg1 : {true, false}) {
        std::vector<std::uint8_t> out(kWidth / 2 * kRows);
        FilterChromaHorizontal(plane.data(), kWidth, kWidth, kRows, out.data(), kWidth / 2, mpeg1);
        for (int row = 0; row < kRows; ++row) {
            const std::vector<int> line(plane.begin() + row * kWidth, plane.begin() + (row + 1) * kWidth);
            for (int i = 0; i < kWidth / 2; ++i)
                EXPECT_EQ(out[row * kWidth / 2 + i], Convolve(line, mpeg1 ? kMpeg1Taps : kMpeg2Taps, 2 * i, 0, kWidth - 1, 1))
                    << (mpeg1 ? "MPEG-1" : "MPEG-2") << " row " << row << " i " << i;
        }
    }
}

TEST(ChromaFilters, VerticalFiltersAgainstTheirTaps) {
    constexpr int kWidth = 3, kHeight = 32;
    const std::vector<std::uint8_t> plane = RandomPlane(kWidth, kHeight, 13);
    const std::vector<Tap> kTopField = {{-10, 8}, {-8, 5}, {-6, -30}, {-4, -18}, {-2, 113}, {0, 242},
                                        {2, 192}, {4, 35}, {6, -38}, {8, -10}, {10, 11}, {12, 2}};
    const std::vector<Tap> kBottomField = {{-9, 2}, {-7, 11}, {-5, -10}, {-3, -38}, {-1, 35}, {1, 192},
                                           {3, 242}, {5, 113}, {7, -18}, {9, -30}, {11, 5}, {13, 8}};
    std::vector<std::uint8_t> progressive(kWidth * kHeight / 2), interlaced(kWidth * kHeight / 2);
    FilterChromaVertical(plane.data(), kWidth, kWidth, kHeight, progressive.data(), kWidth, true);
    FilterChromaVertical(plane.data(), kWidth, kWidth, kHeight, interlaced.data(), kWidth, false);
    for (int column = 0; column < kWidth; ++column) {
        std::vector<int> line;
        for (int y = 0; y < kHeight; ++y) line.push_back(plane[y * kWidth + column]);
        for (int i = 0; i < kHeight / 2; ++i)
            EXPECT_EQ(progressive[i * kWidth + column], Convolve(line, kMpeg1Taps, 2 * i, 0, kHeight - 1, 1)) << i;
        for (int j = 0; j < kHeight; j += 4) {
            EXPECT_EQ(interlaced[(j / 2) * kWidth + column], Convolve(line, kTopField, j, 0, kHeight - 2, 1)) << j;
            EXPECT_EQ(interlaced[(j / 2 + 1) * kWidth + column], Convolve(line, kBottomField, j, 1, kHeight - 1, 1)) << j;
        }
    }
}

// Flat planes stay flat (the MPEG-2 horizontal taps add up to 514, which lifts values from 128 on
// by one); the field filter keeps the two fields apart where the frame filter mixes them.
TEST(ChromaFilters, FlatPlanesAndSeparateFields) {
    constexpr int kWidth = 16, kHeight = 16;
    for (int value : {0, 100, 127, 128, 200, 255}) {
        const std::vector<std::uint8_t> flat(kWidth * kHeight, static_cast<std::uint8_t>(value));
        std::vector<std::uint8_t> out(kWidth * kHeight);
        FilterChromaHorizontal(flat.data(), kWidth, kWidth, kHeight, out.data(), kWidth / 2, true);
        EXPECT_EQ(out[5], value);
        FilterChromaHorizontal(flat.data(), kWidth, kWidth, kHeight, out.data(), kWidth / 2, false);
        EXPECT_EQ(out[5], std::min(255, value + (value >= 128 ? 1 : 0))) << value;
        FilterChromaVertical(flat.data(), kWidth, kWidth, kHeight, out.data(), kWidth, true);
        EXPECT_EQ(out[3 * kWidth + 5], value);
        FilterChromaVertical(flat.data(), kWidth, kWidth, kHeight, out.data(), kWidth, false);
        EXPECT_EQ(out[3 * kWidth + 5], value);
    }
    std::vector<std::uint8_t> striped(kWidth * kHeight);
    for (int y = 0; y < kHeight; ++y) std::fill_n(striped.begin() + y * kWidth, kWidth, y % 2 ? 255 : 0);
    std::vector<std::uint8_t> out(kWidth * kHeight / 2);
    FilterChromaVertical(striped.data(), kWidth, kWidth, kHeight, out.data(), kWidth, false);
    for (int row = 0; row < kHeight / 2; ++row) EXPECT_EQ(out[row * kWidth + 4], row % 2 ? 255 : 0) << row;
    FilterChromaVertical(striped.data(), kWidth, kWidth, kHeight, out.data(), kWidth, true);
    EXPECT_GT(out[3 * kWidth + 4], 100);
    EXPECT_LT(out[3 * kWidth + 4], 155);
}

// The SIMD forms of both filters against the plain loops, on the plane widths of the presets and
// odd ones that leave a remainder for the plain tail, with random samples and the extremes (the
// largest positive and negative tap sums, which the limiting must catch). A form this machine
// lacks runs as the best one it has.
TEST(ChromaFilters, FastFormsEqualThePlainLoops) {
    struct Size {
        int width, height;
    };
    constexpr Size kSizes[] = {{720, 64}, {352, 32}, {480, 16}, {360, 32}, {176, 12}, {130, 8}, {40, 8}, {22, 4}};
    std::mt19937 random(14);
    for (ChromaFilterForm form : {ChromaFilterForm::Sse2, ChromaFilterForm::Avx2, ChromaFilterForm::Avx512}) {
        for (const Size& size : kSizes) {
            for (int pattern = 0; pattern < 3; ++pattern) {
                std::vector<std::uint8_t> plane = RandomPlane(size.width, size.height, 15 + pattern);
                if (pattern == 1)
                    for (auto& v : plane) v = (random() & 1) ? 255 : 0;
                if (pattern == 2)
                    for (std::size_t i = 0; i < plane.size(); ++i) plane[i] = ((i / 2 + i / size.width) & 1) ? 255 : 0;
                const int half = size.width / 2;
                const auto where = [&] {
                    return testing::Message() << "form " << static_cast<int>(form) << " width " << size.width
                                              << " pattern " << pattern;
                };
                for (bool mpeg1 : {true, false}) {
                    // Output strides wider than the rows show writes beyond them.
                    std::vector<std::uint8_t> fast((half + 3) * size.height, 7), plain((half + 3) * size.height, 7);
                    FilterChromaHorizontal(plane.data(), size.width, size.width, size.height, fast.data(), half + 3,
                                           mpeg1, form);
                    FilterChromaHorizontal(plane.data(), size.width, size.width, size.height, plain.data(), half + 3,
                                           mpeg1, ChromaFilterForm::Plain);
                    ASSERT_EQ(fast, plain) << where() << (mpeg1 ? " MPEG-1" : " MPEG-2");
                }
                for (bool progressive : {true, false}) {
                    std::vector<std::uint8_t> fast((size.width + 5) * size.height / 2, 7);
                    std::vector<std::uint8_t> plain((size.width + 5) * size.height / 2, 7);
                    FilterChromaVertical(plane.data(), size.width, size.width, size.height, fast.data(),
                                         size.width + 5, progressive, form);
                    FilterChromaVertical(plane.data(), size.width, size.width, size.height, plain.data(),
                                         size.width + 5, progressive, ChromaFilterForm::Plain);
                    ASSERT_EQ(fast, plain) << where() << " progressive " << progressive;
                }
            }
        }
    }
}

}  // namespace
}  // namespace vantorm
