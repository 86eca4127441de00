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
    // Queues an entry that is neither Queueing nor Converting, marking it Queueing; false when it
    // was already queued.
    bool Enqueue(ConvertItem* item);
    // Cancels a Queueing entry: marks it Canceled and unlinks it; false for any other status.
    bool CancelQueued(ConvertItem* item);
    // Unlinks an entry that may be deleted; false when it is Converting (and must stay).
    bool ReleaseForDelete(const ConvertItem* item);
    ConvertItem* Head() const;
    ConvertItem* HeadSuccessor() const;
    // Takes the head and marks it Converting in one step; null when the queue is empty.
    ConvertItem* TakeHeadForConversion();
    // Runs `edit` on an entry that is not Converting, under the queue's lock, so that the worker
    // never takes an entry whose settings or output path are being changed; false when Converting.
    template <class Edit>
    bool EditUnlessConverting(ConvertItem* item, Edit&& edit) {
        std::lock_guard guard(lock_);
        if (item->status == ItemStatus::Converting) return false;
        edit(*item);
        return true;
    }
    // Changes an entry's status under the queue's lock (the end of a conversion).
    void SetStatus(ConvertItem* item, ItemStatus status);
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
