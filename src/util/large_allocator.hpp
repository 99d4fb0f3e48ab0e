// An allocator for the large arrays that the transforms reach at random
// places, one step here and the next anywhere.
//
// On a grid of a million points such an array spans tens of megabytes, and
// with pages of 4 KiB nearly every step misses the address-translation cache
// as well as the data cache. Where the system offers transparent huge pages,
// a large block is aligned to 2 MiB and marked for them, so that a few dozen
// translations cover it. Elsewhere, and for small blocks, this is the plain
// allocator. The marking is advice only: the block is an ordinary block
// whether or not the system takes it.
#pragma once

#include <cstddef>
#include <new>
#include <utility>
#include <vector>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace varkel::util {

template <class T>
class LargeAllocator {
public:
    using value_type = T;

    LargeAllocator() = default;
    template <class U>
    LargeAllocator(const LargeAllocator<U>&) noexcept
    {
    }

    T* allocate(std::size_t n)
    {
        if (n > static_cast<std::size_t>(-1) / sizeof(T)) throw std::bad_array_new_length();
        const std::size_t bytes = n * sizeof(T);
        if (!huge(bytes)) return static_cast<T*>(::operator new(bytes));
        void* block = ::operator new(bytes, std::align_val_t{huge_page});
#if defined(__linux__) && defined(MADV_HUGEPAGE)
        madvise(block, bytes, MADV_HUGEPAGE);
#endif
        return static_cast<T*>(block);
    }

    void deallocate(T* block, std::size_t n) noexcept
    {
        if (huge(n * sizeof(T))) {
            ::operator delete(block, std::align_val_t{huge_page});
        } else {
            ::operator delete(block);
        }
    }

    friend bool operator==(const LargeAllocator&, const LargeAllocator&) { return true; }

private:
    static constexpr std::size_t huge_page = std::size_t{1} << 21;
    // A block smaller than one huge page cannot use one.
    static bool huge(std::size_t bytes) { return bytes >= huge_page; }
};

// The same for arrays that are written whole before they are read: an
// entry made without a value is left unset (default-initialised), so that a
// vector of n entries costs no pass of zeros over memory the caller
// overwrites at once, and touches no page before the caller does.
template <class T>
class UnfilledAllocator : public LargeAllocator<T> {
public:
    template <class U>
    struct rebind {
        using other = UnfilledAllocator<U>;
    };

    UnfilledAllocator() = default;
    template <class U>
    UnfilledAllocator(const UnfilledAllocator<U>&) noexcept
    {
    }

    template <class U>
    void construct(U* place) noexcept
    {
        ::new (static_cast<void*>(place)) U;
    }
    template <class U, class... Args>
    void construct(U* place, Args&&... args)
    {
        ::new (static_cast<void*>(place)) U(std::forward<Args>(args)...);
    }

    friend bool operator==(const UnfilledAllocator&, const UnfilledAllocator&) { return true; }
};

// A vector whose entries start unset: every entry must be written before it is read.
template <class T>
using UnfilledVector = std::vector<T, UnfilledAllocator<T>>;

}  // namespace varkel::util
