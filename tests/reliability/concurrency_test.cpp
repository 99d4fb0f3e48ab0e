// Calls on separate arrays are independent: the transforms called from eight
// threads at once give, bit for bit, what each call gives alone. Run under
// ThreadSanitizer as well, which sees any access two calls share.
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "reliability/calls.hpp"

namespace {

using namespace varkel::testing;

// Rounds of every call per thread. VARKEL_CONCURRENCY_ROUNDS lowers it where
// each call is slow and threads are serialised anyway (under Valgrind).
int rounds()
{
    const char* text = std::getenv("VARKEL_CONCURRENCY_ROUNDS");
    const int from_environment = text != nullptr ? std::atoi(text) : 0;
    return from_environment > 0 ? from_environment : 12;
}

// How many times each printed line occurs.
std::map<std::string, long> line_counts(const std::string& printed, long times = 1)
{
    std::map<std::string, long> counts;
    std::istringstream lines(printed);
    for (std::string line; std::getline(lines, line);) counts[line] += times;
    return counts;
}

TEST(Concurrency, EightThreadsGiveBitForBitWhatEachCallGivesAlone)
{
    const GridKind kinds[] = {GridKind::unsorted, GridKind::repeated, GridKind::clustered,
                              GridKind::far};
    const std::vector<CallCase> cases = transform_calls(20, kinds);

    std::vector<Bytes> alone;
    ::testing::internal::CaptureStdout();
    for (const CallCase& c : cases) {
        const auto call = c.prepare();
        call->invoke();
        alone.push_back(call->outputs());
    }
    const std::string printed_alone = ::testing::internal::GetCapturedStdout();

    constexpr int n_threads = 8;
    const int n_rounds = rounds();
    std::vector<std::vector<std::string>> mismatches(n_threads);
    ::testing::internal::CaptureStdout();
    {
        std::vector<std::jthread> threads;
        for (int t = 0; t < n_threads; ++t) {
            threads.emplace_back([&, t] {
                // Each thread starts at its own place in the list, so that
                // different routines run side by side.
                const std::size_t start = t * cases.size() / n_threads;
                for (int round = 0; round < n_rounds; ++round) {
                    for (std::size_t i = 0; i < cases.size(); ++i) {
                        const std::size_t k = (start + i) % cases.size();
                        const auto call = cases[k].prepare();
                        call->invoke();
                        if (call->outputs() != alone[k]) mismatches[t].push_back(cases[k].name);
                    }
                }
            });
        }
    }
    const std::string printed = ::testing::internal::GetCapturedStdout();

    for (int t = 0; t < n_threads; ++t)
        for (const std::string& what : mismatches[t])
            ADD_FAILURE() << "thread " << t << ": " << what << " differs from the call alone";

    // transmatdual's progress lines come whole, each as often as the calls
    // alone printed it times the number of repetitions.
    EXPECT_FALSE(printed_alone.empty());
    EXPECT_EQ(line_counts(printed), line_counts(printed_alone, n_threads * n_rounds));
}

}  // namespace
