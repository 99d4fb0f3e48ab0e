#include "lifting/predict.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <type_traits>

#include "lifting/line_fits.hpp"
#include "linalg/small_least_squares.hpp"

namespace varkel::lifting {

namespace {

using detail::line_weights;
using detail::origin_line_weights;
using detail::scaled_positions;

// Column functions of one position, in column order: [1,] u, u·u, (u·u)·u,
// the first p of them. The cube's two roundings add at most a unit of
// rounding to what u³ carries from u's own rounding, three times u's.
void columns(double u, bool intercept, std::size_t p, double* row)
{
    std::size_t c = 0;
    if (intercept) row[c++] = 1.0;
    const double square = u * u;
    if (c < p) row[c++] = u;
    if (c < p) row[c++] = square;
    if (c < p) row[c++] = square * u;
}

// Storage of `size` entries: the fixed array where it fits, else the vector.
template <std::size_t N>
std::span<double> room(std::array<double, N>& small, std::vector<double>& large, std::size_t size)
{
    if (size <= N) return std::span(small).first(size);
    return std::span(large).first(size);
}

// Calls f with the row count n as a compile-time constant for up to three
// neighbours a side, so that the loops over the rows unroll, else as it is.
template <class F>
[[gnu::always_inline]] inline auto with_rows(std::size_t n, F&& f)
{
    switch (n) {
    case 2: return f(std::integral_constant<std::size_t, 2>{});
    case 3: return f(std::integral_constant<std::size_t, 3>{});
    case 4: return f(std::integral_constant<std::size_t, 4>{});
    case 5: return f(std::integral_constant<std::size_t, 5>{});
    case 6: return f(std::integral_constant<std::size_t, 6>{});
    default: return f(n);
    }
}

// The design's rows and the evaluation row, with the column count fixed.
template <std::size_t p>
void fill_design(const double* u, std::size_t n, double u0, bool intercept, double* a, double* e)
{
    if (intercept) {
        for (std::size_t j = 0; j < n; ++j) columns(u[j], true, p, &a[j * p]);
        columns(u0, true, p, e);
    } else {
        for (std::size_t j = 0; j < n; ++j) columns(u[j], false, p, &a[j * p]);
        columns(u0, false, p, e);
    }
}

}  // namespace

std::span<double> LocalFit::u() { return room(small_u_, large_u_, n_); }

std::span<double> LocalFit::design()
{
    return room(small_design_, large_design_, n_ * (widest_ + (intercept_ ? 1 : 0)));
}

void LocalFit::grow()
{
    // The vectors, once grown past the arrays, only ever grow.
    if (n_ > small_rows && large_u_.size() < n_) {
        large_u_.resize(n_);
        large_projected_.resize(n_);
    }
    const std::size_t cells = n_ * (widest_ + (intercept_ ? 1 : 0));
    if (cells > small_design_.size() && large_design_.size() < cells) large_design_.resize(cells);
}

void LocalFit::prepare(bool intercept, int degree, std::span<const double> x, Point removed,
                       std::span<const Point> nbrs)
{
    n_ = nbrs.size();
    intercept_ = intercept;
    factored_ = false;
    widest_ = 0;
    if (n_ <= 1) return;
    widest_ = static_cast<std::size_t>(columns_kept({degree, intercept}, n_).degree);
    grow();
    double* positions = u().data();
    u_removed_ = with_rows(n_, [&](auto rows) {
        return scaled_positions(x, removed, nbrs.data(), rows, intercept, positions);
    });
}

bool LocalFit::prepare_predictions(bool intercept, int degree, std::span<const double> x,
                                   Point removed, std::span<const Point> nbrs,
                                   std::span<const double> values, std::span<double> predictions)
{
    n_ = nbrs.size();
    intercept_ = intercept;
    factored_ = false;
    widest_ = 0;
    if (n_ <= 1) return false;
    widest_ = static_cast<std::size_t>(columns_kept({degree, intercept}, n_).degree);
    grow();
    double* positions = u().data();
    double* a = design().data();
    const std::size_t p = widest_ + (intercept ? 1 : 0);
    // The positions, the design and its QR with the row count, and where it
    // is fixed the column count, known at compile time.
    auto solve = [&](auto rows, auto columns_count) {
        u_removed_ = scaled_positions(x, removed, nbrs.data(), rows, intercept, positions);
        if (widest_ < 2) return false;
        fill_design<columns_count>(positions, rows, u_removed_, intercept, a, e_.data());
        qr_.factor_and_predict(design(), n_, columns_count, intercept,
                               std::span<const double>(e_).first(columns_count), values,
                               room(small_projected_, large_projected_, n_), predictions);
        factored_ = true;
        return true;
    };
    using std::integral_constant;
    return with_rows(n_, [&](auto rows) {
        if (p == 2) return solve(rows, integral_constant<std::size_t, 2>{});
        if (p == 3) return solve(rows, integral_constant<std::size_t, 3>{});
        if (p == 4) return solve(rows, integral_constant<std::size_t, 4>{});
        return solve(rows, integral_constant<std::size_t, 1>{});
    });
}

std::pair<bool, bool> LocalFit::prepare_both_predictions(
    LocalFit& without, LocalFit& with, int degree, std::span<const double> x, Point removed,
    std::span<const Point> nbrs, std::span<const double> values,
    std::span<double> without_predictions, std::span<double> with_predictions)
{
    const std::size_t n = nbrs.size();
    if (n >= 3 && n <= 6 && degree >= 2) {
        without.prepare(false, degree, x, removed, nbrs);
        with.prepare(true, degree, x, removed, nbrs);
        // Both kinds keep the degree min(degree, n − 1) ≥ 2.
        const std::size_t p = with.widest_ + 1;
        const double *u_without = without.u().data(), *u_with = with.u().data();
        double *a_without = without.design().data(), *a_with = with.design().data();
        if (p == 3) {
            fill_design<2>(u_without, n, without.u_removed_, false, a_without, without.e_.data());
            fill_design<3>(u_with, n, with.u_removed_, true, a_with, with.e_.data());
        } else {
            fill_design<3>(u_without, n, without.u_removed_, false, a_without, without.e_.data());
            fill_design<4>(u_with, n, with.u_removed_, true, a_with, with.e_.data());
        }
        if (linalg::NestedLeastSquares::factor_and_predict_pair(
                without.qr_, without.design(), std::span<const double>(without.e_).first(p - 1),
                without_predictions, with.qr_, with.design(),
                std::span<const double>(with.e_).first(p), with_predictions, n, p, values)) {
            without.factored_ = with.factored_ = true;
            return {true, true};
        }
    }
    return {without.prepare_predictions(false, degree, x, removed, nbrs, values,
                                        without_predictions),
            with.prepare_predictions(true, degree, x, removed, nbrs, values, with_predictions)};
}

double LocalFit::prepared_weights(int kept_degree, std::span<double> weights)
{
    if (n_ <= 1) {
        weights[0] = 1.0;
        return 1.0;
    }
    const std::span<const double> positions = u();
    if (kept_degree == 1)
        return with_rows(n_, [&](auto rows) {
            return intercept_
                       ? line_weights(positions.data(), rows, u_removed_, weights.data())
                       : origin_line_weights(positions.data(), rows, u_removed_, weights.data());
        });
    factor();
    const std::size_t k = static_cast<std::size_t>(kept_degree) + (intercept_ ? 1 : 0);
    return qr_.weights(design(), k, weights);
}

void LocalFit::factor()
{
    if (factored_) return;
    const std::size_t p = widest_ + (intercept_ ? 1 : 0);
    const double* positions = u().data();
    double* a = design().data();
    switch (p) {
    case 1: fill_design<1>(positions, n_, u_removed_, intercept_, a, e_.data()); break;
    case 2: fill_design<2>(positions, n_, u_removed_, intercept_, a, e_.data()); break;
    case 3: fill_design<3>(positions, n_, u_removed_, intercept_, a, e_.data()); break;
    default: fill_design<4>(positions, n_, u_removed_, intercept_, a, e_.data()); break;
    }
    qr_.factor(design(), n_, p, std::span<const double>(e_).first(p));
    factored_ = true;
}

double LocalFit::weights(Fit fit, std::span<const double> x, Point removed,
                         std::span<const Point> nbrs, std::span<double> weights)
{
    const std::size_t n = nbrs.size();
    const int kept_degree = columns_kept(fit, n).degree;
    if (kept_degree == 1 && n <= small_rows) {
        // The lines directly, as prepared_weights computes them.
        return with_rows(n, [&](auto rows) {
            std::array<double, small_rows> u;
            const double u0 =
                scaled_positions(x, removed, nbrs.data(), rows, fit.intercept, u.data());
            return fit.intercept ? line_weights(u.data(), rows, u0, weights.data())
                                 : origin_line_weights(u.data(), rows, u0, weights.data());
        });
    }
    prepare(fit.intercept, fit.degree, x, removed, nbrs);
    return prepared_weights(kept_degree, weights);
}

double weighted_sum(std::span<const double> weights, std::span<const Point> nbrs,
                    std::span<const double> coeffs)
{
    double sum = 0.0;
    for (std::size_t j = 0; j < nbrs.size(); ++j) sum += weights[j] * coeffs[nbrs[j]];
    return sum;
}

}  // namespace varkel::lifting
