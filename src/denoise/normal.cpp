#include "denoise/normal.hpp"

#include <cmath>
#include <limits>
#include <numbers>

namespace varkel::denoise {

namespace {

constexpr double log_root_two_pi = 0.91893853320467274178;  // log √(2π)
// 1/√2 = root_half + root_half_low to twice the working precision.
constexpr double root_half = 0.70710678118654757274;
constexpr double root_half_low = -4.8336466567264567e-17;
// From t = 37 on the lower tail comes from the asymptotic series of Mills'
// ratio, where its fifth term is below 2⁻⁷⁰; below, from the scaled tail.
constexpr double series_from = 37.0;

// Φ(−t) = erfc(t/√2)/2 for t ≥ 0, with t/√2 as exact as two doubles make it.
// CAUTION: erfc(u) has relative slope −(2u + 1/u) for large u, so the
// rounding of u alone, δ ≈ 2⁻⁵³·u, would cost 2u²·2⁻⁵³ of relative accuracy
// (1e-13 at t = 25): the first-order correction 1 − (2u + 1/u)·δ removes it.
double upper_by_erfc(double t)
{
    const double u = t * root_half;
    const double delta = std::fma(t, root_half, -u) + t * root_half_low;
    const double slope = u >= 1.0 ? 2.0 * u + 1.0 / u : 2.0 * u + 1.1283791670955126;
    return 0.5 * std::erfc(u) * (1.0 - slope * delta);
}

// log(t·R(−t)) for t ≥ 37: R(−t) = 1/t · (1 − 1/t² + 3/t⁴ − 15/t⁶ + 105/t⁸ − …),
// the asymptotic series, whose error is below its first omitted term.
double log_scaled_mills_tail(double t)
{
    const double v = 1.0 / (t * t);
    return std::log1p(v * (-1.0 + v * (3.0 + v * (-15.0 + v * (105.0 - v * 945.0)))));
}

}  // namespace

double scaled_erfc_below_zero(double u)
{
    return u < 0.0 ? 2.0 * std::exp(u * u) - scaled_erfc(-u) : u;  // NaN stays
}

double log_normal_cdf(double t)
{
    if (std::isnan(t)) return t;
    if (t >= 0.0) {
        if (t > 40.0) return -0.0;  // Φ(−t) below the smallest double
        // log(1 − Φ(−t)); Φ(−t) = erfc(t/√2)/2 to full relative accuracy.
        return std::log1p(-upper_by_erfc(t));
    }
    // log Φ(−x) = log(Φ(−x)·e^(x²/2)) − x²/2, whose terms do not cancel.
    const double x = -t;
    if (x < series_from) return std::log(normal_scaled_tail(x)) - 0.5 * x * x;
    if (std::isinf(x)) return -std::numeric_limits<double>::infinity();
    // log Φ(−x) = log R(−x) + log φ(x).
    return -0.5 * x * x - std::log(x) - log_root_two_pi + log_scaled_mills_tail(x);
}

double log_mills_ratio(double t)
{
    if (std::isnan(t)) return t;
    // log Φ(t) + t²/2 + log √(2π), where for t < 0 the first two would
    // nearly cancel: there R(t) is √(2π) times the scaled tail at −t.
    if (t >= 0.0) return log_normal_cdf(t) + 0.5 * t * t + log_root_two_pi;
    if (t >= -series_from) return std::log(normal_scaled_tail(-t)) + log_root_two_pi;
    const double x = -t;
    if (std::isinf(x)) return -std::numeric_limits<double>::infinity();
    return -std::log(x) + log_scaled_mills_tail(x);
}

double normal_quantile_of_log(double log_p)
{
    if (std::isnan(log_p) || log_p > 0.0) return std::numeric_limits<double>::quiet_NaN();
    if (log_p == 0.0) return std::numeric_limits<double>::infinity();
    if (std::isinf(log_p)) return -std::numeric_limits<double>::infinity();
    // Both halves as one problem: x ≥ 0 with log Φ(−x) = target, t = ∓x. In
    // the upper half the tail probability is 1 − p = −expm1(log p), exact
    // where p is within rounding of 1.
    const bool upper = log_p > -std::numbers::ln2;
    const double target = upper ? std::log(-std::expm1(log_p)) : log_p;
    // g(x) = log Φ(−x) = log R(−x) − x²/2 − log √(2π) is concave and
    // decreasing with g'(x) = −1/R(−x): from any start, Newton's first step
    // lands at or beyond the root and the later ones fall to it
    // monotonically. The start is the asymptotic inversion, x² ≈ y − log(2πy),
    // y = −2·target.
    const double y = -2.0 * target;
    double x = y > 2.0 ? std::sqrt(y - std::log(2.0 * std::numbers::pi * y)) : 0.0;
    for (int iteration = 0; iteration < 60; ++iteration) {
        const double log_r = log_mills_ratio(-x);
        const double g = log_r - 0.5 * x * x - log_root_two_pi;
        const double step = (g - target) * std::exp(log_r);
        const double next = std::max(0.0, x + step);
        const bool done = std::fabs(next - x) <= 0x1p-52 * std::max(1.0, x);
        x = next;
        if (done) break;
    }
    return upper ? x : -x;
}

}  // namespace varkel::denoise
