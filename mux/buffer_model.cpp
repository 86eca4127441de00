#include "mux/buffer_model.h"

#include <new>

namespace vantorm {

bool BufferModel::Queue(double removalTicks, std::int64_t bytes) {
    try {
        entries_.push_back({bytes, removalTicks});
    } catch (const std::bad_alloc&) {
        return false;
    }
    queued_ += bytes;
    return true;
}

void BufferModel::Clean(double scrTicks) {
    while (!entries_.empty() && entries_.front().removalTicks <= scrTicks) {
        queued_ -= entries_.front().bytes;
        entries_.pop_front();
    }
}

void BufferModel::Flush() {
    entries_.clear();
    queued_ = 0;
}

}  // namespace vantorm
