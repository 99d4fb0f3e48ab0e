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

    // The values at e of the fits on the first k columns, k = 1 … p, to the
    // data c in `values` (n entries, overwritten by Qᵀc), in `predictions`
    // (p entries), without their
    // weights: the fit on k columns takes at e the value
    //
    //     wᵀc = (Q₁z)ᵀc = Σ_{i<k} z_i·(Qᵀc)_i,    z = R⁻ᵀe,
    //
    // so one application of Qᵀ to c, as the factorisation applies it to a
    // column, gives every leading fit's value, each a partial sum of the
    // last. Each is the exact value for data and e within a few units of
    // rounding of c and e (Qᵀc backward stable, z as in `weights`), as
    // accurate as wᵀc formed from the computed weights; the two differ by
    // rounding.
    void predictions(std::span<const double> factored, std::span<double> values,
                     std::span<double> predictions) const;

    // factor, then predictions of the data `values`, left as they are
    // (`work`, n entries, holds Qᵀc where n is more than six), bit for bit.
    // `ones_first` states that column 0 is all ones, which the arithmetic
    // then uses without reading.
    void factor_and_predict(std::span<double> design, std::size_t n, std::size_t p,
                            bool ones_first, std::span<const double> e, std::span<const double> values,
                            std::span<double> work, std::span<double> predictions);

    // The estimate `weights` returns for the first k columns.
    double condition(std::size_t k) const { return conditions_[k - 1]; }

private:
    std::size_t n_ = 0, p_ = 0;
    std::array<double, max_small_columns> diagonal_{}, beta_{}, z_{}, conditions_{};
};

// Two nested fits on the same n rows factored side by side, lane by lane
// of GCC's vector of two doubles: lane 0 a design of p − 1 columns followed
// by any column (the reflectors, R and sums of the columns before it do not
// depend on it), lane 1 a design of p columns, for 3 ≤ p ≤
// max_small_columns and p ≤ n ≤ max_rows. Each lane's arithmetic is NestedLeastSquares' on its design
// alone, operation for operation, and so are its bits: the predictions,
// estimates and weights below are, bit for bit, factor_and_predict's and
// weights' of that design.
class PairedLeastSquares {
public:
    using Lanes = double __attribute__((vector_size(16)));
    static constexpr std::size_t max_rows = 6;

    static constexpr bool takes(std::size_t n, std::size_t p)
    {
        return p >= 3 && p <= max_small_columns && p <= n && n <= max_rows;
    }

    // What factor_and_predict reads, to be filled first for takes(n, p):
    // the n × p design (row-major, row stride p), the evaluation row (p
    // entries) and the data (n entries, the same in both lanes).
    std::span<Lanes> design(std::size_t n, std::size_t p) { return std::span(a_).first(n * p); }
    std::span<Lanes> evaluation(std::size_t p) { return std::span(e_).first(p); }
    std::span<Lanes> data(std::size_t n) { return std::span(y_).first(n); }

    // Factors the design in place and forms the values at e of each lane's
    // fits on the first k columns, k = 1 … p, from one application of Qᵀ to
    // the data (left as they are).
    void factor_and_predict(std::size_t n, std::size_t p);

    // Lane `lane`'s value and estimate of its fit on the first k columns
    // (k ≤ p − 1 in lane 0). The estimates are summed column by column as
    // they are first asked for, for both lanes at once.
    double prediction(std::size_t lane, std::size_t k) const { return predictions_[k - 1][lane]; }
    double condition(std::size_t lane, std::size_t k)
    {
        if (k > estimated_) estimate(k);
        return conditions_[k - 1][lane];
    }
    // condition for k < p, whose estimates factor_and_predict forms.
    double narrower_condition(std::size_t lane, std::size_t k) const
    {
        return conditions_[k - 1][lane];
    }

    // The n weights of that fit, from the factorisation; returns its estimate.
    double weights(std::size_t lane, std::size_t k, std::span<double> weights);

private:
    std::size_t n_ = 0, p_ = 0;
    std::array<Lanes, max_rows * max_small_columns> a_{};
    std::array<Lanes, max_rows> y_{};
    std::array<Lanes, max_small_columns> e_{}, diagonal_{}, reciprocal_{}, beta_{}, z_{},
        predictions_{};
    // The estimates of the first estimated_ columns, and their sums of squares.
    std::size_t estimated_ = 0;
    Lanes r_squares_{}, inverse_squares_{};
    std::array<Lanes, max_small_columns> conditions_{};

    void estimate(std::size_t k);
};

}  // namespace varkel::linalg
