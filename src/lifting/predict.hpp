// Local polynomial prediction of a removed point from its neighbours.
#pragma once

#include <algorithm>
#include <cstddef>
#include <span>
#include <vector>

#include "lifting/remaining.hpp"

namespace varkel::lifting {

// A local least-squares fit: a polynomial of `degree` 1, 2 or 3 in the grid
// position, with or without a constant term.
struct Fit {
    int degree;
    bool intercept;

    friend bool operator==(const Fit&, const Fit&) = default;
};

// The columns a fit keeps on n neighbours: the powers 1 … min(degree, n − 1)
// and the constant term, so that it never has more columns than neighbours.
// One neighbour keeps none (it is its own prediction, weight 1).
inline Fit columns_kept(Fit fit, std::size_t n)
{
    if (n <= 1) return {0, false};
    return {std::min(fit.degree, static_cast<int>(n) - 1), fit.intercept};
}

// Computes prediction weights, keeping the scratch of the design between calls.
class LocalFit {
public:
    // Writes the N weights (N = nbrs.size() ≥ 1) whose weighted sum of the
    // neighbours' coefficients is the fit's value at the removed point, and
    // returns the estimated condition number of the fit's design (1 for a
    // single neighbour, which is its own prediction). Both depend on the grid
    // positions only.
    //
    // The fit keeps the columns of `columns_kept`. They are powers of
    // u = (t − m)/h, with m and h the midpoint and half the range of the
    // neighbours' positions, when the fit has a constant term, and of u = t/h
    // with h = max |x(n_j)| when it has none (that model passes through the
    // origin, so it may be scaled but not shifted). In exact arithmetic this
    // changes nothing; in floating point it keeps the design as well
    // conditioned as the neighbours allow, where raw powers of positions near
    // 10³ or spacings near 10⁻⁶ lose every digit. The midpoint of the
    // neighbours, not the removed point, is the centre, so that a fit that
    // extrapolates from neighbours on one side still has a well-conditioned
    // design: the extrapolation is all in the evaluation row.
    //
    // The weights come from a Householder QR of the design
    // (linalg::least_squares_weights), accurate to a few times κ·u relative
    // for a condition number κ; the estimate returned is ‖R‖_F·‖R⁻¹‖_F of
    // that factorisation. Nothing is thresholded here: neighbours at one position
    // give non-finite weights, unreported.
    double weights(Fit fit, std::span<const double> x, Point removed, std::span<const Point> nbrs,
                   std::span<double> weights);

private:
    std::vector<double> design_;
};

// Σ w_j·c(n_j), summed from 0.0 in neighbour order. The forward step
// subtracts exactly this expression and the inverse adds it back.
double weighted_sum(std::span<const double> weights, std::span<const Point> nbrs,
                    std::span<const double> coeffs);

}  // namespace varkel::lifting
