// Allocation failure. A call whose scratch memory cannot be had releases
// what it holds, reports one line on standard error naming the routine (the
// plain build's host; the R build raises an R error instead) and returns; the
// next call works as if nothing had happened.
#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "exports/routines.hpp"
#include "reliability/calls.hpp"
#include "reliability/failing_allocation.hpp"
#include "support/guarded.hpp"

namespace {

using namespace varkel::testing;

const std::string no_memory = "cannot allocate the memory this call needs";
const std::string too_large = "the arrays this call needs are too large";

std::string report(const std::string& routine, const std::string& reason)
{
    return "varkel: " + routine + ": " + reason + "\n";
}

// The lines of standard error but those a sanitizer's runtime writes of its
// own, which start with "==<pid>==" (AddressSanitizer warns so when malloc is
// asked for more than it can give).
std::string library_lines(const std::string& printed)
{
    std::string kept;
    std::istringstream lines(printed);
    for (std::string line; std::getline(lines, line);) {
        const std::size_t digits = line.find_first_not_of("0123456789", 2);
        const bool tools = line.starts_with("==") && digits != 2 && digits != std::string::npos &&
                           line.compare(digits, 2, "==") == 0;
        if (!tools) kept += line + "\n";
    }
    return kept;
}

// What the call printed on standard error; its progress lines on standard
// output are set aside.
template <class Call>
std::string stderr_of(Call&& call)
{
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    call();
    const std::string printed = ::testing::internal::GetCapturedStderr();
    ::testing::internal::GetCapturedStdout();
    return library_lines(printed);
}

// delrow, aug and mmult take their scratch, sized by the count arguments
// alone, before they read any array: given enormous counts and arrays of one
// entry, they ask for the whole scratch at once and touch nothing else.
// 2^28 rows and columns ask for about 2^56 reals (2^59 bytes), which no
// address space holds, though std::vector could; INT_MAX asks for about 2^62,
// more than a std::vector may hold at all.
TEST(AllocationFailure, ARequestTooLargeForTheMachineIsReportedAndTheCallReturns)
{
    using Call = std::function<void(double* a, double* out, int* count)>;
    const Call delrow_call = [](double* a, double* out, int* count) {
        int row = 1;
        delrow(a, count, count, &row, out);
    };
    const Call aug_call = [](double* a, double* out, int* count) { aug(a, count, count, out); };
    const Call mmult_call = [](double* a, double* out, int* count) {
        int inner = 1;
        mmult(a, a, count, &inner, count, out);
    };
    const struct Case {
        const char* routine;
        Call call;
        int count;
        const std::string& reason;
    } cases[] = {
        {"delrow", delrow_call, 1 << 28, no_memory}, {"aug", aug_call, 1 << 28, no_memory},
        {"mmult", mmult_call, 1 << 28, no_memory},   {"delrow", delrow_call, INT_MAX, too_large},
        {"aug", aug_call, INT_MAX, too_large},       {"mmult", mmult_call, INT_MAX, too_large},
    };
    for (const Case& c : cases) {
        Guarded<double> a{3.0}, out{5.0};
        int count = c.count;
        Allocations seen;
        const std::string printed = stderr_of([&] {
            seen = with_failing_allocation(0, [&] { c.call(a.data(), out.data(), &count); });
        });
        EXPECT_EQ(printed, report(c.routine, c.reason)) << c.routine << " " << c.count;
        EXPECT_EQ(seen.live, 0) << c.routine;
        EXPECT_EQ(a.values(), std::vector<double>{3.0});
        EXPECT_EQ(out.values(), std::vector<double>{5.0});
        EXPECT_TRUE(a.intact() && out.intact());
    }

    // The next call is an ordinary one.
    std::vector<double> a{1, 2, 3, 4, 5, 6};
    Guarded<double> reduced(4);
    int nrow = 3, ncol = 2, row = 2;
    EXPECT_EQ(stderr_of([&] { delrow(a.data(), &nrow, &ncol, &row, reduced.data()); }), "");
    EXPECT_EQ(reduced.values(), (std::vector<double>{1, 2, 5, 6}));
}

// Every allocation the call makes, failing in turn: each time the call
// reports or, where the standard library can do without the memory (a stable
// sort's buffer), completes exactly as it should; and it never leaves
// anything allocated. Returns what the call allocates when nothing fails.
Allocations expect_every_failure_handled(const CallCase& c)
{
    const auto call = c.prepare();
    Allocations plain;
    EXPECT_EQ(stderr_of([&] { plain = with_failing_allocation(0, [&] { call->invoke(); }); }), "");
    const Bytes expected = call->outputs();
    EXPECT_GT(plain.made, 0u) << c.name;
    EXPECT_EQ(plain.live, 0) << c.name;

    std::size_t reported = 0;
    for (std::size_t k = 1; k <= plain.made; ++k) {
        const auto failing = c.prepare();
        Allocations seen;
        const std::string printed =
            stderr_of([&] { seen = with_failing_allocation(k, [&] { failing->invoke(); }); });
        EXPECT_TRUE(seen.failed) << c.name << ", allocation " << k;
        EXPECT_EQ(seen.live, 0) << c.name << ", allocation " << k << " failing leaves memory";
        if (printed.empty()) {
            EXPECT_TRUE(failing->outputs() == expected) << c.name << ", allocation " << k;
        } else {
            EXPECT_EQ(printed, report(c.routine, no_memory)) << c.name << ", allocation " << k;
            ++reported;
        }
    }
    EXPECT_GT(reported, 0u) << c.name;

    // Nothing of the failures stays behind.
    const auto again = c.prepare();
    EXPECT_EQ(stderr_of([&] { again->invoke(); }), "");
    EXPECT_TRUE(again->outputs() == expected) << c.name;
    return plain;
}

TEST(AllocationFailure, EveryAllocationOfATransformCallFailingInTurn)
{
    const GridKind kinds[] = {GridKind::unsorted, GridKind::repeated};
    for (const CallCase& c : transform_calls(8, kinds)) expect_every_failure_handled(c);
}

// On a large grid the transforms' big arrays are over-aligned blocks, meant
// for huge pages: their failure is reported like any other. 70 000 points of
// 32 bytes fill more than one huge page of 2 MiB.
TEST(AllocationFailure, EveryAllocationOnALargeGridFailingInTurn)
{
    for (const CallCase& c : scaling_calls(70000))
        EXPECT_GT(expect_every_failure_handled(c).aligned, 0u) << c.name;
}

}  // namespace
