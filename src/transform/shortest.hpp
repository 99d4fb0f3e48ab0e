// The choice of the next point to remove: the remaining point with the
// shortest interval, the leftmost in grid order among equals.
#pragma once

#include <cmath>
#include <cstddef>
#include <span>
#include <vector>

#include "transform/rank_list.hpp"

namespace varkel::transform {

// An indexed binary min-heap over grid ranks keyed by (length, rank), which
// is the first minimum of the lengths in grid order: a length replaces the
// best so far only when strictly smaller. A NaN length has no place in that
// order (the first-minimum rule lets a NaN win and then lose to whatever
// follows it), so NaN lengths are kept out of the heap, and while any
// remaining point has one the choice falls back to scanning the list by the
// rule itself. Lengths only turn NaN, never back, and only in degenerate
// fits.
//
// The heap keeps its own copy of each key, so that a step may change several
// lengths before it reports them: each report then re-sifts one entry of a
// heap that is otherwise in order.
class ShortestFirst {
public:
    explicit ShortestFirst(std::span<const double> lengths)
        : lengths_(lengths), keys_(lengths.begin(), lengths.end()), place_(lengths.size(), absent)
    {
        heap_.reserve(lengths.size());
        for (std::size_t rank = 0; rank < lengths.size(); ++rank) insert(rank);
    }

    std::size_t next(const RankList& list) const
    {
        if (nan_count_ == 0) return heap_.front();
        std::size_t best = list.first();
        for (std::size_t r = list.next(best); r != no_rank; r = list.next(r))
            if (!(lengths_[r] >= lengths_[best])) best = r;
        return best;
    }

    // The length of `rank` may have been changed.
    void changed(std::size_t rank)
    {
        if (place_[rank] == absent || place_[rank] == nan) return;  // removed, or NaN for good
        keys_[rank] = lengths_[rank];
        if (std::isnan(keys_[rank])) {
            erase(rank);
            place_[rank] = nan;
            ++nan_count_;
            return;
        }
        sift_up(place_[rank]);
        sift_down(place_[rank]);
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
    static constexpr std::size_t absent = no_rank;
    static constexpr std::size_t nan = no_rank - 1;

    bool before(std::size_t a, std::size_t b) const
    {
        return keys_[a] < keys_[b] || (keys_[a] == keys_[b] && a < b);
    }

    void insert(std::size_t rank)
    {
        if (std::isnan(keys_[rank])) {
            place_[rank] = nan;
            ++nan_count_;
            return;
        }
        place_[rank] = heap_.size();
        heap_.push_back(rank);
        sift_up(heap_.size() - 1);
    }

    void erase(std::size_t rank)
    {
        const std::size_t i = place_[rank];
        place_[rank] = absent;
        const std::size_t last = heap_.back();
        heap_.pop_back();
        if (i == heap_.size()) return;
        heap_[i] = last;
        place_[last] = i;
        sift_up(i);
        sift_down(place_[last]);
    }

    void sift_up(std::size_t i)
    {
        while (i > 0) {
            const std::size_t parent = (i - 1) / 2;
            if (!before(heap_[i], heap_[parent])) break;
            swap(i, parent);
            i = parent;
        }
    }

    void sift_down(std::size_t i)
    {
        for (;;) {
            std::size_t best = i;
            for (std::size_t child : {2 * i + 1, 2 * i + 2})
                if (child < heap_.size() && before(heap_[child], heap_[best])) best = child;
            if (best == i) return;
            swap(i, best);
            i = best;
        }
    }

    void swap(std::size_t i, std::size_t j)
    {
        std::swap(heap_[i], heap_[j]);
        place_[heap_[i]] = i;
        place_[heap_[j]] = j;
    }

    std::span<const double> lengths_;
    std::vector<double> keys_;  // the lengths as last reported
    std::vector<std::size_t> heap_;
    std::vector<std::size_t> place_;  // heap index of each rank, or absent, or nan
    std::size_t nan_count_ = 0;
};

}  // namespace varkel::transform
