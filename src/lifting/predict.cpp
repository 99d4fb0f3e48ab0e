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

// prepare_both's positions, designs and data, with the row and column counts
// fixed: lane 0 the kind without a constant term, lane 1 the kind with one,
// each lane the operations of scaled_positions and fill_design for its kind
// (centre 0, stretch 1 and scale max |t| in lane 0; the midpoint, stretch 2
// and the range in lane 1). Lane 0's design is its p − 1 columns u, u², u³
// and then the next power, which only fills the lane, lane 1's is 1, u, u²,
// u³; the data are the neighbours' coefficients in both lanes.
template <std::size_t p, std::size_t rows>
[[gnu::always_inline]] inline void fill_both(std::span<const double> x, Point removed,
                                            const Point* nbrs, std::span<const double> coeffs,
                                            linalg::PairedLeastSquares::Lanes* u,
                                            linalg::PairedLeastSquares::Lanes& u_removed,
                                            linalg::PairedLeastSquares& qr)
{
    using Lanes = linalg::PairedLeastSquares::Lanes;
    double top = 0.0, lo = x[nbrs[0]], hi = lo;
    for (std::size_t j = 0; j < rows; ++j) {
        const double t = x[nbrs[j]];
        top = std::max(top, std::fabs(t));
        lo = std::min(lo, t);
        hi = std::max(hi, t);
    }
    const double range = hi - lo;
    const Lanes stretch{1.0, 2.0}, centre{0.0, lo + 0.5 * range}, scale{top, range};
    auto scaled = [&](double t) { return stretch * (Lanes{t, t} - centre) / scale; };
    // Each column the one before times u, from {u, 1}: lane 0 u, u·u, (u·u)·u
    // and one power more, lane 1 1, 1·u = u, u·u, (u·u)·u, the products of
    // `columns` (1·u exactly u).
    auto columns = [](Lanes v, Lanes* row) {
        row[0] = Lanes{v[0], 1.0};
        for (std::size_t c = 1; c < p; ++c) row[c] = row[c - 1] * v;
    };
    Lanes* const a = qr.design(rows, p).data();
    Lanes* const y = qr.data(rows).data();
    for (std::size_t j = 0; j < rows; ++j) {
        u[j] = scaled(x[nbrs[j]]);
        columns(u[j], &a[j * p]);
        const double c = coeffs[nbrs[j]];
        y[j] = Lanes{c, c};
    }
    u_removed = scaled(x[removed]);
    columns(u_removed, qr.evaluation(p).data());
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

bool LocalFit::prepare_both(int degree, std::span<const double> x, Point removed,
                            std::span<const Point> nbrs, std::span<const double> coeffs)
{
    const std::size_t n = nbrs.size();
    const auto p = static_cast<std::size_t>(columns_kept({degree, true}, n).degree) + 1;
    if (!linalg::PairedLeastSquares::takes(n, p)) return false;
    both_n_ = n;
    auto fill = [&](auto columns, auto rows) {
        fill_both<decltype(columns)::value, decltype(rows)::value>(
            x, removed, nbrs.data(), coeffs, both_u_.data(), both_u_removed_, paired_);
    };
    using std::integral_constant;
    using C3 = integral_constant<std::size_t, 3>;
    using C4 = integral_constant<std::size_t, 4>;
    if (p == 3) {
        switch (n) {
        case 3: fill(C3{}, integral_constant<std::size_t, 3>{}); break;
        case 4: fill(C3{}, integral_constant<std::size_t, 4>{}); break;
        case 5: fill(C3{}, integral_constant<std::size_t, 5>{}); break;
        default: fill(C3{}, integral_constant<std::size_t, 6>{}); break;
        }
    } else {
        switch (n) {
        case 4: fill(C4{}, integral_constant<std::size_t, 4>{}); break;
        case 5: fill(C4{}, integral_constant<std::size_t, 5>{}); break;
        default: fill(C4{}, integral_constant<std::size_t, 6>{}); break;
        }
    }
    paired_.factor_and_predict(n, p);
    return true;
}

double LocalFit::both_weights(bool intercept, int kept_degree, std::span<double> weights)
{
    const std::size_t lane = intercept ? 1 : 0;
    if (kept_degree == 1) {
        return with_rows(both_n_, [&](auto rows) {
            std::array<double, linalg::PairedLeastSquares::max_rows> u;
            if (intercept) {
                for (std::size_t j = 0; j < rows; ++j) u[j] = both_u_[j][1];
                return line_weights(u.data(), rows, both_u_removed_[1], weights.data());
            }
            for (std::size_t j = 0; j < rows; ++j) u[j] = both_u_[j][0];
            return origin_line_weights(u.data(), rows, both_u_removed_[0], weights.data());
        });
    }
    return paired_.weights(lane, static_cast<std::size_t>(kept_degree) + lane, weights);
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
