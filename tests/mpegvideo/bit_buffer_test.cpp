// The in-memory bit buffer that gathers slices, and its joining onto the stream writer.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "mpegvideo/bit_buffer.h"
#include "tests/mpegvideo/vlc_test_bits.h"

namespace vantorm {
namespace {

using test::BitCapture;

// Random fields of 0 to 32 bits, values with bits above the field set as well.
std::vector<std::pair<std::uint32_t, int>> RandomFields(std::mt19937& random, int count) {
    std::uniform_int_distribution<int> length(0, 32);
    std::vector<std::pair<std::uint32_t, int>> fields;
    for (int i = 0; i < count; ++i) fields.emplace_back(static_cast<std::uint32_t>(random()), length(random));
    return fields;
}

// The stream that putting the fields straight into a writer gives, after `lead` bits of ones.
std::string Direct(const std::vector<std::pair<std::uint32_t, int>>& fields, int lead) {
    BitCapture capture;
    capture.Writer().PutBits(0xFFFFFFFFu, lead);
    for (const auto& [value, length] : fields) capture.Writer().PutBits(value, length);
    return capture.Bits();
}

TEST(BitBuffer, AppendedFieldsGiveTheStreamOfDirectWritesAtEveryAlignment) {
    std::mt19937 random(5);
    for (int round = 0; round < 40; ++round) {
        const auto fields = RandomFields(random, round * 7);
        for (int lead : {0, 3, 8, 13}) {
            BitBuffer buffer;
            std::int64_t bits = 0;
            for (const auto& [value, length] : fields) {
                buffer.Reserve(8);
                buffer.PutBits(value, length);
                bits += length;
            }
            ASSERT_EQ(buffer.Bits(), bits);
            BitCapture capture;
            capture.Writer().PutBits(0xFFFFFFFFu, lead);
            buffer.AppendTo(capture.Writer());
            ASSERT_EQ(capture.Writer().TotalBits(), static_cast<double>(lead + bits));
            ASSERT_EQ(capture.Bits(), Direct(fields, lead)) << "round " << round << " lead " << lead;
        }
    }
}

// Fields of up to 63 bits put whole (the gathered fields of a macroblock) among short ones: the
// stream of their two halves put directly.
TEST(BitBuffer, WideCleanFieldsGiveTheStreamOfTheirHalves) {
    std::mt19937_64 random(11);
    for (int lead : {0, 1, 31, 63}) {
        BitBuffer buffer;
        buffer.Reserve(64);
        std::vector<std::pair<std::uint32_t, int>> halves;
        buffer.PutCleanBits((std::uint64_t{1} << lead) - 1, lead);
        halves.emplace_back(0xFFFFFFFFu, lead - lead / 2);
        halves.emplace_back(0xFFFFFFFFu, lead / 2);
        for (int i = 0; i < 200; ++i) {
            const int length = static_cast<int>(random() % 64);
            const std::uint64_t bits = length == 0 ? 0 : random() >> (64 - length);
            buffer.Reserve(16);
            buffer.PutCleanBits(bits, length);
            halves.emplace_back(static_cast<std::uint32_t>(bits >> 32), std::max(0, length - 32));
            halves.emplace_back(static_cast<std::uint32_t>(bits), std::min(length, 32));
        }
        BitCapture capture;
        buffer.AppendTo(capture.Writer());
        ASSERT_EQ(capture.Bits(), Direct(halves, 0)) << "lead " << lead;
    }
}

TEST(BitBuffer, AlignmentCountsFromItsFirstBitAndClearStartsAfresh) {
    BitBuffer buffer;
    buffer.Reserve(64);
    buffer.PutBits(0x5, 3);
    buffer.AlignToByte();
    EXPECT_EQ(buffer.Bits(), 8);
    buffer.AlignToByte();
    EXPECT_EQ(buffer.Bits(), 8);
    buffer.Clear();
    buffer.Reserve(64);
    buffer.PutBits(0x1, 1);
    BitCapture capture;
    buffer.AppendTo(capture.Writer());
    EXPECT_EQ(capture.Bits(), "1");
}

// Many macroblocks' worth of bits, across the writer's block boundary (where the buffer is
// written out) and with the buffer growing as it goes.
TEST(BitBuffer, LargeBuffersJoinAcrossTheWritersBlocks) {
    std::mt19937 random(9);
    const auto fields = RandomFields(random, 3 * BitstreamWriter::kBufferSize / 16 * 8 / 16);
    for (int lead : {0, 5}) {
        BitBuffer buffer;
        for (std::size_t i = 0; i < fields.size(); ++i) {
            if (i % 64 == 0) buffer.Reserve(BitBuffer::kMacroblockBytes);
            buffer.PutBits(fields[i].first, fields[i].second);
        }
        BitCapture capture;
        capture.Writer().PutBits(0xFFFFFFFFu, lead);
        buffer.AppendTo(capture.Writer());
        ASSERT_EQ(capture.Bits(), Direct(fields, lead)) << "lead " << lead;
    }
}

TEST(BitstreamWriter, PutBytesEqualsEightBitPutsWhetherAlignedOrNot) {
    std::mt19937 random(3);
    std::vector<std::uint8_t> bytes(BitstreamWriter::kBufferSize + 1000);
    for (auto& byte : bytes) byte = static_cast<std::uint8_t>(random());
    for (int lead : {0, 8, 6}) {
        BitCapture together, single;
        together.Writer().PutBits(0x2A, lead);
        single.Writer().PutBits(0x2A, lead);
        together.Writer().PutBytes(bytes.data(), 10);
        together.Writer().PutBytes(bytes.data() + 10, bytes.size() - 10);
        for (std::uint8_t byte : bytes) single.Writer().PutBits(byte, 8);
        EXPECT_EQ(together.Writer().CurrentState().currentByte, single.Writer().CurrentState().currentByte);
        EXPECT_EQ(together.Writer().ByteIndex(), single.Writer().ByteIndex());
        EXPECT_EQ(together.Bits(), single.Bits()) << "lead " << lead;
    }
}

}  // namespace
}  // namespace vantorm
