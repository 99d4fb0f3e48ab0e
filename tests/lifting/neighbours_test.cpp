// Neighbour selection, through the exported choosers.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "exports/routines.hpp"
#include "support/guarded.hpp"

using varkel::testing::Guarded;

namespace {

using Chooser = void (*)(double*, int*, int*, int*, int*, int*, int*, int*, int*);

// Seven points whose grid order differs from their index order: the point
// at list position j (1-based) is list[j − 1], at grid position at[j − 1].
struct SevenPoints {
    std::vector<int> list{2, 4, 6, 7, 1, 5, 3};
    std::vector<double> at{0, 1, 1.5, 4, 4.2, 6, 9};
    std::vector<double> x = [this] {
        std::vector<double> by_index(7);
        for (std::size_t j = 0; j < 7; ++j) by_index[list[j] - 1] = at[j];
        return by_index;
    }();

    // Chooses for the point at 1-based list position p (or for `removed`
    // itself when given); answers the chosen positions.
    std::vector<int> positions(int p, int k, int closest, Chooser chooser = getnbrs,
                               int removed = 0)
    {
        int r = removed ? removed : list[p - 1], m = 7, n = -1;
        Guarded<int> nbrs(2 * k + 1, -5), nbr_pos(2 * k + 1, -5);
        chooser(x.data(), &r, list.data(), &m, &k, &closest, nbrs.data(), nbr_pos.data(), &n);
        EXPECT_TRUE(nbrs.intact() && nbr_pos.intact());
        std::vector<int> chosen;
        for (int j = 0; j < n; ++j) {
            EXPECT_EQ(nbrs[j], list[nbr_pos[j] - 1]);  // indices and positions name the same points
            chosen.push_back(nbr_pos[j]);
        }
        for (std::size_t j = n; j < nbrs.size(); ++j)
            EXPECT_EQ(nbrs[j], -5);  // beyond N: untouched
        return chosen;
    }
};

TEST(Neighbours, SevenPointTable)
{
    struct Case {
        int p, k, closest;
        std::vector<int> expected;
    } cases[] = {
        {1, 3, 0, {2}},
        {7, 3, 1, {6}},                 // one neighbour at either end, whatever k and mode
        {1, 2, 1, {2}},
        {4, 2, 0, {2, 3, 5, 6}},
        {2, 3, 0, {1, 3, 4, 5}},        // one on the left, three on the right
        {4, 5, 0, {1, 2, 3, 5, 6, 7}},
        {2, 3, 1, {1, 3, 4}},           // the three nearest of 1, 3, 4, 5
        {4, 9, 1, {1, 2, 3, 5, 6, 7}},  // k ≥ m − 1: all the others
        {4, 1, 1, {5}},                 // the nearest is on the right
        {4, 2, 1, {5, 6}},              // nearest at distances 0.2 and 2 of 3, 2.5, 0.2, 2
        {4, 2, 2, {2, 3, 5, 6}},        // closest flag 2 is symmetric
    };
    SevenPoints seven;
    for (auto& c : cases)
        EXPECT_EQ(seven.positions(c.p, c.k, c.closest), c.expected)
            << "p " << c.p << " k " << c.k << " closest " << c.closest;
}

TEST(Neighbours, ZeroCountInTheMiddleChoosesNone)
{
    SevenPoints seven;
    EXPECT_TRUE(seven.positions(4, 0, 0).empty());
    EXPECT_TRUE(seven.positions(4, 0, 1).empty());
    EXPECT_EQ(seven.positions(1, 0, 0), std::vector<int>{2});
}

TEST(Neighbours, MissingPoint)
{
    SevenPoints seven;
    const int absent = 99;
    for (int closest : {0, 1}) {
        EXPECT_EQ(seven.positions(0, 3, closest, getnbrs, absent), std::vector<int>{2});
    }
    EXPECT_EQ(seven.positions(0, 3, 0, getnbrs2, absent), (std::vector<int>{5, 6, 7}));
    EXPECT_EQ(seven.positions(0, 9, 0, getnbrs2, absent), (std::vector<int>{1, 2, 3, 4, 5, 6, 7}));
    // Closest keeps min(k, m − 1) of the last min(k, m); the absent point sits at x(99) = 0.
    seven.x.resize(99, 0.0);
    EXPECT_EQ(seven.positions(0, 9, 1, getnbrs2, absent), (std::vector<int>{1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(seven.positions(0, 2, 1, getnbrs2, absent), (std::vector<int>{6, 7}));
    // With the point present, getnbrs2 answers as getnbrs.
    for (int p = 1; p <= 7; ++p)
        EXPECT_EQ(seven.positions(p, 2, 1, getnbrs2), seven.positions(p, 2, 1, getnbrs));
}

TEST(Neighbours, TwoPoints)
{
    std::vector<int> list{2, 1};
    std::vector<double> x{5, 3};
    for (int closest : {0, 1}) {
        for (int p : {1, 2}) {
            int r = list[p - 1], m = 2, k = 3, n = 0, nbr = 0, pos = 0;
            getnbrs(x.data(), &r, list.data(), &m, &k, &closest, &nbr, &pos, &n);
            EXPECT_EQ(n, 1);
            EXPECT_EQ(pos, 3 - p);
        }
    }
}

// Closest mode on random uneven grids: the kept points are the k nearest of
// the candidates, never more than k positions away, in ascending order.
TEST(Neighbours, ClosestKeepsTheNearestCandidates)
{
    std::mt19937_64 random(8);
    std::exponential_distribution<double> gap(1.0);
    for (int trial = 0; trial < 200; ++trial) {
        int m = 2 + static_cast<int>(random() % 12), k = 1 + static_cast<int>(random() % 4);
        std::vector<double> x(m);
        double t = 0;
        for (double& v : x) v = t += gap(random);
        std::vector<int> list(m);
        for (int j = 0; j < m; ++j) list[j] = j + 1;
        const int p = 1 + static_cast<int>(random() % m);
        int r = p, closest = 1, n = 0;
        std::vector<int> nbrs(k), pos(k);
        getnbrs(x.data(), &r, list.data(), &m, &k, &closest, nbrs.data(), pos.data(), &n);

        if (p == 1 || p == m) {
            EXPECT_EQ(n, 1);
            continue;
        }
        EXPECT_EQ(n, std::min(k, m - 1));
        double farthest_kept = 0;
        for (int j = 0; j < n; ++j) {
            if (j > 0) {
                EXPECT_LT(pos[j - 1], pos[j]);
            }
            EXPECT_LE(std::abs(pos[j] - p), k);
            farthest_kept = std::max(farthest_kept, std::fabs(x[pos[j] - 1] - x[p - 1]));
        }
        for (int q = std::max(1, p - k); q <= std::min(m, p + k); ++q) {
            const bool kept = std::find(pos.begin(), pos.begin() + n, q) != pos.begin() + n;
            if (q != p && !kept) {
                EXPECT_GE(std::fabs(x[q - 1] - x[p - 1]), farthest_kept);
            }
        }
    }
}

}  // namespace
