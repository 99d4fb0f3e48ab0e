// Row-norm mode on grids of constant, graded and random spacing: the norms and
// the kept rows against the dense matrix of full mode, and the storage the
// rows take where the shortest-first order sweeps the grid.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "support/grid_families.hpp"
#include "transform/reference.hpp"
#include "transform/row_norms.hpp"

namespace {

using namespace varkel::testing;

constexpr double unit_roundoff = 0x1p-53;

struct Case {
    Family family;
    int scheme, boundary, n_side;
};

void PrintTo(const Case& c, std::ostream* os)
{
    *os << name(c.family) << " scheme " << c.scheme << " boundary " << c.boundary << " side "
        << c.n_side;
}

std::vector<Case> all_cases()
{
    std::vector<Case> cases;
    for (Family family : all_families)
        for (int scheme = 1; scheme <= 5; ++scheme)
            for (int boundary = 0; boundary <= 1; ++boundary)
                cases.push_back({family, scheme, boundary, 1 + (scheme + boundary) % 2});
    return cases;
}

ForwardCall call_on(const Case& c, std::size_t n)
{
    ForwardCall call;
    call.x = make_family_grid(c.family, n);
    call.y.resize(n);
    for (std::size_t i = 0; i < n; ++i) call.y[i] = std::sin(0.05 * static_cast<double>(i));
    call.n_keep = 2;
    call.scheme = c.scheme;
    call.boundary = c.boundary;
    call.n_side = c.n_side;
    call.track_matrix = 1;
    return call;
}

class RowNorms : public ::testing::TestWithParam<Case> {};

// The grids are sorted, so the columns of both modes are the points in the
// same order and the dense squared norms below add in the order row-norm
// mode adds them. Dropping an entry then makes the only difference: at most a
// thousandth of what the dense form's own rounding may do, so a few units in
// the last place where the rows are well conditioned, as they are here.
void expect_near_the_dense_matrix(const Case& c, std::size_t n)
{
    ForwardCall dense = call_on(c, n), rows = dense;
    rows.norm_mode = 1;
    rows.norms.assign(n, 0.0);
    const ForwardResult full = library_forward(dense), sparse = library_forward(rows);
    ASSERT_EQ(full.lca, sparse.lca);

    for (std::size_t q = 0; q < n; ++q) {
        double squared = 0.0;
        for (std::size_t j = 0; j < n; ++j) {
            const double m = full.matrix[q * n + j];
            squared = squared + m * m;
        }
        ASSERT_TRUE(std::isfinite(squared));
        EXPECT_LE(std::fabs(sparse.norms[q] - squared), 4 * unit_roundoff * squared)
            << "point " << q + 1 << ": " << sparse.norms[q] << " against " << squared;
    }
    // The kept rows differ from the dense ones only in entries at the
    // rounding of the row: a dropped entry, or what it passed on.
    for (int p = 0; p < rows.n_keep; ++p) {
        const auto q = static_cast<std::size_t>(sparse.remaining[p] - 1);
        const double norm = std::sqrt(sparse.norms[q]);
        for (std::size_t j = 0; j < n; ++j)
            EXPECT_LE(std::fabs(sparse.matrix[p * n + j] - full.matrix[q * n + j]),
                      4 * unit_roundoff * norm)
                << "row " << p + 1 << " column " << j + 1;
    }
}

TEST_P(RowNorms, AgreeWithTheDenseMatrixWithinAFewUlps)
{
    expect_near_the_dense_matrix(GetParam(), 1000);
}

INSTANTIATE_TEST_SUITE_P(GridFamilies, RowNorms, ::testing::ValuesIn(all_cases()));

// A step goes in runs of 1,024 columns where a row is absent from part of
// its columns (zeros stand in for it there): on 3,000 points the steps of
// the last levels span most of the grid, and each run must carry on where
// the last left off.
TEST(RowNormRuns, StepsWiderThanARunAgreeWithTheDenseMatrix)
{
    for (const Case& c : {Case{Family::even, 1, 0, 2}, Case{Family::jittered, 1, 0, 2},
                          Case{Family::geometric, 3, 1, 1}})
        expect_near_the_dense_matrix(c, 3000);
}

// The steps of a forward transform of a sorted grid (rank j is point j + 1),
// replayed from its record onto `rows`; the squared norms of the removed
// rows, by point. A line: removed, N, the N neighbours, the N update
// coefficients, the N weights, the flags.
std::vector<double> replay(const ForwardCall& c, const ForwardResult& f,
                           varkel::transform::IntervalRows& rows)
{
    const std::size_t n = c.x.size();
    std::vector<std::size_t> nbrs;
    std::vector<double> norms(n, 0.0);
    const auto width = static_cast<std::size_t>(f.row_length);
    for (std::size_t line = 0; line < n - c.n_keep; ++line) {
        const double* l = f.lca.data() + line * width;
        const auto r = static_cast<std::size_t>(l[0]) - 1, count = static_cast<std::size_t>(l[1]);
        nbrs.resize(count);
        for (std::size_t k = 0; k < count; ++k) nbrs[k] = static_cast<std::size_t>(l[2 + k]) - 1;
        norms[r] = rows.remove(r, nbrs, std::span(l + 2 + 2 * count, count),
                               std::span(l + 2 + count, count), 0.0);
    }
    return norms;
}

// The rows that an evenly spaced grid's sweeps build have Θ(n) non-zeros
// each; the entries that can reach a squared norm are a few dozen. The live
// rows, replayed from the record of the transform, hold a few dozen entries
// a point at most, where the exact rows would hold Θ(n²), in storage not much
// larger.
TEST(RowNormStorage, StaysNearLinearOnAnEvenlySpacedGrid)
{
    const std::size_t n = 10000;
    ForwardCall c = call_on({Family::even, 1, 0, 1}, n);
    c.track_matrix = 0;
    const ForwardResult f = library_forward(c);
    varkel::transform::IntervalRows rows(n);
    const std::vector<double> norms = replay(c, f, rows);

    c.track_matrix = 1;
    c.norm_mode = 1;
    c.norms.assign(n, 0.0);
    const ForwardResult sparse = library_forward(c);
    const auto width = static_cast<std::size_t>(f.row_length);
    for (std::size_t line = 0; line < n - c.n_keep; ++line) {
        const auto r = static_cast<std::size_t>(f.lca[line * width]) - 1;
        ASSERT_EQ(norms[r], sparse.norms[r]) << "the replay is not the transform's";
    }
    EXPECT_LE(static_cast<double>(rows.peak_stored()), 2.0 * n * std::log2(n));
    // The storage follows the rows: each block as wide as the step that made
    // it, a block given back when its row keeps under a quarter of it.
    EXPECT_LE(static_cast<double>(rows.peak_held()), 1.25 * static_cast<double>(rows.peak_stored()))
        << rows.peak_held() << " places held for " << rows.peak_stored() << " entries";
}

// Two replays of one transform give the same norms and remaining rows, bit
// for bit.
void expect_same_bits(const ForwardCall& c, const ForwardResult& f,
                      varkel::transform::IntervalRows& one, varkel::transform::IntervalRows& other,
                      const std::string& grid)
{
    const std::size_t n = c.x.size();
    const std::vector<double> a = replay(c, f, one), b = replay(c, f, other);
    for (std::size_t q = 0; q < n; ++q)
        ASSERT_EQ(std::bit_cast<std::uint64_t>(a[q]), std::bit_cast<std::uint64_t>(b[q]))
            << grid << ": point " << q + 1;
    std::vector<double> row_a(n), row_b(n);
    for (int p = 0; p < c.n_keep; ++p) {
        const auto q = static_cast<std::size_t>(f.remaining[p] - 1);
        one.write_dense(q, row_a);
        other.write_dense(q, row_b);
        for (std::size_t j = 0; j < n; ++j)
            ASSERT_EQ(std::bit_cast<std::uint64_t>(row_a[j]),
                      std::bit_cast<std::uint64_t>(row_b[j]))
                << grid << ": row " << q + 1 << " column " << j + 1;
    }
}

// The columns go four at a time, in vectors of four where the processor has
// them and in pairs elsewhere; one column at a time past four rows. Every
// form must give the same bits: the norms, and the rows that remain.
TEST(RowNormLanes, GiveTheSameBitsInPairsAsInTheWidestVectors)
{
    using Lanes = varkel::transform::IntervalRows::Lanes;
    const Case cases[] = {{Family::even, 1, 0, 2},
                          {Family::uniform, 1, 1, 2},
                          {Family::squares, 3, 0, 1},
                          {Family::jittered, 5, 1, 3},
                          {Family::clustered, 4, 0, 2}};
    for (const Case& k : cases) {
        const std::size_t n = 3000;
        ForwardCall c = call_on(k, n);
        c.track_matrix = 0;
        const ForwardResult f = library_forward(c);
        varkel::transform::IntervalRows best(n, Lanes::best), pairs(n, Lanes::pairs);
        expect_same_bits(c, f, best, pairs, name(k.family));
    }
}

// The rule takes a new row's norm only where a bound on the norm cannot show
// that the row's ends stay; where it does take it, the squares come from the
// step's own pass or, where no row of the step needed it before, from a pass
// of their own. Taking every norm, in the step's pass, must keep the same
// entries: the same norms and rows, bit for bit, and the same storage. The
// sweeps of the evenly spaced and graded grids drop entries at most steps;
// the random grids, seldom.
TEST(RowNormRule, KeepsTheSameEntriesWhetherItTakesEveryNormOrOnlyThoseItNeeds)
{
    using Weighing = varkel::transform::IntervalRows::Weighing;
    using Lanes = varkel::transform::IntervalRows::Lanes;
    const Case cases[] = {{Family::even, 1, 0, 2},      {Family::squares, 1, 1, 1},
                          {Family::geometric, 3, 0, 2}, {Family::alternating, 1, 0, 1},
                          {Family::uniform, 4, 1, 2},   {Family::clustered, 5, 0, 3}};
    for (const Case& k : cases) {
        const std::size_t n = 3000;
        ForwardCall c = call_on(k, n);
        c.track_matrix = 0;
        const ForwardResult f = library_forward(c);
        varkel::transform::IntervalRows needed(n, Lanes::best, Weighing::as_needed),
            every(n, Lanes::best, Weighing::always);
        expect_same_bits(c, f, needed, every, name(k.family));
        EXPECT_EQ(needed.peak_stored(), every.peak_stored()) << name(k.family);
        EXPECT_EQ(needed.stored(), every.stored()) << name(k.family);
    }
}

// The row operations of a step against the same operations on dense rows,
// on random steps over 60 points: where no entry is small enough to drop,
// only exact zeros go, so every norm and every row that remains is the dense
// one bit for bit. In some steps one or two neighbours have an infinite
// update coefficient: their rows are then non-finite in every column, as are
// the rows of every later step that reads them, and the others are updated as
// in any step. Both lane forms, a step's neighbours one to five.
TEST(RowNormSteps, AgreeWithDenseRowOperationsWhereSomeNeighboursAreNotUpdated)
{
    using Lanes = varkel::transform::IntervalRows::Lanes;
    const std::size_t n = 60;
    const double inf = std::numeric_limits<double>::infinity();
    for (const Lanes lanes : {Lanes::best, Lanes::pairs}) {
        for (unsigned seed = 1; seed <= 40; ++seed) {
            std::mt19937_64 random(seed);
            std::uniform_real_distribution<double> weight(-0.9, 0.9), coeff(0.05, 0.6);
            varkel::transform::IntervalRows rows(n, lanes);
            std::vector<std::vector<double>> dense(n, std::vector<double>(n, 0.0));
            for (std::size_t q = 0; q < n; ++q) dense[q][q] = 1.0;
            std::vector<std::size_t> live(n);
            std::iota(live.begin(), live.end(), 0);
            while (live.size() > 6) {
                std::shuffle(live.begin(), live.end(), random);
                const std::size_t removed = live.back();
                live.pop_back();
                const std::size_t count = 1 + random() % 5;
                const std::vector<std::size_t> nbrs(live.end() - static_cast<std::ptrdiff_t>(count),
                                                    live.end());
                std::vector<double> w(count), a(count);
                for (std::size_t k = 0; k < count; ++k) {
                    w[k] = weight(random);
                    a[k] = random() % 23 == 0 ? inf : coeff(random);
                }
                std::vector<double>& r = dense[removed];
                for (std::size_t k = 0; k < count; ++k)
                    for (std::size_t j = 0; j < n; ++j) r[j] = r[j] - w[k] * dense[nbrs[k]][j];
                double expected = 0.0;
                for (std::size_t j = 0; j < n; ++j) expected = expected + r[j] * r[j];
                for (std::size_t k = 0; k < count; ++k)
                    for (std::size_t j = 0; j < n; ++j)
                        dense[nbrs[k]][j] = dense[nbrs[k]][j] + a[k] * r[j];
                const double norm = rows.remove(removed, nbrs, w, a, 0.0);
                if (std::isfinite(expected))
                    ASSERT_EQ(std::bit_cast<std::uint64_t>(norm),
                              std::bit_cast<std::uint64_t>(expected))
                        << "seed " << seed << ": point " << removed;
                else
                    ASSERT_TRUE(std::isnan(norm)) << "seed " << seed << ": point " << removed;
            }
            std::vector<double> row(n);
            for (const std::size_t q : live) {
                rows.write_dense(q, row);
                const bool finite =
                    std::ranges::all_of(dense[q], [](double v) { return std::isfinite(v); });
                for (std::size_t j = 0; j < n; ++j) {
                    if (finite)
                        ASSERT_EQ(std::bit_cast<std::uint64_t>(row[j]),
                                  std::bit_cast<std::uint64_t>(dense[q][j]))
                            << "seed " << seed << ": row " << q << " column " << j;
                    else
                        ASSERT_TRUE(std::isnan(row[j]) && !std::isfinite(dense[q][j]))
                            << "seed " << seed << ": row " << q << " column " << j;
                }
            }
        }
    }
}

}  // namespace
