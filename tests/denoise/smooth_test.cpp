// The smooth coarse-scale fit against its normal equations formed densely:
// at the λ it chose, the node values solve (BᵀV⁻¹B + εI + λ DᵀD) β = BᵀV⁻¹y,
// B the interpolation matrix written out and D the penalty's square root,
// and the degrees of freedom are Σ_i c_i (B A⁻¹ Bᵀ)_ii; the fit does not
// depend on the order the points come in. (Its agreement with the R code it
// replaced is tested from R, tests/testthat/test-denoise-stages.R.)
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "denoise/smooth.hpp"
#include "support/wide.hpp"

namespace {

using namespace varkel;

// Solves a x = b (dense, row-major, n × n) by Gaussian elimination with
// partial pivoting; a and b are overwritten.
template <class Real>
std::vector<Real> solve(std::vector<Real> a, std::vector<Real> b, std::size_t n)
{
    for (std::size_t c = 0; c < n; ++c) {
        std::size_t p = c;
        for (std::size_t r = c + 1; r < n; ++r)
            if (std::fabs(a[r * n + c]) > std::fabs(a[p * n + c])) p = r;
        for (std::size_t k = 0; k < n; ++k) std::swap(a[c * n + k], a[p * n + k]);
        std::swap(b[c], b[p]);
        for (std::size_t r = c + 1; r < n; ++r) {
            const Real f = a[r * n + c] / a[c * n + c];
            for (std::size_t k = c; k < n; ++k) a[r * n + k] -= f * a[c * n + k];
            b[r] -= f * b[c];
        }
    }
    std::vector<Real> x(n);
    for (std::size_t r = n; r-- > 0;) {
        Real s = b[r];
        for (std::size_t k = r + 1; k < n; ++k) s -= a[r * n + k] * x[k];
        x[r] = s / a[r * n + r];
    }
    return x;
}

struct Case {
    std::size_t n, most;
};

class SmoothFit : public ::testing::TestWithParam<Case> {};

TEST_P(SmoothFit, SolvesItsNormalEquationsAndCountsItsTrace)
{
    const auto [n, most] = GetParam();
    std::mt19937_64 random(7 + n);
    std::normal_distribution<double> gap(1.0, 0.4), noise(0.0, 0.3);
    std::uniform_real_distribution<double> variance(0.5, 2.0);
    std::vector<double> x(n), y(n), v(n), c(n);
    double t = 0.0;
    for (double& p : x) {
        p = t;
        t += std::fabs(gap(random));
    }
    std::shuffle(x.begin(), x.end(), random);
    for (std::size_t i = 0; i < n; ++i) {
        y[i] = std::sin(x[i] / 4.0) + noise(random);
        v[i] = variance(random);
        c[i] = static_cast<double>(1 + i % 3);
    }
    const std::size_t m = denoise::smooth_nodes(n, most);
    std::vector<double> fit(n), nodes(m), values(m);
    const denoise::SmoothResult r = denoise::smooth_fit({x, y, v, c, most}, {fit, nodes, values});
    ASSERT_EQ(r.nodes, m);

    // B written out: each point between its two nodes, by position.
    std::vector<double> B(n * m, 0.0);
    for (std::size_t i = 0; i < n; ++i) {
        std::size_t k = 0;
        while (k + 2 < m && nodes[k + 1] <= x[i]) ++k;
        const double s = (x[i] - nodes[k]) / (nodes[k + 1] - nodes[k]);
        B[i * m + k] = 1.0 - s;
        B[i * m + k + 1] = s;
    }
    const double low = *std::ranges::min_element(x), span = *std::ranges::max_element(x) - low;
    std::vector<double> A(m * m, 0.0), rhs(m, 0.0);
    for (std::size_t i = 0; i < n; ++i)
        for (std::size_t a = 0; a < m; ++a) {
            rhs[a] += B[i * m + a] * y[i] / v[i];
            for (std::size_t b = 0; b < m; ++b) A[a * m + b] += B[i * m + a] * B[i * m + b] / v[i];
        }
    double trace = 0.0;
    for (std::size_t a = 0; a < m; ++a) trace += A[a * m + a];
    for (std::size_t a = 0; a < m; ++a) A[a * m + a] += 1e-12 * trace / static_cast<double>(m);
    for (std::size_t k = 0; k + 2 < m; ++k) {
        const double h0 = (nodes[k + 1] - nodes[k]) / span,
                     h1 = (nodes[k + 2] - nodes[k + 1]) / span;
        const double w = std::sqrt(2.0 / (h0 + h1));
        const double row[3] = {w / h0, -w * (1.0 / h0 + 1.0 / h1), w / h1};
        for (int a = 0; a < 3; ++a)
            for (int b = 0; b < 3; ++b) A[(k + a) * m + k + b] += r.lambda * row[a] * row[b];
    }
    const std::vector<double> beta = solve(A, rhs, m);
    double scale = 0.0;
    for (double b : beta) scale = std::max(scale, std::fabs(b));
    for (std::size_t k = 0; k < m; ++k) EXPECT_NEAR(values[k], beta[k], 1e-8 * scale) << k;
    double df = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
        const std::vector<double> column =
            solve(A, std::vector<double>(B.begin() + i * m, B.begin() + (i + 1) * m), m);
        double h = 0.0;
        for (std::size_t a = 0; a < m; ++a) h += B[i * m + a] * column[a];
        df += c[i] * h;
        double interpolated = 0.0;
        for (std::size_t a = 0; a < m; ++a) interpolated += B[i * m + a] * values[a];
        EXPECT_NEAR(fit[i], interpolated, 1e-12 * scale) << i;
    }
    EXPECT_NEAR(r.df, df, 1e-8 * df);
    EXPECT_GT(r.lambda, 0.0);

