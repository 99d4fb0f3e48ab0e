// The shrunk estimates of several candidate transforms, each averaged over
// the same removal orders, under noise whose variance varies from point to
// point.
//
// A detail d_i = w_iᵀy has noise variance Σ_j W_ij²·s2_j. It is taken as
// ‖w_i‖²·⟨s2⟩_i, ⟨v⟩_i the mean of v over the points detail i's row reaches,
// in rank of position: the row of the point of rank r removed with m points
// present spans about h = max(1, ⌊n/m⌋) points a side; at h = 1 the row is
// the point's own less half of each neighbour's, so the weights are the
// squares 1/4, 1, 1/4; further up they are taken equal. That is exact for a
// constant s2 and, where s2 changes slowly on the scale of the row, to first
// order. The standardised details are shrunk with a prior per level and
// transform, transformed back and averaged per candidate over the orders,
// the orders' estimates added as they come (nothing of an order outlives it
// but its sum). The degrees of freedom of one estimate, weighted by the
// noise, are n_keep·mean(c·s2) + Σ_i D_i·⟨c·s2⟩_i, D_i the slope of the rule
// at detail i and c the counts of readings.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "denoise/engine.hpp"
#include "denoise/laplace.hpp"
#include "transform/forward.hpp"

namespace varkel::denoise {

struct Candidate {
    transform::Settings transform;  // n_side already at most n − 1
    bool trend;                     // it transforms the readings less the line `line`
};

// The line mean + slope·(x − centre), as denoise() fits it to the readings.
struct TrendLine {
    double mean = 0.0, slope = 0.0, centre = 0.0;
    double at(double x) const { return mean + slope * (x - centre); }
};

struct TransformsInput {
    std::span<const double> x, y;    // n distinct positions (any order) and their values
    TrendLine line;                  // taken out of the readings for `trend`
    // n: the noise variance of every point, all > 0 or all 0; or one, every point's.
    std::span<const double> s2;
    // n: the readings behind every point; empty when every point has one.
    std::span<const double> counts;
    // The moves of the jittered grids of orders 2, 3, …, (orders − 1)·n, as
    // jittered_order takes them; the first candidate's transform gives
    // their removal orders, the first order is every transform's own.
    std::span<const double> jitter;
    std::size_t n_keep;  // 1 … n − 2
    std::span<const Candidate> candidates;
    std::size_t orders;
    Rule rule;
    double threshold;             // hard and soft: in noise standard deviations
    std::optional<double> rate;   // empirical Bayes: the Laplace rate, or estimated per level
    double t_max;                 // empirical Bayes: the highest threshold a prior may give
    // The first order is given: its estimates and degrees of freedom are in
    // the outputs' fits and df, its coefficients and priors in theirs (as
    // a call with orders = 1 and the same variances left them), and only the
    // orders after it are made, added to them in order as they would have
    // been: the same bits as the whole call.
    bool first_given = false;
    // The jobs, an order of a candidate each, run on up to this many worker
    // threads (transforms_workers); every count gives the same bits.
    std::size_t threads = 1;
};

struct TransformsOutputs {
    // candidates·n, candidate after candidate: each candidate's estimate of
    // its readings (less the line for `trend`), averaged over the orders.
    std::span<double> fits;
    std::span<double> df;            // per candidate, averaged over the orders
    std::span<double> coefficients;  // n: the first transform's, its details shrunk
    // The priors of the first transform's levels (empirical Bayes with
    // s2 > 0), one per group of detail_groups().
    std::span<LaplacePrior> priors;
};

// The worker threads fit_transforms starts on `threads` with these counts:
// no more than it has jobs, one per order made (not the first when given)
// and candidate.
std::size_t transforms_workers(std::size_t threads, std::size_t orders, std::size_t candidates,
                               bool first_given);

// The most memory fit_transforms takes besides its inputs and outputs, from
// the sizes alone: `row_bound` the largest record_row_bound of the
// candidates, `workers` as transforms_workers gives it. Each worker holds a
// transform's arrays of its own; the ranks and the window means are shared.
std::uint64_t transforms_peak_bytes(std::size_t n, std::size_t n_keep, std::size_t row_bound,
                                    std::size_t workers = 1);

void fit_transforms(const TransformsInput& in, const TransformsOutputs& out);

}  // namespace varkel::denoise
