#pragma once

#include <cstdint>
#include <deque>

namespace vantorm {

// A decoder input buffer as the multiplexer simulates it: bytes enter when a packet is written and
// leave at their unit's removal time.
class BufferModel {
public:
    explicit BufferModel(std::int64_t size = 0) : size_(size) {}

    // Appends bytes that leave the buffer at removalTicks; false when memory runs out.
    bool Queue(double removalTicks, std::int64_t bytes);
    // Removes the entries whose removal time has come.
    void Clean(double scrTicks);
    std::int64_t Space() const { return size_ - queued_; }
    void Flush();
    std::int64_t Size() const { return size_; }

private:
    struct Entry {
        std::int64_t bytes;
        double removalTicks;
    };
    std::int64_t size_;
    std::int64_t queued_ = 0;
    std::deque<Entry> entries_;
};

}  // namespace vantorm