    // The same points in another order: the same fit at every point.
    std::vector<std::size_t> p(n);
    std::iota(p.begin(), p.end(), std::size_t{0});
    std::ranges::reverse(p);
    std::vector<double> xs(n), ys(n), vs(n), cs(n), fit2(n), nodes2(m), values2(m);
    for (std::size_t i = 0; i < n; ++i) {
        xs[i] = x[p[i]];
        ys[i] = y[p[i]];
        vs[i] = v[p[i]];
        cs[i] = c[p[i]];
    }
    const denoise::SmoothResult r2 =
        denoise::smooth_fit({xs, ys, vs, cs, most}, {fit2, nodes2, values2});
    // The sums are long double, as R's are: in another order they round to
    // the same double wherever long double is wider.
    if (varkel::testing::wide_is_wider())
        EXPECT_EQ(r2.lambda, r.lambda);
    else
        EXPECT_NEAR(r2.lambda, r.lambda, 1e-12 * r.lambda);
    for (std::size_t i = 0; i < n; ++i) EXPECT_NEAR(fit2[i], fit[p[i]], 1e-12 * scale);
}

INSTANTIATE_TEST_SUITE_P(Sizes, SmoothFit,
                         ::testing::Values(Case{12, 128}, Case{40, 12}, Case{300, 25}));

// The extremes of the data against the normal equations formed densely in
// the wider type at the λ chosen, with the generalised cross-validation
// score of that λ no worse than its neighbours' on the grid: every point a
// node (B the identity), one point between neighbouring nodes, the fewest
// points denoise() fits, an exact line (the largest λ, where the lines must
// come through untouched), variances across 24 decades, and node values
// joined exactly by lines with no noise (λ = 0, interpolation).
struct Extreme {
    const char* name;
    std::size_t n, most;
    int signal;      // 0 sine and noise, 1 a line and noise, 2 node values joined by lines
                     // and no noise, 3 a line and no noise
    double decades;  // the variances span 10^decades along x
};

// By name: gtest would otherwise print the struct's bytes, padding included.
void PrintTo(const Extreme& c, std::ostream* os)
{
    *os << c.name;
}

class SmoothExtremes : public ::testing::TestWithParam<Extreme> {};

