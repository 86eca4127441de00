#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <vector>

namespace vantorm {

// A first-in first-out queue of copied byte chunks.
class ByteQueue {
public:
    // Copies n bytes into a new chunk at the tail; nothing for n = 0.
    void Append(const std::uint8_t* data, std::size_t n);
    // Copies min(n, Size()) bytes from the head into destination and returns the count.
    std::size_t Take(std::uint8_t* destination, std::size_t n);
    void Clear();
    std::size_t Size() const { return queued_; }
    std::size_t ChunkCount() const { return chunks_.size(); }

private:
    // Emptied chunks keep their storage here for the next appends, so that a steady stream of
    // blocks allocates nothing; Clear frees them too.
    static constexpr std::size_t kSpareChunks = 8;
    static constexpr std::size_t kLargestSpareBytes = 65536;  // a rare large chunk is freed

    std::deque<std::vector<std::uint8_t>> chunks_;
    std::vector<std::vector<std::uint8_t>> spare_;
    std::size_t headOffset_ = 0;
    std::size_t queued_ = 0;
};

}  // namespace vantorm
