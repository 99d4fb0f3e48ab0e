// Adaptive prediction: the fit, and the neighbourhood, that leave the
// smallest detail at the removed point.
#pragma once

#include <array>
#include <cmath>
#include <cstddef>
#include <span>
#include <vector>

#include "lifting/neighbours.hpp"
#include "lifting/predict.hpp"
#include "lifting/remaining.hpp"
#include "util/array.hpp"

namespace varkel::lifting {

// The six candidate fits in the order they are ranked: lower degree first,
// and without a constant term before with one.
inline constexpr std::array<Fit, 6> candidate_fits{
    Fit{1, false}, Fit{2, false}, Fit{3, false}, Fit{1, true}, Fit{2, true}, Fit{3, true}};

struct AdaptiveScratch {
    std::array<std::vector<double>, candidate_fits.size()> weights;
    Neighbours trial;
    std::vector<double> trial_weights;

    // Room for fits on up to `n_nbrs` neighbours, so that trying them allocates nothing.
    void reserve(std::size_t n_nbrs)
    {
        for (auto& w : weights) w.reserve(n_nbrs);
        trial.reserve(n_nbrs);
        trial_weights.reserve(n_nbrs);
    }
};

// Tries the six fits on the given neighbours and returns the first one whose
// detail |c(r) − Σ w_j c(n_j)| is smallest, by the first-minimum rule of
// util::first_min (a NaN score becomes the best when met and loses to the
// next). Its weights go to `weights`; the coefficients are only read.
inline Fit choose_fit(LocalFit& local_fit, std::span<const double> x,
                      std::span<const double> coeffs, Point removed, std::span<const Point> nbrs,
                      std::span<double> weights, AdaptiveScratch& scratch)
{
    const std::size_t n = nbrs.size();
    std::array<double, candidate_fits.size()> scores{};
    for (std::size_t c = 0; c < candidate_fits.size(); ++c) {
        std::vector<double>& w = scratch.weights[c];
        w.resize(n);
        // Fits cut back to the same columns compute the same weights, bit for bit.
        const Fit kept = columns_kept(candidate_fits[c], n);
        std::size_t same = 0;
        while (same < c && columns_kept(candidate_fits[same], n) != kept) ++same;
        if (same < c) {
            std::ranges::copy(scratch.weights[same], w.begin());
        } else {
            local_fit.weights(candidate_fits[c], x, removed, nbrs, w);
        }
        scores[c] = std::fabs(coeffs[removed] - weighted_sum(w, nbrs, coeffs));
    }
    const std::size_t best = util::first_min(std::span<const double>(scores)).position;
    std::ranges::copy(scratch.weights[best], weights.begin());
    return candidate_fits[best];
}

// The neighbourhood chosen by adaptive neighbourhood prediction, with its fit.
struct Neighbourhood {
    Selection selection;
    std::size_t count;
    Fit fit;
};

// Tries min(k, m − 1) symmetric neighbourhoods of growing count, then
// min(2k, m − 1) closest ones of growing count (m: points in the list,
// the removed one included), each with the fit `choose_fit` picks on it,
// and keeps the first whose detail is smallest. The chosen neighbours go to
// `nbrs` and their weights to `weights`; the coefficients are only read.
template <RemainingList List>
Neighbourhood choose_neighbourhood(const List& list, LocalFit& local_fit, std::span<const double> x,
                                   std::span<const double> coeffs, Point removed, std::size_t k,
                                   std::size_t m, Neighbours& nbrs, std::vector<double>& weights,
                                   NeighbourScratch& neighbour_scratch, AdaptiveScratch& scratch)
{
    const std::size_t symmetric = std::min(k, m - 1);
    const std::size_t closest = std::min(2 * k, m - 1);
    auto candidate = [&](std::size_t i) {
        return i < symmetric ? Neighbourhood{Selection::symmetric, i + 1, {}}
                             : Neighbourhood{Selection::closest, i - symmetric + 1, {}};
    };

    // The first-minimum rule of util::first_min, applied as the scores come:
    // a candidate replaces the best so far unless the best's score is ≤ its
    // own. The best's neighbours and weights are kept, so the winner is not
    // chosen and fitted a second time.
    Neighbourhood chosen{};
    double best = 0.0;
    for (std::size_t i = 0; i < symmetric + closest; ++i) {
        Neighbourhood trial = candidate(i);
        choose_neighbours(list, x, removed, trial.count, trial.selection, scratch.trial,
                          neighbour_scratch);
        scratch.trial_weights.resize(scratch.trial.size());
        trial.fit = choose_fit(local_fit, x, coeffs, removed, scratch.trial.points,
                               scratch.trial_weights, scratch);
        const double score = std::fabs(
            coeffs[removed] - weighted_sum(scratch.trial_weights, scratch.trial.points, coeffs));
        if (i == 0 || !(best <= score)) {
            best = score;
            chosen = trial;
            std::swap(nbrs, scratch.trial);
            std::swap(weights, scratch.trial_weights);
        }
    }
    return chosen;
}

}  // namespace varkel::lifting
