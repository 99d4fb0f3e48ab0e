// The fixed predictors: weights, details and the cut-back for few neighbours.
#include <gtest/gtest.h>

#include <cfloat>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <numeric>
#include <random>
#include <vector>

#include "exports/routines.hpp"
#include "lifting/accurate_fit.hpp"
#include "lifting/predict.hpp"
#include "linalg/normal_equations.hpp"
#include "support/grids.hpp"
#include "support/guarded.hpp"

using varkel::testing::Guarded;

namespace {

using Predictor = void (*)(int*, double*, double*, int*, int*, int*, int*, double*, int*);
const Predictor by_degree[] = {nullptr, linearpred, quadpred, cubicpred};

// Point 1 is removed; points 2 … N + 1 are its neighbours.
struct Neighbourhood {
    double removed_at;
    std::vector<double> nbrs_at;
};

struct Predicted {
    std::vector<double> weights;
    double coefficient;  // c(r) after the call
};

Predicted predict(Predictor predictor, const Neighbourhood& h, int intercept, int apply = 0,
                  std::vector<double> values = {})
{
    std::vector<double> x{h.removed_at};
    x.insert(x.end(), h.nbrs_at.begin(), h.nbrs_at.end());
    if (values.empty()) values.assign(x.size(), 0.0);
    std::vector<int> nbrs;
    for (std::size_t j = 0; j < h.nbrs_at.size(); ++j) nbrs.push_back(static_cast<int>(j) + 2);
    int removed = 1, n = static_cast<int>(nbrs.size());
    Guarded<double> weights(nbrs.size());
    predictor(nullptr, x.data(), values.data(), nbrs.data(), &removed, &intercept, &n,
              weights.data(), &apply);
    EXPECT_TRUE(weights.intact());
    return {weights.values(), values[0]};
}

void expect_weights(const std::vector<double>& actual, const std::vector<double>& expected,
                    double tolerance = 1e-12)
{
    ASSERT_EQ(actual.size(), expected.size());
    for (std::size_t j = 0; j < actual.size(); ++j) EXPECT_NEAR(actual[j], expected[j], tolerance);
}

TEST(Predictors, WorkedWeights)
{
    struct Case {
        int degree, intercept;
        Neighbourhood h;
        std::vector<double> weights;
    } cases[] = {
        {1, 1, {1, {0, 2}}, {0.5, 0.5}},
        {1, 1, {3, {0, 2}}, {-0.5, 1.5}},   // extrapolated
        {1, 0, {1.5, {1, 2}}, {0.3, 0.6}},  // through the origin: 1.5·1/5, 1.5·2/5
        {1, 2, {1.5, {1, 2}}, {0.3, 0.6}},  // intercept flag 2 is no intercept
        {2, 1, {1, {0, 2, 3}}, {1.0 / 3, 1, -1.0 / 3}},  // quadratic interpolation
        {3, 1, {1, {0, 2, 3, 4}}, {0.25, 1.5, -1, 0.25}},  // cubic interpolation
        {1, 1, {0, {0, 4.9406564584124654e-324}}, {1, 0}},  // a span of the least subnormal
    };
    for (auto& c : cases)
        expect_weights(predict(by_degree[c.degree], c.h, c.intercept).weights, c.weights);
}

TEST(Predictors, OneNeighbourIsItsOwnPrediction)
{
    for (int degree = 1; degree <= 3; ++degree)
        for (int intercept : {0, 1}) {
            const Predicted p = predict(by_degree[degree], {2.0, {7.0}}, intercept, 1, {10.0, 4.0});
            EXPECT_EQ(p.weights, std::vector<double>{1.0});
            EXPECT_EQ(p.coefficient, 6.0);
        }
}

// Few neighbours drop the highest powers: quadratic and cubic at N = 2 fit
// a line, cubic at N = 3 a parabola.
TEST(Predictors, CutBackForFewNeighbours)
{
    const Neighbourhood two{0.7, {-1.0, 2.5}}, three{0.7, {-1.0, 2.5, 3.1}};
    for (int intercept : {0, 1}) {
        const auto linear = predict(linearpred, two, intercept).weights;
        expect_weights(predict(quadpred, two, intercept).weights, linear);
        expect_weights(predict(cubicpred, two, intercept).weights, linear);
        expect_weights(predict(cubicpred, three, intercept).weights,
                       predict(quadpred, three, intercept).weights);
    }
}

TEST(Predictors, ApplyFlagOnlyWhenExactlyOne)
{
    const Neighbourhood h{1, {0, 2}};
    for (auto [apply, expected] : {std::pair{0, 5.0}, {2, 5.0}, {1, 5.0 - 2.0}}) {
        const Predicted p = predict(linearpred, h, 1, apply, {5.0, 1.0, 3.0});
        if (apply == 1) {
            EXPECT_DOUBLE_EQ(p.coefficient, expected);  // the weights are 0.5 up to rounding
        } else {
            EXPECT_EQ(p.coefficient, expected) << apply;  // untouched
        }
        expect_weights(p.weights, {0.5, 0.5});
    }
}

// Polynomial data of the fit's degree leaves no detail, on every kind of grid,
// far from zero and finely spaced included.
TEST(Predictors, PolynomialsLeaveNoDetail)
{
    using varkel::testing::GridKind;
    for (GridKind kind : {GridKind::sorted, GridKind::far, GridKind::thousand, GridKind::tiny}) {
        for (int degree = 1; degree <= 3; ++degree) {
            for (std::size_t n = degree + 1; n <= 6; ++n) {
                const auto grid = varkel::testing::make_grid(kind, n + 1, 40 + degree + n);
                Neighbourhood h{grid[n / 2], {}};
                for (std::size_t j = 0; j <= n; ++j)
                    if (j != n / 2) h.nbrs_at.push_back(grid[j]);
                // A polynomial of the degree, in a local variable so its values stay near 1.
                const double centre = grid[0], unit = std::fabs(grid[1] - grid[0]) * n;
                auto f = [&](double t) {
                    const double u = (t - centre) / unit;
                    return 1.0 - 2.0 * u + (degree >= 2 ? 0.5 * u * u : 0) +
                           (degree >= 3 ? 0.25 * u * u * u : 0);
                };
                std::vector<double> values{f(h.removed_at)};
                for (double t : h.nbrs_at) values.push_back(f(t));
                const Predicted p = predict(by_degree[degree], h, 1, 1, values);
                EXPECT_NEAR(p.coefficient, 0.0, 1e-10 * varkel::testing::scale_of(values))
                    << name(kind) << " degree " << degree << " N " << n;
            }
        }
    }
}

// Six neighbours at off + h·(0 … 5), removed point at off + 2.5h, exactly
// quadratic data: raw powers leave details of −2.94 (off 1000), NaN (off
// 10⁶) and 3.65 (h 10⁻⁶); the centred and scaled columns leave rounding.
TEST(Predictors, WellConditionedFarFromZeroAndFinelySpaced)
{
    struct Case {
        double off, h;
    } cases[] = {{1000, 1}, {1e6, 1}, {0, 1e-6}, {0, 1}};
    for (auto& c : cases) {
        Neighbourhood hood{c.off + 2.5 * c.h, {}};
        for (int j = 0; j < 6; ++j) hood.nbrs_at.push_back(c.off + c.h * j);
        auto f = [&](double t) {
            const double u = (t - c.off) / c.h;
            return 3.0 - u + 0.5 * u * u;
        };
        std::vector<double> values{f(hood.removed_at)};
        for (double t : hood.nbrs_at) values.push_back(f(t));
        for (int degree : {2, 3}) {
            const Predicted p = predict(by_degree[degree], hood, 1, 1, values);
            EXPECT_NEAR(p.coefficient, 0.0, 1e-13) << c.off << " " << c.h << " degree " << degree;
        }
    }
}

// The weights through the BLAS and LAPACK (mmult, rmatsolve's eigen-
// decomposition by dsyevr) on the same centred and scaled columns.
std::vector<double> lapack_weights(int degree, bool intercept, const Neighbourhood& h)
{
    int n = static_cast<int>(h.nbrs_at.size());
    const int powers = std::min(degree, n - 1);
    int p = powers + (intercept ? 1 : 0);
    const double centre = intercept ? h.removed_at : 0.0;
    double scale = 0;
    for (double t : h.nbrs_at) scale = std::max(scale, std::fabs(t - centre));
    auto row = [&](double t) {
        const double u = (t - centre) / scale;
        std::vector<double> r;
        if (intercept) r.push_back(1.0);
        for (int k = 1; k <= powers; ++k)
            r.push_back(k == 3 ? std::pow(u, 3.0) : k == 2 ? u * u : u);
        return r;
    };
    std::vector<double> x;
    for (double t : h.nbrs_at) {
        const auto r = row(t);
        x.insert(x.end(), r.begin(), r.end());
    }
    return varkel::testing::normal_equation_weights(x, n, p, row(h.removed_at));
}

// The predictors solve their fits by Householder QR; on well-conditioned fits
// the weights are those of the normal equations through LAPACK to 1e-12.
TEST(Predictors, WellConditionedFitsKeepTheNormalEquationsWeights)
{
    std::mt19937_64 random(99);
    std::uniform_real_distribution<double> gap(0.5, 1.5);
    double worst = 0;
    for (int trial = 0; trial < 300; ++trial) {
        const int n = 2 + static_cast<int>(random() % 5), degree = 1 + trial % 3;
        const bool intercept = trial % 2 == 0;
        Neighbourhood h{0, {}};
        double t = intercept ? 100.0 * gap(random) : 1.0 + gap(random);
        for (int j = 0; j < n; ++j) h.nbrs_at.push_back(t += gap(random));
        h.removed_at = h.nbrs_at[n / 2] - 0.5 * gap(random);
        const auto ours = predict(by_degree[degree], h, intercept ? 1 : 0).weights;
        const auto theirs = lapack_weights(degree, intercept, h);
        for (int j = 0; j < n; ++j)
            worst = std::max(worst,
                             std::fabs(ours[j] - theirs[j]) / std::max(1.0, std::fabs(theirs[j])));
    }
    EXPECT_LT(worst, 1e-12);
}

// A cubic without a constant term on four neighbours at 5.1775, 5.1785,
// 5.1799 and 5.1815, predicting 5.1803: the scaled design has condition
// number 6.6·10⁷ (κ(XᵀX) 4.2·10¹⁵). The exact weights, from the normal
// equations in 50-digit arithmetic (mpmath), are (−0.197518345, 0.337057882,
// 0.611812269, 0.248648194); the normal equations in double gave (−0.171,
// 0.333, 0.599, 0.273), 5 % off. The QR solve keeps an error of a few times
// κ·u against a long-double QR.
TEST(Predictors, IllConditionedFitKeepsAnErrorOfOrderKappaTimesRounding)
{
    const Neighbourhood h{5.1803, {5.1775, 5.1785, 5.1799, 5.1815}};
    const std::vector<double> w = predict(cubicpred, h, 0).weights;
    const double exact[] = {-0.197518345, 0.337057882, 0.611812269, 0.248648194};
    for (int j = 0; j < 4; ++j) EXPECT_NEAR(w[j], exact[j], 1e-7);

    if (!varkel::testing::wide_is_wider()) GTEST_SKIP() << "long double is no wider than double";
    std::vector<double> x{h.removed_at};
    x.insert(x.end(), h.nbrs_at.begin(), h.nbrs_at.end());
    const auto accurate = varkel::testing::accurate_fit(3, false, x, 0, {1, 2, 3, 4});
    EXPECT_NEAR(static_cast<double>(accurate.condition), 6.6e7, 0.1e7);
    long double error = 0, norm = 0;
    for (int j = 0; j < 4; ++j) {
        error += (w[j] - accurate.weights[j]) * (w[j] - accurate.weights[j]);
        norm += accurate.weights[j] * accurate.weights[j];
    }
    EXPECT_LT(std::sqrt(error / norm), 4 * accurate.condition * DBL_EPSILON / 2);
}

// The lines, with a constant term from the closed form of the centred
// positions and through the origin from u_j·u(r)/Σ u_k², against the
// long-double QR of the same fit: clusters far from 0, time stamps near
// 1.7·10⁹ s a second and a few units of rounding apart, spacings near the
// smallest normal numbers, extrapolation to either side, and neighbour
// counts on both sides of the unrolled ones (up to 6) and of the fixed
// scratch (up to 8). Their designs have condition at most √(2N); the
// weights stay within a few units of rounding of ‖w‖ (measured: 3 at most),
// where sums of the raw positions would lose every digit at 1.7·10⁹, and
// the estimate is that of an accurate solve of the design as scaled.
TEST(Predictors, LinesAreAccurateWhateverTheOffsetAndSpacing)
{
    if (!varkel::testing::wide_is_wider()) GTEST_SKIP() << "long double is no wider than double";
    struct Case {
        double offset, spacing;
    } cases[] = {{0, 1},        {1e3, 1},    {1e6, 1e-3}, {1.7e9, 1},
                 {1.7e9, 1e-6}, {-1.7e9, 3}, {0, 1e-300}, {1e-300, 1e-310}};
    std::mt19937_64 random(77);
    std::uniform_real_distribution<double> unit(0, 1);
    double worst = 0;
    for (const Case& c : cases)
        for (std::size_t n : {2, 3, 4, 5, 6, 7, 9, 12})
            for (double at : {0.5, 0.0, 1.0, -0.7, 2.5}) {  // where r lies, in units of the range
                std::vector<double> x{0.0};
                for (std::size_t j = 0; j < n; ++j)
                    x.push_back(c.offset + c.spacing * (static_cast<double>(j) + unit(random)));
                const auto [lo, hi] = std::minmax_element(x.begin() + 1, x.end());
                x[0] = *lo + at * (*hi - *lo);
                const Neighbourhood h{x[0], {x.begin() + 1, x.end()}};
                std::vector<std::size_t> nbrs(n);
                std::iota(nbrs.begin(), nbrs.end(), 1);
                for (int intercept : {1, 0}) {
                    const std::vector<double> w = predict(linearpred, h, intercept).weights;
                    const auto exact = varkel::testing::accurate_fit(1, intercept == 1, x, 0, nbrs);
                    long double error = 0, norm = 0;
                    for (std::size_t j = 0; j < n; ++j) {
                        error += (w[j] - exact.weights[j]) * (w[j] - exact.weights[j]);
                        norm += exact.weights[j] * exact.weights[j];
                    }
                    const double relative = static_cast<double>(std::sqrt(error / norm));
                    worst = std::max(worst, relative / (DBL_EPSILON / 2));
                    EXPECT_LT(relative, 8 * DBL_EPSILON / 2)
                        << c.offset << " " << c.spacing << " N " << n << " at " << at << " "
                        << intercept;
                    // The estimate is that of the design as the library scales
                    // it (the rounding of its centre shifts u, which changes
                    // the condition of [1, u] but not the fit).
                    double centre = 0, stretch = 1, scale = 0;
                    if (intercept == 1) {
                        scale = *hi - *lo;
                        centre = *lo + 0.5 * scale;
                        stretch = 2;
                    } else {
                        for (std::size_t j = 1; j <= n; ++j)
                            scale = std::max(scale, std::fabs(x[j]));
                    }
                    std::vector<varkel::testing::Wide> design, e;
                    for (std::size_t j = 0; j <= n; ++j) {
                        auto& row = j == 0 ? e : design;
                        if (intercept == 1) row.push_back(1);
                        row.push_back(stretch * (x[j] - centre) / scale);
                    }
                    const auto scaled = varkel::testing::accurate_least_squares(
                        design, n, intercept == 1 ? 2 : 1, e);
                    varkel::lifting::LocalFit fit;
                    std::vector<double> unused(n);
                    const double condition =
                        fit.weights({1, intercept == 1}, x, 0, nbrs, unused);
                    EXPECT_NEAR(condition, static_cast<double>(scaled.condition),
                                1e-13 * static_cast<double>(scaled.condition))
                        << c.offset << " " << c.spacing << " N " << n << " at " << at << " "
                        << intercept;
                }
            }
    RecordProperty("worst_units_of_rounding", std::to_string(worst));
}

// The adaptive choice prepares each kind of fit once and takes the fits of
// that kind from it; they are, bit for bit, the fits computed alone, for
// every degree, every neighbour count from 1 to 12 and clustered positions
// far from 0 whose cubic designs are ill-conditioned.
TEST(Predictors, PreparedFitsAreTheFitsAloneBitForBit)
{
    std::mt19937_64 random(13);
    std::uniform_real_distribution<double> unit(0, 1);
    for (int trial = 0; trial < 200; ++trial) {
        const std::size_t n = 1 + trial % 12;
        const double offset = trial % 4 == 0 ? 1e6 : trial % 4 == 1 ? 1.7e9 : 0.0;
        std::vector<double> x(n + 1);
        for (double& t : x) t = offset + 10 * unit(random);
        std::vector<std::size_t> nbrs(n);
        std::iota(nbrs.begin(), nbrs.end(), 1);
        varkel::lifting::LocalFit alone, prepared;
        for (bool intercept : {false, true}) {
            prepared.prepare(intercept, 3, x, 0, nbrs);
            for (int degree = 1; degree <= 3; ++degree) {
                const varkel::lifting::Fit fit{degree, intercept};
                std::vector<double> w(n), v(n);
                const double c = alone.weights(fit, x, 0, nbrs, w);
                const double d = prepared.prepared_weights(
                    varkel::lifting::columns_kept(fit, n).degree, v);
                EXPECT_EQ(std::memcmp(w.data(), v.data(), n * sizeof(double)), 0)
                    << trial << " degree " << degree << " " << intercept;
                EXPECT_EQ(std::memcmp(&c, &d, sizeof c), 0) << trial << " degree " << degree;
            }
        }
    }
}

// Both kinds prepared side by side give, bit for bit, what each kind
// prepared alone gives: every leading fit's value at the removed point on
// the coefficients, its estimate, and every degree's weights, for the
// neighbour counts the pairing takes (3 to 6) and clustered positions far
// from 0 whose cubic designs are ill-conditioned; other counts are not taken.
TEST(Predictors, BothKindsSideBySideAreEachKindAloneBitForBit)
{
    std::mt19937_64 random(14);
    std::uniform_real_distribution<double> unit(0, 1);
    auto same = [](double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; };
    for (int trial = 0; trial < 400; ++trial) {
        const std::size_t n = 1 + trial % 8;
        const double offset = trial % 4 == 0 ? 1e6 : trial % 4 == 1 ? 1.7e9 : 0.0;
        const double spread = trial % 3 == 0 ? 1e-3 : 10.0;
        std::vector<double> x(n + 1), coeffs(n + 1);
        for (double& t : x) t = offset + spread * unit(random);
        for (double& c : coeffs) c = trial % 5 == 0 ? 1e300 * (unit(random) - 0.5) : unit(random);
        std::vector<std::size_t> nbrs(n);
        std::iota(nbrs.begin(), nbrs.end(), 1);
        const std::vector<double> values(coeffs.begin() + 1, coeffs.end());
        varkel::lifting::LocalFit both, alone;
        const bool taken = both.prepare_both(3, x, 0, nbrs, coeffs);
        EXPECT_EQ(taken, n >= 3 && n <= 6) << n;
        if (!taken) continue;
        for (bool intercept : {false, true}) {
            std::vector<double> predictions(4);
            ASSERT_TRUE(alone.prepare_predictions(intercept, 3, x, 0, nbrs, values, predictions));
            const std::size_t p = static_cast<std::size_t>(
                varkel::lifting::columns_kept({3, intercept}, n).degree + (intercept ? 1 : 0));
            for (std::size_t k = 1; k <= p; ++k) {
                EXPECT_TRUE(same(both.both_prediction(intercept, k), predictions[k - 1]))
                    << trial << " k " << k << " " << intercept;
                EXPECT_TRUE(same(both.both_condition(intercept, k), alone.prepared_condition(k)))
                    << trial << " k " << k << " " << intercept;
            }
            for (int degree = 1; degree <= 3; ++degree) {
                const int kept = varkel::lifting::columns_kept({degree, intercept}, n).degree;
                std::vector<double> w(n), v(n);
                const double c = alone.prepared_weights(kept, w);
                const double d = both.both_weights(intercept, kept, v);
                EXPECT_EQ(std::memcmp(w.data(), v.data(), n * sizeof(double)), 0)
                    << trial << " degree " << degree << " " << intercept;
                EXPECT_TRUE(same(c, d)) << trial << " degree " << degree << " " << intercept;
            }
        }
    }
}

TEST(Predictors, DegenerateFitsGiveNonFiniteWeightsUnreported)
{
    const auto same_place = predict(linearpred, {1, {2, 2}}, 1).weights;
    EXPECT_FALSE(std::isfinite(same_place[0]) && std::isfinite(same_place[1]));
    const auto at_origin = predict(quadpred, {0, {0, 0, 0}}, 0).weights;
    EXPECT_FALSE(std::isfinite(at_origin[0]));
}

}  // namespace
