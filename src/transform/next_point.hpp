// Where the forward transform's next point comes from: the shortest
// interval first, or the caller's order.
#pragma once

#include <array>
#include <concepts>
#include <cstddef>
#include <span>
#include <vector>

#include "transform/remaining_grid.hpp"
#include "transform/shortest.hpp"

namespace varkel::transform {

// The rank to remove at each step, and what the step changed once it is
// done (before the grid loses the removed rank): its neighbours' lengths.
// In between, `may_change()` is told each rank whose length the step may
// change as soon as the step meets it (the window around the removed one).
template <class Source>
concept NextPoint = requires(Source& source, std::size_t step, std::size_t rank,
                             std::span<const std::size_t> nbr_ranks) {
    { source.next(step) } -> std::convertible_to<std::size_t>;
    source.may_change()(rank);
    source.removing(rank, nbr_ranks);
};

// A chosen point lies anywhere in the grid, and on a large grid each place a
// step first touches costs a trip to memory. So the next point is chosen as
// soon as the step has updated the lengths, and its cache lines are asked for
// then, to arrive while the step's bookkeeping runs; and the likely choice
// after it is asked for too, a whole step ahead, and one several steps ahead
// in the queue's order.
class ShortestFirstOrder {
public:
    ShortestFirstOrder(std::span<const double> lengths, RemainingGrid& grid)
        : queue_(lengths), grid_(grid)
    {
    }

    // Inlined in the step loop (out of line: 11 instructions a point more).
    [[gnu::always_inline]] std::size_t next(std::size_t)
    {
        const std::size_t r = queue_.next(grid_);
        if (r == likely_) {
            // Its line and those two places either side were asked for a
            // step ago: now the lines two places from it in the list.
            grid_.prefetch_outer_neighbours(r);
        } else {
            grid_.prefetch_neighbours(r);
            prefetch(r);
        }
        likely_ = queue_.likely_next();
        prefetch(likely_);
        prefetch(queue_.ahead(ahead));
        return r;
    }

    // The keys of the ranks the step may change, which `removing` reads and
    // writes, asked for while the step's fit runs: beyond the removed
    // point's block they lie anywhere.
    auto may_change() const { return queue_.key_prefetcher(); }

    // Before `removed` leaves the grid: only its neighbours' lengths changed,
    // spread by the weights in the middle, whole to the one adjacent
    // neighbour at an end. (Asking here for the likely next point's list
    // neighbours, whose links its line, asked for a step ago, holds, costs
    // more instructions than it saves time.)
    void removing(std::size_t removed, std::span<const std::size_t> nbr_ranks)
    {
        queue_.remove(removed);
        for (std::size_t q : nbr_ranks) queue_.changed(q, grid_.length(q));
    }

    // The same with the neighbours' new lengths as the step holds them, for
    // a count fixed at compile time.
    template <std::size_t N>
    void removing(std::size_t removed, const std::array<std::size_t, N>& nbr_ranks,
                  const std::array<double, N>& lengths)
    {
        queue_.remove(removed);
        for (std::size_t j = 0; j < N; ++j) queue_.changed(nbr_ranks[j], lengths[j]);
    }

private:
    void prefetch(std::size_t rank) const
    {
        if (rank == no_rank) return;
        grid_.prefetch(rank);
        queue_.prefetch(rank);
    }

    // How far down the bucket read a point is asked for, besides the likely
    // next one: a step is short, and a trip to memory several steps long
    // (at n = 10^6, 1 and 2 ahead 211 to 251 ns a point, 4 and 8 ahead
    // 203 to 260 and 206 to 220, without 233 to 325, in interleaved rounds).
    static constexpr std::size_t ahead = 8;
    detail::ShortestFirst queue_;
    RemainingGrid& grid_;
    std::size_t likely_ = no_rank;
};

class PrescribedOrder {
public:
    // `order`: 0-based point indices; `point_of_rank`: the grid order.
    PrescribedOrder(std::span<const std::size_t> order, std::span<const std::size_t> point_of_rank,
                    const RemainingGrid& grid)
        : order_(order), rank_of_point_(point_of_rank.size()), grid_(grid)
    {
        for (std::size_t j = 0; j < point_of_rank.size(); ++j) rank_of_point_[point_of_rank[j]] = j;
    }

    std::size_t next(std::size_t step)
    {
        if (step + 1 < order_.size()) grid_.prefetch(rank_of_point_[order_[step + 1]]);
        return rank_of_point_[order_[step]];
    }

    auto may_change() const
    {
        return [](std::size_t) {};
    }
    void removing(std::size_t, std::span<const std::size_t>) {}
    template <std::size_t N>
    void removing(std::size_t, const std::array<std::size_t, N>&, const std::array<double, N>&)
    {
    }

private:
    std::span<const std::size_t> order_;
    std::vector<std::size_t> rank_of_point_;
    const RemainingGrid& grid_;
};

}  // namespace varkel::transform
