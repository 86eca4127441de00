#include "convert/convert_queue.h"

#include <algorithm>

namespace vantorm {

void ConvertQueue::Append(ConvertItem* item) {
    std::lock_guard guard(lock_);
    nodes_.push_back(item);
}

bool ConvertQueue::Enqueue(ConvertItem* item) {
    std::lock_guard guard(lock_);
    if (item->status == ItemStatus::Queueing || item->status == ItemStatus::Converting) return false;
    item->status = ItemStatus::Queueing;
    nodes_.push_back(item);
    return true;
}

bool ConvertQueue::CancelQueued(ConvertItem* item) {
    std::lock_guard guard(lock_);
    if (item->status != ItemStatus::Queueing) return false;
    item->status = ItemStatus::Canceled;
    const auto it = std::find(nodes_.begin(), nodes_.end(), item);
    if (it != nodes_.end()) nodes_.erase(it);
    return true;
}

bool ConvertQueue::ReleaseForDelete(const ConvertItem* item) {
    std::lock_guard guard(lock_);
    if (item->status == ItemStatus::Converting) return false;
    const auto it = std::find(nodes_.begin(), nodes_.end(), item);
    if (it != nodes_.end()) nodes_.erase(it);
    return true;
}

ConvertItem* ConvertQueue::Head() const {
    std::lock_guard guard(lock_);
    return nodes_.empty() ? nullptr : nodes_.front();
}

ConvertItem* ConvertQueue::HeadSuccessor() const {
    std::lock_guard guard(lock_);
    return nodes_.size() < 2 ? nullptr : nodes_[1];
}

ConvertItem* ConvertQueue::TakeHeadForConversion() {
    std::lock_guard guard(lock_);
    if (nodes_.empty()) return nullptr;
    nodes_.front()->status = ItemStatus::Converting;
    return nodes_.front();
}

void ConvertQueue::SetStatus(ConvertItem* item, ItemStatus status) {
    std::lock_guard guard(lock_);
    item->status = status;
}

bool ConvertQueue::Unlink(const ConvertItem* item) {
    std::lock_guard guard(lock_);
    const auto it = std::find(nodes_.begin(), nodes_.end(), item);
    if (it == nodes_.end()) return false;
    nodes_.erase(it);
    return true;
}

bool ConvertQueue::Contains(const ConvertItem* item) const {
    std::lock_guard guard(lock_);
    return std::find(nodes_.begin(), nodes_.end(), item) != nodes_.end();
}

bool ConvertQueue::Empty() const {
    std::lock_guard guard(lock_);
    return nodes_.empty();
}

std::size_t ConvertQueue::Size() const {
    std::lock_guard guard(lock_);
    return nodes_.size();
}

}  // namespace vantorm
