// Allocation failure on demand. The reliability tests replace the program's
// operator new and delete (failing_allocation.cpp), so that everything the
// library allocates, in its own code and in the standard library's, passes
// through a counter: a test can make the k-th allocation of one call fail, and
// see whether the call left anything allocated behind it.
#pragma once

#include <cstddef>
#include <utility>

namespace varkel::testing {

// What one call did with the heap of its thread.
struct Allocations {
    std::size_t made = 0;     // allocations attempted, the failed one included
    std::size_t aligned = 0;  // of those, the over-aligned ones
    std::ptrdiff_t live = 0;  // allocated during the call and not released by its end
    bool failed = false;      // the allocation asked to fail was reached
};

namespace detail {
void arm(std::size_t fail_at);
Allocations disarm();
}  // namespace detail

// Runs call() with allocation number `fail_at` of this thread (1-based; 0 for
// none) failing with std::bad_alloc, as operator new does when the heap has no
// room. Other threads are not affected.
template <class Call>
Allocations with_failing_allocation(std::size_t fail_at, Call&& call)
{
    detail::arm(fail_at);
    std::forward<Call>(call)();
    return detail::disarm();
}

}  // namespace varkel::testing
