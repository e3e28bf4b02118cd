// threadpool.h -- a fixed set of worker threads and a parallel-for over index ranges.
//
// A ThreadPool is an explicit object: whoever needs parallel work owns one (or
// is handed one) for as long as the work lasts; there is no shared default
// pool.  Workers start when a range first needs them, never more than the
// range has chunks, so a pool sized for the machine costs a small job only
// the threads it uses.  The destructor stops and joins every worker.  A body that throws
// never takes a worker down: the first exception is caught, the rest of the
// range is skipped, and the exception comes back to the caller as a value.
#ifndef NURV_ENGINE_THREADPOOL_H
#define NURV_ENGINE_THREADPOOL_H

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace nurv::engine {

class ThreadPool {
public:
    // body(begin, end) handles the indices [begin, end).
    using Body = std::function<void(std::size_t begin, std::size_t end)>;
    // Called on the waiting thread every poll interval while a range runs;
    // returning false cancels the chunks not yet started.
    using Poll = std::function<bool()>;

    // At most `threads` workers; 0 takes the hardware's core count (at least 1).
    explicit ThreadPool(unsigned threads = 0);
    ~ThreadPool();
    ThreadPool(const ThreadPool &) = delete;
    ThreadPool &operator=(const ThreadPool &) = delete;

    // The most workers the pool runs; started() of them run so far.
    unsigned size() const noexcept { return limit_; }
    unsigned started() const;

    // Runs body over [0, count) in chunks of `grain` indices (0 is taken as 1),
    // handed out in order to whichever worker is free, and returns when every
    // started chunk has finished.  The calling thread only waits (so it can
    // poll); called from inside a body of this pool, the range runs inline on
    // that worker instead of deadlocking.  One range runs at a time: callers
    // on other threads queue.  Returns the first exception a chunk threw (then
    // the chunks not yet started are skipped), or null.
    [[nodiscard]] std::exception_ptr parallelFor(
        std::size_t count, std::size_t grain, const Body &body, const Poll &poll = {},
        std::chrono::milliseconds pollEvery = std::chrono::milliseconds(100));

private:
    struct Range {
        const Body *body = nullptr;
        std::size_t count = 0;
        std::size_t grain = 1;
        std::size_t next = 0;     // first index not yet handed out
        std::size_t running = 0;  // chunks handed out and not finished
        bool cancelled = false;
        std::exception_ptr failure;
    };

    void work();
    // Takes the next chunk of the current range under lock_; false when none.
    bool takeChunk(std::size_t &begin, std::size_t &end);
    // Starts workers up to min(limit_, wanted); called holding callers_.
    // Returns the failure when not even one worker runs.
    std::exception_ptr startWorkers(std::size_t wanted);

    unsigned limit_;
    std::vector<std::thread> workers_;  // grown under callers_ and lock_
    mutable std::mutex lock_;
    std::condition_variable wake_;  // workers: a range started, or stop
    std::condition_variable done_;  // the caller: a chunk finished
    std::mutex callers_;            // one range at a time
    Range *range_ = nullptr;        // guarded by lock_
    bool stop_ = false;             // guarded by lock_
};

}  // namespace nurv::engine

#endif
