#include "denoise/laplace.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

#include "denoise/normal.hpp"

namespace varkel::denoise {

namespace {

constexpr double log_root_two_pi = 0.91893853320467274178;  // log √(2π)

// The derivative of log(g_a(x)/φ(x)) in log a. With R' = 1 + t·R,
//   d/da log(R(x − a) + R(−x − a)) = [(x + a)·e − (x − a) − 2/R(x − a)]/(1 + e),
// e = R(−x − a)/R(x − a); 1/R(x − a) stays below 1/R(−3) for x ≥ 0 and
// a ≤ 3, and no part overflows.
double log_ratio_slope(double x, double a, const LaplaceTerms& t)
{
    const double e = t.e;
    return 1.0 +
           a * ((x + a) * e - (x - a) - std::sqrt(2.0 / std::numbers::pi) * t.inverse_lead) /
               (1.0 + e);
}

// Below x + a = 30 the terms come directly from the scaled tails
// Φ(−t)·e^(t²/2) (normal_scaled_tail, a few units of 2⁻⁵³ for every t ≥ 0,
// never under- or overflowing), with one exp where x ≥ a, where the
// logarithmic parts take seven calls: R(−x − a)/√(2π) is the scaled tail at
// x + a, and R(x − a)/√(2π) the scaled tail at a − x for x < a, and
// e^((x − a)²/2) less it for x ≥ a (Φ(t) = 1 − Φ(−t)), where the square's
// rounding costs up to 2⁻⁵³·450 of r (at x − a = 30) either way.
constexpr double direct_below = 30.0;

// The maximum of a cubic on [0, 1] with values f0, f1 and derivatives d0, d1
// at the ends (in units of the interval), where d0 > 0 or d1 < 0 puts it
// inside: the root of the derivative d0 + 2·B·t + 3·C·t² with negative second
// derivative, written so that C = 0 (a parabola) needs no case, and from the
// end whose slope points inward.
double cubic_peak(double f0, double f1, double d0, double d1)
{
    const double B = 3.0 * (f1 - f0) - 2.0 * d0 - d1;
    const double C = 2.0 * (f0 - f1) + d0 + d1;
    const double root = std::sqrt(std::max(B * B - 3.0 * C * d0, 0.0));
    double t = d0 > 0.0 ? d0 / (root - B) : 1.0 + d1 / (root - B - 3.0 * C);
    if (!std::isfinite(t)) t = 0.5;
    return std::min(std::max(t, 0.01), 0.99);
}

// The range of the rate and the grid of its search.
constexpr double lowest_rate = 0.04, highest_rate = 3.0;
constexpr std::size_t grid_points = 4;

}  // namespace

LaplaceParts laplace_parts(double x, double a)
{
    return laplace_parts(x, a, std::log(a / 2.0) + log_root_two_pi);
}

LaplaceParts laplace_parts(double x, double a, double offset)
{
    const double d = x - a;
    LaplaceParts p;
    p.lower = log_normal_cdf(d);
    // log R(d) − log √(2π) = log Φ(d) + d²/2, which for d < 0 is a difference
    // of two nearly equal terms: there the scaled tail gives it directly, and
    // the ratio is that of two scaled tails, R(−x − a)/R(x − a).
    p.lead = d >= 0.0 ? p.lower + 0.5 * d * d : std::log(normal_scaled_tail(-d));
    p.ratio = std::log(normal_scaled_tail(x + a)) - p.lead;
    p.e = std::exp(p.ratio);
    p.log_ratio = offset + p.lead + std::log1p(p.e);
    return p;
}

namespace {

// The terms where x + a ≤ direct_below (above).
inline LaplaceTerms direct_terms(double x, double a, double scale)
{
    const double d = x - a;
    const double near =  // R(x − a)/√(2π)
        d >= 0.0 ? exp_of_nonnegative(0.5 * d * d) - normal_scaled_tail(d) : normal_scaled_tail(-d);
    const double far = normal_scaled_tail(x + a);  // R(−x − a)/√(2π)
    const double r = scale * (near + far);
    return {r - 1.0, 1.0 / r, far / near, 1.0 / near, 0.0};
}

// The terms beyond: log1p(w·expm1(l)) is exact to rounding for every l up to
// where expm1 overflows; beyond, the term is l + log w to within e^−700.
LaplaceTerms logarithmic_terms(double x, double a, double offset)
{
    const LaplaceParts p = laplace_parts(x, a, offset);
    const double l = p.log_ratio;
    return {std::expm1(std::min(l, 700.0)), std::exp(-l), p.e, std::exp(-p.lead),
            std::max(l - 700.0, 0.0)};
}

// Σ log(1 + y_i), y_i ≥ −1, with one log1p for two terms: log(1 + y) +
// log(1 + v) = log1p(z), z = (1 + y)(1 + v) − 1 = y + v·(1 + y) for y ≤ v.
// 1 + y is exact for y ≤ −1/2, so z has the error of a few roundings of
// itself, and where its two terms cancel (y < 0 < v, |z| ≪ |y| ≤ 1) the
// error, a few 2⁻⁵³·|y|, is that of adding log1p(y) to the sum. Where v is
// large enough for the product to overflow, the terms are taken one by one.
double sum_of_log1p(std::span<const double> b, double w)
{
    double value = 0.0;
    const std::size_t size = b.size();
    std::size_t i = 0;
    for (; i + 1 < size; i += 2) {
        const double y0 = w * b[i], y1 = w * b[i + 1];
        const bool ordered = y0 <= y1;  // false with a NaN, which then reaches the sum
        const double y = ordered ? y0 : y1, v = ordered ? y1 : y0;
        value += v < 0x1p500 ? std::log1p(y + v * (1.0 + y)) : std::log1p(y0) + std::log1p(y1);
    }
    if (i < size) value += std::log1p(w * b[i]);
    return value;
}

}  // namespace

LaplaceTerms laplace_terms(double x, double a, double offset, double scale)
{
    return x + a <= direct_below ? direct_terms(x, a, scale) : logarithmic_terms(x, a, offset);
}

double laplace_weight_at(double t, double a)
{
    // At |z| = t the posterior median is 0 when P(μ > 0 | z) = 1/2, that is
    // when the posterior slab probability is (1 + e)/2, e = R(−t − a)/R(t − a);
    // inverting the posterior probability w·r/(1 − w + w·r), r the likelihood
    // ratio, gives w.
    const LaplaceParts p = laplace_parts(t, a);
    const double e = p.e;
    const double slab = (1.0 + e) / 2.0;
    const double r = (a / 2.0) * std::sqrt(2.0 * std::numbers::pi) * std::exp(p.lead) * (1.0 + e);
    return slab / (slab + r * (1.0 - slab));
}

// The log likelihood Σ log(1 + w·b) is concave in w and its score
// S(w) = Σ b/(1 + w·b) decreases: the maximum is at `lowest` when
// S(lowest) ≤ 0, at 1 when S(1) ≥ 0, and otherwise at the root of S, which a
// bracket [left, right] with S(left) > 0 > S(right) holds throughout. The
// first point is the root of m/w + A − B·w, the score with each term that the
// lower bound already finds large (w·b > 1) taken as 1/w and the others as
// b − w·b². The steps are Halley's, exact when S is c/w − k (large
// coefficients) and when it is linear (noise), where Newton's would only
// double w per step from a small start. The score is neither convex nor
// concave, so a step can leave the bracket; it is then replaced by the false
// position between the bracket's ends, kept a hundredth of the bracket off
// either end, with the Illinois rule (the score kept at an end that stays
// twice is halved); not by bisection, which would take some thirty steps
// where the root lies within rounding of 1.
double laplace_weight(std::span<const double> b, double lowest)
{
    // The sums over the terms here and below in two lanes, the even and the
    // odd terms, which the compiler keeps in one vector register each.
    double lane_low[2] = {0.0, 0.0}, lane_top[2] = {0.0, 0.0};
    const std::size_t pairs = b.size() / 2;
    for (std::size_t i = 0; i < pairs; ++i) {
        for (int k = 0; k < 2; ++k) {
            const double v = b[2 * i + k];
            lane_low[k] += v / (1.0 + lowest * v);
            lane_top[k] += v / (1.0 + v);
        }
    }
    if (b.size() % 2 == 1) {
        lane_low[0] += b.back() / (1.0 + lowest * b.back());
        lane_top[0] += b.back() / (1.0 + b.back());
    }
    const double s_low = lane_low[0] + lane_low[1], top = lane_top[0] + lane_top[1];
    if (!(s_low > 0.0)) return lowest;
    if (top >= 0.0) return 1.0;
    if (!(top < 0.0)) return lowest;  // NaN scores: nothing to search

    double left = lowest, right = 1.0, s_left = s_low, s_right = top;
    double m = 0.0, A = 0.0, B = 0.0;
    for (double v : b) {
        if (v * left > 1.0) {
            m += 1.0;
        } else {
            A += v;
            B += v * v;
        }
    }
    double x = (A + std::sqrt(A * A + 4.0 * B * m)) / (2.0 * B);
    if (std::isnan(x) || x <= left || x >= right) x = (left + right) / 2.0;
    int kept = 0;
    for (int iteration = 0; iteration < 100; ++iteration) {
        double lane_s[2] = {0.0, 0.0}, lane_s2[2] = {0.0, 0.0}, lane_s3[2] = {0.0, 0.0};
        for (std::size_t i = 0; i < pairs; ++i) {
            for (int k = 0; k < 2; ++k) {
                const double v = b[2 * i + k];
                const double t = v / (1.0 + x * v);
                const double t2 = t * t;
                lane_s[k] += t;
                lane_s2[k] += t2;
                lane_s3[k] += t2 * t;
            }
        }
        if (b.size() % 2 == 1) {
            const double v = b.back();
            const double t = v / (1.0 + x * v);
            lane_s[0] += t;
            lane_s2[0] += t * t;
            lane_s3[0] += t * t * t;
        }
        const double s = lane_s[0] + lane_s[1], s2 = lane_s2[0] + lane_s2[1],
                     s3 = lane_s3[0] + lane_s3[1];
        const bool rising = s > 0.0, falling = s < 0.0;
        if (rising) {
            left = x;
            s_left = s;
        }
        if (falling) {
            right = x;
            s_right = s;
        }
        // Illinois: kept is +1 where the left end moved last, −1 the right.
        if (falling && kept < 0) s_left /= 2.0;
        if (rising && kept > 0) s_right /= 2.0;
        kept = static_cast<int>(rising) - static_cast<int>(falling);
        // With S' = −s2 and S'' = 2·s3: x − 2·S·S'/(2·S'² − S·S'').
        double step = x + s * s2 / (s2 * s2 - s * s3);
        if (std::isnan(step) || step < left || step > right) {
            double fraction = s_left / (s_left - s_right);
            if (!std::isnan(fraction)) fraction = std::min(std::max(fraction, 0.01), 0.99);
            step = left + fraction * (right - left);
        }
        if (s == 0.0) step = x;
        const bool done = std::fabs(step - x) <= 1e-9 * x || right - left <= 1e-9 * x;
        x = step;
        if (done) break;
    }
    return x;
}

LaplaceFit::Evaluation LaplaceFit::evaluate(std::span<const double> x, double t_max, double a,
                                            bool with_slope, std::vector<LaplaceTerms>& terms)
{
    const std::size_t size = x.size();
    terms.resize(size);
    b_.resize(size);
    double beyond = 0.0;
    const double offset = std::log(a / 2.0) + log_root_two_pi, scale = std::exp(offset);
    for (std::size_t i = 0; i < size; ++i) {
        LaplaceTerms& t = terms[i];
        t = x[i] + a <= direct_below ? direct_terms(x[i], a, scale)
                                     : logarithmic_terms(x[i], a, offset);
        b_[i] = t.b;
        beyond += t.beyond;
    }
    const double lowest = laplace_weight_at(t_max, a);
    const double w = laplace_weight(b_, lowest);
    Evaluation out{w, sum_of_log1p(b_, w) + beyond, 0.0};
    if (!with_slope) return out;
    // By the envelope theorem the derivative of the profile is that of the
    // likelihood at the weight held fixed, plus, where the weight sits on its
    // lower bound, the bound's own derivative times the score there. The
    // posterior slab probability w·r/(1 − w + w·r) is written to stay finite
    // for every r; the sum is in two lanes, as the weight's.
    double lanes[2] = {0.0, 0.0};
    const double odds = 1.0 / w - 1.0;
    for (std::size_t i = 0; i < size; ++i)
        lanes[i % 2] += 1.0 / (1.0 + odds * terms[i].decay) * log_ratio_slope(x[i], a, terms[i]);
    double slope = lanes[0] + lanes[1];
    if (w == lowest && w < 1.0) {
        constexpr double h = 1e-4;
        const double moves =
            (laplace_weight_at(t_max, a * std::exp(h)) - laplace_weight_at(t_max, a * std::exp(-h))) /
            (2.0 * h);
        double score = 0.0;
        for (std::size_t i = 0; i < size; ++i) score += b_[i] / (1.0 + w * b_[i]);
        slope += moves * score;
    }
    out.slope = slope;
    return out;
}

// Where w sits on its bound the profile over log a can have more than one
// peak (one inside the range, one at its top end, say), so the search starts
// from its values and slopes on a grid of 4 values of log a, the ends
// included, and keeps the best point it evaluates. The best grid point and
// the sign of the slope there give the interval that holds the peak, and the
// peak of the cubic through the interval's ends (values and slopes) is tried
// once. Where the best point is an end of the range with the slope pointing
// out of it, a higher peak can still hide in the interval next to it, so the
// trial there is the interval's middle.
LaplacePrior LaplaceFit::prior(std::span<const double> x, double t_max, std::optional<double> rate)
{
    if (rate) return {evaluate(x, t_max, *rate, false, best_).weight, *rate};

    // R's seq(from, to, length.out = 4): the inner points from + k·by, the ends as given.
    const double from = std::log(lowest_rate), to = std::log(highest_rate);
    const double by = (to - from) / static_cast<double>(grid_points - 1);
    std::array<double, grid_points> grid{}, value{}, slope{}, weight{};
    for (std::size_t k = 0; k < grid_points; ++k)
        grid[k] = k == 0 ? from : k + 1 == grid_points ? to : from + static_cast<double>(k) * by;

    std::size_t best = 0;
    for (std::size_t k = 0; k < grid_points; ++k) {
        const Evaluation e = evaluate(x, t_max, std::exp(grid[k]), true, trial_);
        value[k] = e.value;
        slope[k] = e.slope;
        weight[k] = e.weight;
        if (k == 0 || value[k] > value[best]) {
            best = k;
            best_.swap(trial_);
        }
    }
    double best_value = value[best], w = weight[best], log_a = grid[best];

    const bool right = slope[best] > 0.0;
    const bool open = right ? best + 1 < grid_points : best > 0;
    const std::size_t lo = open ? (right ? best : best - 1) : (best == 0 ? 0 : grid_points - 2);
    const std::size_t hi = lo + 1;
    const double width = grid[hi] - grid[lo];
    const double trial =
        grid[lo] + width * (open ? cubic_peak(value[lo], value[hi], slope[lo] * width,
                                              slope[hi] * width)
                                 : 0.5);
    const Evaluation e = evaluate(x, t_max, std::exp(trial), false, trial_);
    if (e.value > best_value) {
        best_value = e.value;
        w = e.weight;
        log_a = trial;
        best_.swap(trial_);
    }
    return {w, std::exp(log_a)};
}

// With x = |z|, the slab's posterior is a mixture of N(x − a, 1) cut to μ > 0
// and N(x + a, 1) cut to μ < 0, with masses in the ratio 1 : e; the median m
// is positive exactly when the posterior mass above 0 exceeds 1/2, and then
// solves P(μ > m | z) = 1/2, i.e. Φ(s) = Φ(x − a)·(1 + e)/(2p) with
// s = x − a − m, p the posterior slab probability. Differentiating
// w·(a/2)·exp(a²/2 − a·x)·Φ(s) = marginal(x)/2 in x gives
//   dm/dx = 1 − a·e^(2ax)·Φ(−x − a)/φ(s) − ((1 − w)/w)·((a − x)/a)·φ(x − a)/φ(s),
// the slope of the rule where it is not zero (it is flat inside the
// threshold, and odd in z, so its slope is even).
double LaplaceFit::shrink(std::span<const double> z, LaplacePrior prior,
                          std::span<double> median, std::span<double> slope) const
{
    const double w = prior.weight, a = prior.rate;
    double slopes = 0.0;
    for (std::size_t i = 0; i < z.size(); ++i) {
        const double x = std::fabs(z[i]);
        const LaplaceTerms& t = best_[i];
        const double slab = w / (w + (1.0 - w) * t.decay);
        const double share = (1.0 + t.e) / (2.0 * slab);
        double m = 0.0, d = 0.0;
        if (share < 1.0) {
            // Above the threshold, which few details are: the logarithmic parts.
            const LaplaceParts p = laplace_parts(x, a);
            const double s = normal_quantile_of_log(std::log(share) + p.lower);
            m = x - a - s;
            if (m > 0.0) {
                d = 1.0 -
                    std::exp(std::log(a) + p.ratio + p.lower + s * s / 2.0 + log_root_two_pi) -
                    (1.0 - w) / w * (a - x) / a * std::exp((s * s - (x - a) * (x - a)) / 2.0);
                slopes += d;
            }
        }
        if (!slope.empty()) slope[i] = d;
        const double sign = z[i] > 0.0 ? 1.0 : z[i] < 0.0 ? -1.0 : 0.0;
        median[i] = sign * std::max(m, 0.0);
    }
    return slopes;
}

std::size_t LaplaceFit::scratch_bytes(std::size_t size)
{
    return size * (2 * sizeof(LaplaceTerms) + sizeof(double));
}

}  // namespace varkel::denoise
