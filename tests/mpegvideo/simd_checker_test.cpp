// Every processor-specific routine table this machine can run, entry by entry against the plain
// routines: random and extreme inputs, every alignment within a cache line and the strides the
// encoder uses (frame and field rows of VideoCD and DVD pictures, reduced images). The SAD also
// gets limits that fall exactly on, just before and just after each row's partial sum, so that an
// early exit anywhere else shows.
#include <gtest/gtest.h>

#include <array>
#include <climits>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "mpegvideo/block_scan.h"
#include "mpegvideo/colour_conversion.h"
#include "mpegvideo/motion_measures.h"
#include "mpegvideo/quantiser_matrices.h"
#include "mpegvideo/routine_table.h"
#include "tests/mpegvideo/guarded_buffer.h"

namespace vantorm {
namespace {

// Sample patterns: random, the extremes, and a 0/255 checkerboard (largest differences and every
// rounding carry in the interpolation).
enum class Pattern { Random, Black, White, Checkerboard, NearExtremes };

std::vector<std::uint8_t> Picture(Pattern pattern, std::size_t size, unsigned seed) {
    std::mt19937 random(seed);
    std::vector<std::uint8_t> picture(size);
    for (std::size_t i = 0; i < size; ++i) {
        switch (pattern) {
            case Pattern::Random: picture[i] = static_cast<std::uint8_t>(random()); break;
            case Pattern::Black: picture[i] = 0; break;
            case Pattern::White: picture[i] = 255; break;
            case Pattern::Checkerboard: picture[i] = ((i ^ (i / 7)) & 1) ? 255 : 0; break;
            case Pattern::NearExtremes: picture[i] = static_cast<std::uint8_t>(std::array{0, 1, 254, 255}[random() % 4]); break;
        }
    }
    return picture;
}

constexpr Pattern kPatterns[] = {Pattern::Random, Pattern::Black, Pattern::White, Pattern::Checkerboard,
                                 Pattern::NearExtremes};
// Frame and field rows of 352 and 720 wide luma, and a narrow picture.
constexpr int kStrides[] = {352, 704, 720, 1440, 48};

class SimdChecker : public testing::TestWithParam<ProcessorClass> {
protected:
    void SetUp() override {
        if (GetParam() > DetectedProcessorClass()) GTEST_SKIP() << "this processor lacks the instruction set";
    }
    const RoutineTable& tested() const { return SelectRoutines(GetParam(), false); }
    const RoutineTable& plain = PlainRoutines();
};

TEST_P(SimdChecker, MotionMeasures) {
    const RoutineTable& t = tested();
    unsigned seed = 1;
    for (int stride : kStrides)
        for (Pattern pattern : kPatterns) {
            // Three pictures of 18 rows, so every block (16 rows plus one for interpolation) fits
            // at every offset.
            const std::size_t size = static_cast<std::size_t>(stride) * 18 + 64;
            const auto ref = Picture(pattern, size, seed++), back = Picture(pattern, size, seed++);
            const auto cur = Picture(pattern == Pattern::Random ? pattern : Pattern::Checkerboard, size, seed++);
            for (int offset = 0; offset < 32; ++offset) {
                const std::uint8_t* r = ref.data() + offset;
                const std::uint8_t* b = back.data() + (offset * 7) % 32;
                const std::uint8_t* c = cur.data() + (offset * 3) % 32;
                SCOPED_TRACE(testing::Message() << "stride " << stride << " pattern " << static_cast<int>(pattern)
                                                << " offset " << offset);
                for (int h : {8, 16})
                    for (int hx = 0; hx < 2; ++hx)
                        for (int hy = 0; hy < 2; ++hy) {
                            std::vector<int> limits = {INT_MIN, -1, 0, 1, 65535, 65536, INT_MAX};
                            // The plain partial sums row by row, and the values around them.
                            for (int rows = 1; rows <= h; ++rows) {
                                const int partial = plain.sad(r, c, stride, hx, hy, rows, INT_MAX);
                                limits.insert(limits.end(), {partial - 1, partial, partial + 1});
                            }
                            for (int limit : limits)
                                ASSERT_EQ(t.sad(r, c, stride, hx, hy, h, limit), plain.sad(r, c, stride, hx, hy, h, limit))
                                    << "h " << h << " hx " << hx << " hy " << hy << " limit " << limit;
                            ASSERT_EQ(t.sse(r, c, stride, hx, hy, h), plain.sse(r, c, stride, hx, hy, h));
                            for (int hxb = 0; hxb < 2; ++hxb)
                                for (int hyb = 0; hyb < 2; ++hyb) {
                                    ASSERT_EQ(t.bidirectionalSad(r, b, c, stride, hx, hy, hxb, hyb, h),
                                              plain.bidirectionalSad(r, b, c, stride, hx, hy, hxb, hyb, h));
                                    ASSERT_EQ(t.bidirectionalSse(r, b, c, stride, hx, hy, hxb, hyb, h),
                                              plain.bidirectionalSse(r, b, c, stride, hx, hy, hxb, hyb, h));
                                    std::array<int, 3> expected, actual;
                                    plain.predictionSses(r, b, c, stride, hx, hy, hxb, hyb, h, expected.data());
                                    t.predictionSses(r, b, c, stride, hx, hy, hxb, hyb, h, actual.data());
                                    ASSERT_EQ(actual, expected);
                                    ASSERT_EQ(expected[2], plain.bidirectionalSse(r, b, c, stride, hx, hy, hxb, hyb, h));
                                }
                        }
                ASSERT_EQ(t.variance(c, stride), plain.variance(c, stride));
                // Reduced images are a quarter as wide.
                ASSERT_EQ(t.reducedSad(r, b, stride / 4), plain.reducedSad(r, b, stride / 4));
            }
        }
}

// The batched search measures against the plain ones, each on exactly the samples its positions
// may read, placed against a guard page at either end: grids of every width up to past two
// 16-position steps (and their tails), of odd and even heights up to a nine-row band and of more
// rows than one band takes, the half-pel positions clipped at every side.
TEST_P(SimdChecker, BatchedSearchMeasures) {
    using test::GuardedBuffer;
    const RoutineTable& t = tested();
    unsigned seed = 100;
    for (int stride : kStrides)
        for (Pattern pattern : kPatterns) {
            const auto cur = Picture(pattern == Pattern::Random ? pattern : Pattern::Checkerboard,
                                     static_cast<std::size_t>(stride) * 16, seed++);
            SCOPED_TRACE(testing::Message() << "stride " << stride << " pattern " << static_cast<int>(pattern));
            for (GuardedBuffer::Guard guard : {GuardedBuffer::Guard::Before, GuardedBuffer::Guard::After}) {
                for (int h : {8, 16})
                    for (int columns : {1, 4, 7, 8, 9, 12, 13, 17, stride - 15})
                        for (int rows : {1, 2, 3, 5, 8, 9, 18}) {
                            if (columns < 1 || columns > stride - 15) continue;
                            // Position (c, r) reads rows r .. r + h - 1, samples c .. c + 15.
                            const std::size_t bytes = static_cast<std::size_t>(rows + h - 2) * stride + columns + 15;
                            const GuardedBuffer ref(Picture(pattern, bytes, seed++), guard);
                            ASSERT_TRUE(ref.valid());
                            std::vector<int> expected(static_cast<std::size_t>(columns * rows), -1), actual = expected;
                            plain.sadGrid(ref.data(), cur.data(), stride, h, columns, rows, expected.data());
                            t.sadGrid(ref.data(), cur.data(), stride, h, columns, rows, actual.data());
                            ASSERT_EQ(actual, expected) << "h " << h << " columns " << columns << " rows " << rows;
                        }
                for (int h : {8, 16})
                    for (int xFirst : {-1, 0})
                        for (int xLast : {0, 1})
                            for (int yFirst : {-1, 0})
                                for (int yLast : {0, 1}) {
                                    // From row yFirst, sample xFirst to row h - 1 + yLast, sample 15 + xLast.
                                    const std::size_t bytes =
                                        static_cast<std::size_t>(h - 1 + yLast - yFirst) * stride + 16 + xLast - xFirst;
                                    const GuardedBuffer ref(Picture(pattern, bytes, seed++), guard);
                                    ASSERT_TRUE(ref.valid());
                                    const std::uint8_t* position = ref.data() - yFirst * stride - xFirst;
                                    std::array<int, 9> expected, actual;
                                    expected.fill(-7);
                                    actual.fill(-7);
                                    plain.sadHalfPelNeighbourhood(position, cur.data(), stride, h, xFirst, xLast, yFirst,
                                                                  yLast, expected.data());
                                    t.sadHalfPelNeighbourhood(position, cur.data(), stride, h, xFirst, xLast, yFirst,
                                                              yLast, actual.data());
                                    ASSERT_EQ(actual, expected) << "h " << h << " x " << xFirst << ".." << xLast
                                                                << " y " << yFirst << ".." << yLast;
                                }
                // Reduced images: a quarter of the stride, grids written into a wider table.
                const int reducedStride = stride / 4;
                const auto block = Picture(pattern, static_cast<std::size_t>(reducedStride) * 4, seed++);
                for (int columns = 1; columns <= reducedStride - 3; columns += columns < 20 ? 1 : 7)
                    for (int rows : {1, 2, 5}) {
                        const std::size_t bytes = static_cast<std::size_t>(rows + 2) * reducedStride + columns + 3;
                        const GuardedBuffer ref(Picture(pattern, bytes, seed++), guard);
                        ASSERT_TRUE(ref.valid());
                        const int tableStride = columns + 3;
                        std::vector<int> expected(static_cast<std::size_t>(tableStride * rows), -1), actual = expected;
                        plain.reducedSadGrid(ref.data(), block.data(), reducedStride, columns, rows, expected.data(),
                                             tableStride);
                        t.reducedSadGrid(ref.data(), block.data(), reducedStride, columns, rows, actual.data(),
                                         tableStride);
                        ASSERT_EQ(actual, expected) << "reduced columns " << columns << " rows " << rows;
                    }
            }
        }
}

// The fused 9 x 9 search against the plain grid and minimum, against a guard page at either end:
// random, extreme and flat pictures (flat areas give many equal SADs, so the spiral places
// decide), at every alignment within a cache line. A flat block over a flat window with one
// nearer match checks that a strictly smaller SAD still wins anywhere in the window.
TEST_P(SimdChecker, FusedGridMinimum) {
    using test::GuardedBuffer;
    const RoutineTable& t = tested();
    std::mt19937 random(33);
    const auto flat = [&](std::size_t size, int levels) {
        std::vector<std::uint8_t> picture(size);
        for (auto& sample : picture) sample = static_cast<std::uint8_t>(128 + random() % static_cast<unsigned>(levels));
        return picture;
    };
    for (int stride : kStrides) {
        // Positions read rows 0 .. 23, samples 0 .. 23 of each; the block rows 0 .. 15, samples 0 .. 15.
        const std::size_t windowBytes = static_cast<std::size_t>(23) * stride + 24;
        const std::size_t blockBytes = static_cast<std::size_t>(15) * stride + 16;
        // Kinds 0 to 4: the sample patterns; 5: one level (every SAD ties); 6: two levels; 7: two
        // levels with one exact match away from the centre.
        for (int kind = 0; kind < 8; ++kind) {
            SCOPED_TRACE(testing::Message() << "stride " << stride << " kind " << kind);
            for (int alignment = 0; alignment < 64; ++alignment) {
                std::vector<std::uint8_t> window, block;
                if (kind < 5) {
                    window = Picture(kPatterns[kind], alignment + windowBytes, random());
                    block = Picture(kind == 0 ? Pattern::Random : Pattern::Checkerboard, blockBytes, random());
                } else {
                    const int levels = kind == 5 ? 1 : 2;
                    window = flat(alignment + windowBytes, levels);
                    block = flat(blockBytes, levels);
                    if (kind == 7) {
                        const int c = alignment % 9, r = (alignment / 9 + 2) % 9;
                        for (int y = 0; y < 16; ++y)
                            std::memcpy(&window[alignment + static_cast<std::size_t>(r + y) * stride + c],
                                        &block[static_cast<std::size_t>(y) * stride], 16);
                    }
                }
                // Against the guard before the window (the offset gives every alignment) and after it.
                for (GuardedBuffer::Guard guard : {GuardedBuffer::Guard::Before, GuardedBuffer::Guard::After}) {
                    const GuardedBuffer ref(window, guard), cur(block, guard);
                    ASSERT_TRUE(ref.valid() && cur.valid());
                    const std::uint8_t* first = ref.data() + alignment;
                    const int expected = plain.sadGridSmallestKey(first, cur.data(), stride);
                    if (kind == 5) {
                        ASSERT_EQ(expected, 0);  // every SAD 0: the centre, place 0
                    }
                    if (kind == 7) {
                        ASSERT_EQ(expected >> 10, 0);
                    }
                    ASSERT_EQ(t.sadGridSmallestKey(first, cur.data(), stride), expected) << "alignment " << alignment;
                }
            }
        }
    }
}

// The reduced search's fused grid and keys against the plain ones: squares of every size the
// tabled rings give (clipped ones too), against a guard page at either end, with the spiral
// places and with random ones, under nested, equal and cutting limits.
TEST_P(SimdChecker, ReducedGridKeys) {
    using test::GuardedBuffer;
    const RoutineTable& t = tested();
    std::mt19937 random(44);
    unsigned seed = 400;
    std::vector<std::uint16_t> randomPlaces(kTabledSide * kTabledSide);
    for (auto& place : randomPlaces) place = static_cast<std::uint16_t>(random() % 1024);
    const int limitSets[][kReducedKeyCount] = {{9, 25, 81}, {289, 289, 289}, {961, 961, 961}, {1, 2, 500},
                                               {0, 1024, 40}};
    for (int stride : kStrides) {
        const int reducedStride = stride / 4;
        for (Pattern pattern : kPatterns) {
            const auto block = Picture(pattern, static_cast<std::size_t>(reducedStride) * 4, seed++);
            // The whole 9 x 9 window of the first rings: rows 0 .. 11, samples 0 .. 11.
            for (int alignment = 0; alignment < 16; ++alignment)
                for (GuardedBuffer::Guard guard : {GuardedBuffer::Guard::Before, GuardedBuffer::Guard::After}) {
                    const GuardedBuffer ref(Picture(pattern, static_cast<std::size_t>(11) * reducedStride + 12 + alignment,
                                                    seed++),
                                            guard);
                    ASSERT_TRUE(ref.valid());
                    int expected[kReducedKeyCount], actual[kReducedKeyCount];
                    plain.reducedRingKeys(ref.data() + alignment, block.data(), reducedStride, expected);
                    t.reducedRingKeys(ref.data() + alignment, block.data(), reducedStride, actual);
                    ASSERT_EQ(std::vector<int>(actual, actual + kReducedKeyCount),
                              std::vector<int>(expected, expected + kReducedKeyCount))
                        << "stride " << reducedStride << " pattern " << static_cast<int>(pattern) << " alignment "
                        << alignment;
                }
            for (int columns : {1, 2, 3, 5, 8, 9, 12, 16, 17, 25, 29, 31})
                for (int rows : {1, 3, 4, 5, 9, 17, 29, 31}) {
                    if (columns > reducedStride - 3) continue;
                    const std::size_t bytes = static_cast<std::size_t>(rows + 2) * reducedStride + columns + 3;
                    for (GuardedBuffer::Guard guard : {GuardedBuffer::Guard::Before, GuardedBuffer::Guard::After}) {
                        const GuardedBuffer ref(Picture(pattern, bytes, seed++), guard);
                        ASSERT_TRUE(ref.valid());
                        const std::uint16_t* spiral = SpiralPlaces(-(columns / 2), -(rows / 2));
                        for (const std::uint16_t* places : {spiral, static_cast<const std::uint16_t*>(randomPlaces.data())})
                            for (const auto& limits : limitSets) {
                                int expected[kReducedKeyCount], actual[kReducedKeyCount];
                                plain.reducedSadGridSmallestKeys(ref.data(), block.data(), reducedStride, columns, rows,
                                                                 places, kTabledSide, limits, expected);
                                t.reducedSadGridSmallestKeys(ref.data(), block.data(), reducedStride, columns, rows,
                                                             places, kTabledSide, limits, actual);
                                ASSERT_EQ(std::vector<int>(actual, actual + kReducedKeyCount),
                                          std::vector<int>(expected, expected + kReducedKeyCount))
                                    << "stride " << reducedStride << " pattern " << static_cast<int>(pattern)
                                    << " columns " << columns << " rows " << rows << " limits " << limits[0];
                            }
                    }
                }
        }
    }
}

// The 4:1 reduction of frames and fields against the plain one, reading exactly the luma samples
// it needs (a guard page at either end): widths around the 16-sample steps and those of VideoCD
// and DVD pictures.
TEST_P(SimdChecker, ImageReduction) {
    using test::GuardedBuffer;
    const RoutineTable& t = tested();
    unsigned seed = 500;
    for (int reducedWidth : {1, 4, 15, 16, 17, 31, 32, 33, 88, 180})
        for (int lumaStride : {4 * reducedWidth, 4 * reducedWidth + 20, 8 * reducedWidth})
            for (int reducedHeight : {1, 3})
                for (Pattern pattern : kPatterns) {
                    // Reduced row y reads luma rows 4y .. 4y + 3, samples 0 .. 4 x reducedWidth - 1.
                    const std::size_t bytes = static_cast<std::size_t>(4 * reducedHeight - 1) * lumaStride + 4 * reducedWidth;
                    for (GuardedBuffer::Guard guard : {GuardedBuffer::Guard::Before, GuardedBuffer::Guard::After}) {
                        const GuardedBuffer luma(Picture(pattern, bytes, seed++), guard);
                        ASSERT_TRUE(luma.valid());
                        const int reducedStride = reducedWidth + 3;
                        std::vector<std::uint8_t> expected(static_cast<std::size_t>(reducedStride) * reducedHeight, 7),
                            actual = expected;
                        plain.reduceImage(luma.data(), lumaStride, reducedWidth, reducedHeight, expected.data(),
                                          reducedStride);
                        t.reduceImage(luma.data(), lumaStride, reducedWidth, reducedHeight, actual.data(), reducedStride);
                        ASSERT_EQ(actual, expected) << "width " << reducedWidth << " stride " << lumaStride << " height "
                                                    << reducedHeight << " pattern " << static_cast<int>(pattern);
                    }
                }
}

// The keyed minimum of the searches: rectangles of every width up to past two 16-value steps,
// against a guard page so that a read beyond a row's last value shows; values up to a full-pel
// SAD, many equal, and places that every threshold cuts differently.
TEST_P(SimdChecker, KeyedMinimum) {
    using test::GuardedBuffer;
    const RoutineTable& t = tested();
    std::mt19937 random(21);
    for (int columns : {1, 3, 8, 15, 16, 17, 29, 33})
        for (int rows : {1, 2, 9, 29})
            for (int valuesStride : {columns, columns + 5})
                for (int range : {3, 4081, 65281}) {
                    const std::size_t count = static_cast<std::size_t>((rows - 1) * valuesStride + columns);
                    std::vector<int> values(count);
                    for (int& v : values) v = static_cast<int>(random() % static_cast<unsigned>(range));
                    const int placesStride = columns + 2;
                    std::vector<std::uint8_t> placeBytes(static_cast<std::size_t>((rows - 1) * placesStride + columns) * 2);
                    for (std::size_t i = 0; i < placeBytes.size(); i += 2) {
                        const auto place = static_cast<std::uint16_t>(random() % 1024);
                        std::memcpy(&placeBytes[i], &place, 2);
                    }
                    std::vector<std::uint8_t> valueBytes(count * sizeof(int));
                    std::memcpy(valueBytes.data(), values.data(), valueBytes.size());
                    for (GuardedBuffer::Guard guard : {GuardedBuffer::Guard::Before, GuardedBuffer::Guard::After}) {
                        const GuardedBuffer v(valueBytes, guard), p(placeBytes, guard);
                        ASSERT_TRUE(v.valid() && p.valid());
                        const int* guardedValues = reinterpret_cast<const int*>(v.data());
                        const auto* guardedPlaces = reinterpret_cast<const std::uint16_t*>(p.data());
                        for (int fromPlace : {0, 1, 9, 500, 1024})
                            for (int key : {INT_MAX, 65536 << 10, 1000 << 10})
                                ASSERT_EQ(t.smallestKey(guardedValues, valuesStride, guardedPlaces, placesStride, columns,
                                                        rows, fromPlace, key),
                                          plain.smallestKey(guardedValues, valuesStride, guardedPlaces, placesStride,
                                                            columns, rows, fromPlace, key))
                                    << "columns " << columns << " rows " << rows << " range " << range << " from "
                                    << fromPlace;
                    }
                }
}

// Blocks of int16 values: random in several ranges, the int16 and sample extremes, sparse blocks.
std::vector<std::array<std::int16_t, 64>> Blocks(int low, int high, unsigned seed) {
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> value(low, high);
    std::vector<std::array<std::int16_t, 64>> blocks;
    for (int n = 0; n < 300; ++n) {
        blocks.emplace_back();
        const int density = n % 5;  // 0: full, else about one value in 2^density
        for (auto& v : blocks.back())
            v = static_cast<std::int16_t>(density && (random() & ((1u << density) - 1)) ? 0 : value(random));
    }
    for (int extreme : {low, high}) {
        blocks.emplace_back();
        blocks.back().fill(static_cast<std::int16_t>(extreme));
        blocks.emplace_back();
        for (int i = 0; i < 64; ++i) blocks.back()[i] = static_cast<std::int16_t>(((i + i / 8) & 1) ? extreme : low + high - extreme);
    }
    blocks.emplace_back();  // all zero
    return blocks;
}

TEST_P(SimdChecker, TransformsAndPredictionBlocks) {
    const RoutineTable& t = tested();
    // Forward DCT: sample differences; inverse DCT: dequantised coefficients.
    for (const auto& input : Blocks(-255, 255, 5)) {
        auto expected = input, actual = input;
        plain.forwardDct(expected.data());
        t.forwardDct(actual.data());
        ASSERT_EQ(actual, expected);
    }
    for (const auto& [low, high] : {std::pair{-2048, 2047}, std::pair{-300, 300}, std::pair{-4, 4}})
        for (const auto& input : Blocks(low, high, 6)) {
            auto expected = input, actual = input;
            plain.inverseDct(expected.data());
            t.inverseDct(actual.data());
            ASSERT_EQ(actual, expected);
        }

    const auto blocks = Blocks(-32768, 32767, 7);
    for (int stride : kStrides)
        for (Pattern pattern : kPatterns) {
            const std::size_t size = static_cast<std::size_t>(stride) * 8 + 64;
            const auto source = Picture(pattern, size, 8), prediction = Picture(Pattern::Random, size, 9);
            for (int offset = 0; offset < 32; offset += 3) {
                std::array<std::int16_t, 64> expected, actual;
                plain.blockDifference(source.data() + offset, prediction.data() + 31 - offset, stride, expected.data());
                t.blockDifference(source.data() + offset, prediction.data() + 31 - offset, stride, actual.data());
                ASSERT_EQ(actual, expected) << "stride " << stride << " offset " << offset;
            }
            std::vector<std::uint8_t> expected(size), actual(size);
            for (std::size_t n = 0; n < blocks.size(); n += 7) {
                const int offset = static_cast<int>(n % 32);
                plain.blockAddition(source.data() + offset, blocks[n].data(), expected.data() + offset, stride);
                t.blockAddition(source.data() + offset, blocks[n].data(), actual.data() + offset, stride);
                ASSERT_EQ(actual, expected) << "stride " << stride << " block " << n;
            }
            // In place, as the encoder reconstructs into its prediction.
            auto inPlace = source, reference = source;
            plain.blockAddition(reference.data() + 5, blocks[1].data(), reference.data() + 5, stride);
            t.blockAddition(inPlace.data() + 5, blocks[1].data(), inPlace.data() + 5, stride);
            ASSERT_EQ(inPlace, reference);
        }
}

TEST_P(SimdChecker, InverseTransformPairs) {
    const RoutineTable& t = tested();
    // Dequantised ranges, intra-like blocks (a large DC over small AC values), and first rows whose
    // row transform lands on either side of the 16-bit limits.
    std::vector<std::array<std::int16_t, 64>> blocks;
    for (const auto& [low, high] : {std::pair{-2048, 2047}, std::pair{-300, 300}, std::pair{-4, 4}}) {
        const auto some = Blocks(low, high, 14);
        blocks.insert(blocks.end(), some.begin(), some.end());
    }
    for (auto block : Blocks(-64, 64, 15)) {
        block[0] = static_cast<std::int16_t>(8 * (static_cast<int>(blocks.size()) % 256) - 1024);
        blocks.push_back(block);
    }
    for (int sign : {1, -1})
        for (int first = 1466; first <= 1490; ++first) {
            std::array<std::int16_t, 64> block{};
            block[0] = static_cast<std::int16_t>(sign * 2047);
            block[1] = static_cast<std::int16_t>(sign * first);
            blocks.push_back(block);
        }
    for (int stride : {720, 1440, 352, 48}) {
        const std::size_t size = static_cast<std::size_t>(stride) * 8 + 64;
        const auto prediction = Picture(Pattern::NearExtremes, size, 16);
        for (std::size_t n = 0; n < blocks.size(); ++n) {
            const auto& first = blocks[n];
            const auto& second = blocks[(n * 7 + 3) % blocks.size()];
            const int offset = static_cast<int>(n % 24);
            std::vector<std::uint8_t> expected(size, 7), actual(size, 7);
            plain.inverseDctAndAdditionPair(first.data(), second.data(), prediction.data() + offset,
                                            expected.data() + offset, prediction.data() + offset + 8,
                                            expected.data() + offset + 8, stride);
            t.inverseDctAndAdditionPair(first.data(), second.data(), prediction.data() + offset, actual.data() + offset,
                                        prediction.data() + offset + 8, actual.data() + offset + 8, stride);
            ASSERT_EQ(actual, expected) << "stride " << stride << " block " << n;
            // In place, as the encoder rebuilds into its prediction.
            auto inPlace = prediction;
            t.inverseDctAndAdditionPair(first.data(), second.data(), inPlace.data() + offset, inPlace.data() + offset,
                                        inPlace.data() + offset + 8, inPlace.data() + offset + 8, stride);
            auto reference = prediction;
            plain.inverseDctAndAdditionPair(first.data(), second.data(), reference.data() + offset,
                                            reference.data() + offset, reference.data() + offset + 8,
                                            reference.data() + offset + 8, stride);
            ASSERT_EQ(inPlace, reference) << "in place, stride " << stride << " block " << n;
        }
    }
}

TEST_P(SimdChecker, ColourConversion) {
    const RoutineTable& t = tested();
    std::vector<std::uint8_t> pixels = Picture(Pattern::Random, 4 * 760, 10);
    // Pure and extreme colours at the start of the row.
    const std::uint8_t kColours[][4] = {{0, 0, 0, 0},     {255, 255, 255, 255}, {255, 0, 0, 9}, {0, 255, 0, 9},
                                        {0, 0, 255, 9},   {255, 255, 0, 0},     {0, 255, 255, 0}, {255, 0, 255, 0}};
    for (int i = 0; i < 8; ++i)
        for (int k = 0; k < 4; ++k) pixels[4 * i + k] = kColours[i][k];
    for (int matrix : {1, 2, 4, 7})
        for (int count : {1, 7, 8, 9, 15, 16, 17, 31, 33, 352, 720})
            for (int offset : {0, 4, 12, 20}) {
                std::vector<std::uint8_t> y1(count), cb1(count), cr1(count), y2(count), cb2(count), cr2(count);
                const ColourCoefficients& k = ColourCoefficientsFor(matrix);
                plain.convertRow(pixels.data() + offset, count, k, y1.data(), cb1.data(), cr1.data());
                t.convertRow(pixels.data() + offset, count, k, y2.data(), cb2.data(), cr2.data());
                ASSERT_EQ(y2, y1) << "matrix " << matrix << " count " << count << " offset " << offset;
                ASSERT_EQ(cb2, cb1);
                ASSERT_EQ(cr2, cr1);
            }
}

TEST_P(SimdChecker, NonIntraQuantiser) {
    const RoutineTable& t = tested();
    std::mt19937 random(11);
    MatrixValues randomWeights, ones, extremes;
    for (int i = 0; i < 64; ++i) {
        randomWeights[i] = static_cast<std::uint8_t>(1 + random() % 255);
        ones[i] = 1;  // the weight whose reciprocal does not fit 16 bits
        extremes[i] = (i & 1) ? 255 : 1;
    }
    const QuantiserMatrix matrices[] = {MakeQuantiserMatrix(kBuiltInNonIntraMatrix, true),
                                        MakeQuantiserMatrix(kFlatMatrix, false), MakeQuantiserMatrix(randomWeights, true),
                                        MakeQuantiserMatrix(ones, true), MakeQuantiserMatrix(extremes, true)};
    auto blocks = Blocks(-2048, 2047, 12);
    const auto wide = Blocks(-32768, 32767, 13);
    blocks.insert(blocks.end(), wide.begin(), wide.end());
    for (const QuantiserMatrix& matrix : matrices)
        for (int mquant = 1; mquant <= 112; ++mquant)
            for (VideoSyntax syntax : {VideoSyntax::Mpeg1, VideoSyntax::Mpeg2})
                for (std::size_t n = mquant % 5; n < blocks.size(); n += 5) {
                    std::array<std::int16_t, 64> expected, actual;
                    const bool expectedCoded = plain.quantiseNonIntra(blocks[n].data(), expected.data(), matrix, mquant, syntax);
                    const bool actualCoded = t.quantiseNonIntra(blocks[n].data(), actual.data(), matrix, mquant, syntax);
                    ASSERT_EQ(actualCoded, expectedCoded) << "mquant " << mquant << " block " << n;
                    ASSERT_EQ(actual, expected) << "mquant " << mquant << " block " << n;
                    auto inPlace = blocks[n];  // levels written over the coefficients
                    ASSERT_EQ(t.quantiseNonIntra(inPlace.data(), inPlace.data(), matrix, mquant, syntax), expectedCoded);
                    ASSERT_EQ(inPlace, expected);
                }
}

// The scanner of the class (not a table entry: the writing chooses it once) against the plain one,
// in both scans and one that neither has, wherever a level is non-zero.
TEST_P(SimdChecker, BlockScanner) {
    const BlockScanner scanner = BlockScannerFor(GetParam());
    ScanOrder reversed;
    for (int k = 0; k < 64; ++k) reversed[k] = static_cast<std::uint8_t>(63 - k);
    auto blocks = Blocks(-32768, 32767, 14);
    const auto small = Blocks(-1, 1, 15);
    blocks.insert(blocks.end(), small.begin(), small.end());
    for (const ScanOrder* scan : {&kZigzagScan, &kAlternateScan, static_cast<const ScanOrder*>(&reversed)})
        for (std::size_t n = 0; n < blocks.size(); ++n) {
            ScannedBlock expected, actual;
            ScanBlockPlain(blocks[n].data(), *scan, expected);
            scanner(blocks[n].data(), *scan, actual);
            ASSERT_EQ(actual.nonZero, expected.nonZero) << "block " << n;
            for (int k = 0; k < 64; ++k) {
                if ((expected.nonZero >> k) & 1) {
                    ASSERT_EQ(actual.levels[k], expected.levels[k]) << "block " << n;
                }
            }
        }
}

std::string ClassName(ProcessorClass c) {
    static const char* const kNames[] = {"Sse2", "Ssse3", "Sse41", "Avx2", "Avx512"};
    return kNames[static_cast<int>(c) - static_cast<int>(ProcessorClass::Sse2)];
}

INSTANTIATE_TEST_SUITE_P(Classes, SimdChecker,
                         testing::Values(ProcessorClass::Sse2, ProcessorClass::Ssse3, ProcessorClass::Sse41,
                                         ProcessorClass::Avx2, ProcessorClass::Avx512),
                         [](const testing::TestParamInfo<ProcessorClass>& info) { return ClassName(info.param); });

TEST(ProcessorClassSetting, LowersButNeverRaisesTheClass) {
    struct Case {
        ProcessorClass detected;
        const char* setting;
        ProcessorClass expected;
    };
    const Case cases[] = {{ProcessorClass::Avx2, nullptr, ProcessorClass::Avx2},
                          {ProcessorClass::Avx2, "plain", ProcessorClass::Plain},
                          {ProcessorClass::Avx2, "sse2", ProcessorClass::Sse2},
                          {ProcessorClass::Avx2, "sse41", ProcessorClass::Sse41},
                          {ProcessorClass::Avx2, "avx2", ProcessorClass::Avx2},
                          {ProcessorClass::Avx512, "avx2", ProcessorClass::Avx2},
                          {ProcessorClass::Avx512, "avx512", ProcessorClass::Avx512},
                          {ProcessorClass::Avx2, "avx512", ProcessorClass::Avx2},
                          {ProcessorClass::Sse2, "avx2", ProcessorClass::Sse2},
                          {ProcessorClass::Plain, "sse2", ProcessorClass::Plain},
                          {ProcessorClass::Avx2, "AVX2-please", ProcessorClass::Avx2},
                          {ProcessorClass::Sse41, "", ProcessorClass::Sse41}};
    for (const Case& c : cases)
        EXPECT_EQ(LimitProcessorClass(c.detected, c.setting), c.expected) << (c.setting ? c.setting : "(unset)");
    // A class beyond the machine's is never run.
    EXPECT_EQ(&SelectRoutines(ProcessorClass::Plain, false), &PlainRoutines());
}

}  // namespace
}  // namespace vantorm
