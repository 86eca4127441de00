#include "mpegvideo/thread_pool.h"

#include <algorithm>
#include <chrono>
#include <system_error>


namespace vantorm {
namespace {

// How long a thread that has run out of work watches for more before it sleeps. The steps of
// one picture follow each other within microseconds, and waking a sleeping thread costs more
// than that (some 40 us of system time; on a virtual machine a sleeping processor may take a
// millisecond or more to run again, and a wake-up spreading from thread to thread takes several
// of those). Between pictures, and beside the in-order writing at constant bit rate, the gap is
// up to a few hundred microseconds, and a thread whose processor the host took away for a while
// holds the others up longer: watching for 2 ms keeps the threads awake through both (half a
// millisecond left DVD encodes on all threads 40 % slower on average on a virtual machine).
constexpr auto kSpinTime = std::chrono::microseconds(2000);

// Watches until done() or the spin time has passed; true when done.
template <typename Done>
bool SpinUntil(Done done) {
    const auto deadline = std::chrono::steady_clock::now() + kSpinTime;
    SpinWait wait;
    for (;;) {
        for (int i = 0; i < 8; ++i) {
            if (done()) return true;
            wait.Pause();
        }
        if (std::chrono::steady_clock::now() >= deadline) return false;
    }
}

}  // namespace

ThreadPool::ThreadPool(int threads) {
    const int workers = std::max(1, threads) - 1;
    workers_.reserve(static_cast<std::size_t>(workers));
    for (int w = 1; w <= workers; ++w) {
        try {
            workers_.emplace_back([this, w] { WorkerLoop(w); });
        } catch (const std::system_error&) {
            break;  // the system gives no more threads: work with those there are
        }
    }
}

ThreadPool::~ThreadPool() {
    LetWorkersGo();
    for (std::thread& worker : workers_) worker.join();
}

void ThreadPool::LetWorkersGo() {
    if (stopping_.load()) return;
    WaitBackground();
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_.store(true);
    }
    wake_.notify_all();
}

bool ThreadPool::HasWork(unsigned seen) const {
    return published_.load() != seen || backgroundWaiting_.load() > 0 || stopping_.load();
}

void ThreadPool::WakeSleepers(int n) {
    // Taking the lock first: a worker between its last look and its wait holds it, so the call
    // cannot fall into that gap.
    { std::lock_guard<std::mutex> lock(mutex_); }
    for (int k = 0; k < n; ++k) wake_.notify_one();
}

void ThreadPool::RunChunks(Job& job, int worker) {
    for (;;) {
        const int begin = job.next.fetch_add(job.chunk);
        if (begin >= job.count) return;
        (*job.body)(begin, std::min(job.count, begin + job.chunk), worker);
        if (job.finished.fetch_add(1) + 1 == job.chunks && callerSleeping_.load()) {
            std::lock_guard<std::mutex> lock(mutex_);
            done_.notify_one();
        }
    }
}

void ThreadPool::Join(unsigned number, int worker, bool wakeOthers) {
    // The slot is refilled only when no worker is inside: a worker that comes in after the
    // refill has begun sees another number and leaves.
    Job& job = slots_[number % kSlots];
    job.inside.fetch_add(1);
    if (job.number.load() == number) {
        // Wake-ups spread from thread to thread as a tree, so that the caller does not pay for
        // them all and all are awake after a few steps.
        if (wakeOthers && job.next.load() < job.count && job.TakesWorkers() && sleepers_.load() > 0)
            WakeSleepers(2);
        const int joined = job.workers.fetch_add(1);
        if (job.maxWorkers == 0 || joined < job.maxWorkers) RunChunks(job, worker);
    }
    job.inside.fetch_sub(1);
}

void ThreadPool::WorkerLoop(int worker) {
    unsigned seen = 0;
    for (;;) {
        bool woken = false;
        if (!SpinUntil([&] { return HasWork(seen); })) {
            std::unique_lock<std::mutex> lock(mutex_);
            sleepers_.fetch_add(1);
            wake_.wait(lock, [&] { return HasWork(seen); });
            sleepers_.fetch_sub(1);
            woken = true;
        }
        if (stopping_.load()) return;
        // A background task first.
        if (const std::function<void()> task = TakeBackground()) {
            RunBackground(task);
            continue;  // a job published meanwhile is joined next
        }
        const unsigned number = published_.load();
        if (number != seen) {
            seen = number;
            Join(number, worker, woken);
        }
    }
}

