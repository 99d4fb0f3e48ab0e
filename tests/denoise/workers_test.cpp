// The worker threads of a call: every job run once, results handed over in
// turn in job order whatever finished first, and a failure on one worker
// carried to the caller after the others stopped, the stop reaching their
// loops through the host's interrupt question.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <new>
#include <stdexcept>
#include <thread>
#include <vector>

#include "denoise/workers.hpp"
#include "host/host.hpp"

namespace {

using varkel::denoise::Workers;

TEST(Workers, EveryJobRunsOnceAndHandsOverInJobOrder)
{
    for (std::size_t threads : {1, 2, 3, 7}) {
        const std::size_t jobs = 40;
        Workers workers(jobs);
        std::vector<int> runs(jobs, 0);
        std::vector<std::size_t> handed;
        std::atomic<std::size_t> on_workers = 0;
        workers.run(threads, [&](Workers& w) {
            on_workers += varkel::host::worker_stop() != nullptr;
            while (const auto job = w.take()) {
                ++runs[*job];
                // Later jobs finish first.
                std::this_thread::sleep_for(std::chrono::microseconds(50 * ((jobs - *job) % 4)));
                w.when([&] { return handed.size() == *job; }, [&] { handed.push_back(*job); });
            }
        });
        EXPECT_EQ(runs, std::vector<int>(jobs, 1)) << threads;
        ASSERT_EQ(handed.size(), jobs);
        for (std::size_t j = 0; j < jobs; ++j) EXPECT_EQ(handed[j], j) << threads;
        // One thread is the caller's own, which asks the host itself.
        EXPECT_EQ(on_workers.load(), threads == 1 ? 0u : threads);
    }
    EXPECT_EQ(varkel::host::worker_stop(), nullptr);
}

TEST(Workers, AFailureStopsTheOthersAndReachesTheCaller)
{
    for (bool in_turn : {false, true}) {
        Workers workers(1000);
        std::atomic<int> stopped = 0;
        const auto run = [&] {
            workers.run(4, [&](Workers& w) {
                while (const auto job = w.take()) {
                    // The first job fails while the others are busy.
                    if (*job == (in_turn ? 5 : 0)) {
                        if (!in_turn) std::this_thread::sleep_for(std::chrono::milliseconds(5));
                        throw std::bad_alloc();
                    }
                    if (in_turn) {
                        // Job 6 on waits for a turn that never comes.
                        w.when([&] { return *job < 5; }, [] {});
                    } else {
                        // A long loop polling as the transforms do.
                        for (;;) {
                            if (varkel::host::interrupt_requested()) {
                                ++stopped;
                                throw varkel::host::Interrupted{};
                            }
                            std::this_thread::yield();
                        }
                    }
                }
            });
        };
        EXPECT_THROW(run(), std::bad_alloc) << in_turn;
        if (!in_turn) {
            EXPECT_EQ(stopped.load(), 3);
        }
    }
}

}  // namespace
