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
