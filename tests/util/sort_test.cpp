// Sorts with their order permutation, and grid intervals.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numeric>
#include <random>
#include <vector>

#include "exports/routines.hpp"
#include "support/guarded.hpp"
#include "util/sort.hpp"

using varkel::testing::Guarded;

namespace {

struct Sorted {
    std::vector<double> values;
    std::vector<int> order;
};

Sorted sort_reals(std::vector<double> x, int increasing)
{
    int n = static_cast<int>(x.size());
    Guarded<double> sorted(x.size());
    Guarded<int> order(x.size());
    mysortd(x.data(), &n, sorted.data(), order.data(), &increasing);
    EXPECT_TRUE(sorted.intact() && order.intact());
    return {sorted.values(), order.values()};
}

template <auto routine>
std::pair<std::vector<int>, std::vector<int>> sort_ints(std::vector<int> x, int increasing)
{
    int n = static_cast<int>(x.size());
    Guarded<int> sorted(x.size()), order(x.size());
    routine(x.data(), &n, sorted.data(), order.data(), &increasing);
    EXPECT_TRUE(sorted.intact() && order.intact());
    return {sorted.values(), order.values()};
}

TEST(SortReals, DirectionFlag)
{
    struct Case {
        int increasing;
        std::vector<double> values;
        std::vector<int> order;
    } cases[] = {
        {1, {1, 2, 3}, {2, 3, 1}},
        {0, {3, 2, 1}, {1, 3, 2}},
        {2, {1, 2, 3}, {2, 3, 1}},  // anything but 0 is ascending
        {-1, {1, 2, 3}, {2, 3, 1}},
    };
    for (auto& c : cases) {
        const Sorted s = sort_reals({3.0, 1.0, 2.0}, c.increasing);
        EXPECT_EQ(s.values, c.values) << c.increasing;
        EXPECT_EQ(s.order, c.order) << c.increasing;
    }
}

TEST(SortReals, DescendingIsAscendingReadBackwards)
{
    const std::vector<double> x{2, 1, 2, 1, 3, 2};
    const Sorted up = sort_reals(x, 1), down = sort_reals(x, 0);
    for (std::size_t j = 0; j < x.size(); ++j) {
        EXPECT_EQ(down.order[j], up.order[x.size() - 1 - j]);
        EXPECT_EQ(up.values[j], x[up.order[j] - 1]);
    }
}

// The stand-alone build's own sort: ascending, NaN last, equal keys (−0 and
// +0 among them) in their input order, at sizes on either side of the switch
// from comparisons to radix passes; against std::stable_sort, over values
// drawn several ways: with infinities, signed zeros and subnormals among
// ties; spread over an interval, as grid positions are; skewed by one far
// value; within a few subnormals; NaN among them all.
TEST(SortReals, AscendingNanLastStableAtEverySize)
{
    static constexpr double nan = std::numeric_limits<double>::quiet_NaN(), inf = HUGE_VAL;
    static constexpr double specials[] = {nan, -0.0, 0.0, inf, -inf, 1e-310, -1e-310, 1e300};
    struct Draw {
        const char* name;
        double (*value)(std::mt19937_64&, std::size_t);
    };
    const Draw draws[] = {
        {"specials and ties",
         [](std::mt19937_64& random, std::size_t) {
             const auto pick = random() % 16;
             return pick < 8 ? specials[pick]
                             : static_cast<double>(random() % 50) - 25.0 + 0.5 * (pick % 2);
         }},
        {"spread",
         [](std::mt19937_64& random, std::size_t) {
             const double position = std::ldexp(static_cast<double>(random() >> 11), -40);
             const auto pick = random() % 64;
             return pick == 0 ? nan : pick == 1 ? -0.0 : pick == 2 ? 0.0 : position;
         }},
        {"skewed",
         [](std::mt19937_64& random, std::size_t i) {
             return i == 3 ? -1e250 : static_cast<double>(random() % 1000) * 1e-3;
         }},
        {"subnormal",
         [](std::mt19937_64& random, std::size_t) {
             return static_cast<double>(random() % 5) * 4.9e-324 - 1e-323;
         }},
        // Distinct numbers only (the ordering our own sort finds without the
        // host's): every sign, size and digit, one lone −0, infinities.
        {"distinct",
         [](std::mt19937_64& random, std::size_t i) {
             if (i == 0) return -0.0;
             if (i == 1) return inf;
             if (i == 2) return -inf;
             // Even i: a dense cluster just above 1, which differs in the
             // low digits only. Odd i: 52 bits of fraction, the lowest 20 of
             // them i's (odd, so none is in the cluster), any exponent.
             if (i % 4 == 0) return 1.0 + static_cast<double>(i) * 0x1p-40;
             if (i % 4 == 2) return -1.0 - static_cast<double>(i) * 0x1p-40;
             const std::uint64_t fraction = (random() >> 32 << 20) | i;
             const double magnitude = std::ldexp(1.0 + static_cast<double>(fraction) * 0x1p-52,
                                                 static_cast<int>(random() % 2040) - 1020);
             return i % 4 == 1 ? magnitude : -magnitude;
         }},
    };
    std::mt19937_64 random(5);
    for (const Draw& draw : draws) {
        for (std::size_t n : {7, 300, 511, 512, 5000}) {
            std::vector<double> x(n);
            for (std::size_t i = 0; i < n; ++i) x[i] = draw.value(random, i);
            std::vector<int> expected(n);
            std::iota(expected.begin(), expected.end(), 1);
            std::ranges::stable_sort(expected, [&](int a, int b) {
                const double u = x[a - 1], v = x[b - 1];
                return !std::isnan(u) && (std::isnan(v) || u < v);
            });
            const Sorted s = sort_reals(x, 1);
            EXPECT_EQ(s.order, expected) << draw.name << ", n " << n;
            for (std::size_t j = 0; j < n; ++j) {
                const double original = x[expected[j] - 1];
                if (std::isnan(original)) {
                    EXPECT_TRUE(std::isnan(s.values[j])) << draw.name << ", n " << n;
                } else {
                    EXPECT_EQ(std::signbit(s.values[j]), std::signbit(original)) << draw.name;
                    EXPECT_EQ(s.values[j], original) << draw.name << ", n " << n;
                }
            }
        }
    }
}

// The grid's order with its sorted positions, as the forward transform takes
// them: the positions exactly as passed (a lone −0 stays −0, where the
// sort's keys cannot tell it from +0), for keys shuffled and keys passed
// already in order, which are not sorted again; and keys in order but for a
// tie or a NaN, which are, by the host's sort (stable, NaN last).
TEST(SortReals, OrderWithTheSortedPositionsAsPassed)
{
    static constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    std::mt19937_64 random(11);
    for (std::size_t n : {7, 511, 512, 5000}) {
        std::vector<double> ascending(n);
        for (std::size_t i = 0; i < n; ++i)
            ascending[i] = static_cast<double>(i) - static_cast<double>(n / 3) + 0.25 * (i % 3);
        ascending[n / 3] = -0.0;  // the one zero
        std::vector<double> shuffled = ascending;
        std::ranges::shuffle(shuffled, random);
        std::vector<double> tied = ascending, with_nan = ascending;
        tied[n / 2] = tied[n / 2 + 1];
        with_nan[n - 1] = nan;
        for (const auto* x : {&ascending, &shuffled, &tied, &with_nan}) {
            std::vector<std::size_t> expected(n);
            std::iota(expected.begin(), expected.end(), std::size_t{0});
            std::ranges::stable_sort(expected, [&](std::size_t a, std::size_t b) {
                const double u = (*x)[a], v = (*x)[b];
                return !std::isnan(u) && (std::isnan(v) || u < v);
            });
            std::vector<double> sorted(n, 1.5);
            const varkel::util::Order order = varkel::util::ascending_order(*x, sorted);
            ASSERT_TRUE(std::ranges::equal(order, expected)) << "n " << n;
            for (std::size_t j = 0; j < n; ++j)
                EXPECT_EQ(std::bit_cast<std::uint64_t>(sorted[j]),
                          std::bit_cast<std::uint64_t>((*x)[expected[j]]))
                    << "n " << n << ", place " << j;
        }
    }
}

// The grid's order of distinct finite positions however they lie: spread
// evenly (nearly one to a bucket of equal width), thinning out
// geometrically, as cubes (buckets of dozens to hundreds at the dense
// end, sorted by comparisons), bunched (one value
// far from a dense clump, more than an eighth of them in one bucket), in
// clumps a few units of rounding wide, and at the largest and the smallest
// magnitudes; each shuffled, and once more with two of them made equal.
TEST(SortReals, OrderOfDistinctPositionsHoweverTheyLie)
{
    struct Case {
        const char* name;
        double (*position)(std::size_t i, std::size_t n);
    };
    const Case cases[] = {
        {"even", [](std::size_t i, std::size_t) { return static_cast<double>(i) + 0.5; }},
        {"geometric",
         [](std::size_t i, std::size_t) { return std::pow(1.001, static_cast<double>(i)); }},
        {"cubes", [](std::size_t i, std::size_t) { return std::pow(static_cast<double>(i), 3.0); }},
        {"bunched",
         [](std::size_t i, std::size_t n) {
             return i + 1 == n ? 1e300 : 1.0 + static_cast<double>(i) * 0x1p-40;
         }},
        {"clumps",
         [](std::size_t i, std::size_t) {
             double t = static_cast<double>(i / 7) + 0.5;
             for (std::size_t k = 0; k < i % 7; ++k) t = std::nextafter(t, 1e300);
             return t;
         }},
        {"huge",
         [](std::size_t i, std::size_t n) {
             return (static_cast<double>(i) - static_cast<double>(n / 2)) * 1e304;
         }},
        {"tiny",
         [](std::size_t i, std::size_t n) {
             return (static_cast<double>(i) - static_cast<double>(n / 2)) * 4.9e-324;
         }},
    };
    std::mt19937_64 random(17);
    for (const Case& c : cases) {
        for (std::size_t n : {512, 3000}) {
            std::vector<double> x(n);
            for (std::size_t i = 0; i < n; ++i) x[i] = c.position(i, n);
            std::ranges::shuffle(x, random);
            std::vector<double> tied = x;
            tied[n / 3] = tied[n / 2];
            for (const auto* keys : {&x, &tied}) {
                std::vector<std::size_t> expected(n);
                std::iota(expected.begin(), expected.end(), std::size_t{0});
                std::ranges::stable_sort(expected, [&](std::size_t a, std::size_t b) {
                    return (*keys)[a] < (*keys)[b];
                });
                std::vector<double> sorted(n, 1.5);
                const varkel::util::Order order = varkel::util::ascending_order(*keys, sorted);
                ASSERT_TRUE(std::ranges::equal(order, expected)) << c.name << ", n " << n;
                for (std::size_t j = 0; j < n; ++j)
                    ASSERT_EQ(std::bit_cast<std::uint64_t>(sorted[j]),
                              std::bit_cast<std::uint64_t>((*keys)[expected[j]]))
                        << c.name << ", n " << n << ", place " << j;
            }
        }
    }
}

TEST(SortIntegers, StableVariantGivesInputOrderAmongEqualValues)
{
    auto [up, up_order] = sort_ints<mysorti2>({2, 1, 2, 1}, 1);
    EXPECT_EQ(up, (std::vector<int>{1, 1, 2, 2}));
    EXPECT_EQ(up_order, (std::vector<int>{2, 4, 1, 3}));
    auto [down, down_order] = sort_ints<mysorti2>({2, 1, 2, 1}, 0);
    EXPECT_EQ(down, (std::vector<int>{2, 2, 1, 1}));
    EXPECT_EQ(down_order, (std::vector<int>{3, 1, 4, 2}));
}

TEST(SortIntegers, HostSortAgreesWithStableVariant)
{
    std::mt19937_64 random(11);
    for (int trial = 0; trial < 50; ++trial) {
        const std::size_t n = 1 + random() % 40;
        std::vector<int> repeated(n), distinct(n);
        for (std::size_t i = 0; i < n; ++i) {
            repeated[i] = static_cast<int>(random() % 7) - 3;
            distinct[i] = static_cast<int>(i * 7919 % 1009) - 500;
        }
        std::shuffle(distinct.begin(), distinct.end(), random);
        for (int increasing : {0, 1}) {
            EXPECT_EQ(sort_ints<mysorti>(repeated, increasing).first,
                      sort_ints<mysorti2>(repeated, increasing).first);
            EXPECT_EQ(sort_ints<mysorti>(distinct, increasing),
                      sort_ints<mysorti2>(distinct, increasing));
        }
    }
}

TEST(Sorts, SinglePoint)
{
    EXPECT_EQ(sort_reals({4.5}, 0).order, std::vector<int>{1});
    EXPECT_EQ(sort_ints<mysorti>({-3}, 1), (std::pair{std::vector<int>{-3}, std::vector<int>{1}}));
    EXPECT_EQ(sort_ints<mysorti2>({-3}, 0), (std::pair{std::vector<int>{-3}, std::vector<int>{1}}));
}

std::vector<double> interval_ends(std::vector<double> x, int mode, double outer = 0)
{
    int n = static_cast<int>(x.size());
    Guarded<double> ends(x.size() + 1, outer);
    intervals(x.data(), &mode, &n, ends.data());
    EXPECT_TRUE(ends.intact());
    return ends.values();
}

TEST(Intervals, BoundaryModes)
{
    struct Case {
        std::vector<double> x;
        int mode;
        std::vector<double> ends;
    } cases[] = {
        {{0, 1, 3}, 0, {-0.5, 0.5, 2, 4}}, {{3, 0, 1}, 0, {-0.5, 0.5, 2, 4}},  // the caller's order
                                                                               // does not matter
        {{0, 1, 3}, 1, {0, 0.5, 2, 3}},    {{0, 2}, 0, {-1, 1, 3}},           {{4}, 1, {4, 4}},
        {{1, 0, 3}, 5, {-9, 0.5, 2, -9}},  // outer ends stay as the caller filled them
    };
    for (auto& c : cases) EXPECT_EQ(interval_ends(c.x, c.mode, -9), c.ends);
}

// The transforms' lengths in one pass are the differences of the exported
// ends bit for bit, one point and non-finite positions included (an outer
// end that mode 2 leaves is taken as 0).
TEST(Intervals, LengthsAreTheDifferencesOfTheEnds)
{
    const double inf = std::numeric_limits<double>::infinity(), nan = std::nan("");
    struct Case {
        std::vector<double> sorted;
        int mode;
    } cases[] = {{{4}, 1},          {{nan}, 1},    {{inf}, 1},       {{4}, 2},
                 {{0, 1, 3}, 0},    {{0, 1, 3}, 1}, {{0, 1, 3}, 2},  {{-inf, 0, 1}, 1},
                 {{0, 1e308, 1.7e308}, 0}};
    for (const Case& c : cases) {
        const std::vector<double> ends = interval_ends(c.sorted, c.mode);
        std::vector<double> lengths(c.sorted.size(), -7);
        varkel::util::interval_lengths_of_sorted(c.sorted, varkel::util::boundary_from_mode(c.mode),
                                                 lengths);
        for (std::size_t j = 0; j < lengths.size(); ++j) {
            const double expected = ends[j + 1] - ends[j];
            EXPECT_EQ(std::bit_cast<std::uint64_t>(lengths[j]), std::bit_cast<std::uint64_t>(expected))
                << "mode " << c.mode << " point " << j << ": " << lengths[j] << " against " << expected;
        }
    }
}

// Lengths add up to the range (mode 1) or the range plus the two half end gaps (mode 0).
TEST(Intervals, LengthsCoverTheGrid)
{
    std::mt19937_64 random(5);
    std::uniform_real_distribution<double> position(-50, 50);
    for (int trial = 0; trial < 20; ++trial) {
        std::vector<double> x(2 + random() % 30);
        for (double& v : x) v = position(random);
        const auto [lo, hi] = std::minmax_element(x.begin(), x.end());
        const std::vector<double> ends = interval_ends(x, 1);
        EXPECT_EQ(ends.front(), *lo);
        EXPECT_EQ(ends.back(), *hi);
        for (std::size_t i = 1; i < ends.size(); ++i) EXPECT_LE(ends[i - 1], ends[i]);
    }
}

}  // namespace
