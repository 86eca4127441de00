#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "mpegaudio/bitstream_reader.h"
#include "tests/support/test_support.h"

namespace vantorm {
namespace {

using test::TempDir;

// Bit positions just after every match of a byte-aligned pattern, searching on from the end of the
// previous match, as the reader must report them.
std::vector<double> MatchEnds(const std::vector<std::uint8_t>& bytes, std::uint32_t sync, int length) {
    std::vector<double> ends;
    std::uint32_t window = 0;
    int held = 0;
    const std::uint32_t mask = length == 4 ? 0xFFFFFFFFu : (1u << (8 * length)) - 1u;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        window = (window << 8) | bytes[i];
        if (++held >= length && (window & mask) == sync) {
            ends.push_back(8.0 * static_cast<double>(i + 1));
            held = 0;
        }
    }
    return ends;
}

// Sparse patterns in noise, with copies placed across each buffer boundary at every offset.
std::vector<std::uint8_t> StreamWithPatterns(std::uint32_t sync, int length) {
    std::mt19937 random(7);
    std::vector<std::uint8_t> bytes(2 * BitstreamReader::kBufferSize + 5000);
    for (auto& byte : bytes) byte = static_cast<std::uint8_t>(random() % 4 == 0 ? 0 : random());
    const auto plant = [&](std::size_t at) {
        for (int i = 0; i < length && at + i < bytes.size(); ++i)
            bytes[at + i] = static_cast<std::uint8_t>(sync >> (8 * (length - 1 - i)));
    };
    for (std::size_t at = 100; at < bytes.size(); at += 9973) plant(at);
    for (const std::size_t boundary : {std::size_t{BitstreamReader::kBufferSize}, std::size_t{2 * BitstreamReader::kBufferSize}})
        for (int offset = 1; offset <= length; ++offset) plant(boundary - static_cast<std::size_t>(offset) + 40 * offset - 40);
    for (int offset = 1; offset < length; ++offset) plant(BitstreamReader::kBufferSize - static_cast<std::size_t>(offset));
    plant(bytes.size() - static_cast<std::size_t>(length));  // the last bytes of the file
    return bytes;
}

TEST(BitstreamReaderSync, FindsEveryPatternWhereTheByteByByteSearchDoes) {
    struct Case {
        std::uint32_t sync;
        int bits;
    };
    for (const Case c : {Case{0x000001, 24}, Case{0x000001B2, 32}, Case{0x0B77, 16}, Case{0x47, 8}}) {
        SCOPED_TRACE(testing::Message() << std::hex << c.sync);
        const int length = c.bits / 8;
        const auto bytes = StreamWithPatterns(c.sync, length);
        TempDir dir;
        test::WriteFileBytes(dir / "s.bin", bytes);
        Reporter reporter;
        BitstreamReader reader(reporter);
        ASSERT_TRUE(reader.OpenForReading(dir / "s.bin"));
        const auto expected = MatchEnds(bytes, c.sync, length);
        ASSERT_GT(expected.size(), 20u);
        std::vector<double> found;
        while (reader.SeekSync(c.sync, c.bits)) {
            found.push_back(reader.TotalBits());
            ASSERT_TRUE(reader.ByteAligned());
        }
        EXPECT_EQ(found, expected);
        EXPECT_EQ(reader.TotalBits(), 8.0 * static_cast<double>(bytes.size())) << "a failed search reads to the end";
        EXPECT_TRUE(reader.EndOfStream());
    }
}

TEST(BitstreamReaderSync, APatternReadOnAfterItIsFollowedByTheRightBytes) {
    // 0x000001 overlapping itself (00 00 00 01) and a search that starts off a byte boundary.
    TempDir dir;
    test::WriteFileBytes(dir / "s.bin", {0x80, 0x00, 0x00, 0x00, 0x01, 0xB3, 0x00, 0x00, 0x01, 0x00, 0x2A});
    Reporter reporter;
    BitstreamReader reader(reporter);
    ASSERT_TRUE(reader.OpenForReading(dir / "s.bin"));
    std::uint32_t value = 0;
    ASSERT_TRUE(reader.GetBits(3, value));
    ASSERT_TRUE(reader.SeekSync(0x000001, 24));
    EXPECT_EQ(reader.TotalBits(), 40.0);
    ASSERT_TRUE(reader.GetBits(8, value));
    EXPECT_EQ(value, 0xB3u);
    ASSERT_TRUE(reader.SeekSync(0x000001, 24));
    ASSERT_TRUE(reader.GetBits(16, value));
    EXPECT_EQ(value, 0x002Au);
    EXPECT_FALSE(reader.SeekSync(0x000001, 24));
}

TEST(BitstreamReaderSync, SkippingBytesLandsWhereReadingThemDoes) {
    std::vector<std::uint8_t> bytes(BitstreamReader::kBufferSize + 300);
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 7 + i / 256);
    TempDir dir;
    test::WriteFileBytes(dir / "s.bin", bytes);
    Reporter reporter;
    BitstreamReader skipping(reporter);
    BitstreamReader reading(reporter);
    ASSERT_TRUE(skipping.OpenForReading(dir / "s.bin"));
    ASSERT_TRUE(reading.OpenForReading(dir / "s.bin"));
    std::uint32_t a = 0;
    std::uint32_t b = 0;
    // Steps across the buffer boundary, an unaligned skip, and one that ends exactly at the end.
    for (const std::uint64_t count : {std::uint64_t{1}, std::uint64_t{1000}, std::uint64_t{BitstreamReader::kBufferSize - 1100},
                                      std::uint64_t{250}, std::uint64_t{0}}) {
        ASSERT_TRUE(skipping.SkipBytes(count));
        for (std::uint64_t i = 0; i < count; ++i) ASSERT_TRUE(reading.GetBits(8, b));
        ASSERT_EQ(skipping.TotalBits(), reading.TotalBits());
        ASSERT_TRUE(skipping.GetBits(3, a));
        ASSERT_TRUE(reading.GetBits(3, b));
        ASSERT_EQ(a, b);
        ASSERT_TRUE(skipping.GetBits(5, a));
        ASSERT_TRUE(reading.GetBits(5, b));
    }
    ASSERT_TRUE(skipping.GetBits(4, a));
    ASSERT_TRUE(skipping.SkipBytes(0));
    const std::uint64_t left = bytes.size() - static_cast<std::uint64_t>(skipping.TotalBits() / 8) - 1;
    ASSERT_TRUE(skipping.SkipBytes(left)) << "unaligned: byte by byte";
    ASSERT_TRUE(skipping.GetBits(4, a));
    EXPECT_EQ(a, bytes.back() & 0xFu);
    EXPECT_TRUE(skipping.EndOfStream());
    EXPECT_FALSE(skipping.SkipBytes(1));
    BitstreamReader past(reporter);
    ASSERT_TRUE(past.OpenForReading(dir / "s.bin"));
    EXPECT_FALSE(past.SkipBytes(bytes.size() + 1)) << "a skip past the end fails";
    EXPECT_EQ(past.TotalBits(), 8.0 * static_cast<double>(bytes.size()));
}

}  // namespace
}  // namespace vantorm
