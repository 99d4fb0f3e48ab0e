// The remaining grid of a forward transform, by grid rank (rank j is the j-th
// point of the grid in ascending order), and the window a step sees of it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <span>
#include <vector>

#include "lifting/remaining.hpp"
#include "util/large_allocator.hpp"

namespace varkel::transform {

inline constexpr std::size_t no_rank = std::numeric_limits<std::size_t>::max();

// Every point's position, coefficient and interval length, and the remaining
// list as a doubly linked list over the ranks, so that a removal costs O(1)
// and the list always reads in grid order. A point's state lies in one place
// (32 bytes, two points to a cache line): a step reaches a point anywhere in
// the grid, and on a large grid each place it reaches costs a cache miss.
class RemainingGrid {
public:
    // `sorted` and `lengths` by rank; `values` by point index, rank r
    // holding point point_of_rank[r].
    RemainingGrid(std::span<const double> sorted, std::span<const double> values,
                  std::span<const std::size_t> point_of_rank, std::span<const double> lengths)
        : points_(sorted.size() + 2 * pad), size_(sorted.size()), first_(0), last_(sorted.size() - 1)
    {
        const std::size_t n = sorted.size();
        for (std::size_t r = 0; r < n; ++r)
            point(r) = {sorted[r], values[point_of_rank[r]], lengths[r],
                          r == 0 ? none : link(r - 1), r + 1 == n ? none : link(r + 1)};
    }

    std::size_t size() const { return size_; }
    std::size_t first() const { return first_; }
    std::size_t last() const { return last_; }
    std::size_t previous(std::size_t rank) const { return widen(point(rank).previous); }
    std::size_t next(std::size_t rank) const { return widen(point(rank).next); }

    double x(std::size_t rank) const { return point(rank).x; }
    double& coeff(std::size_t rank) { return point(rank).coeff; }
    double coeff(std::size_t rank) const { return point(rank).coeff; }
    double& length(std::size_t rank) { return point(rank).length; }
    double length(std::size_t rank) const { return point(rank).length; }

    // The cache lines of `rank` and of the ranks two places to either side.
    void prefetch(std::size_t rank) const
    {
        const Point* at = &point(rank);
        __builtin_prefetch(at);
        __builtin_prefetch(at - 2);  // within the padding at either end
        __builtin_prefetch(at + 2);
    }

    // The cache lines of the ranks next to `rank` in the list, which after
    // many removals lie beyond those two places. Reads `rank`'s links.
    //
    // This and the next are inlined where they are called: out of line, a
    // function that only reads and prefetches counts as free of side
    // effects, and the compiler drops the call, prefetches and all.
    [[gnu::always_inline]] void prefetch_neighbours(std::size_t rank) const
    {
        const Point& at = point(rank);
        if (at.previous != none) __builtin_prefetch(&point(at.previous));
        if (at.next != none) __builtin_prefetch(&point(at.next));
    }

    // The cache lines of the ranks two places from `rank` in the list, once
    // those next to it have arrived. Reads their links.
    [[gnu::always_inline]] void prefetch_outer_neighbours(std::size_t rank) const
    {
        const Point& at = point(rank);
        if (at.previous != none) {
            const std::uint32_t outer = point(at.previous).previous;
            if (outer != none) __builtin_prefetch(&point(outer));
        }
        if (at.next != none) {
            const std::uint32_t outer = point(at.next).next;
            if (outer != none) __builtin_prefetch(&point(outer));
        }
    }

    [[gnu::always_inline]] void remove(std::size_t rank)
    {
        const std::uint32_t before = point(rank).previous, after = point(rank).next;
        if (before == none) {
            first_ = widen(after);
        } else {
            point(before).next = after;
        }
        if (after == none) {
            last_ = widen(before);
        } else {
            point(after).previous = before;
        }
        --size_;
    }

private:
    // Links of 32 bits: the grid has fewer than 2³¹ points.
    static constexpr std::uint32_t none = 0xffffffff;
    static std::uint32_t link(std::size_t rank) { return static_cast<std::uint32_t>(rank); }
    static std::size_t widen(std::uint32_t link) { return link == none ? no_rank : link; }

