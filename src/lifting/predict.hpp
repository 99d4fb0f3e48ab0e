// Local polynomial prediction of a removed point from its neighbours.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <span>
#include <utility>
#include <vector>

#include "lifting/remaining.hpp"
#include "linalg/small_least_squares.hpp"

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
    // The line with a constant term takes its weights from the closed form
    // of the centred positions (line_weights in line_fits.hpp), the line
    // through the origin from its own, u_j·u(r)/Σ u_k²; both are accurate to
    // a few units of rounding relative to the largest weight, whatever the
    // spacing. The other fits come from a Householder QR of the design
    // (linalg::least_squares_weights), accurate to a few times κ·u relative
    // for a condition number κ; the estimate returned is ‖R‖_F·‖R⁻¹‖_F of
    // that factorisation, or its value in closed form for the lines. Nothing
    // is thresholded here: neighbours at one position give non-finite
    // weights, unreported.
    double weights(Fit fit, std::span<const double> x, Point removed, std::span<const Point> nbrs,
                   std::span<double> weights);

    // The same weights for several fits of one kind on one neighbourhood,
    // sharing their work: `prepare` scales the positions for the fits with or
    // without a constant term up to `degree`, and each `prepared_weights`
    // then writes, and returns the estimate of, exactly what `weights` gives
    // for the fit of that kind whose kept degree is `kept_degree` (at most
    // that of `degree`; see columns_kept), bit for bit. The fits of degree 2
    // and 3 share one QR of the widest design, whose leading columns are the
    // narrower designs.
    void prepare(bool intercept, int degree, std::span<const double> x, Point removed,
                 std::span<const Point> nbrs);
    double prepared_weights(int kept_degree, std::span<double> weights);

    // `prepare`, and then, where the widest kept degree is 2 or more, the
    // value at the removed point of the fit on each leading k columns,
    // k = 1 … p (p: the widest kept degree and the constant term, if any;
    // the fit of kept degree d has k = d + 1 columns with a constant term,
    // d without) to the neighbours' coefficients `values`, in
    // predictions[k − 1], from the one QR and one application of Qᵀ,
    // without forming weights (linalg::NestedLeastSquares::predictions).
    // The values equal the weighted sums of prepared_weights' weights but
    // for rounding, of the order of that of the weights themselves; their
    // estimates are prepared_condition(k). Returns whether it predicted
    // (false for widest kept degree 0 or 1, where only prepare was done).
    bool prepare_predictions(bool intercept, int degree, std::span<const double> x,
                             Point removed, std::span<const Point> nbrs,
                             std::span<const double> values, std::span<double> predictions);

    // Both kinds at once, for the adaptive choice: where the widest kept
    // degree of `degree` on N = nbrs.size() neighbours is 2 or more and N is at
    // most six, the scaled positions of both kinds, and the two QR of the
    // widest designs and the one application of Qᵀ to the neighbours'
    // coefficients side by side, lane by lane
    // (linalg::PairedLeastSquares); returns false, doing nothing, for other
    // shapes. Then both_prediction and both_condition give, bit for bit,
    // what prepare_predictions and prepared_condition of each kind give, and
    // both_weights what prepared_weights gives. The other prepared_ calls
    // need a prepare or prepare_predictions of their own after it.
    bool prepare_both(int degree, std::span<const double> x, Point removed,
                      std::span<const Point> nbrs, std::span<const double> coeffs);
    double both_prediction(bool intercept, std::size_t k) const
    {
        return paired_.prediction(intercept ? 1 : 0, k);
    }
    double both_condition(bool intercept, std::size_t k)
    {
        return paired_.condition(intercept ? 1 : 0, k);
    }
    // both_condition where k is less than the widest kind's column count.
    double both_narrower_condition(bool intercept, std::size_t k) const
    {
        return paired_.narrower_condition(intercept ? 1 : 0, k);
    }
    double both_weights(bool intercept, int kept_degree, std::span<double> weights);

    // The estimate ‖R‖_F·‖R⁻¹‖_F of the fit on the first k columns, after
    // prepare_predictions predicted: what prepared_weights returns for that
    // fit, but for the lines', whose closed form is the same quantity
    // rounded otherwise.
    double prepared_condition(std::size_t k) const { return qr_.condition(k); }

private:
    static constexpr std::size_t small_rows = 8;

    bool intercept_ = false;
    bool factored_ = false;
    std::size_t n_ = 0, widest_ = 0;
    double u_removed_ = 0.0;
    std::array<double, small_rows> small_u_{};
    std::array<double, small_rows * linalg::max_small_columns> small_design_{};
    std::array<double, linalg::max_small_columns> e_{};
    std::array<double, small_rows> small_projected_{};
    // For more than small_rows neighbours.
    std::vector<double> large_u_, large_design_, large_projected_;
    linalg::NestedLeastSquares qr_;
    // prepare_both's: the scaled positions of both kinds, lane 0 those
    // without a constant term, and the paired QR.
    using Lanes = linalg::PairedLeastSquares::Lanes;
    std::size_t both_n_ = 0;
    std::array<Lanes, linalg::PairedLeastSquares::max_rows> both_u_{};
    Lanes both_u_removed_{};
    linalg::PairedLeastSquares paired_;

    // The scaled positions of the neighbours, and the design.
    std::span<double> u();
    std::span<double> design();
    void grow();
    void factor();
};

// Σ w_j·c(n_j), summed from 0.0 in neighbour order. The forward step
// subtracts exactly this expression and the inverse adds it back.
double weighted_sum(std::span<const double> weights, std::span<const Point> nbrs,
                    std::span<const double> coeffs);

}  // namespace varkel::lifting
