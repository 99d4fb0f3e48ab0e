// Adaptive prediction: the choice of fit and of neighbourhood, and its ties.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "exports/routines.hpp"
#include "support/guarded.hpp"

using varkel::testing::Guarded;

namespace {

using Predictor = void (*)(int*, double*, double*, int*, int*, int*, int*, double*, int*);
const Predictor by_degree[] = {nullptr, linearpred, quadpred, cubicpred};

struct Choice {
    int scheme, intercept;
    std::vector<double> weights;
    double coefficient;
};

// adaptpred for point 1 with neighbours 2 … N + 1; the flags enter as garbage.
Choice adapt(std::vector<double> x, std::vector<double> values, int apply = 1)
{
    std::vector<int> nbrs;
    for (std::size_t j = 2; j <= x.size(); ++j) nbrs.push_back(static_cast<int>(j));
    int removed = 1, n = static_cast<int>(nbrs.size()), intercept = 77, scheme = 77;
    Guarded<double> weights(nbrs.size());
    adaptpred(nullptr, x.data(), values.data(), nbrs.data(), &removed, &intercept, &n,
              weights.data(), &scheme, &apply);
    EXPECT_TRUE(weights.intact());
    return {scheme, intercept, weights.values(), values[0]};
}

TEST(AdaptiveFit, OneNeighbourChoosesTheFirstCandidate)
{
    const Choice c = adapt({1, 3}, {4, 9});
    EXPECT_EQ(c.scheme, 1);
    EXPECT_EQ(c.intercept, 0);
    EXPECT_EQ(c.coefficient, -5);
}

// On two neighbours the six candidates are two fits: t alone, and 1 and t.
TEST(AdaptiveFit, TwoNeighboursChooseBetweenTheTwoLines)
{
    // Neighbours at 1 and 3 with values 2 and 6.3: the line through the
    // origin predicts 4.18 at 2, the line with a constant term 4.15.
    const Choice origin = adapt({2, 1, 3}, {4.18, 2, 6.3});
    EXPECT_EQ(origin.scheme, 1);
    EXPECT_EQ(origin.intercept, 0);
    const Choice offset = adapt({2, 1, 3}, {4.15, 2, 6.3});
    EXPECT_EQ(offset.scheme, 1);
    EXPECT_EQ(offset.intercept, 1);
    EXPECT_NEAR(offset.coefficient, 0, 1e-14);
}

// The chosen fit is the first of the six, in ranking order, with the
// smallest detail (few neighbours make several candidates tie exactly), and
// its weights and detail are those of the fixed predictor, bit for bit.
TEST(AdaptiveFit, ChoosesTheFirstSmallestDetailAndEqualsThatFixedPredictor)
{
    std::mt19937_64 random(21);
    std::uniform_real_distribution<double> u(-1, 1);
    for (int trial = 0; trial < 100; ++trial) {
        const std::size_t n = 1 + random() % 6;
        std::vector<double> x(n + 1), values(n + 1);
        for (std::size_t i = 0; i <= n; ++i) {
            x[i] = 3 * u(random);
            values[i] = u(random);
        }
        const Choice chosen = adapt(x, values);

        std::vector<int> nbrs;
        for (std::size_t j = 2; j <= n + 1; ++j) nbrs.push_back(static_cast<int>(j));
        int removed = 1, count = static_cast<int>(n), apply = 1;
        double best = INFINITY;
        int best_scheme = 0, best_intercept = 0;
        for (int intercept : {0, 1})
            for (int degree = 1; degree <= 3; ++degree) {
                std::vector<double> v = values, w(n);
                by_degree[degree](nullptr, x.data(), v.data(), nbrs.data(), &removed, &intercept,
                                  &count, w.data(), &apply);
                if (std::fabs(v[0]) < best) {
                    best = std::fabs(v[0]);
                    best_scheme = degree;
                    best_intercept = intercept;
                }
                if (degree == chosen.scheme && intercept == chosen.intercept) {
                    EXPECT_EQ(w, chosen.weights);
                    EXPECT_EQ(v[0], chosen.coefficient);
                }
            }
        EXPECT_EQ(chosen.scheme, best_scheme) << "N " << n;
        EXPECT_EQ(chosen.intercept, best_intercept) << "N " << n;
    }
}

// Zero data: all six candidates leave a detail of exactly 0.
TEST(AdaptiveFit, ExactTiesGoToTheEarlierCandidate)
{
    const Choice c = adapt({0, -1, 1, 2}, {0, 0, 0, 0});
    EXPECT_EQ(c.scheme, 1);
    EXPECT_EQ(c.intercept, 0);
}

TEST(AdaptiveFit, ApplyZeroLeavesTheCoefficientBitForBit)
{
    const double value = 0.1 + 0.2;
    const Choice c = adapt({0.3, 1, 2.5, 4}, {value, 1, 7, -2}, 0);
    EXPECT_EQ(std::memcmp(&c.coefficient, &value, sizeof value), 0);
}

struct NeighbourhoodChoice {
    int n_nbrs, scheme, intercept, closest;
    std::vector<int> nbrs, nbr_pos;
    double coefficient;
};

NeighbourhoodChoice adapt_neighbourhood(const std::vector<double>& x, std::vector<double> values,
                                        int p, int k, int apply = 1)
{
    std::vector<int> list(x.size());
    for (std::size_t j = 0; j < x.size(); ++j) list[j] = static_cast<int>(j) + 1;  // x ascending
    int removed = p, m = static_cast<int>(x.size());
    int n = 77, scheme = 77, intercept = 77, closest = 77;
    Guarded<int> nbrs(2 * k), pos(2 * k);
    Guarded<double> weights(2 * k);
    std::vector<double> grid = x;
    adaptneigh(list.data(), grid.data(), values.data(), nbrs.data(), &removed, &intercept, &n,
               weights.data(), &scheme, &closest, pos.data(), &k, &m, &apply);
    EXPECT_TRUE(nbrs.intact() && pos.intact() && weights.intact());
    auto chosen = nbrs.values(), positions = pos.values();
    chosen.resize(n);
    positions.resize(n);
    return {n, scheme, intercept, closest, chosen, positions, values[p - 1]};
}

TEST(AdaptiveNeighbourhood, EndsChooseTheFirstCandidate)
{
    const std::vector<double> x{0, 1, 2.5, 3, 5};
    for (int p : {1, 5}) {
        const auto c = adapt_neighbourhood(x, {3, 1, 4, 1, 5}, p, 3);
        EXPECT_EQ(c.n_nbrs, 1);
        EXPECT_EQ(c.closest, 0);
        EXPECT_EQ(c.scheme, 1);
        EXPECT_EQ(c.intercept, 0);
        EXPECT_EQ(c.nbr_pos, std::vector<int>{p == 1 ? 2 : 4});
    }
}

TEST(AdaptiveNeighbourhood, TwoPoints)
{
    const auto c = adapt_neighbourhood({0, 1}, {2, 7}, 1, 2);
    EXPECT_EQ(c.n_nbrs, 1);
    EXPECT_EQ(c.closest, 0);
    EXPECT_EQ(c.coefficient, -5);
}

// The chosen neighbourhood's detail is the smallest over every symmetric
// count 1 … min(k, m − 1) and closest count 1 … min(2k, m − 1).
TEST(AdaptiveNeighbourhood, ChoosesTheSmallestDetailOverAllCandidates)
{
    std::mt19937_64 random(4);
    std::uniform_real_distribution<double> u(0, 1);
    for (int trial = 0; trial < 60; ++trial) {
        const int m = 3 + static_cast<int>(random() % 8), k = 1 + static_cast<int>(random() % 3);
        std::vector<double> x(m), values(m);
        double t = 0;
        for (int i = 0; i < m; ++i) {
            x[i] = t += 0.1 + u(random);
            values[i] = std::sin(3 * x[i]) + 0.1 * u(random);
        }
        const int p = 2 + static_cast<int>(random() % (m - 2));
        const auto chosen = adapt_neighbourhood(x, values, p, k);
        EXPECT_EQ(chosen.nbrs, chosen.nbr_pos);  // points are numbered in grid order here
        EXPECT_LE(chosen.n_nbrs, 2 * k);

        double best = INFINITY;
        std::vector<int> list(m);
        for (int j = 0; j < m; ++j) list[j] = j + 1;
        for (int closest : {0, 1}) {
            const int counts = std::min(closest ? 2 * k : k, m - 1);
            for (int count = 1; count <= counts; ++count) {
                int removed = p, n = 0, intercept = 0, scheme = 0, apply = 1, mm = m, kk = count;
                std::vector<int> nbrs(2 * count), pos(2 * count);
                getnbrs(x.data(), &removed, list.data(), &mm, &kk, &closest, nbrs.data(),
                        pos.data(), &n);
                std::vector<double> v = values, w(n);
                adaptpred(nullptr, x.data(), v.data(), nbrs.data(), &removed, &intercept, &n,
                          w.data(), &scheme, &apply);
                best = std::min(best, std::fabs(v[p - 1]));
            }
        }
        EXPECT_EQ(std::fabs(chosen.coefficient), best);
    }
}

}  // namespace
