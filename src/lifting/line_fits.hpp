// The line fits in closed form: the weights of a local fit that keeps
// degree 1, inline, so that a caller with the neighbour count fixed at
// compile time has their loops unrolled.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <span>

#include "lifting/remaining.hpp"

namespace varkel::lifting {

namespace detail {

// The line a + b·u fitted to n ≥ 2 positions u_j, at u₀. With the positions
// centred on their mean ū, d_j = u_j − ū, the columns 1 and d are orthogonal,
// and the weights are
//
//     w_j = 1/n + d_j·d₀/S,    d₀ = u₀ − ū,  S = Σ d_k².
//
// Each d_j and d₀ is rounded once, and the rest are sums of squares, one
// quotient and one product per weight; the rounding of ū leaves Σ d_j a few
// units of rounding from 0 instead of 0, which with |u| ≤ 1 and S ≥ 2 (the
// ends of the neighbours are at u = ±1) moves the weights by a few units
// of rounding of ‖w‖ too. So each weight is within a few units of rounding
// of 1/n + |d_j·d₀|/S + ‖w‖, and since ‖w‖² = 1/n + d₀²/S and |d_j| ≤ √S,
// that is a few units of rounding of ‖w‖: the error of a backward-stable
// solve without its factor κ. The estimate is ‖R‖_F·‖R⁻¹‖_F of the design [1, u]
// in closed form, from RᵀR = XᵀX: ‖R‖_F² = tr XᵀX = n + Σ u_k²
// = n + S + n·ū², and ‖R⁻¹‖_F² = tr (XᵀX)⁻¹ = (n + Σ u_k²)/(n·S); all its
// terms are positive. Positions at one place give S = 0 and non-finite
// weights and estimate, as the QR does.
//
// line_weights_alone writes the same weights and returns, in place of the
// estimate, the sums it is formed from: for a caller that has no use for it.
struct LineSums {
    double count, mean, squares;
};
[[gnu::always_inline]] inline LineSums line_weights_alone(const double* u, std::size_t n,
                                                         double u0, double* w)
{
    const double count = static_cast<double>(n);
    double sum = 0.0;
    for (std::size_t j = 0; j < n; ++j) sum += u[j];
    const double mean = sum / count;
    double squares = 0.0;
    for (std::size_t j = 0; j < n; ++j) squares += (u[j] - mean) * (u[j] - mean);
    const double slope = (u0 - mean) / squares;
    const double share = 1.0 / count;
    for (std::size_t j = 0; j < n; ++j) w[j] = share + (u[j] - mean) * slope;
    return {count, mean, squares};
}
[[gnu::always_inline]] inline double line_weights(const double* u, std::size_t n, double u0,
                                                 double* w)
{
    const auto [count, mean, squares] = line_weights_alone(u, n, u0, w);
    return (count + squares + count * (mean * mean)) / std::sqrt(count * squares);
}

// The line b·u through the origin at u₀: w_j = u_j·u₀/Σ u_k², each weight
// within a few units of rounding. Its design has one column, condition 1
// (non-finite where every u_j is 0 or one is not finite).
[[gnu::always_inline]] inline double origin_line_weights(const double* u, std::size_t n,
                                                        double u0, double* w)
{
    double squares = 0.0;
    for (std::size_t j = 0; j < n; ++j) squares += u[j] * u[j];
    const double slope = u0 / squares;
    for (std::size_t j = 0; j < n; ++j) w[j] = u[j] * slope;
    return squares / squares;
}

// Writes u(t) of the n neighbours to `u` and returns u(t) of the removed
// point: u = (t − centre)·stretch / scale, with a constant term stretch 2
// and scale the range hi − lo (rather than stretch 1 over half the range,
// which is the same but for a range of the smallest subnormals, whose half
// is 0), without one centre 0, stretch 1 and scale max |t|.
[[gnu::always_inline]] inline double scaled_positions(std::span<const double> x, Point removed,
                                                     const Point* nbrs, std::size_t n,
                                                     bool intercept, double* u)
{
    double centre = 0.0, stretch = 1.0, scale = 0.0;
    if (intercept) {
        double lo = x[nbrs[0]], hi = lo;
        for (std::size_t j = 0; j < n; ++j) {
            lo = std::min(lo, x[nbrs[j]]);
            hi = std::max(hi, x[nbrs[j]]);
        }
        scale = hi - lo;
        centre = lo + 0.5 * scale;
        stretch = 2.0;
    } else {
        for (std::size_t j = 0; j < n; ++j) scale = std::max(scale, std::fabs(x[nbrs[j]]));
    }
    for (std::size_t j = 0; j < n; ++j) u[j] = stretch * (x[nbrs[j]] - centre) / scale;
    return stretch * (x[removed] - centre) / scale;
}

// The most neighbours line_fit_weights takes.
constexpr std::size_t line_fit_rows = 8;

}  // namespace detail

// The N weights of the line with or without a constant term through the
// neighbours' positions x(nbrs[j]), at x(removed), for 2 ≤ N ≤ line_fit_rows
// neighbours (N = n, a count or a std::integral_constant), and the estimated
// condition number of the fit's design: bit for bit what LocalFit::weights
// gives for any fit that keeps degree 1 on them (columns_kept), which takes
// the same three steps in the same order.
template <class Count>
[[gnu::always_inline]] inline double line_fit_weights(bool intercept, std::span<const double> x,
                                                     Point removed, const Point* nbrs, Count n,
                                                     double* weights)
{
    std::array<double, detail::line_fit_rows> u;
    const double u0 = detail::scaled_positions(x, removed, nbrs, n, intercept, u.data());
    return intercept ? detail::line_weights(u.data(), n, u0, weights)
                     : detail::origin_line_weights(u.data(), n, u0, weights);
}

}  // namespace varkel::lifting
