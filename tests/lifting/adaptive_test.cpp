// Adaptive prediction: the choice of fit and of neighbourhood, and its ties.
#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <numeric>
#include <random>
#include <vector>

#include "exports/routines.hpp"
#include "lifting/accurate_fit.hpp"
#include "lifting/adaptive.hpp"
#include "support/grids.hpp"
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
// smallest detail among those within the condition limit (few neighbours make
// several candidates tie exactly), and its weights and detail are those of
// the fixed predictor, bit for bit.
TEST(AdaptiveFit, ChoosesTheFirstSmallestDetailAndEqualsThatFixedPredictor)
{
    std::mt19937_64 random(21);
    std::uniform_real_distribution<double> u(-1, 1);
    // Up to 12 neighbours: past the shapes unrolled (6) and the fixed scratch (8).
    for (int trial = 0; trial < 200; ++trial) {
        const std::size_t n = 1 + random() % 12;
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
        std::vector<std::size_t> points;
        for (std::size_t j = 1; j <= n; ++j) points.push_back(j);
        varkel::lifting::LocalFit fit;
        for (int intercept : {0, 1})
            for (int degree = 1; degree <= 3; ++degree) {
                std::vector<double> v = values, w(n);
                by_degree[degree](nullptr, x.data(), v.data(), nbrs.data(), &removed, &intercept,
                                  &count, w.data(), &apply);
                std::vector<double> unused(n);
                const double condition =
                    fit.weights({degree, intercept == 1}, x, 0, points, unused);
                if (varkel::lifting::admitted(condition) && std::fabs(v[0]) < best) {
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

// Neighbours at one position make every design singular (the positions are
// all 0, so even the fit through the origin has no column): no fit is
// admitted, and the step falls back to the line with a constant term. The
// neighbourhood choice passes over such neighbourhoods to the single closest
// neighbour, whose prediction is itself.
TEST(AdaptiveFit, FallsBackToTheLineWithAConstantTermWhenNoFitIsAdmitted)
{
    const Choice c = adapt({1, 0, 0, 0}, {1, 2, 3, 4});
    EXPECT_EQ(c.scheme, 1);
    EXPECT_EQ(c.intercept, 1);
    EXPECT_FALSE(std::isfinite(c.weights[0]));

    const auto h = adapt_neighbourhood({0, 0, 0, 0}, {1, 2, 3, 4}, 2, 2);
    EXPECT_EQ(h.closest, 1);
    EXPECT_EQ(h.n_nbrs, 1);
    EXPECT_EQ(h.scheme, 1);
    EXPECT_EQ(h.intercept, 0);
    EXPECT_TRUE(std::isfinite(h.coefficient));
}

// The choice an accurate solve makes: the first smallest |detail| among the
// candidates whose condition is within the limit, from long-double fits, or
// the fallback (position 3, the line with a constant term) when none is.
// Each score the library computes is within about 4·κ·u·scale of it (scale:
// |c(r)| + Σ |w_j·c(n_j)|); `decided` is false when that leaves the choice
// open: a condition within 0.1 % of the limit, or two distinct scores closer
// than their bounds.
struct AccurateChoice {
    int position;
    varkel::testing::Wide score, bound;
    bool admitted, decided;
};

// The first minimum of the scores offered, ties (exact repeats, from
// candidates alike) going to the earlier; open when a distinct score comes
// within the sum of the two bounds of the best.
struct FirstMinimum {
    int best = -1;
    varkel::testing::Wide score = 0, bound = 0;
    std::vector<std::pair<varkel::testing::Wide, varkel::testing::Wide>> offered;
    void offer(int position, varkel::testing::Wide s, varkel::testing::Wide b)
    {
        offered.push_back({s, b});
        if (best >= 0 && s == score) return;
        if (best < 0 || s < score) {
            best = position;
            score = s;
            bound = b;
        }
    }
    bool clear() const
    {
        for (auto [s, b] : offered)
            if (s != score && std::fabs(s - score) < b + bound) return false;
        return true;
    }
};

AccurateChoice accurate_choice(const std::vector<double>& x, const std::vector<double>& c,
                               int removed, const std::vector<int>& nbrs_1)
{
    using namespace varkel::testing;
    constexpr double limit = 1e6;
    std::vector<std::size_t> nbrs;
    for (int q : nbrs_1) nbrs.push_back(static_cast<std::size_t>(q - 1));
    const std::size_t r = static_cast<std::size_t>(removed - 1);
    FirstMinimum first;
    bool decided = true;
    for (int position = 0; position < 6; ++position) {
        const AccurateWeights fit = accurate_fit(position % 3 + 1, position >= 3, x, r, nbrs);
        decided &= !(std::fabs(fit.condition / limit - 1) < 1e-3);
        Wide scale = std::fabs(c[r]);
        for (std::size_t j = 0; j < nbrs.size(); ++j)
            scale += std::fabs(fit.weights[j] * c[nbrs[j]]);
        const Wide bound = 4 * (fit.condition + 10) * DBL_EPSILON / 2 * scale;
        if (fit.condition <= limit)
            first.offer(position, std::fabs(accurate_detail(fit, c, r, nbrs)), bound);
    }
    decided &= first.clear();
    if (first.best < 0) return {3, 0, 0, false, decided};
    return {first.best, first.score, first.bound, true, decided};
}

// Each position moved by up to four units of rounding, from a fixed seed.
std::vector<double> jittered(std::vector<double> x, unsigned seed)
{
    std::mt19937_64 random(seed);
    for (double& v : x) {
        int steps = static_cast<int>(random() % 9) - 4;
        for (; steps > 0; --steps) v = std::nextafter(v, INFINITY);
        for (; steps < 0; ++steps) v = std::nextafter(v, -INFINITY);
    }
    return x;
}

struct Neighbours {
    std::vector<int> nbrs;
    int closest;
};

Neighbours neighbours(std::vector<double> x, std::vector<int> list, int removed, int count,
                      int closest)
{
    int m = static_cast<int>(list.size()), n = 0;
    std::vector<int> nbrs(2 * count), pos(2 * count);
    getnbrs(x.data(), &removed, list.data(), &m, &count, &closest, nbrs.data(), pos.data(), &n);
    nbrs.resize(n);
    return {nbrs, closest};
}

// Clustered grids at offsets 1, 10³, 10⁶ and 10⁹, every point removed in
// turn from the full list: the adaptive choices, of fit (scheme 4, two
// neighbours a side) and of neighbourhood (scheme 5), do not move when the
// positions move by a few units of rounding, and are the choices of an
// accurate solve under the same rule. Without the rule, at 10⁶ and beyond, a
// third or more of them followed the rounding of ill-conditioned candidates.
TEST(AdaptiveChoices, StableUnderRoundingAndAsAnAccurateSolveChooses)
{
    if (!varkel::testing::wide_is_wider()) GTEST_SKIP() << "long double is no wider than double";
    for (double offset : {1.0, 1e3, 1e6, 1e9}) {
        std::vector<double> x = varkel::testing::make_grid(varkel::testing::GridKind::clustered,
                                                           120, 5);
        for (double& v : x) v += offset;
        const std::vector<double> values = varkel::testing::make_values(x, 6);
        const std::vector<double> shifted = jittered(x, 7);
        std::vector<int> list(x.size());
        std::iota(list.begin(), list.end(), 1);
        std::sort(list.begin(), list.end(), [&](int a, int b) { return x[a - 1] < x[b - 1]; });
        const int m = static_cast<int>(x.size()), k = 2;

        auto adapt_on = [&](std::vector<double> grid, int removed, std::vector<int> nbrs) {
            std::vector<double> v = values, w(nbrs.size());
            int n = static_cast<int>(nbrs.size()), intercept = 0, scheme = 0, apply = 0;
            adaptpred(nullptr, grid.data(), v.data(), nbrs.data(), &removed, &intercept, &n,
                      w.data(), &scheme, &apply);
            return 3 * intercept + scheme - 1;
        };
        struct Chosen {
            Neighbours where;
            int fit;
            bool operator==(const Chosen& o) const
            {
                return where.nbrs == o.where.nbrs && where.closest == o.where.closest &&
                       fit == o.fit;
            }
        };
        auto adapt_neighbourhood_on = [&](std::vector<double> grid, int removed) {
            std::vector<double> v = values, w(2 * k);
            std::vector<int> nbrs(2 * k), pos(2 * k), remaining = list;
            int n = 0, intercept = 0, scheme = 0, closest = 0, side = k, mm = m, apply = 0;
            adaptneigh(remaining.data(), grid.data(), v.data(), nbrs.data(), &removed,
                       &intercept, &n, w.data(), &scheme, &closest, pos.data(), &side, &mm,
                       &apply);
            nbrs.resize(n);
            return Chosen{{nbrs, closest}, 3 * intercept + scheme - 1};
        };

        int undecided = 0;
        for (int removed : list) {
            // Scheme 4, on the symmetric neighbours.
            const Neighbours symmetric = neighbours(x, list, removed, k, 0);
            const int chosen = adapt_on(x, removed, symmetric.nbrs);
            EXPECT_EQ(adapt_on(shifted, removed, symmetric.nbrs), chosen)
                << offset << " point " << removed;
            const AccurateChoice accurate = accurate_choice(x, values, removed, symmetric.nbrs);
            if (accurate.decided) {
                EXPECT_EQ(chosen, accurate.position) << offset << " point " << removed;
            }

            // Scheme 5: symmetric counts 1 … k, then closest counts 1 … 2k.
            const Chosen neighbourhood = adapt_neighbourhood_on(x, removed);
            EXPECT_EQ(adapt_neighbourhood_on(shifted, removed), neighbourhood)
                << offset << " point " << removed;
            std::vector<Chosen> candidates;
            FirstMinimum first;
            bool clear = true;
            for (int i = 0; i < std::min(k, m - 1) + std::min(2 * k, m - 1); ++i) {
                const int closest = i < k ? 0 : 1, count = i < k ? i + 1 : i - k + 1;
                const Neighbours h = neighbours(x, list, removed, count, closest);
                const AccurateChoice c = accurate_choice(x, values, removed, h.nbrs);
                candidates.push_back({h, c.position});
                clear &= c.decided;
                if (c.admitted) first.offer(i, c.score, c.bound);
            }
            clear &= first.clear();
            if (clear && accurate.decided) {
                EXPECT_EQ(neighbourhood, candidates[first.best < 0 ? 0 : first.best])
                    << offset << " point " << removed;
            } else {
                ++undecided;
            }
        }
        EXPECT_LT(undecided, m / 20) << offset;  // the comparison is not vacuous
    }
}

}  // namespace
