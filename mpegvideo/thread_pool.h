#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace vantorm {

// A fixed set of worker threads that run one ParallelFor at a time beside the calling thread.
// A pool of n threads starts n - 1 workers (fewer if the system refuses more); with one thread
// everything runs on the caller. One thread at a time gives the pool its jobs.
class ThreadPool {
public:
    // body(begin, end, worker): items begin .. end - 1, run by worker 0 .. Threads() - 1 (the
    // caller is worker 0). Each worker runs one chunk at a time, so state indexed by the worker
    // needs no lock.
    using Body = std::function<void(int begin, int end, int worker)>;

    explicit ThreadPool(int threads = 1);
    ~ThreadPool();
    ThreadPool(const ThreadPool&) = delete;
    ThreadPool& operator=(const ThreadPool&) = delete;

    int Threads() const { return static_cast<int>(workers_.size()) + 1; }

    // Runs body over the items 0 .. count - 1 in chunks of consecutive items, taken in order by
    // whichever thread is free, and returns when every chunk is done.
    void ParallelFor(int count, const Body& body);
    // The same with at most maxWorkers of the workers, while the caller runs callerWork; the
    // caller then takes what is left and waits for the rest. For work that follows what the
    // caller produces.
    void ParallelForBeside(int count, const Body& body, const std::function<void()>& callerWork, int maxWorkers);

    // Background tasks: each is run by one worker while the jobs that follow go on with the
    // others (a job never waits for a busy worker: its chunks go to whoever is free). For work
    // that needs no result until WaitBackground, such as converting the next frames while a
    // picture is coded. A task must not use the pool itself. Without workers the task runs at
    // once on the caller.
    void StartBackground(std::function<void()> task);
    // Runs the tasks not yet taken on the caller and waits until every task started is done.
    void WaitBackground();
    // Once the pool has no more work: waits for the background tasks and lets the workers end,
    // without waiting for them (the destructor does), so that their ending, which takes the
    // system a while, overlaps what the owner does meanwhile. No job or task may follow.
    void LetWorkersGo();

private:
    // A job as the workers see it. Jobs take the slots in turn, so that a worker finds its job
    // without a lock: a slot is filled again only once no worker is inside it.
    struct alignas(64) Job {
        const Body* body = nullptr;
        int count = 0;
        int chunk = 1;
        int chunks = 0;
        int maxWorkers = 0;                // workers that may take part, 0: all
        std::atomic<unsigned> number{0};   // the job's number, kFilling while the slot is filled
        std::atomic<int> inside{0};        // workers looking at the slot
        alignas(64) std::atomic<int> next{0};  // first item not yet taken
        std::atomic<int> finished{0};      // chunks done
        std::atomic<int> workers{0};       // workers that have joined

        bool TakesWorkers() const { return maxWorkers == 0 || workers.load() < maxWorkers; }
    };
    static constexpr int kSlots = 4;
    static constexpr unsigned kFilling = 0;

    void WorkerLoop(int worker);
    // Whether a worker that has seen job number seen has something to do.
    bool HasWork(unsigned seen) const;
    // Joins job number, if it is still in its slot and takes more workers.
    void Join(unsigned number, int worker, bool wakeOthers);
    // Takes and runs chunks of job until none is left.
    void RunChunks(Job& job, int worker);
    // Fills the next slot and makes it the current job.
    Job& Publish(int count, const Body& body, int maxWorkers);
    void Complete(Job& job);
    // Wakes up to n sleeping workers.
    void WakeSleepers(int n);
    // A background task not yet taken (empty when there is none), claimed by the count first so
    // that only its taker locks; RunBackground runs it and counts it done.
    std::function<void()> TakeBackground();
    void RunBackground(const std::function<void()>& task);

    std::vector<std::thread> workers_;
    Job slots_[kSlots];
    alignas(64) std::atomic<unsigned> published_{0};  // the number of the current job, 0: none yet
    std::atomic<int> backgroundWaiting_{0};           // tasks in background_ not yet claimed
    std::atomic<bool> stopping_{false};
    std::atomic<int> sleepers_{0};             // workers waiting on wake_
    std::atomic<bool> callerSleeping_{false};  // the caller waits on done_
    alignas(64) std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable done_;
    std::vector<std::function<void()>> background_;  // tasks not yet taken, under mutex_
    // Tasks started and not finished: counted up under mutex_, down by their takers, who tell
    // backgroundDone_ (under mutex_) when none is left.
    std::atomic<int> backgroundUnfinished_{0};
    std::condition_variable backgroundDone_;
};

// Waiting by watching a value another thread sets: each Pause() idles the processor briefly
// without a system call (a system call per look costs the machine's scheduler more than the
// wait itself when many threads watch), and every eighth gives the processor to a thread that
// is ready to run on it, so that on a busy machine the watchers do not keep out the thread they
// wait for.
class SpinWait {
public:
    void Pause() {
        if (++pauses_ % 8 == 0) {
            std::this_thread::yield();
            return;
        }
        for (int i = 0; i < 16; ++i) {
#if defined(__x86_64__) || defined(__i386__)
            __builtin_ia32_pause();
#endif
        }
    }

private:
    unsigned pauses_ = 0;
};

// Runs body over 0 .. count - 1 on the pool, or on the calling thread as one chunk (worker 0)
// when there is no pool.
void ParallelFor(ThreadPool* pool, int count, const ThreadPool::Body& body);

// The most threads one encoder uses; more than a picture has macroblock rows gain nothing.
inline constexpr int kMaxThreads = 64;

// The number of threads a pool gets when the user names none: one per processor core, at most
// kMaxThreads.
int DefaultThreadCount();

}  // namespace vantorm
