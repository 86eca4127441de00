#include "mpegvideo/thread_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <vector>

namespace vantorm {
namespace {

// Every item is run exactly once, by a worker the pool has, in chunks of consecutive items; and
// the pool serves one job after another, with and without pauses long enough for its threads to
// fall asleep.
TEST(ThreadPool, RunsEveryItemOnceOnItsWorkers) {
    for (int threads : {1, 2, 3, 8}) {
        ThreadPool pool(threads);
        ASSERT_EQ(pool.Threads(), threads);
        for (int count : {0, 1, 2, 7, 36, 577}) {
            SCOPED_TRACE(testing::Message() << threads << " threads, " << count << " items");
            for (int round = 0; round < 20; ++round) {
                std::vector<std::atomic<int>> runs(static_cast<std::size_t>(count));
                std::atomic<bool> badWorker{false};
                pool.ParallelFor(count, [&](int begin, int end, int worker) {
                    if (worker < 0 || worker >= threads || begin >= end) badWorker = true;
                    for (int i = begin; i < end; ++i) ++runs[static_cast<std::size_t>(i)];
                });
                for (const auto& r : runs) ASSERT_EQ(r.load(), 1);
                EXPECT_FALSE(badWorker.load());
                if (round == 10) std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        }
    }
}

// Jobs that follow one another at once, many more than the pool keeps slots for, with workers
// still leaving the ones before: each runs every item once, beside a caller that writes too.
TEST(ThreadPool, JobsInQuickSuccessionEachRunEveryItemOnce) {
    ThreadPool pool(8);
    std::vector<std::atomic<int>> runs(40);
    for (int job = 0; job < 5000; ++job) {
        const int count = 2 + job % 39;
        for (int i = 0; i < count; ++i) runs[static_cast<std::size_t>(i)] = 0;
        std::atomic<int> callerRan{0};
        const auto body = [&](int begin, int end, int) {
            for (int i = begin; i < end; ++i) ++runs[static_cast<std::size_t>(i)];
        };
        if (job % 2 == 0)
            pool.ParallelFor(count, body);
        else
            pool.ParallelForBeside(count, body, [&] { ++callerRan; }, 1 + job % 4);
        for (int i = 0; i < count; ++i) ASSERT_EQ(runs[static_cast<std::size_t>(i)].load(), 1) << "job " << job;
        ASSERT_EQ(callerRan.load(), job % 2);
    }
}

// Background tasks run once each, beside the jobs that follow, which still run every item even
// while some workers (or all of them) are busy with tasks; WaitBackground returns only when every
// task is done.
TEST(ThreadPool, BackgroundTasksRunBesideTheJobs) {
    for (int threads : {1, 2, 4}) {
        SCOPED_TRACE(testing::Message() << threads << " threads");
        ThreadPool pool(threads);
        for (int round = 0; round < 20; ++round) {
            const int tasks = round % 6;
            std::vector<std::atomic<int>> runs(static_cast<std::size_t>(tasks));
            std::atomic<bool> release{false};
            for (int t = 0; t < tasks; ++t)
                pool.StartBackground([&, t] {
                    // Slow tasks hold their workers through the jobs below.
                    while (!release.load() && t % 2 == 0 && threads > 1) std::this_thread::yield();
                    ++runs[static_cast<std::size_t>(t)];
                });
            for (int job = 0; job < 3; ++job) {
                std::atomic<int> items{0};
                pool.ParallelFor(36, [&](int begin, int end, int) { items += end - begin; });
                ASSERT_EQ(items.load(), 36);
            }
            release = true;
            pool.WaitBackground();
            for (const auto& r : runs) ASSERT_EQ(r.load(), 1);
            if (round == 10) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
}

TEST(ThreadPool, WorkersLetGoFinishTheTasksStartedFirst) {
    for (int threads : {1, 4}) {
        SCOPED_TRACE(testing::Message() << threads << " threads");
        std::atomic<int> runs{0};
        {
            ThreadPool pool(threads);
            for (int t = 0; t < 6; ++t)
                pool.StartBackground([&] {
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                    ++runs;
                });
            pool.LetWorkersGo();
            EXPECT_EQ(runs.load(), 6);
            pool.LetWorkersGo();  // a second time does nothing
        }
        EXPECT_EQ(runs.load(), 6);
    }
}

TEST(ThreadPool, WithoutPoolTheCallerRunsOneChunk) {
    std::vector<int> calls;
    ParallelFor(nullptr, 5, [&](int begin, int end, int worker) {
        calls.insert(calls.end(), {begin, end, worker});
    });
    EXPECT_EQ(calls, (std::vector<int>{0, 5, 0}));
    ParallelFor(nullptr, 0, [&](int, int, int) { calls.push_back(-1); });
    EXPECT_EQ(calls.size(), 3u);
}

}  // namespace
}  // namespace vantorm
