// The thread pool: every index exactly once, failures as values, cancellation,
// nesting and concurrent callers without deadlock.
#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "engine/threadpool.h"

using nurv::engine::ThreadPool;

namespace {

// Runs parallelFor on small pools with bodies that count what they were given, then judges the
// pool by those counts, the returned exception pointer and the thread ids seen. The bodies write
// atomics because several workers may run them at once, and the assertions stay outside the
// bodies. CoverCase holds one pool size, range length and chunk size; a grain of 0 leaves the
// chunk size to the pool.
struct CoverCase {
    unsigned threads;
    std::size_t count;
    std::size_t grain;
};

TEST(ThreadPool, VisitsEveryIndexExactlyOnce) {
    const CoverCase cases[] = {
        {1, 1, 1},      {1, 1000, 7}, {4, 0, 1}, {4, 1, 64},     {4, 1000, 1},
        {4, 1000, 999}, {4, 1000, 0}, {8, 3, 1}, {3, 10007, 16},
    };
    for (const CoverCase &c : cases) {
        SCOPED_TRACE("threads " + std::to_string(c.threads) + " count " + std::to_string(c.count) +
                     " grain " + std::to_string(c.grain));
        ThreadPool pool(c.threads);
        EXPECT_EQ(pool.size(), c.threads);
        // Atomics can be neither copied nor moved, so the vector takes its full length here; each
        // counter starts at zero, and a count of 0 gives an empty vector.
        std::vector<std::atomic<int>> hits(c.count);
        std::atomic<bool> badChunk{false};
        auto failure = pool.parallelFor(c.count, c.grain, [&](std::size_t b, std::size_t e) {
            // Chunks are half-open, not empty and no longer than the grain; 10007 indices by 16
            // cannot divide evenly and leave 7 over. A grain of 0 sets no limit to check.
            if (b >= e || e > c.count || (c.grain > 0 && e - b > c.grain)) badChunk = true;
            for (std::size_t i = b; i < e; ++i) hits[i].fetch_add(1);
        });
        EXPECT_FALSE(failure);
        EXPECT_FALSE(badChunk);
        for (std::size_t i = 0; i < c.count; ++i) ASSERT_EQ(hits[i].load(), 1) << "index " << i;
    }
}

// A pool sized generously costs a small range only the threads it has chunks for.
TEST(ThreadPool, StartsNoMoreWorkersThanARangeHasChunks) {
    struct Step {
        std::size_t count, grain;
        unsigned started;  // after the range, in a pool of at most 64
    };
    // One pool serves all steps, so the started count carries over: 3 chunks start 3 workers, 100
    // indices by 16 make 7 chunks and raise it to 7, 2 chunks leave it at 7, and 10000 stop at the
    // pool's 64.
    const Step steps[] = {{0, 1, 0}, {3, 1, 3}, {100, 16, 7}, {2, 1, 7}, {10000, 1, 64}};
    ThreadPool pool(64);
    EXPECT_EQ(pool.size(), 64u);
    EXPECT_EQ(pool.started(), 0u);
    for (const Step &s : steps) {
        SCOPED_TRACE("count " + std::to_string(s.count) + " grain " + std::to_string(s.grain));
        std::atomic<std::size_t> visited{0};
        EXPECT_FALSE(pool.parallelFor(s.count, s.grain, [&](std::size_t b, std::size_t e) {
            visited.fetch_add(e - b);
        }));
        EXPECT_EQ(visited.load(), s.count);
        EXPECT_EQ(pool.started(), s.started);
    }
}

TEST(ThreadPool, DefaultSizeIsTheCoreCount) {
    ThreadPool pool;
    // hardware_concurrency() may return 0 when it cannot tell, so one thread is the floor.
    EXPECT_EQ(pool.size(), std::max(1u, std::thread::hardware_concurrency()));
}

TEST(ThreadPool, ThrowingBodyComesBackAsValueAndPoolStaysUsable) {
    ThreadPool pool(4);
    std::atomic<std::size_t> done{0};
    auto failure = pool.parallelFor(10000, 1, [&](std::size_t b, std::size_t) {
        if (b == 50) throw std::runtime_error("chunk 50");
        // The chunks after the failure sleep three seconds between them, so
        // the pool sees it long before they could all have run, however the
        // threads are scheduled.
        if (b > 50) std::this_thread::sleep_for(std::chrono::microseconds(300));
        done.fetch_add(1);
    });
    // Rethrowing a null exception_ptr is undefined, so the test stops here when nothing came back.
    ASSERT_TRUE(failure);
    try {
        std::rethrow_exception(failure);
    } catch (const std::runtime_error &e) {
        EXPECT_STREQ(e.what(), "chunk 50");
    }
    // The rest was skipped once the failure was seen (the chunks already started finish).
    EXPECT_LT(done.load(), 10000u);

    // A second range on the same pool shows that neither the failure nor the skipping carries
    // over: 0 to 99 add up to 4950.
    std::atomic<std::size_t> sum{0};
    EXPECT_FALSE(pool.parallelFor(100, 3, [&](std::size_t b, std::size_t e) {
        for (std::size_t i = b; i < e; ++i) sum.fetch_add(i);
    }));
    EXPECT_EQ(sum.load(), 4950u);
}

TEST(ThreadPool, PollRunsOnTheCallerAndCancels) {
    ThreadPool pool(2);
    const std::thread::id caller = std::this_thread::get_id();
    std::atomic<std::size_t> done{0};
    int polls = 0;
    bool pollOnCaller = true;
    // All chunks would need 100000 x 50 microseconds, at least 2.5 seconds on two threads; a third
    // poll at 5 ms intervals comes far earlier.
    auto failure = pool.parallelFor(
        100000, 1,
        [&](std::size_t, std::size_t) {
            std::this_thread::sleep_for(std::chrono::microseconds(50));
            done.fetch_add(1);
        },
        [&] {
            pollOnCaller = pollOnCaller && std::this_thread::get_id() == caller;
            return ++polls < 3;
        },
        std::chrono::milliseconds(5));
    // Stopping through the poll is no failure: the pointer stays null, so a caller that must know
    // has to remember its own answer.
    EXPECT_FALSE(failure);
    EXPECT_EQ(polls, 3);
    EXPECT_TRUE(pollOnCaller);
    EXPECT_LT(done.load(), 100000u);
}

TEST(ThreadPool, ThrowingPollCancelsAndIsReturned) {
    ThreadPool pool(2);
    auto failure = pool.parallelFor(
        100000, 1,
        [](std::size_t, std::size_t) {
            std::this_thread::sleep_for(std::chrono::microseconds(50));
        },
        []() -> bool { throw std::logic_error("poll"); }, std::chrono::milliseconds(1));
    ASSERT_TRUE(failure);
    EXPECT_THROW(std::rethrow_exception(failure), std::logic_error);
}

TEST(ThreadPool, NestedRangeRunsInlineOnTheWorker) {
    ThreadPool pool(3);
    std::atomic<std::size_t> inner{0};
    std::atomic<bool> nestedFailed{false};
    // Five inner chunks run inside each of six outer ones. If the workers queued them and waited,
    // three waiting workers would leave nobody to run them.
    auto failure = pool.parallelFor(6, 1, [&](std::size_t, std::size_t) {
        const auto self = std::this_thread::get_id();
        std::atomic<bool> sameThread{true};
        if (pool.parallelFor(10, 2, [&](std::size_t b, std::size_t e) {
                if (std::this_thread::get_id() != self) sameThread = false;
                inner.fetch_add(e - b);
            }))
            nestedFailed = true;
        if (!sameThread) nestedFailed = true;
    });
    EXPECT_FALSE(failure);
    EXPECT_FALSE(nestedFailed);
    EXPECT_EQ(inner.load(), 60u);
}

TEST(ThreadPool, ConcurrentCallersEachGetTheirWholeRange) {
    ThreadPool pool(4);
    constexpr int kCallers = 4;
    std::vector<std::size_t> sums(kCallers, 0);
    std::vector<std::thread> callers;
    for (int c = 0; c < kCallers; ++c)
        callers.emplace_back([&, c] {
            for (int round = 0; round < 20; ++round) {
                std::atomic<std::size_t> sum{0};
                if (pool.parallelFor(500, 7, [&](std::size_t b, std::size_t e) {
                        // Adding i + 1 lets index 0 count too, so a round gives 500 * 501 / 2 =
                        // 125250; a failed range returns early and leaves the caller's sum short.
                        for (std::size_t i = b; i < e; ++i) sum.fetch_add(i + 1);
                    }))
                    return;
                // Each caller writes its own slot, and the joins below come before the reads, so
                // the sums need no atomics.
                sums[c] += sum.load();
            }
        });
    for (std::thread &t : callers) t.join();
    for (int c = 0; c < kCallers; ++c) EXPECT_EQ(sums[c], 20u * 500u * 501u / 2u) << "caller " << c;
}

}  // namespace
