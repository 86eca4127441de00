#include "convert/convert_worker.h"

#include <chrono>

#include "convert/policies.h"

namespace vantorm {

ConvertWorker::ConvertWorker(ConvertContext& context, EntryConverter& converter, ConvertFrontEnd& frontEnd,
                             SystemShutdown& shutdown)
    : context_(context), converter_(converter), frontEnd_(frontEnd), shutdown_(shutdown) {}

ConvertWorker::~ConvertWorker() { Quit(); }

bool ConvertWorker::Start() {
    if (thread_.joinable()) return true;
    try {
        running_ = true;
        thread_ = std::thread([this] { Run(); });
    } catch (const std::system_error&) {
        running_ = false;
        return false;
    }
    return true;
}

void ConvertWorker::Post(PrivateMessage message) {
    {
        std::lock_guard guard(lock_);
        messages_.push_back(message);
    }
    wake_.notify_one();
}

bool ConvertWorker::Quit() {
    if (!thread_.joinable()) return true;
    std::unique_lock guard(lock_);
    quit_ = true;
    wake_.notify_one();
    const bool ended = ended_.wait_for(guard, std::chrono::seconds(10), [this] { return !running_; });
    guard.unlock();
    if (ended)
        thread_.join();
    else
        thread_.detach();
    return ended;
}

void ConvertWorker::Run() {
    std::unique_lock guard(lock_);
    for (;;) {
        while (!messages_.empty() && !quit_) {
            const std::uint32_t message = messages_.front();
            messages_.pop_front();
            if (message != UM_CONVERT_QUEUE) continue;
            guard.unlock();
            WalkQueue();
            guard.lock();
        }
        if (quit_) break;
        // Waits for the next message; the 50 ms bound keeps the poll of an idle worker.
        wake_.wait_for(guard, std::chrono::milliseconds(50));
    }
    running_ = false;
    ended_.notify_all();
}

void ConvertWorker::WalkQueue() {
    if (context_.queue.Empty() || context_.converting != 0) return;
    context_.stopAll = 0;
    context_.stopCurrent = 0;
    while (context_.stopAll == 0) {
        ConvertItem* item = context_.queue.TakeHeadForConversion();
        if (item == nullptr) break;
        context_.converting = 1;
        frontEnd_.UpdateRow(*item);
        const bool failed = !converter_.ConvertEntry(*item);
        FinishEntry(*item, failed);
        if (context_.queue.Empty()) break;
    }
    context_.converting = 0;
    frontEnd_.Send(UM_PROGRESS, kQueueWorkedOff, 0);
    frontEnd_.ClearPreview();
    if (context_.general.shutdownAfterDone != 0) {
        frontEnd_.BringToFront();
        if (frontEnd_.ConfirmShutdown()) shutdown_.PowerOff();
    }
}

void ConvertWorker::FinishEntry(ConvertItem& item, bool failed) {
    if (failed) {
        frontEnd_.Send(UM_ITEM_STATE, 1, 0);
        ApplyFailurePolicy(context_, frontEnd_);
        context_.queue.SetStatus(&item, ItemStatus::Error);
    } else {
        frontEnd_.Send(UM_ITEM_STATE, 2, static_cast<std::intptr_t>(context_.stopAll.load()));
        context_.queue.SetStatus(&item, context_.stopCurrent != 0 ? ItemStatus::Canceled : ItemStatus::Completed);
    }
    context_.stopCurrent = 0;
    // The node is unlinked before the row update, so that a row removed after it is done frees an
    // entry that nothing refers to any more.
    frontEnd_.Send(UM_ITEM_DONE, reinterpret_cast<std::uintptr_t>(&item), 0);
    frontEnd_.UpdateRow(item);
}

}  // namespace vantorm
