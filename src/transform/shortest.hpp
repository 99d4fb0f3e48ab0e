// The choice of the next point to remove: the remaining point with the
// shortest interval, the leftmost in grid order among equals.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "transform/rank_list.hpp"

namespace varkel::transform {

// An indexed 4-ary min-heap over grid ranks keyed by (length, rank), which
// orders the points as the first-minimum rule does: a length replaces the
// best so far only when strictly smaller, so the leftmost of equal lengths
// wins. A NaN length has no place in that order (the rule lets a NaN win and
// then lose to whatever follows it), so NaN lengths are kept out of the heap,
// and while any remaining point has one the choice falls back to scanning the
// list by the rule itself. Lengths only turn NaN, never back, and only in
// degenerate fits.
//
// The heap holds its own copy of each key, beside the rank: a step may change
// several lengths before it reports them, and each report then re-sifts one
// entry of a heap that is otherwise in order. Four children of 16 bytes fill
// one cache line, and the heap is half as deep as a binary one.
class ShortestFirst {
public:
    explicit ShortestFirst(std::span<const double> lengths) : place_(lengths.size(), absent)
    {
        heap_.reserve(lengths.size());
        for (std::size_t rank = 0; rank < lengths.size(); ++rank) {
            if (std::isnan(lengths[rank])) {
                place_[rank] = nan;
                ++nan_count_;
                continue;
            }
            place_[rank] = static_cast<std::uint32_t>(heap_.size());
            heap_.push_back({lengths[rank], static_cast<std::uint32_t>(rank)});
        }
        // Floyd's construction: sift down every node that has a child, the
        // last first. Those are nodes 0 … (size − 2)/arity; a heap of one
        // entry has none, nor does the empty heap left when every length is NaN.
        for (std::size_t i = (heap_.size() + arity - 2) / arity; i-- > 0;) sift_down(i);
    }

    std::size_t next(const RemainingGrid& grid) const
    {
        if (nan_count_ == 0) return heap_.front().rank;
        std::size_t best = grid.first();
        for (std::size_t r = grid.next(best); r != no_rank; r = grid.next(r))
            if (!(grid.length(r) >= grid.length(best))) best = r;
        return best;
    }

    // The length of `rank` is now `key` (it may not have changed).
    void changed(std::size_t rank, double key)
    {
        const std::size_t i = place_[rank];
        if (i == absent || i == nan) return;  // removed, or NaN for good
        if (std::isnan(key)) {
            erase(rank);
            place_[rank] = nan;
            ++nan_count_;
            return;
        }
        const double old = heap_[i].key;
        heap_[i].key = key;
        if (key < old) {
            sift_up(i);
        } else if (key > old) {
            sift_down(i);
        }
    }

    void remove(std::size_t rank)
    {
        if (place_[rank] == nan) {
            --nan_count_;
            place_[rank] = absent;
        } else {
            erase(rank);
        }
    }

private:
    static constexpr std::uint32_t absent = 0xffffffff;
    static constexpr std::uint32_t nan = absent - 1;
    static constexpr std::size_t arity = 4;

    struct Entry {
        double key;
        std::uint32_t rank;
    };

    static bool before(const Entry& a, const Entry& b)
    {
        return a.key < b.key || (a.key == b.key && a.rank < b.rank);
    }

    void erase(std::size_t rank)
    {
        const std::size_t i = place_[rank];
        place_[rank] = absent;
        const Entry last = heap_.back();
        heap_.pop_back();
        if (i == heap_.size()) return;
        // Floyd's way: walk the hole down to a leaf along the smallest
        // children, then let the last entry rise from there. It seldom rises
        // far, and the walk down needs no comparison with it.
        std::size_t hole = i;
        const std::size_t size = heap_.size();
        for (;;) {
            const std::size_t first = arity * hole + 1;
            if (first >= size) break;
            std::size_t best = first;
            const std::size_t end = std::min(first + arity, size);
            for (std::size_t child = first + 1; child < end; ++child)
                if (before(heap_[child], heap_[best])) best = child;
            put(hole, heap_[best]);
            hole = best;
        }
        put(hole, last);
        sift_up(hole);
    }

    void put(std::size_t i, const Entry& entry)
    {
        heap_[i] = entry;
        place_[entry.rank] = static_cast<std::uint32_t>(i);
    }

    void sift_up(std::size_t i)
    {
        const Entry moving = heap_[i];
        while (i > 0) {
            const std::size_t parent = (i - 1) / arity;
            if (!before(moving, heap_[parent])) break;
            put(i, heap_[parent]);
            i = parent;
        }
        put(i, moving);
    }

    void sift_down(std::size_t i)
    {
        const Entry moving = heap_[i];
        const std::size_t size = heap_.size();
        for (;;) {
            const std::size_t first = arity * i + 1;
            if (first >= size) break;
            std::size_t best = first;
            for (std::size_t child = first + 1; child < std::min(first + arity, size); ++child)
                if (before(heap_[child], heap_[best])) best = child;
            if (!before(heap_[best], moving)) break;
            put(i, heap_[best]);
            i = best;
        }
        put(i, moving);
    }

    std::vector<Entry> heap_;
    std::vector<std::uint32_t> place_;  // heap index of each rank, or absent, or nan
    std::size_t nan_count_ = 0;
};

}  // namespace varkel::transform