TEST_P(SmoothExtremes, SolveTheirNormalEquationsAtTheBestLambdaOfTheGrid)
{
    using varkel::testing::Wide;
    if (!varkel::testing::wide_is_wider()) GTEST_SKIP() << "long double is no wider than double";
    const Extreme c = GetParam();
    const std::size_t n = c.n, m = denoise::smooth_nodes(n, c.most);
    std::mt19937_64 random(11 + n);
    std::normal_distribution<double> gap(1.0, 0.4), noise(0.0, 0.3);
    std::vector<double> x(n), y(n), v(n), counts(n);
    double t = 0.0;
    for (double& p : x) {
        p = t;
        t += std::fabs(gap(random));
    }
    const double span = x[n - 1];
    // The nodes' ranks, as the fit takes them, for the piecewise-linear data.
    std::vector<double> at_node(m);
    for (double& a : at_node) a = noise(random) * 10.0;
    const double step = static_cast<double>(n - 1) / static_cast<double>(m - 1);
    std::vector<std::size_t> ranks(m);
    for (std::size_t k = 0; k < m; ++k)
        ranks[k] =
            k + 1 == m
                ? n - 1
                : static_cast<std::size_t>(std::nearbyint(1.0 + static_cast<double>(k) * step)) - 1;
    std::size_t k = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const double u = x[i] / span;
        v[i] = 0.09 * std::pow(10.0, c.decades * (u - 0.5));
        counts[i] = static_cast<double>(1 + i % 3);
        while (k + 2 < m && ranks[k + 1] <= i) ++k;
        const double s = (x[i] - x[ranks[k]]) / (x[ranks[k + 1]] - x[ranks[k]]);
        const double e = std::sqrt(v[i]) * noise(random);
        y[i] = c.signal == 0   ? std::sin(8.0 * u) + e
               : c.signal == 1 ? 2.0 - 3.0 * u + e
               : c.signal == 2 ? (1.0 - s) * at_node[k] + s * at_node[k + 1]
                               : 2.0 - 3.0 * u;
    }
    std::vector<std::size_t> order(n);
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::ranges::shuffle(order, random);
    std::vector<double> xs(n), ys(n), vs(n), cs(n);
    for (std::size_t i = 0; i < n; ++i) {
        xs[i] = x[order[i]];
        ys[i] = y[order[i]];
        vs[i] = v[order[i]];
        cs[i] = counts[order[i]];
    }
    std::vector<double> fit(n), nodes(m), values(m);
    const denoise::SmoothResult r =
        denoise::smooth_fit({xs, ys, vs, cs, c.most}, {fit, nodes, values});
    ASSERT_EQ(r.nodes, m);
    ASSERT_TRUE(std::isfinite(r.df) && std::isfinite(r.lambda)) << c.name;

    // B, BᵀV⁻¹B + εI, BᵀV⁻¹y and the penalty, in the wider type, by position.
    std::vector<Wide> B(n * m, 0.0), A(m * m, 0.0), rhs(m, 0.0), P(m * m, 0.0);
    for (std::size_t i = 0; i < n; ++i) {
        std::size_t j = 0;
        while (j + 2 < m && nodes[j + 1] <= x[i]) ++j;
        const Wide s =
            (static_cast<Wide>(x[i]) - nodes[j]) / (static_cast<Wide>(nodes[j + 1]) - nodes[j]);
        B[i * m + j] = 1 - s;
        B[i * m + j + 1] = s;
    }
    for (std::size_t i = 0; i < n; ++i)
        for (std::size_t a = 0; a < m; ++a) {
            if (B[i * m + a] == 0) continue;
            rhs[a] += B[i * m + a] * y[i] / v[i];
            for (std::size_t b = 0; b < m; ++b) A[a * m + b] += B[i * m + a] * B[i * m + b] / v[i];
        }
    Wide trace = 0;
    for (std::size_t a = 0; a < m; ++a) trace += A[a * m + a];
    for (std::size_t a = 0; a < m; ++a) A[a * m + a] += Wide(1e-12) * trace / static_cast<Wide>(m);
    for (std::size_t j = 0; j + 2 < m; ++j) {
        const Wide h0 = (static_cast<Wide>(nodes[j + 1]) - nodes[j]) / span,
                   h1 = (static_cast<Wide>(nodes[j + 2]) - nodes[j + 1]) / span;
        const Wide w = std::sqrt(2 / (h0 + h1));
        const Wide row[3] = {w / h0, -w * (1 / h0 + 1 / h1), w / h1};
        for (int a = 0; a < 3; ++a)
            for (int b = 0; b < 3; ++b) P[(j + a) * m + j + b] += row[a] * row[b];
    }
    // The inverse of a symmetric positive definite matrix, by Gauss-Jordan.
    const auto inverse = [&](std::vector<Wide> a) {
        std::vector<Wide> z(m * m, 0);
        for (std::size_t j = 0; j < m; ++j) z[j * m + j] = 1;
        for (std::size_t j = 0; j < m; ++j) {
            const Wide pivot = a[j * m + j];
            for (std::size_t l = 0; l < m; ++l) {
                a[j * m + l] /= pivot;
                z[j * m + l] /= pivot;
            }
            for (std::size_t i = 0; i < m; ++i) {
                if (i == j || a[i * m + j] == 0) continue;
                const Wide f = a[i * m + j];
                for (std::size_t l = 0; l < m; ++l) {
                    a[i * m + l] -= f * a[j * m + l];
                    z[i * m + l] -= f * z[j * m + l];
                }
            }
        }
        return z;
    };
    // At a λ: the node values, the score (its residual with the ridge's
    // term εβᵀβ, as the fit defines it, and the trace of the hat matrix),
    // the degrees of freedom.
    struct Dense {
        std::vector<Wide> beta;
        Wide risk, df;
    };
    const Wide ridge = Wide(1e-12) * trace / static_cast<Wide>(m);
    const auto dense = [&](Wide lambda) {
        std::vector<Wide> M(m * m);
        for (std::size_t a = 0; a < m * m; ++a) M[a] = A[a] + lambda * P[a];
        const std::vector<Wide> Z = inverse(M);
        Dense d{std::vector<Wide>(m, 0), 0, 0};
        for (std::size_t a = 0; a < m; ++a)
            for (std::size_t b = 0; b < m; ++b) d.beta[a] += Z[a * m + b] * rhs[b];
        Wide rss = 0, kept = 0;
        for (std::size_t i = 0; i < n; ++i) {
            Wide f = 0, h = 0;
            for (std::size_t a = 0; a < m; ++a) {
                if (B[i * m + a] == 0) continue;
                f += B[i * m + a] * d.beta[a];
                for (std::size_t b = 0; b < m; ++b) h += B[i * m + a] * Z[a * m + b] * B[i * m + b];
            }
            rss += (y[i] - f) * (y[i] - f) / v[i];
            d.df += counts[i] * h;
        }
        for (Wide b : d.beta) rss += ridge * b * b;
        for (std::size_t a = 0; a < m; ++a)
            for (std::size_t b = 0; b < m; ++b)
                kept += Z[a * m + b] * (A[b * m + a] - (a == b ? ridge : 0));
        const Wide free = static_cast<Wide>(n) - kept;
        d.risk = static_cast<Wide>(n) * rss / (free * free);
        return d;
    };
    const Dense at = dense(r.lambda);
    double scale = 0.0;
    for (double b : values) scale = std::max(scale, std::fabs(b));
    for (std::size_t j = 0; j < m; ++j)
        EXPECT_NEAR(values[j], static_cast<double>(at.beta[j]), 1e-9 * scale)
            << c.name << ", node " << j;
    EXPECT_NEAR(r.df, static_cast<double>(at.df), 1e-9 * r.df) << c.name;
    for (std::size_t i = 0; i < n; ++i) {
        const std::size_t p = order[i];
        Wide f = 0;
        for (std::size_t a = 0; a < m; ++a) f += B[p * m + a] * values[a];
        EXPECT_NEAR(fit[i], static_cast<double>(f), 1e-12 * scale) << c.name << ", point " << i;
    }
    // The grid: 0 and 60 values from 1e-4 to 1e9 in log, over the largest θ
    // with Px = θAx, the least at which θA − P has a Cholesky factor.
    const auto definite = [&](Wide theta) {
        std::vector<Wide> a(m * m);
        for (std::size_t l = 0; l < m * m; ++l) a[l] = theta * A[l] - P[l];
        for (std::size_t j = 0; j < m; ++j) {
            for (std::size_t l = 0; l < j; ++l) a[j * m + j] -= a[l * m + j] * a[l * m + j];
            if (!(a[j * m + j] > 0)) return false;
            a[j * m + j] = std::sqrt(a[j * m + j]);
            for (std::size_t i = j + 1; i < m; ++i) {
                for (std::size_t l = 0; l < j; ++l) a[j * m + i] -= a[l * m + j] * a[l * m + i];
                a[j * m + i] /= a[j * m + j];
            }
        }
        return true;
    };
    Wide low = 0, high = 1;
    while (!definite(high)) high *= 2;
    for (int step = 0; step < 70; ++step)
        (definite((low + high) / 2) ? high : low) = (low + high) / 2;
    std::vector<double> grid{0.0};
    for (int step = 0; step < 60; ++step)
        grid.push_back(static_cast<double>(
            std::exp(std::log(Wide(1e-4)) + step * std::log(Wide(1e13)) / 59) / high));
    std::size_t chosen = 0;
    for (std::size_t l = 1; l < grid.size(); ++l)
        if (std::fabs(grid[l] - r.lambda) < std::fabs(grid[chosen] - r.lambda)) chosen = l;
    EXPECT_NEAR(r.lambda, grid[chosen], 1e-12 * grid[chosen]) << c.name;
    // Where there is noise to weigh, no value of the grid scores better
    // (without, the score is the ridge's and the rounding's).
    if (c.signal < 2) {
        for (std::size_t l = 1; l < grid.size(); ++l)
            EXPECT_LE(at.risk, dense(grid[l]).risk * (1 + 1e-9)) << c.name << ", grid value " << l;
    }
    if (c.signal == 3) {
        // The line left alone but for the ridge's 1e-12.
        for (std::size_t i = 0; i < n; ++i)
            EXPECT_NEAR(fit[i], ys[i], 1e-11) << c.name << ", point " << i;
    }
    if (c.signal == 2 && m < n) {
        // Interpolation of the node values.
        EXPECT_EQ(r.lambda, 0.0) << c.name;
        for (std::size_t i = 0; i < n; ++i)
            EXPECT_NEAR(fit[i], ys[i], 1e-10 * scale) << c.name << ", point " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SmoothExtremes,
    ::testing::Values(Extreme{"the fewest points, every one a node", 8, 128, 0, 0.0},
                      Extreme{"every point a node", 100, 128, 0, 2.0},
                      Extreme{"every point a node, no noise", 60, 128, 2, 0.0},
                      Extreme{"one point between neighbouring nodes", 255, 128, 0, 0.0},
                      Extreme{"a line and noise", 300, 128, 1, 0.0},
                      Extreme{"a line and noise, variances across 12 decades", 1000, 128, 1, 12.0},
                      Extreme{"an exact line", 300, 128, 3, 0.0},
                      Extreme{"variances across 24 decades", 1000, 128, 0, 24.0},
                      Extreme{"node values joined by lines, no noise", 400, 40, 2, 0.0}),
    [](const auto& info) { return "case" + std::to_string(info.index); });

TEST(SmoothFit, PeakBytesGrowLinearlyInThePoints)
{
    const std::uint64_t small = denoise::smooth_peak_bytes(1000000, 128);
    const std::uint64_t large = denoise::smooth_peak_bytes(10000000, 128);
    EXPECT_LT(large - small, 9000000ull * 24);
    EXPECT_LT(small, 1000000ull * 24 + 2000000);
}

}  // namespace
