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
#include <vector>

#include "denoise/smooth.hpp"
#include "support/wide.hpp"

namespace {

using namespace varkel;

// Solves a x = b (dense, row-major, n × n) by Gaussian elimination with
// partial pivoting; a and b are overwritten.
std::vector<double> solve(std::vector<double> a, std::vector<double> b, std::size_t n)
{
    for (std::size_t c = 0; c < n; ++c) {
        std::size_t p = c;
        for (std::size_t r = c + 1; r < n; ++r)
            if (std::fabs(a[r * n + c]) > std::fabs(a[p * n + c])) p = r;
        for (std::size_t k = 0; k < n; ++k) std::swap(a[c * n + k], a[p * n + k]);
        std::swap(b[c], b[p]);
        for (std::size_t r = c + 1; r < n; ++r) {
            const double f = a[r * n + c] / a[c * n + c];
            for (std::size_t k = c; k < n; ++k) a[r * n + k] -= f * a[c * n + k];
            b[r] -= f * b[c];
        }
    }
    std::vector<double> x(n);
    for (std::size_t r = n; r-- > 0;) {
        double s = b[r];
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
        const double h0 = (nodes[k + 1] - nodes[k]) / span, h1 = (nodes[k + 2] - nodes[k + 1]) / span;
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
    const denoise::SmoothResult r2 = denoise::smooth_fit({xs, ys, vs, cs, most}, {fit2, nodes2, values2});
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

TEST(SmoothFit, PeakBytesGrowLinearlyInThePoints)
{
    const std::uint64_t small = denoise::smooth_peak_bytes(1000000, 128);
    const std::uint64_t large = denoise::smooth_peak_bytes(10000000, 128);
    EXPECT_LT(large - small, 9000000ull * 24);
    EXPECT_LT(small, 1000000ull * 24 + 2000000);
}

}  // namespace
