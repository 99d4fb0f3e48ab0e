// The shortest-first queue against the first-minimum rule it stands for, on
// grids of many buckets of lengths, through removals and length changes.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "transform/remaining_grid.hpp"
#include "transform/shortest.hpp"

namespace {

using varkel::transform::no_rank;
using varkel::transform::RemainingGrid;
using varkel::transform::detail::ShortestFirst;

// The first-minimum rule over the list in grid order: a later length
// replaces the best so far unless the best is ≤ it, so a NaN becomes the
// best when met and loses to whatever follows it.
std::size_t first_minimum(const RemainingGrid& grid)
{
    std::size_t best = grid.first();
    for (std::size_t r = grid.next(best); r != no_rank; r = grid.next(r))
        if (!(grid.length(r) >= grid.length(best))) best = r;
    return best;
}

struct Case {
    const char* name;
    std::size_t n;
    int distinct_lengths;  // lengths drawn from this many values, so that many tie
    double nan_chance;     // of a changed length turning NaN
    int far_changes;       // lengths changed anywhere in the grid at each step
    int octaves = 0;       // when not 0, lengths ±2^u, u uniform over (−octaves, octaves)
    bool grow = false;     // a change adds up to the length again, as a step's do
};

// Lengths that tie, in one bucket and in many; changes far from the removed
// point at every step, which fall below, equal and rise above the shortest
// length, so that entries are left behind and the queue compacts them
// (3 000 and 2 000 points); lengths over sixty powers of two, either sign,
// which lie past the queue's window of buckets and move it many times;
// lengths that only grow, as a step's do, so that entries move on to later
// buckets as they are read, the queue's usual path.
const Case cases[] = {
    {"ties across many buckets", 1287, 3, 0.0, 0},
    {"distinct lengths", 1287, 0, 0.0, 0},
    {"few points", 64, 2, 0.0, 1},
    {"changes anywhere", 3000, 5, 0.0, 3},
    {"signed zeros and NaN", 700, 2, 0.002, 1},
    {"fewer points", 32, 2, 0.0, 2},
    {"distinct lengths, changes anywhere", 2000, 0, 0.0, 2},
    {"sixty powers of two, either sign", 3000, 0, 0.0, 1, 30},
    {"growing lengths", 5000, 0, 0.0, 0, 0, true},
    {"growing ties", 4096, 1, 0.0, 1, 0, true},
    {"growing over sixty powers of two", 3000, 0, 0.0, 2, 30, true},
};

class Queue : public ::testing::TestWithParam<Case> {};

TEST_P(Queue, ChoosesAsTheFirstMinimumRule)
{
    const Case& c = GetParam();
    std::mt19937_64 random(c.n);
    auto draw = [&]() -> double {
        if (c.octaves > 0) {
            const double u = std::uniform_real_distribution<double>(-c.octaves, c.octaves)(random);
            return (random() % 4 == 0 ? -1.0 : 1.0) * std::exp2(u);
        }
        if (c.distinct_lengths == 0)
            return std::uniform_real_distribution<double>(0.5, 1.5)(random);
        const int k = static_cast<int>(random() % c.distinct_lengths);
        // −0 and +0 are equal lengths, as the rule compares them.
        if (c.nan_chance > 0 && k == 0) return random() % 2 ? 0.0 : -0.0;
        return 1.0 + k;
    };
    std::vector<double> x(c.n), coeffs(c.n), lengths(c.n);
    std::vector<std::size_t> point_of_rank(c.n);
    for (std::size_t r = 0; r < c.n; ++r) {
        x[r] = static_cast<double>(r);
        lengths[r] = draw();
        point_of_rank[r] = r;
    }
    RemainingGrid grid(x, coeffs, point_of_rank, lengths);
    ShortestFirst queue(lengths);
    auto change = [&](std::size_t rank) {
        const bool nan = std::uniform_real_distribution<double>(0, 1)(random) < c.nan_chance;
        double& length = grid.length(rank);
        if (nan) {
            length = std::numeric_limits<double>::quiet_NaN();
        } else if (c.grow) {
            // Grown by a share of a length of its order, as a removed
            // neighbour's hands on; ties stay ties when the share is whole.
            const double share = c.distinct_lengths > 0 ? 1.0 : std::uniform_real_distribution<double>(0, 1)(random);
            length = length + share * std::abs(length);
        } else {
            length = draw();
        }
        queue.changed(rank, grid.length(rank));
    };

    while (grid.size() > 1) {
        const std::size_t expected = first_minimum(grid);
        const std::size_t chosen = queue.next(grid);
        ASSERT_EQ(chosen, expected) << c.name << ", " << grid.size() << " points left";
        // As a step does: the neighbours' lengths change, then the point goes.
        const std::size_t before = grid.previous(chosen), after = grid.next(chosen);
        queue.remove(chosen);
        grid.remove(chosen);
        for (std::size_t q : {before, after})
            if (q != no_rank) change(q);
        for (int k = 0; k < c.far_changes; ++k) {
            std::size_t q = grid.first();
            for (std::size_t hops = random() % grid.size(); hops > 0; --hops) q = grid.next(q);
            change(q);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(ManyBlocks, Queue, ::testing::ValuesIn(cases),
                         [](const auto& info) { return "case" + std::to_string(info.index); });

}  // namespace
