// Adaptive prediction: the fit, and the neighbourhood, that leave the
// smallest detail at the removed point.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <span>
#include <utility>
#include <vector>

#include "lifting/neighbours.hpp"
#include "lifting/predict.hpp"
#include "lifting/remaining.hpp"

namespace varkel::lifting {

// The six candidate fits in the order they are ranked: lower degree first,
// and without a constant term before with one.
inline constexpr std::array<Fit, 6> candidate_fits{
    Fit{1, false}, Fit{2, false}, Fit{3, false}, Fit{1, true}, Fit{2, true}, Fit{3, true}};

// The highest degree among them: the widest design of each kind.
inline constexpr int widest_candidate_degree =
    std::ranges::max(candidate_fits, {}, &Fit::degree).degree;

// Which candidates take part in the choice. The score of a candidate is its
// detail |c(r) − Σ w_j c(n_j)| (computed from the same QR without the
// weights; see choose_admitted_fit), and a choice between scores means
// something only while each score is accurate. The QR solve gives weights
// with a relative error of a few times κ·u (u = 2⁻⁵³) for a design of
// estimated condition number κ (LocalFit::weights, ‖R‖_F·‖R⁻¹‖_F of the
// scaled design), and so a detail accurate to about that fraction of
// |c(r)| + Σ |w_j·c(n_j)|, however it is formed. Beyond it the score is
// rounding noise, and a choice that follows it changes with the last bits of
// the positions (another compiler, other flags, a shift of a few units of
// rounding).
//
// So a candidate whose κ exceeds max_condition = 10⁶, or is not a number,
// takes no part, as a candidate cut back to an earlier one's columns takes
// none; every detail admitted is accurate to about 4·10⁻¹⁰ relative. The
// margin below the 10⁸ at which details would still be accurate to 10⁻⁸ is for
// the choice, not the score. A design is ill-conditioned because its columns
// nearly span another candidate's (t and t² on neighbours spread over s at a
// distance a from 0, κ ≈ a/s, nearly span 1 and t), and the two scores then
// differ by about (s/a)², far less than either score's own accuracy allows
// at 10⁸. On clustered and time-stamp grids at offsets up to 1.7·10⁹, choices
// moved under a shift of the positions by 4 units of rounding in 20 of 143,520
// steps with the limit at 10⁸, in 4 at 10⁷, and at 10⁶ only where the shift
// reordered positions a few units of rounding apart.
//
// When no candidate is admitted (every design singular or nearly so) the step
// falls back to fallback_fit, the lowest-degree fit with a constant term, and
// the line records it as the fit used. A fixed scheme fits what it is asked,
// whatever its condition.
inline constexpr double max_condition = 1e6;
inline constexpr Fit fallback_fit{1, true};

inline bool admitted(double condition)
{
    return condition <= max_condition;  // false for NaN
}

struct AdaptiveScratch {
    // The fits without a constant term where the kinds are prepared one by
    // one; the caller's LocalFit holds those with one (and both kinds where
    // they are prepared side by side), so that the chosen fit's weights come
    // from its own QR.
    LocalFit origin_fit;
    std::vector<double> candidate_weights;  // of a candidate scored by its weights
    Neighbours trial;
    std::vector<double> trial_weights;
    std::vector<double> values;  // the neighbours' coefficients

    // Room for fits on up to `n_nbrs` neighbours, so that trying them allocates nothing.
    void reserve(std::size_t n_nbrs)
    {
        candidate_weights.reserve(n_nbrs);
        values.reserve(n_nbrs);
        trial.reserve(n_nbrs);
        trial_weights.reserve(n_nbrs);
    }
};

// The fit the choice settled on, and whether any candidate was admitted
// (if none was, `fit` is fallback_fit).
struct FitChoice {
    Fit fit;
    bool admitted;
};

// Tries the six fits on the given neighbours and returns the first admitted
// one whose detail |c(r) − P| is smallest, by the first-minimum rule of
// util::first_min (a NaN score becomes the best when met and loses to the
// next), or fallback_fit when none is admitted. Its weights go to `weights`;
// the coefficients are only read.
//
// The prediction P that scores a candidate is its value at the removed point
// from the one QR its kind shares, Σ_{i<k} z_i·(Qᵀc)_i (for three to six
// neighbours both kinds' QR side by side, LocalFit::prepare_both; else each
// kind's LocalFit::prepare_predictions): the weights are formed only for the
// fit chosen. Where a kind has lines alone (two neighbours) P is the
// weighted sum of the line's weights. The detail the step then leaves,
// c(r) − Σ w_j c(n_j) with the chosen weights, differs from the score that
// chose it by rounding alone, and the choice differs from the one the
// weighted sums would make only where two candidates' details lie within
// rounding of each other, below the accuracy either score has.
FitChoice choose_admitted_fit(LocalFit& local_fit, std::span<const double> x,
                              std::span<const double> coeffs, Point removed,
                              std::span<const Point> nbrs, std::span<double> weights,
                              AdaptiveScratch& scratch);

// choose_admitted_fit's fit alone.
inline Fit choose_fit(LocalFit& local_fit, std::span<const double> x,
                      std::span<const double> coeffs, Point removed, std::span<const Point> nbrs,
                      std::span<double> weights, AdaptiveScratch& scratch)
{
    return choose_admitted_fit(local_fit, x, coeffs, removed, nbrs, weights, scratch).fit;
}

// The neighbourhood chosen by adaptive neighbourhood prediction, with its fit.
struct Neighbourhood {
    Selection selection;
    std::size_t count;
    Fit fit;
};

// Tries min(k, m − 1) symmetric neighbourhoods of growing count, then
// min(2k, m − 1) closest ones of growing count (m: points in the list,
// the removed one included), each with the fit `choose_admitted_fit` picks on
// it, and keeps the first whose detail is smallest. A neighbourhood with no
// admitted fit takes no part; there is always one that has: the closest
// neighbourhood of count 1, a single neighbour that is its own prediction.
// The chosen neighbours go to `nbrs` and their weights to `weights`; the
// coefficients are only read.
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

    // The first-minimum rule of util::first_min over the admitted
    // neighbourhoods, applied as the scores come: a candidate replaces the
    // best so far unless the best's score is ≤ its own. The best's neighbours
    // and weights are kept, so the winner is not chosen and fitted a second
    // time.
    Neighbourhood chosen{};
    bool any = false;
    double best = 0.0;
    for (std::size_t i = 0; i < symmetric + closest; ++i) {
        Neighbourhood trial = candidate(i);
        choose_neighbours(list, x, removed, trial.count, trial.selection, scratch.trial,
                          neighbour_scratch);
        scratch.trial_weights.resize(scratch.trial.size());
        const FitChoice fit = choose_admitted_fit(local_fit, x, coeffs, removed,
                                                  scratch.trial.points, scratch.trial_weights,
                                                  scratch);
        if (!fit.admitted) continue;
        trial.fit = fit.fit;
        const double score = std::fabs(
            coeffs[removed] - weighted_sum(scratch.trial_weights, scratch.trial.points, coeffs));
        if (!any || !(best <= score)) {
            any = true;
            best = score;
            chosen = trial;
            std::swap(nbrs, scratch.trial);
            std::swap(weights, scratch.trial_weights);
        }
    }
    return chosen;
}

}  // namespace varkel::lifting
