// The weights of a small least-squares fit (at most 4 columns) by Householder
// QR: the local polynomial fits of the lifting step, solved once per step
// without calls into the BLAS or LAPACK, whose set-up costs far more than the
// arithmetic at this size.
#pragma once

#include <array>
#include <cstddef>
#include <span>

namespace varkel::linalg {

inline constexpr std::size_t max_small_columns = 4;

// For the n × p design X (row-major, 1 ≤ p ≤ max_small_columns, p ≤ n) and
// the evaluation row e (p entries), writes the n weights
//
//     w = X (XᵀX)⁻¹ e,
//
// so that for any data c the least-squares fit of c on the columns of X takes
// the value w·c at e. Equivalently w is the minimum-norm solution of Xᵀw = e.
// It is formed as w = Q₁ R⁻ᵀ e from the Householder factorisation X = Q₁R
// (Golub and Van Loan, Matrix Computations, sections 5.2 and 5.7), never from
// XᵀX: the computed w is then the exact weights of a design within a few
// units of rounding of X, and its relative error is of order κ(X)·u instead
// of the κ(X)²·u of the normal equations.
//
// `design` is overwritten by the factorisation. Returns the estimated
// condition number ‖R‖_F·‖R⁻¹‖_F of X, which lies between κ₂(X) and p·κ₂(X).
// Nothing is reported: an exactly singular X gives infinite or NaN weights
// and an infinite or NaN estimate, a nearly singular one large weights and a
// large estimate.
double least_squares_weights(std::span<double> design, std::size_t n, std::size_t p,
                             std::span<const double> e, std::span<double> weights);

// The same solve for every leading set of columns of one design. The
// reflectors and R of the first k columns of a Householder QR depend on
// those columns alone, so one factorisation of the n × p design serves the
// fits on columns 0 … k − 1 for every k ≤ p: `weights(k, …)` writes, and
// returns the estimate of, exactly what least_squares_weights returns for the
// n × k design of those columns, bit for bit.
class NestedLeastSquares {
public:
    // Factors the n × p design (row-major) in place, for the evaluation row
    // e (p entries).
    void factor(std::span<double> design, std::size_t n, std::size_t p,
                std::span<const double> e);

    // The weights of the fit on the first k columns (1 ≤ k ≤ p) at the
    // first k entries of e, from the design as `factor` left it; returns
    // their estimate.
    double weights(std::span<const double> factored, std::size_t k,
                   std::span<double> weights) const;

private:
    std::size_t n_ = 0, p_ = 0;
    std::array<double, max_small_columns> diagonal_{}, beta_{}, z_{}, conditions_{};
};

}  // namespace varkel::linalg
