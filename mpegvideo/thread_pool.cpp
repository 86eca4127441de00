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

struct ThreadPool::Job {
    const Body* body = nullptr;
    int count = 0;
    int chunk = 1;
    int chunks = 0;
    int maxWorkers = 0;            // workers that may take part, 0: all
    std::atomic<int> next{0};      // first item not yet taken
    std::atomic<int> finished{0};  // chunks done
    std::atomic<int> workers{0};   // workers that have joined

    bool TakesWorkers() const { return maxWorkers == 0 || workers.load() < maxWorkers; }
};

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
    WaitBackground();
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
        generation_.fetch_add(1);
    }
    wake_.notify_all();
    for (std::thread& worker : workers_) worker.join();
}

void ThreadPool::RunChunks(Job& job, int worker) {
    for (;;) {
        const int begin = job.next.fetch_add(job.chunk);
        if (begin >= job.count) return;
        (*job.body)(begin, std::min(job.count, begin + job.chunk), worker);
        if (job.finished.fetch_add(1) + 1 == job.chunks) {
            std::lock_guard<std::mutex> lock(mutex_);
            if (callerSleeping_) done_.notify_one();
        }
    }
}

void ThreadPool::WorkerLoop(int worker) {
    unsigned seen = 0;
    for (;;) {
        std::shared_ptr<Job> job;
        std::function<void()> task;
        int wakeOthers = 0;
        SpinUntil([&] { return generation_.load() != seen; });
        {
            std::unique_lock<std::mutex> lock(mutex_);
            ++sleepers_;
            wake_.wait(lock, [&] { return generation_.load() != seen; });
            --sleepers_;
            if (stopping_) return;
            seen = generation_.load();
            job = job_;
            if (!background_.empty()) {
                task = std::move(background_.back());
                background_.pop_back();
                ++backgroundRunning_;
            }
            // Wake-ups spread from thread to thread as a tree, so that the caller does not pay
            // for them all and all are awake after a few steps.
            if (job != nullptr && job->next.load() < job->count && job->TakesWorkers())
                wakeOthers = std::min(sleepers_, 2);
        }
        for (int k = 0; k < wakeOthers; ++k) wake_.notify_one();
        if (task) {
            task();
            std::lock_guard<std::mutex> lock(mutex_);
            if (--backgroundRunning_ == 0) backgroundDone_.notify_all();
            // A job published meanwhile still has chunks for this worker, if any are left.
            seen = 0;
            continue;
        }
        if (job == nullptr) continue;
        const int joined = job->workers.fetch_add(1);
        if (job->maxWorkers == 0 || joined < job->maxWorkers) RunChunks(*job, worker);
    }
}

void ThreadPool::StartBackground(std::function<void()> task) {
    if (workers_.empty()) {
        task();
        return;
    }
    bool wake;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        background_.push_back(std::move(task));
        generation_.fetch_add(1);
        wake = sleepers_ > 0;
    }
    if (wake) wake_.notify_one();
}

void ThreadPool::WaitBackground() {
    std::unique_lock<std::mutex> lock(mutex_);
    while (!background_.empty()) {
        std::function<void()> task = std::move(background_.back());
        background_.pop_back();
        lock.unlock();
        task();
        lock.lock();
    }
    backgroundDone_.wait(lock, [&] { return backgroundRunning_ == 0; });
}

void ThreadPool::Publish(const std::shared_ptr<Job>& job) {
    // A few chunks per thread, so that a thread that is slowed down holds up little.
    job->chunk = std::max(1, job->count / (4 * Threads()));
    job->chunks = (job->count + job->chunk - 1) / job->chunk;
    bool wake;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        job_ = job;
        generation_.fetch_add(1);
        wake = sleepers_ > 0;
    }
    if (wake) wake_.notify_one();
}

void ThreadPool::Complete(const std::shared_ptr<Job>& job) {
    RunChunks(*job, 0);
    const auto finished = [&] { return job->finished.load() == job->chunks; };
    if (!SpinUntil(finished)) {
        std::unique_lock<std::mutex> lock(mutex_);
        callerSleeping_ = true;
        done_.wait(lock, finished);
        callerSleeping_ = false;
    }
    std::lock_guard<std::mutex> lock(mutex_);
    job_.reset();
}

void ThreadPool::ParallelFor(int count, const Body& body) {
    if (count <= 0) return;
    if (workers_.empty() || count == 1) {
        body(0, count, 0);
        return;
    }
    auto job = std::make_shared<Job>();
    job->body = &body;
    job->count = count;
    Publish(job);
    Complete(job);
}

void ThreadPool::ParallelForBeside(int count, const Body& body, const std::function<void()>& callerWork,
                                   int maxWorkers) {
    if (workers_.empty() || count <= 0) {
        callerWork();
        if (count > 0) body(0, count, 0);
        return;
    }
    auto job = std::make_shared<Job>();
    job->body = &body;
    job->count = count;
    job->maxWorkers = std::max(1, maxWorkers);
    Publish(job);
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