void ThreadPool::StartBackground(std::function<void()> task) {
    if (workers_.empty()) {
        task();
        return;
    }
    {
        std::lock_guard<std::mutex> lock(mutex_);
        background_.push_back(std::move(task));
        backgroundUnfinished_.fetch_add(1);
        backgroundWaiting_.fetch_add(1);
    }
    if (sleepers_.load() > 0) wake_.notify_one();
}

std::function<void()> ThreadPool::TakeBackground() {
    int waiting = backgroundWaiting_.load();
    while (waiting > 0 && !backgroundWaiting_.compare_exchange_weak(waiting, waiting - 1)) {
    }
    if (waiting <= 0) return {};
    std::lock_guard<std::mutex> lock(mutex_);
    std::function<void()> task = std::move(background_.back());
    background_.pop_back();
    return task;
}

void ThreadPool::RunBackground(const std::function<void()>& task) {
    task();
    if (backgroundUnfinished_.fetch_sub(1) == 1) {
        // Under the lock: a waiter is then either before its look at the count or waiting.
        std::lock_guard<std::mutex> lock(mutex_);
        backgroundDone_.notify_all();
    }
}

void ThreadPool::WaitBackground() {
    while (const std::function<void()> task = TakeBackground()) RunBackground(task);
    // The tasks are as short as a picture's steps: watched for, as a wake-up costs more.
    const auto finished = [&] { return backgroundUnfinished_.load() == 0; };
    if (SpinUntil(finished)) return;
    std::unique_lock<std::mutex> lock(mutex_);
    backgroundDone_.wait(lock, finished);
}

ThreadPool::Job& ThreadPool::Publish(int count, const Body& body, int maxWorkers) {
    // Only the caller publishes; number 0 (kFilling) is never a job's.
    unsigned number = published_.load(std::memory_order_relaxed) + 1;
    if (number == kFilling) number = 1;
    Job& job = slots_[number % kSlots];
    job.number.store(kFilling);
    // A worker still inside (it came late to the job that had the slot before) leaves at once.
    SpinWait wait;
    while (job.inside.load() != 0) wait.Pause();
    job.body = &body;
    job.count = count;
    // A few chunks per thread, so that a thread that is slowed down holds up little.
    job.chunk = std::max(1, count / (4 * Threads()));
    job.chunks = (count + job.chunk - 1) / job.chunk;
    job.maxWorkers = maxWorkers;
    job.next.store(0, std::memory_order_relaxed);
    job.finished.store(0, std::memory_order_relaxed);
    job.workers.store(0, std::memory_order_relaxed);
    job.number.store(number);
    published_.store(number);
    if (sleepers_.load() > 0) WakeSleepers(1);
    return job;
}

void ThreadPool::Complete(Job& job) {
    RunChunks(job, 0);
    const auto finished = [&] { return job.finished.load() == job.chunks; };
    if (SpinUntil(finished)) return;
    callerSleeping_.store(true);
    {
        std::unique_lock<std::mutex> lock(mutex_);
        done_.wait(lock, finished);
    }
    callerSleeping_.store(false);
}

void ThreadPool::ParallelFor(int count, const Body& body) {
    if (count <= 0) return;
    if (workers_.empty() || count == 1) {
        body(0, count, 0);
        return;
    }
    Complete(Publish(count, body, 0));
}

void ThreadPool::ParallelForBeside(int count, const Body& body, const std::function<void()>& callerWork,
                                   int maxWorkers) {
    if (workers_.empty() || count <= 0) {
        callerWork();
        if (count > 0) body(0, count, 0);
        return;
    }
    Job& job = Publish(count, body, std::max(1, maxWorkers));
    callerWork();
    Complete(job);
}

void ParallelFor(ThreadPool* pool, int count, const ThreadPool::Body& body) {
    if (pool != nullptr) {
        pool->ParallelFor(count, body);
    } else if (count > 0) {
        body(0, count, 0);
    }
}

int DefaultThreadCount() {
    return static_cast<int>(std::clamp(std::thread::hardware_concurrency(), 1u, static_cast<unsigned>(kMaxThreads)));
}

}  // namespace vantorm
