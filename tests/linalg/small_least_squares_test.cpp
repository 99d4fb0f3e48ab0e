// The small least-squares solve of the local fits: weights w = X(XᵀX)⁻¹e by
// Householder QR, and its condition estimate.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <random>
#include <vector>

#include "exports/routines.hpp"
#include "linalg/accurate_least_squares.hpp"
#include "linalg/normal_equations.hpp"
#include "linalg/small_least_squares.hpp"

namespace {

using namespace varkel::testing;

struct Solved {
    std::vector<double> weights;
    double condition;
};

Solved solve(std::vector<double> design, std::size_t p, const std::vector<double>& e)
{
    const std::size_t n = design.size() / p;
    std::vector<double> w(n + 1, -7.0);  // one guard entry
    const double condition = varkel::linalg::least_squares_weights(design, n, p, e, w);
    EXPECT_EQ(w[n], -7.0);
    w.resize(n);
    return {w, condition};
}

TEST(SmallLeastSquares, WorkedWeights)
{
    struct Case {
        std::vector<double> design;
        std::size_t p;
        std::vector<double> e, weights;
        double condition;  // ‖R‖_F·‖R⁻¹‖_F
    } cases[] = {
        {{1, -1, 1, 1}, 2, {1, 0}, {0.5, 0.5}, 2},  // the line through 2 points, at their middle
        {{1, -1, 1, 1}, 2, {1, 3}, {-1, 2}, 2},     // and extrapolated to u = 3
        {{1, 2}, 1, {1.5}, {0.3, 0.6}, 1},          // through the origin: 1.5·(1, 2)/5
        {{1, 1, 1}, 1, {1}, {1.0 / 3, 1.0 / 3, 1.0 / 3}, 1},  // the mean
        // The parabola through u = −1, 0, 1 at u = 0.5: (−1/8, 3/4, 3/8).
        {{1, -1, 1, 1, 0, 0, 1, 1, 1}, 3, {1, 0.5, 0.25}, {-0.125, 0.75, 0.375}, NAN},
    };
    for (const Case& c : cases) {
        const Solved s = solve(c.design, c.p, c.e);
        for (std::size_t j = 0; j < c.weights.size(); ++j)
            EXPECT_NEAR(s.weights[j], c.weights[j], 8 * DBL_EPSILON);
        if (!std::isnan(c.condition)) {
            EXPECT_NEAR(s.condition, c.condition, 8 * DBL_EPSILON);
        }
    }
}

// The weights are those of the normal equations within κ(XᵀX)·10⁻¹⁴
// relative, the normal equations' own error (so within 10⁻¹² where κ(XᵀX) is
// at most 10²), and the estimate lies between κ₂ and p·κ₂ (κ₂ from the
// eigenvalues of XᵀX through dsyevr).
TEST(SmallLeastSquares, WellConditionedDesignsAgreeWithTheNormalEquations)
{
    std::mt19937_64 random(31);
    std::normal_distribution<double> entry;
    for (int trial = 0; trial < 400; ++trial) {
        const int p = 1 + trial % 4, n = p + static_cast<int>(random() % 5);
        std::vector<double> x(n * p), e(p);
        for (double& v : x) v = entry(random);
        for (double& v : e) v = entry(random);
        const Solved s = solve(x, p, e);
        const std::vector<double> w = normal_equation_weights(x, n, p, e);

        std::vector<double> g(p * p, 0.0), values(p), vectors(p * p);
        for (int j = 0; j < n; ++j)
            for (int a = 0; a < p; ++a)
                for (int b = 0; b < p; ++b) g[a * p + b] += x[j * p + a] * x[j * p + b];
        int order = p, smallest_first = 0;
        mysvd(g.data(), &order, values.data(), vectors.data(), &smallest_first);
        const double kappa = std::sqrt(values[p - 1] / values[0]);
        if (kappa > 1e5) continue;

        double norm = 0;
        for (double v : w) norm = std::max(norm, std::fabs(v));
        const double tolerance = std::max(kappa * kappa, 10.0) * 1e-14 * norm;
        for (int j = 0; j < n; ++j) EXPECT_NEAR(s.weights[j], w[j], tolerance) << trial;
        EXPECT_GE(s.condition, kappa * (1 - 1e-12)) << trial;
        EXPECT_LE(s.condition, p * kappa * (1 + 1e-12)) << trial;
    }
}

// Nearly dependent columns: the powers 1, u, u², u³ of positions packed into
// a width δ. The weights keep an error of a few times κ·u against the
// long-double solve, where the normal equations, squaring κ, lose every digit
// by δ = 10⁻³.
TEST(SmallLeastSquares, IllConditionedDesignsKeepAnErrorOfOrderKappaTimesRounding)
{
    if (!wide_is_wider()) GTEST_SKIP() << "long double is no wider than double here";
    std::mt19937_64 random(8);
    std::uniform_real_distribution<double> unit(0, 1);
    for (double delta : {1e-1, 1e-2, 1e-3}) {
        for (int trial = 0; trial < 20; ++trial) {
            const std::size_t n = 4 + trial % 3, p = 4;
            std::vector<double> x(n * p), e(p);
            std::vector<Wide> wide(n * p), wide_e(p);
            auto powers = [](double u, double* row, Wide* wide_row) {
                for (int d = 0; d < 4; ++d) {
                    row[d] = d == 0 ? 1.0 : d == 1 ? u : d == 2 ? u * u : u * u * u;
                    wide_row[d] = row[d];  // the same design, exactly
                }
            };
            for (std::size_t j = 0; j < n; ++j)
                powers(1 + delta * unit(random), &x[j * p], &wide[j * p]);
            powers(1 + delta * (unit(random) - 0.5), e.data(), wide_e.data());
            const Solved s = solve(x, p, e);
            const AccurateWeights exact = accurate_least_squares(wide, n, p, wide_e);
            Wide error = 0, norm = 0;
            for (std::size_t j = 0; j < n; ++j) {
                error += (s.weights[j] - exact.weights[j]) * (s.weights[j] - exact.weights[j]);
                norm += exact.weights[j] * exact.weights[j];
            }
            const double relative = static_cast<double>(std::sqrt(error / norm));
            const double kappa = static_cast<double>(exact.condition);
            EXPECT_LT(relative, 8 * kappa * DBL_EPSILON / 2) << delta << " κ " << kappa;
            EXPECT_NEAR(s.condition, kappa, 1e-3 * kappa) << delta;
        }
    }
}

// One factorisation serves every leading set of columns: the weights and the
// estimate of the first k columns are, bit for bit, those of the n × k
// design solved alone, for row counts on both sides of the unrolled shapes
// (up to 6 rows) and for nearly dependent columns as well as random ones.
TEST(SmallLeastSquares, NestedFitsAreTheNarrowerFitsBitForBit)
{
    std::mt19937_64 random(5);
    std::normal_distribution<double> entry;
    for (int trial = 0; trial < 600; ++trial) {
        const std::size_t p = 1 + trial % 4, n = p + static_cast<std::size_t>(random() % 7);
        const bool powers = trial % 3 == 0;  // 1, u, u², u³ of clustered u: κ up to 10⁸
        std::vector<double> x(n * p), e(p);
        auto fill = [&](double* row) {
            const double u = 1 + 1e-2 * entry(random);
            for (std::size_t c = 0; c < p; ++c)
                row[c] = powers ? (c == 0 ? 1.0 : c == 1 ? u : c == 2 ? u * u : u * u * u)
                                : entry(random);
        };
        for (std::size_t j = 0; j < n; ++j) fill(&x[j * p]);
        fill(e.data());
        std::vector<double> factored = x;
        varkel::linalg::NestedLeastSquares qr;
        qr.factor(factored, n, p, e);
        for (std::size_t k = 1; k <= p; ++k) {
            std::vector<double> narrow(n * k), w(n + 1, -7.0);
            for (std::size_t j = 0; j < n; ++j)
                for (std::size_t c = 0; c < k; ++c) narrow[j * k + c] = x[j * p + c];
            const Solved alone = solve(narrow, k, std::vector<double>(e.begin(), e.begin() + k));
            const double condition = qr.weights(factored, k, w);
            EXPECT_EQ(w[n], -7.0);
            w.resize(n);
            EXPECT_EQ(w, alone.weights) << trial << " k " << k;
            EXPECT_EQ(condition, alone.condition) << trial << " k " << k;
        }
    }
}

// The leading fits' values at e from one application of Qᵀ to the data:
// factor_and_predict leaves the factorisation `factor` leaves, bit for bit
// (with the ones of a constant first column used unread as well), its
// predictions are those `predictions` gives afterwards, bit for bit, the
// data stay as they were, and each prediction is the exact fit's value
// (long-double QR of the same design) within the accuracy of the weights'
// own weighted sum, for designs up to κ ≈ 10⁸, for row counts on both sides
// of the unrolled shapes.
TEST(SmallLeastSquares, PredictionsOfTheLeadingFitsFromOneQR)
{
    if (!wide_is_wider()) GTEST_SKIP() << "long double is no wider than double here";
    std::mt19937_64 random(9);
    std::normal_distribution<double> entry;
    for (int trial = 0; trial < 600; ++trial) {
        const std::size_t p = 1 + trial % 4, n = p + static_cast<std::size_t>(random() % 8);
        const bool powers = trial % 2 == 0;  // 1, u, u², u³ of clustered u
        const double spread = trial % 3 == 0 ? 1e-2 : 1.0;
        std::vector<double> x(n * p), e(p), c(n);
        auto fill = [&](double* row) {
            const double u = 1 + spread * entry(random);
            for (std::size_t k = 0; k < p; ++k)
                row[k] = powers ? (k == 0 ? 1.0 : k == 1 ? u : k == 2 ? u * u : u * u * u)
                                : entry(random);
        };
        for (std::size_t j = 0; j < n; ++j) fill(&x[j * p]);
        fill(e.data());
        for (double& v : c) v = entry(random);

        std::vector<double> by_factor = x, fused = x, values = c, work(n), predicted(p),
                            again(p), w(n), projected = c;
        varkel::linalg::NestedLeastSquares qr, fused_qr;
        qr.factor(by_factor, n, p, e);
        fused_qr.factor_and_predict(fused, n, p, powers, e, values, work, predicted);
        EXPECT_EQ(fused, by_factor) << trial;
        EXPECT_EQ(values, c) << trial;
        qr.predictions(by_factor, projected, again);
        EXPECT_EQ(again, predicted) << trial;

        std::vector<Wide> wide(x.begin(), x.end()), wide_e(e.begin(), e.end());
        for (std::size_t k = 1; k <= p; ++k) {
            EXPECT_EQ(fused_qr.condition(k), qr.weights(by_factor, k, w)) << trial;
            std::vector<Wide> narrow(n * k), narrow_e(wide_e.begin(), wide_e.begin() + k);
            for (std::size_t j = 0; j < n; ++j)
                for (std::size_t q = 0; q < k; ++q) narrow[j * k + q] = wide[j * p + q];
            const AccurateWeights exact = accurate_least_squares(narrow, n, k, narrow_e);
            Wide value = 0, scale = 0;
            for (std::size_t j = 0; j < n; ++j) {
                value += exact.weights[j] * c[j];
                scale += std::fabs(exact.weights[j] * c[j]);
            }
            const Wide bound = 8 * (exact.condition + 10) * DBL_EPSILON / 2 * scale;
            EXPECT_LE(std::fabs(predicted[k - 1] - value), bound)
                << trial << " k " << k << " κ " << static_cast<double>(exact.condition);
        }
    }
}

// Two factorisations side by side, lane by lane, are each the factorisation
// alone, bit for bit: the designs left, the predictions, every leading
// fit's weights and estimate; only the shapes it is made for are taken.
TEST(SmallLeastSquares, PairedFactorisationsAreEachAloneBitForBit)
{
    using varkel::linalg::PairedLeastSquares;
    std::mt19937_64 random(12);
    std::normal_distribution<double> entry;
    for (int trial = 0; trial < 400; ++trial) {
        const std::size_t p = 3 + trial % 2, n = p + static_cast<std::size_t>(random() % (7 - p));
        const double spread = trial % 3 == 0 ? 1e-3 : 1.0;  // κ up to about 10¹⁰
        std::vector<double> first(n * (p - 1)), second(n * p), first_e(p - 1), second_e(p),
            c(n);
        auto powers = [&](double* row, std::size_t columns, bool ones) {
            const double u = 1 + spread * entry(random);
            double power = ones ? 1.0 : u;
            for (std::size_t k = 0; k < columns; ++k, power *= u) row[k] = power;
        };
        for (std::size_t j = 0; j < n; ++j) {
            powers(&first[j * (p - 1)], p - 1, false);
            powers(&second[j * p], p, true);
        }
        powers(first_e.data(), p - 1, false);
        powers(second_e.data(), p, true);
        for (double& v : c) v = entry(random);

        varkel::linalg::NestedLeastSquares one, other;
        std::vector<double> a1 = first, a2 = second, work(n), p1(p - 1), p2(p);
        one.factor_and_predict(a1, n, p - 1, false, first_e, c, work, p1);
        other.factor_and_predict(a2, n, p, true, second_e, c, work, p2);

        ASSERT_TRUE(PairedLeastSquares::takes(n, p));
        PairedLeastSquares paired;
        const auto design = paired.design(n, p);
        const auto evaluation = paired.evaluation(p);
        const auto data = paired.data(n);
        for (std::size_t k = 0; k < p; ++k) {
            for (std::size_t j = 0; j < n; ++j)
                design[j * p + k] =
                    PairedLeastSquares::Lanes{k + 1 < p ? first[j * (p - 1) + k] : 1.0, second[j * p + k]};
            evaluation[k] = PairedLeastSquares::Lanes{k + 1 < p ? first_e[k] : 1.0, second_e[k]};
        }
        // Lane 0's last column is any column.
        if (trial % 2 == 1)
            for (std::size_t j = 0; j < n; ++j) design[j * p + p - 1][0] = entry(random);
        for (std::size_t j = 0; j < n; ++j) data[j] = PairedLeastSquares::Lanes{c[j], c[j]};
        paired.factor_and_predict(n, p);
        // The estimates are the same whichever is asked for first.
        PairedLeastSquares widest_first = paired;
        EXPECT_EQ(widest_first.condition(1, p), other.condition(p)) << trial;
        EXPECT_EQ(widest_first.condition(0, p - 1), one.condition(p - 1)) << trial;
        EXPECT_EQ(widest_first.condition(1, 1), other.condition(1)) << trial;
        for (std::size_t j = 0; j < n; ++j)
            for (std::size_t k = 0; k < p; ++k) {
                if (k + 1 < p) {
                    EXPECT_EQ(design[j * p + k][0], a1[j * (p - 1) + k]) << trial;
                }
                EXPECT_EQ(design[j * p + k][1], a2[j * p + k]) << trial;
            }
        for (std::size_t k = 1; k <= p; ++k) {
            std::vector<double> w(n), v(n);
            if (k < p) {
                EXPECT_EQ(paired.prediction(0, k), p1[k - 1]) << trial << " k " << k;
                EXPECT_EQ(paired.condition(0, k), one.condition(k)) << trial << " k " << k;
                EXPECT_EQ(paired.weights(0, k, v), one.weights(a1, k, w)) << trial;
                EXPECT_EQ(v, w) << trial << " k " << k;
            }
            EXPECT_EQ(paired.prediction(1, k), p2[k - 1]) << trial << " k " << k;
            EXPECT_EQ(paired.condition(1, k), other.condition(k)) << trial << " k " << k;
            EXPECT_EQ(paired.weights(1, k, v), other.weights(a2, k, w)) << trial;
            EXPECT_EQ(v, w) << trial << " k " << k;
        }
    }
    // Seven rows, two columns, or fewer rows than columns are not taken.
    EXPECT_FALSE(PairedLeastSquares::takes(7, 4));
    EXPECT_FALSE(PairedLeastSquares::takes(4, 2));
    EXPECT_FALSE(PairedLeastSquares::takes(3, 4));
    EXPECT_TRUE(PairedLeastSquares::takes(6, 4));
    EXPECT_TRUE(PairedLeastSquares::takes(3, 3));
}

TEST(SmallLeastSquares, SingularDesignsGiveNonFiniteOrHugeWeightsUnreported)
{
    // Two equal rows for two columns; a zero column.
    for (const std::vector<double>& design : {std::vector<double>{1, 0.5, 1, 0.5},
                                              std::vector<double>{0, 1, 0, 2, 0, 3}}) {
        const Solved s = solve(design, 2, {1, 0.7});
        bool wild = false;
        for (double w : s.weights) wild |= !std::isfinite(w) || std::fabs(w) > 1e12;
        EXPECT_TRUE(wild);
        EXPECT_FALSE(s.condition < 1e15);
    }
}

}  // namespace