    struct Point {
        double x, coeff, length;
        std::uint32_t previous, next;
    };

    // Two points of padding at either end, which only prefetches reach, so
    // that asking for the lines two places away needs no test of the ends
    // (and keeps a rank's line the one it would have unpadded).
    static constexpr std::size_t pad = 2;
    Point& point(std::size_t rank) { return points_[rank + pad]; }
    const Point& point(std::size_t rank) const { return points_[rank + pad]; }

    util::UnfilledVector<Point> points_;  // written by the constructor but for the padding
    std::size_t size_, first_, last_;
};

// The grid around one removed rank, as one lifting step reads it: the ranks
// up to `reach` places to either side, with copies of their positions,
// coefficients and lengths. The step runs on these few values (slots and
// points are places in the window: 0 the removed point, then its left
// neighbours outwards, then its right ones), and `scatter` writes the
// coefficients and lengths back. Its arrays are sized once, for the largest
// reach it is given.
class Window {
public:
    explicit Window(std::size_t reach)
        : ranks_(2 * reach + 1), x_(2 * reach + 1), coeffs_(2 * reach + 1), lengths_(2 * reach + 1)
    {
    }

    // `also(rank)` runs for every rank around the removed one, as it is met.
    // Each rank's values are copied as it is met, in the walk of the links.
    template <class Also>
    void gather(const RemainingGrid& grid, std::size_t removed, std::size_t reach, Also also)
    {
        std::size_t* const ranks = ranks_.data();
        double* const x = x_.data();
        double* const coeffs = coeffs_.data();
        double* const lengths = lengths_.data();
        const auto take = [&](std::size_t s, std::size_t r) {
            ranks[s] = r;
            x[s] = grid.x(r);
            coeffs[s] = grid.coeff(r);
            lengths[s] = grid.length(r);
        };
        take(0, removed);
        std::size_t size = 1;
        for (std::size_t r = grid.previous(removed); r != no_rank && size <= reach;
             r = grid.previous(r)) {
            also(r);
            take(size++, r);
        }
        const std::size_t left = size - 1;
        for (std::size_t r = grid.next(removed); r != no_rank && size <= left + reach;
             r = grid.next(r)) {
            also(r);
            take(size++, r);
        }
        left_ = left;
        right_ = size - 1 - left;
        size_ = size;
    }

    // Writes back what a step changes: the removed point's coefficient and
    // the coefficients and lengths of its neighbours, at `slots`.
    void scatter(RemainingGrid& grid, std::span<const std::size_t> slots) const
    {
        const std::size_t* const ranks = ranks_.data();
        const double* const coeffs = coeffs_.data();
        const double* const lengths = lengths_.data();
        grid.coeff(ranks[0]) = coeffs[0];
        for (const std::size_t s : slots) {
            grid.coeff(ranks[s]) = coeffs[s];
            grid.length(ranks[s]) = lengths[s];
        }
    }

    // How many points the window holds to the left and to the right of the removed one.
    std::size_t left() const { return left_; }
    std::size_t right() const { return right_; }

    bool has(std::ptrdiff_t offset) const
    {
        if (offset < 0) return static_cast<std::size_t>(-offset) <= left_;
        return static_cast<std::size_t>(offset) <= right_;
    }
    std::size_t slot(std::ptrdiff_t offset) const
    {
        if (offset < 0) return static_cast<std::size_t>(-offset);
        if (offset > 0) return left_ + static_cast<std::size_t>(offset);
        return 0;
    }
    lifting::Point point(std::size_t slot) const { return slot; }
    double& length(std::size_t slot) { return lengths_[slot]; }

    std::span<const double> x() const { return std::span(x_).first(size_); }
    std::span<double> coeffs() { return std::span(coeffs_).first(size_); }
    std::size_t rank(std::size_t slot) const { return ranks_[slot]; }

private:
    std::vector<std::size_t> ranks_;
    std::vector<double> x_, coeffs_, lengths_;
    std::size_t size_ = 0, left_ = 0, right_ = 0;
};

}  // namespace varkel::transform
