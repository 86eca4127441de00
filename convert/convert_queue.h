#pragma once

#include <deque>
#include <mutex>

#include "convert/records.h"

namespace vantorm {

// The first-in first-out queue of entries waiting for the worker. The user-interface thread appends
// and unlinks; the worker reads the head and its successor. Every access holds one lock.
class ConvertQueue {
public:
    void Append(ConvertItem* item);
    ConvertItem* Head() const;
    ConvertItem* HeadSuccessor() const;
    // Takes the head and marks it Converting in one step; null when the queue is empty.
    ConvertItem* TakeHeadForConversion();
    // Unlinks the entry's node; false when the entry has none.
    bool Unlink(const ConvertItem* item);
    bool Contains(const ConvertItem* item) const;
    bool Empty() const;
    std::size_t Size() const;

private:
    mutable std::mutex lock_;
    std::deque<ConvertItem*> nodes_;
};

}  // namespace vantorm
