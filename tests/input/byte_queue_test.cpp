#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <vector>

#include "input/byte_queue.h"

namespace vantorm {
namespace {

TEST(ByteQueue, TakesAcrossChunksInOrderAndFreesEmptiedChunks) {
    ByteQueue queue;
    std::vector<std::uint8_t> bytes(10);
    std::iota(bytes.begin(), bytes.end(), 0);
    queue.Append(bytes.data(), 3);
    queue.Append(bytes.data() + 3, 0);  // nothing
    queue.Append(bytes.data() + 3, 7);
    EXPECT_EQ(queue.Size(), 10u);
    EXPECT_EQ(queue.ChunkCount(), 2u);
    std::vector<std::uint8_t> out(10, 0xEE);
    EXPECT_EQ(queue.Take(out.data(), 2), 2u);
    EXPECT_EQ(queue.Take(out.data() + 2, 4), 4u);  // the rest of the first chunk and part of the second
    EXPECT_EQ(queue.ChunkCount(), 1u);
    EXPECT_EQ(queue.Take(out.data() + 6, 100), 4u);  // no more than is queued
    EXPECT_EQ(out, bytes);
    EXPECT_EQ(queue.Size(), 0u);
    EXPECT_EQ(queue.Take(out.data(), 5), 0u);
    queue.Append(bytes.data(), 5);
    queue.Clear();
    EXPECT_EQ(queue.Size(), 0u);
    EXPECT_EQ(queue.ChunkCount(), 0u);
}

TEST(ByteQueue, AChunkAppendedIntoReusedStorageHoldsOnlyItsOwnBytes) {
    ByteQueue queue;
    std::vector<std::uint8_t> bytes(300);
    std::iota(bytes.begin(), bytes.end(), 0);
    std::vector<std::uint8_t> out(300);
    // Long chunks emptied, then shorter and longer ones appended in their place.
    for (const std::size_t size : {std::size_t{200}, std::size_t{7}, std::size_t{250}, std::size_t{1}}) {
        queue.Append(bytes.data(), 120);
        queue.Append(bytes.data() + 120, 180);
        ASSERT_EQ(queue.Take(out.data(), 300), 300u);
        queue.Append(bytes.data() + 300 - size, size);
        queue.Append(bytes.data(), 2);
        ASSERT_EQ(queue.Size(), size + 2);
        ASSERT_EQ(queue.Take(out.data(), 300), size + 2);
        EXPECT_TRUE(std::equal(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(size), bytes.end() - static_cast<std::ptrdiff_t>(size)));
        EXPECT_EQ(out[size], 0);
        EXPECT_EQ(out[size + 1], 1);
    }
}

}  // namespace
}  // namespace vantorm
