// Denoising by lifting, the whole pipeline in one call.
//
// A detail d of a transform with matrix W is the combination w_iᵀy of the
// readings, so under white noise of standard deviation σ its noise has
// standard deviation σ‖w_i‖: the squared row norms put every detail on one
// scale, z = d/(σ‖w_i‖), where noise alone is N(0, 1). A rule shrinks z level
// by level, and the inverse transform of the shrunk coefficients is the
// estimate. Each removal order gives a different transform, so the estimates
// of several orders are averaged (the first order the shortest-first one,
// the others the shortest-first orders of jittered grids); and the average
// of the nearest-neighbour transform, whose one-point prediction keeps jumps
// local, is blended in with the weight that minimises Stein's unbiased risk
// estimate.
//
// The orders are taken one at a time and their estimates added as they come:
// nothing of an order outlives it but its sum, so the memory of a call is
// that of one transform and its inverse per thread, whatever the number of
// orders. With several threads the orders run in parallel, and their sums
// are still made in order: every thread count gives the same bits.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "transform/forward.hpp"

namespace varkel::denoise {

enum class Rule { empirical_bayes, hard, soft };

struct Settings {
    transform::Settings transform;  // the main transform (n_side already at most n − 1)
    std::size_t n_keep;             // 1 … n − 2
    bool blend;                     // blend in the nearest-neighbour estimate
    Rule rule;
    double threshold;             // hard and soft: in noise standard deviations
    std::optional<double> rate;   // empirical Bayes: the Laplace rate, or estimated per level
    std::optional<double> sigma;  // the noise level, or the mad of the finest details
    std::size_t orders;           // 1 or more
    std::size_t threads = 1;      // the orders' transforms run on this many threads
};

// The readings: n distinct positions (any order) and their values; and for
// orders 2, 3, … the moves of the jittered grids, (orders − 1)·n values in
// (−0.45, 0.45), order after order, by rank of position: the point of rank j
// moves by jitter[j] times the smaller of its gaps.
struct Readings {
    std::span<const double> x, y;
    std::span<const double> jitter;
};

// The prior of one level of the first transform.
struct Level {
    int level;      // ⌈log₂ m⌉ of the points m present, pooled at the coarsest
    int details;    // its number of details
    double weight;  // w
    double rate;    // a
};

struct Outputs {
    std::span<double> fit;      // n: the estimate, by point index
    std::span<double> main;     // n: the average of the main transform's estimates
    std::span<double> nearest;  // n: that of the nearest-neighbour transform (blend only)
    // The main transform in the first order, as the forward transform in
    // row-norm mode leaves it (norms added onto zeros), but with its details
    // shrunk and only the n_keep remaining points in `lengths` and
    // `remaining`; its record laid out in `record` (n − n_keep lines of the
    // row length returned).
    transform::ForwardOutputs first;
    std::span<double> record;
    std::span<Level> levels;  // room for max_levels
};

constexpr std::size_t max_levels = 64;

// Where a call's time went, in seconds: the jittered grids' removal orders,
// the forward transforms with their row norms, the noise level and the
// shrinkage (the empirical Bayes fit), the inverses and their sums.
struct StageSeconds {
    double orders = 0.0, forward = 0.0, shrink = 0.0, inverse = 0.0;
};

struct Summary {
    double sigma = 0.0;
    double weight = 0.0;      // of the nearest-neighbour estimate in the blend
    double df_main = 0.0;     // the degrees of freedom of the averages
    double df_nearest = 0.0;  // (blend only)
    std::size_t n_levels = 0; // of `levels` (empirical Bayes with σ > 0 only)
    std::size_t row_length = 0;
    StageSeconds seconds;
};

// The row length bound of a record of the settings' transform on n points.
std::size_t record_row_bound(std::size_t n, const transform::Settings& settings);

// The most memory a call takes, besides its outputs: every array the
// pipeline holds at its peak, and the transforms' own, at the largest sizes
// they can reach. Computed from the sizes alone, before anything is allocated.
std::uint64_t peak_bytes(std::size_t n, const Settings& settings);

// The details in groups of scale, by the number of points m present when
// they were removed: group L holds the steps with 2^(L−1) < m ≤ 2^L, pooled
// at the coarsest until the pool holds 16 (or all the details there are). In
// step order, finest first.
struct Group {
    int level;
    std::size_t size;
};
std::vector<Group> detail_groups(std::size_t n, std::size_t steps);

// One transform's arrays, at full size; without `kept_rows` the forward's
// row-norm mode leaves the remaining points' rows unwritten.
struct TransformArrays {
    std::vector<double> coeffs, removed_lengths, lengths, matrix, norms, record;
    std::vector<int> remaining;

    TransformArrays(std::size_t n, std::size_t n_keep, std::size_t steps, std::size_t row_bound,
                    bool kept_rows = true)
        : coeffs(n), removed_lengths(steps), lengths(n), matrix(kept_rows ? n_keep * n : 0),
          norms(n), record(steps * row_bound), remaining(n)
    {
    }
    transform::ForwardOutputs outputs()
    {
        return {coeffs, removed_lengths, lengths, remaining, matrix, norms};
    }
};

// The shortest-first removal order of the grid with every point of rank j
// moved by jitter[j] times the smaller of its gaps (0-based point indices),
// by the settings' transform, with `scratch` for its arrays. The points keep
// their order while the intervals, and with them the sequence of removals,
// change.
std::vector<std::size_t> jittered_order(std::span<const double> x, std::span<const double> jitter,
                                        std::size_t n_keep, const transform::Settings& settings,
                                        TransformArrays& scratch);

Summary denoise(const Readings& readings, const Settings& settings, const Outputs& out);

}  // namespace varkel::denoise
