#include <gtest/gtest.h>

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

}  // namespace
}  // namespace vantorm
