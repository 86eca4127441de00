#include "convert/open_animation.h"

#include <chrono>

namespace vantorm {

void OpenAnimation::Start() {
    Stop();
    std::lock_guard guard(lock_);
    stopRequested_ = false;
    running_ = true;
    try {
        thread_ = std::thread([this] { Run(); });
    } catch (const std::system_error&) {
        running_ = false;  // no animation; the opening goes on without it
    }
}

void OpenAnimation::Stop() {
    if (!thread_.joinable()) return;
    std::unique_lock guard(lock_);
    stopRequested_ = true;
    changed_.notify_all();
    const bool ended = changed_.wait_for(guard, std::chrono::seconds(10), [this] { return !running_; });
    guard.unlock();
    if (ended)
        thread_.join();
    else
        thread_.detach();
}

void OpenAnimation::Run() {
    std::unique_lock guard(lock_, std::defer_lock);
    for (unsigned dots = 0;; dots = (dots + 1) % 4) {
        frontEnd_.Send(UM_OPEN_TICK, dots, 0);
        guard.lock();
        if (changed_.wait_for(guard, std::chrono::milliseconds(500), [this] { return stopRequested_; })) break;
        guard.unlock();
    }
    guard.unlock();
    frontEnd_.Send(UM_ITEM_STATE, 0, 0);
    guard.lock();
    running_ = false;
    changed_.notify_all();
}

}  // namespace vantorm
