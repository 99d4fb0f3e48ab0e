// The replaced operator new and delete of the reliability tests, every form.
// All of them are replaced together, since a sanitizer's runtime brings its
// own of each, and memory must go back to the allocator it came from; every
// block here comes from malloc or aligned_alloc and goes back to free.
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

// Alignment 0 for the ordinary forms, malloc's own.
void* allocate(std::size_t size, std::size_t alignment = 0)
{
    if (state.armed) {
        ++state.seen.made;
        if (alignment != 0) ++state.seen.aligned;
        if (state.seen.made == state.fail_at) {
            state.seen.failed = true;
            throw std::bad_alloc();
        }
    }
    size = size > 0 ? size : 1;
    void* p = alignment == 0 ? std::malloc(size)
                             : std::aligned_alloc(alignment, (size + alignment - 1) / alignment *
                                                                 alignment);
    if (p == nullptr) throw std::bad_alloc();
    if (state.armed) ++state.seen.live;
    return p;
}

std::size_t alignment_of(std::align_val_t alignment)
{
    return static_cast<std::size_t>(alignment);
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

void* operator new(std::size_t size, std::align_val_t alignment)
{
    return allocate(size, alignment_of(alignment));
}

void* operator new[](std::size_t size, std::align_val_t alignment)
{
    return allocate(size, alignment_of(alignment));
}

void* operator new(std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept
{
    try {
        return allocate(size, alignment_of(alignment));
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

void* operator new[](std::size_t size, std::align_val_t alignment,
                     const std::nothrow_t& nothrow) noexcept
{
    return operator new(size, alignment, nothrow);
}

void operator delete(void* p, std::align_val_t) noexcept
{
    release(p);
}

void operator delete[](void* p, std::align_val_t) noexcept
{
    release(p);
}

void operator delete(void* p, std::size_t, std::align_val_t) noexcept
{
    release(p);
}

void operator delete[](void* p, std::size_t, std::align_val_t) noexcept
{
    release(p);
}

void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept
{
    release(p);
}

void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept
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
