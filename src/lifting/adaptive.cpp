#include "lifting/adaptive.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <span>
#include <vector>

namespace varkel::lifting {

namespace {

// The first-minimum choice among the candidates on n neighbours, each kind's
// fits given by `kind(intercept)`: its predict(k, prediction), false where it
// did not predict, its condition(k), the estimate of a fit it predicted, and
// its weigh(kept_degree, weights), which writes the fit's weights and
// returns its estimate. A candidate's estimate is asked for only where its
// score would make it the best so far: elsewhere it cannot change the
// choice.
//
// `uncut` states that n > widest_candidate_degree, so that no candidate is
// cut back and none ties with an earlier one by its columns.
template <bool uncut = false, class Kind>
[[gnu::always_inline]] inline FitChoice choose_among(Kind kind, std::span<const double> coeffs,
                                                     Point removed, std::span<const Point> nbrs,
                                                     std::span<double> weights,
                                                     std::vector<double>& candidate_weights)
{
    const std::size_t n = nbrs.size();
    constexpr std::size_t none = candidate_fits.size();
    std::array<Fit, candidate_fits.size()> kept{};
    std::size_t best = none, fallback = none, formed = none;
    double best_score = 0.0;
    const double value = coeffs[removed];
    auto kept_of = [&](std::size_t c) { return uncut ? candidate_fits[c] : kept[c]; };
#pragma GCC unroll 6
    for (std::size_t c = 0; c < candidate_fits.size(); ++c) {
        // The fits of one kind share their scaled positions and one QR.
        const bool intercept = candidate_fits[c].intercept;
        if (candidate_fits[c] == fallback_fit) fallback = c;
        // Fits cut back to the same columns compute the same fit, bit for
        // bit, and their score ties with the earlier candidate's, which wins.
        if constexpr (!uncut) {
            kept[c] = columns_kept(candidate_fits[c], n);
            if (std::find(kept.begin(), kept.begin() + c, kept[c]) != kept.begin() + c) continue;
        }
        const int degree = kept_of(c).degree;
        double prediction = 0.0, condition = 0.0;
        const auto k = static_cast<std::size_t>(degree) + (intercept ? 1 : 0);
        // Qᵀc can overflow where Σ w_j·c_j does not (values near the largest
        // double), and a zero z_i times an infinite entry is NaN: such a
        // candidate is scored by its weights, as a fixed fit would be.
        const bool by_weights =
            !kind(intercept).predict(k, prediction) || !std::isfinite(prediction);
        if (by_weights) {
            prediction = 0.0;
            std::vector<double>& w = candidate_weights;
            w.resize(n);
            condition = kind(intercept).weigh(degree, w);
            for (std::size_t j = 0; j < n; ++j) prediction += w[j] * coeffs[nbrs[j]];
            formed = c;
        }
        const double score = std::fabs(value - prediction);
        if (best != none && best_score <= score) continue;
        if (!by_weights) condition = kind(intercept).condition(k);
        if (!admitted(condition)) continue;
        best = c;
        best_score = score;
    }
    const bool any = best != none;
    if (!any) best = fallback;
    if (best == formed)
        std::ranges::copy(candidate_weights, weights.begin());
    else
        kind(candidate_fits[best].intercept).weigh(kept_of(best).degree, weights);
    return {candidate_fits[best], any};
}

}  // namespace

FitChoice choose_admitted_fit(LocalFit& local_fit, std::span<const double> x,
                              std::span<const double> coeffs, Point removed,
                              std::span<const Point> nbrs, std::span<double> weights,
                              AdaptiveScratch& scratch)
{
    // Three to six neighbours: both kinds' QR side by side in local_fit.
    const std::size_t n = nbrs.size();
    if (n >= 3 && n <= linalg::PairedLeastSquares::max_rows &&
        local_fit.prepare_both(widest_candidate_degree, x, removed, nbrs, coeffs)) [[likely]] {
        // With more neighbours than the widest degree, the widest fit with a
        // constant term has widest_candidate_degree + 1 columns, and every
        // other fit fewer.
        struct Both {
            LocalFit& fit;
            bool intercept;
            bool uncut;
            bool predict(std::size_t k, double& prediction) const
            {
                prediction = fit.both_prediction(intercept, k);
                return true;
            }
            double condition(std::size_t k) const
            {
                if (uncut && k <= static_cast<std::size_t>(widest_candidate_degree))
                    return fit.both_narrower_condition(intercept, k);
                return fit.both_condition(intercept, k);
            }
            double weigh(int kept_degree, std::span<double> w) const
            {
                return fit.both_weights(intercept, kept_degree, w);
            }
        };
        if (n > static_cast<std::size_t>(widest_candidate_degree))
            return choose_among<true>(
                [&](bool intercept) { return Both{local_fit, intercept, true}; }, coeffs,
                removed, nbrs, weights, scratch.candidate_weights);
        return choose_among([&](bool intercept) { return Both{local_fit, intercept, false}; },
                            coeffs, removed, nbrs, weights, scratch.candidate_weights);
    }
    // Otherwise each kind on its own: the fits without a constant term in
    // scratch.origin_fit, those with one in local_fit.
    std::array<std::array<double, linalg::max_small_columns>, 2> predictions;
    std::array<bool, 2> predicted{};
    if (n >= 3) {
        std::vector<double>& values = scratch.values;
        values.resize(n);
        for (std::size_t j = 0; j < n; ++j) values[j] = coeffs[nbrs[j]];
        predicted[0] = scratch.origin_fit.prepare_predictions(false, widest_candidate_degree, x,
                                                              removed, nbrs, values, predictions[0]);
        predicted[1] = local_fit.prepare_predictions(true, widest_candidate_degree, x, removed,
                                                     nbrs, values, predictions[1]);
    } else {
        // Lines alone (or a single neighbour): scored by their weights.
        scratch.origin_fit.prepare(false, widest_candidate_degree, x, removed, nbrs);
        local_fit.prepare(true, widest_candidate_degree, x, removed, nbrs);
    }
    struct One {
        LocalFit& fit;
        bool predicted;
        const double* predictions;
        bool predict(std::size_t k, double& prediction) const
        {
            if (!predicted) return false;
            prediction = predictions[k - 1];
            return true;
        }
        double condition(std::size_t k) const { return fit.prepared_condition(k); }
        double weigh(int kept_degree, std::span<double> w) const
        {
            return fit.prepared_weights(kept_degree, w);
        }
    };
    return choose_among(
        [&](bool intercept) {
            return One{intercept ? local_fit : scratch.origin_fit, predicted[intercept],
                       predictions[intercept].data()};
        },
        coeffs, removed, nbrs, weights, scratch.candidate_weights);
}

}  // namespace varkel::lifting
