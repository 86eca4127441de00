#include "input/byte_queue.h"

#include <algorithm>
#include <cstring>

namespace vantorm {

void ByteQueue::Append(const std::uint8_t* data, std::size_t n) {
    if (n == 0 || data == nullptr) return;
    if (spare_.empty()) {
        chunks_.emplace_back(data, data + n);
    } else {
        chunks_.push_back(std::move(spare_.back()));
        spare_.pop_back();
        chunks_.back().assign(data, data + n);
    }
    queued_ += n;
}

std::size_t ByteQueue::Take(std::uint8_t* destination, std::size_t n) {
    std::size_t taken = 0;
    while (taken < n && !chunks_.empty()) {
        const std::vector<std::uint8_t>& head = chunks_.front();
        const std::size_t count = std::min(n - taken, head.size() - headOffset_);
        std::memcpy(destination + taken, head.data() + headOffset_, count);
        taken += count;
        headOffset_ += count;
        if (headOffset_ == head.size()) {
            if (spare_.size() < kSpareChunks && head.capacity() <= kLargestSpareBytes)
                spare_.push_back(std::move(chunks_.front()));
            chunks_.pop_front();
            headOffset_ = 0;
        }
    }
    queued_ -= taken;
    return taken;
}

void ByteQueue::Clear() {
    chunks_.clear();
    spare_.clear();
    headOffset_ = 0;
    queued_ = 0;
}

}  // namespace vantorm
