// The remaining list of a forward transform: a doubly linked list over grid
// ranks (rank j is the j-th point of the grid in ascending order), so that a
// removal costs O(1) and the list always reads in grid order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <span>
#include <vector>

#include "lifting/remaining.hpp"

namespace varkel::transform {

inline constexpr std::size_t no_rank = std::numeric_limits<std::size_t>::max();

class RankList {
public:
    explicit RankList(std::size_t n) : previous_(n), next_(n), size_(n), first_(0), last_(n - 1)
    {
        for (std::size_t r = 0; r < n; ++r) {
            previous_[r] = r == 0 ? none : static_cast<std::uint32_t>(r - 1);
            next_[r] = r + 1 == n ? none : static_cast<std::uint32_t>(r + 1);
        }
    }

    std::size_t size() const { return size_; }
    std::size_t first() const { return first_; }
    std::size_t last() const { return last_; }
    std::size_t previous(std::size_t rank) const { return widen(previous_[rank]); }
    std::size_t next(std::size_t rank) const { return widen(next_[rank]); }

    void remove(std::size_t rank)
    {
        const std::uint32_t before = previous_[rank], after = next_[rank];
        if (before == none) {
            first_ = widen(after);
        } else {
            next_[before] = after;
        }
        if (after == none) {
            last_ = widen(before);
        } else {
            previous_[after] = before;
        }
        --size_;
    }

private:
    // Links of 32 bits (the grid has fewer than 2³¹ points): half the memory
    // traffic of the list.
    static constexpr std::uint32_t none = 0xffffffff;
    static std::size_t widen(std::uint32_t link) { return link == none ? no_rank : link; }

    std::vector<std::uint32_t> previous_, next_;
    std::size_t size_, first_, last_;
};

// The list around one removed rank, as the lifting step reads it: up to
// `reach` ranks on either side are gathered once, so that every offset the
// step asks about costs O(1). Slots are ranks, and so are the points: the
// transform keeps its grid, coefficients and lengths in grid order, where the
// points a step touches lie close together in memory.
class RankView {
public:
    RankView(const RankList& list, std::size_t removed, std::size_t reach,
             std::span<double> lengths, std::vector<std::size_t>& left,
             std::vector<std::size_t>& right)
        : removed_(removed), lengths_(lengths), left_(left), right_(right)
    {
        left.clear();
        right.clear();
        for (std::size_t r = list.previous(removed); r != no_rank && left.size() < reach;
             r = list.previous(r))
            left.push_back(r);
        for (std::size_t r = list.next(removed); r != no_rank && right.size() < reach;
             r = list.next(r))
            right.push_back(r);
    }

    bool has(std::ptrdiff_t offset) const
    {
        if (offset < 0) return static_cast<std::size_t>(-offset) <= left_.size();
        return static_cast<std::size_t>(offset) <= right_.size();
    }
    std::size_t slot(std::ptrdiff_t offset) const
    {
        if (offset < 0) return left_[static_cast<std::size_t>(-offset) - 1];
        if (offset > 0) return right_[static_cast<std::size_t>(offset) - 1];
        return removed_;
    }
    lifting::Point point(std::size_t slot) const { return slot; }
    double& length(std::size_t slot) { return lengths_[slot]; }

private:
    std::size_t removed_;
    std::span<double> lengths_;
    const std::vector<std::size_t>& left_;
    const std::vector<std::size_t>& right_;
};

}  // namespace varkel::transform
