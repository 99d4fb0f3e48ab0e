// The replaced operator new and delete of the reliability tests: every form
// but the aligned ones, which the library never asks for. All of them are
// replaced together, since a sanitizer's runtime brings its own of each, and
// memory must go back to the allocator it came from.
#include "reliability/failing_allocation.hpp"

#include <cstdlib>
#include <new>

namespace {

// Per thread, so that concurrent tests and the test framework's own threads
// never see another thread's failure. Constant-initialised and trivially
// destructible: usable from the first allocation of a thread to its last.
struct State {
    bool armed;
    std::size_t fail_at;
    varkel::testing::Allocations seen;
};
thread_local State state{};

void* allocate(std::size_t size)
{
    if (state.armed) {
        ++state.seen.made;
        if (state.seen.made == state.fail_at) {
            state.seen.failed = true;
            throw std::bad_alloc();
        }
    }
    void* p = std::malloc(size > 0 ? size : 1);
    if (p == nullptr) throw std::bad_alloc();
    if (state.armed) ++state.seen.live;
    return p;
}

void release(void* p) noexcept
{
    if (p == nullptr) return;
    if (state.armed) --state.seen.live;
    std::free(p);
}

}  // namespace

namespace varkel::testing::detail {

void arm(std::size_t fail_at)
{
    state.seen = {};
    state.fail_at = fail_at;
    state.armed = true;
}

Allocations disarm()
{
    state.armed = false;
    return state.seen;
}

}  // namespace varkel::testing::detail

void* operator new(std::size_t size)
{
    return allocate(size);
}

void* operator new[](std::size_t size)
{
    return allocate(size);
}

void* operator new(std::size_t size, const std::nothrow_t&) noexcept
{
    try {
        return allocate(size);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

void* operator new[](std::size_t size, const std::nothrow_t& nothrow) noexcept
{
    return operator new(size, nothrow);
}

void operator delete(void* p) noexcept
{
    release(p);
}

void operator delete(void* p, const std::nothrow_t&) noexcept
{
    release(p);
}

void operator delete[](void* p, const std::nothrow_t&) noexcept
{
    release(p);
}

void operator delete[](void* p) noexcept
{
    release(p);
}

void operator delete(void* p, std::size_t) noexcept
{
    release(p);
}

void operator delete[](void* p, std::size_t) noexcept
{
    release(p);
}

// Huge requests must come back as a null pointer from malloc, which the
// sanitizers' allocators only do when asked to; by default they end the
// program with a report instead.
extern "C" const char* __asan_default_options()
{
    return "allocator_may_return_null=1";
}

extern "C" const char* __tsan_default_options()
{
    return "allocator_may_return_null=1";
}
