// threadpool.cpp -- the worker loop and the parallel-for of ThreadPool.
#include "engine/threadpool.h"

#include <algorithm>

namespace nurv::engine {

namespace {
// The pool whose worker this thread is, so a nested range runs inline.
thread_local const ThreadPool *workerOf = nullptr;

std::exception_ptr runInline(std::size_t count, std::size_t grain, const ThreadPool::Body &body) {
    try {
        for (std::size_t begin = 0; begin < count; begin += grain)
            body(begin, std::min(count, begin + grain));
    } catch (...) {
        return std::current_exception();
    }
    return nullptr;
}
}  // namespace

ThreadPool::ThreadPool(unsigned threads)
    : limit_(threads == 0 ? std::max(1u, std::thread::hardware_concurrency()) : threads) {}

unsigned ThreadPool::started() const {
    std::lock_guard<std::mutex> guard(lock_);
    return static_cast<unsigned>(workers_.size());
}

std::exception_ptr ThreadPool::startWorkers(std::size_t wanted) {
    const std::size_t target = std::min<std::size_t>(limit_, wanted);
    try {
        workers_.reserve(target);  // so that keeping a started thread cannot throw
        while (workers_.size() < target) {
            std::thread worker([this] { work(); });
            std::lock_guard<std::mutex> guard(lock_);
            workers_.push_back(std::move(worker));
        }
    } catch (...) {
        // Could not start them all: the ones that run do the work (one is needed).
        if (workers_.empty()) return std::current_exception();
    }
    return nullptr;
}

ThreadPool::~ThreadPool() {
    {
        std::lock_guard<std::mutex> guard(lock_);
        stop_ = true;
    }
    wake_.notify_all();
    for (std::thread &worker : workers_) worker.join();
}

bool ThreadPool::takeChunk(std::size_t &begin, std::size_t &end) {
    Range *r = range_;
    if (r == nullptr || r->cancelled || r->next >= r->count) return false;
    begin = r->next;
    end = std::min(r->count, begin + r->grain);
    r->next = end;
    ++r->running;
    return true;
}

void ThreadPool::work() {
    workerOf = this;
    std::unique_lock<std::mutex> lk(lock_);
    for (;;) {
        std::size_t begin = 0, end = 0;
        wake_.wait(lk, [&] { return stop_ || takeChunk(begin, end); });
        if (stop_ && end == begin) return;
        Range &r = *range_;
        lk.unlock();
        std::exception_ptr failure;
        try {
            (*r.body)(begin, end);
        } catch (...) {
            failure = std::current_exception();
        }
        lk.lock();
        if (failure) {
            if (!r.failure) r.failure = failure;
            r.cancelled = true;
        }
        if (--r.running == 0 && (r.cancelled || r.next >= r.count)) done_.notify_all();
    }
}

std::exception_ptr ThreadPool::parallelFor(std::size_t count, std::size_t grain, const Body &body,
                                           const Poll &poll, std::chrono::milliseconds pollEvery) {
    if (grain == 0) grain = 1;
    if (count == 0) return nullptr;
    if (workerOf == this) return runInline(count, grain, body);

    std::lock_guard<std::mutex> oneAtATime(callers_);
    if (std::exception_ptr none = startWorkers((count + grain - 1) / grain)) return none;
    Range r;
    r.body = &body;
    r.count = count;
    r.grain = grain;
    std::unique_lock<std::mutex> lk(lock_);
    range_ = &r;
    wake_.notify_all();
    auto finished = [&] { return r.running == 0 && (r.cancelled || r.next >= r.count); };
    while (!finished()) {
        // Once cancelled, only the running chunks are waited for: a poll
        // that said stop is not asked again.
        if (!poll || r.cancelled) {
            done_.wait(lk, finished);
            break;
        }
        if (done_.wait_for(lk, pollEvery, finished)) break;
        lk.unlock();
        bool goOn = false;
        std::exception_ptr pollFailure;
        try {
            goOn = poll();
        } catch (...) {
            pollFailure = std::current_exception();
        }
        lk.lock();
        if (pollFailure && !r.failure) r.failure = pollFailure;
        if (!goOn) r.cancelled = true;
    }
    // No chunk of r runs any more and none can start: r may go out of scope.
    range_ = nullptr;
    return r.failure;
}

}  // namespace nurv::engine
