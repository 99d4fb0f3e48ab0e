// Jobs 0, 1, …, count − 1 of one call shared among worker threads, which
// take them in number order and hand their results over in turns.
//
// A worker runs the caller's body, which takes jobs until none is left and
// waits, through when(), for what an earlier job makes (its turn to add onto
// a sum, a removal order another worker is computing). On one thread the
// body runs on the calling thread itself, which asks the host for
// interrupts as any loop does. On several, the calling thread only waits:
// it asks the host for interrupts every few milliseconds, and the workers,
// which may not ask the host themselves (host::WorkerScope), read its
// answer. The first failure of any worker (an allocation, an interrupt)
// stops the others at their next poll or wait and is rethrown on the
// calling thread once every worker has returned: nothing is left running
// or allocated behind it.
#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <exception>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "host/host.hpp"

namespace varkel::denoise {

class Workers {
public:
    explicit Workers(std::size_t count) : count_(count) {}

    // The number of workers worth starting: at most one per job, at least one.
    static std::size_t used(std::size_t threads, std::size_t jobs)
    {
        return std::max<std::size_t>(1, std::min(threads, jobs));
    }

    // Runs body(*this) on `threads` threads and returns when all of them
    // have; rethrows the first failure.
    template <class Body>
    void run(std::size_t threads, Body&& body)
    {
        if (threads <= 1) {
            body(*this);
            return;
        }
        std::size_t started = 0;
        {
            std::vector<std::jthread> pool;
            pool.reserve(threads);
            try {
                for (; started < threads; ++started)
                    pool.emplace_back([this, &body] {
                        const host::WorkerScope scope(stop_);
                        try {
                            body(*this);
                        } catch (const Abandoned&) {
                        } catch (...) {
                            fail(std::current_exception());
                        }
                        {
                            const std::lock_guard lock(mutex_);
                            ++finished_;
                        }
                        changed_.notify_all();
                    });
            } catch (...) {
                fail(std::current_exception());
            }
            std::unique_lock lock(mutex_);
            while (finished_ < started) {
                changed_.wait_for(lock, std::chrono::milliseconds(20));
                if (finished_ == started || stop_) continue;
                lock.unlock();
                const bool interrupted = host::interrupt_requested();
                lock.lock();
                if (interrupted) {
                    fail_locked(std::make_exception_ptr(host::Interrupted{}));
                    changed_.notify_all();
                }
            }
        }  // joins
        if (failure_) std::rethrow_exception(failure_);
    }

    // The next job's number, or none when every job is taken or a worker failed.
    std::optional<std::size_t> take()
    {
        const std::size_t job = next_.fetch_add(1);
        if (job >= count_ || stop_) return std::nullopt;
        return job;
    }

    // Under the workers' lock: waits until ready() holds, runs then(), and
    // wakes every waiting worker. Leaves by an exception of its own, which
    // run() swallows, when another worker failed meanwhile. On one thread
    // ready() must hold already: the jobs come in order.
    template <class Ready, class Then>
    void when(Ready&& ready, Then&& then)
    {
        {
            std::unique_lock lock(mutex_);
            changed_.wait(lock, [&] { return stop_ || ready(); });
            if (stop_) throw Abandoned{};
            then();
        }
        changed_.notify_all();
    }

private:
    struct Abandoned {};

    void fail(std::exception_ptr failure)
    {
        {
            const std::lock_guard lock(mutex_);
            fail_locked(std::move(failure));
        }
        changed_.notify_all();
    }

    void fail_locked(std::exception_ptr failure)
    {
        if (!failure_) failure_ = std::move(failure);
        stop_ = true;
    }

    std::size_t count_;
    std::atomic<std::size_t> next_ = 0;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::size_t finished_ = 0;
    std::atomic<bool> stop_ = false;
    std::exception_ptr failure_;
};

}  // namespace varkel::denoise
