// The forward, prescribed-order and inverse transforms: worked examples, the
// literal composition as an oracle, and the properties that make them a
// transform.
#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <limits>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "exports/routines.hpp"
#include "lifting/accurate_fit.hpp"
#include "support/grids.hpp"
#include "support/sound.hpp"
#include "transform/reference.hpp"

namespace {

using namespace varkel::testing;

// Equal bit for bit, NaN included.
bool identical(const std::vector<double>& a, const std::vector<double>& b)
{
    return a.size() == b.size() &&
           (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0);
}

// Equal bit for bit, or both non-finite: where a non-finite weight or update
// coefficient reaches a row, the dense row-norm form mixes NaN and infinities
// that the sparse form reports as NaN.
bool identical_or_non_finite(const std::vector<double>& a, const std::vector<double>& b)
{
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const bool both_non_finite = !std::isfinite(a[i]) && !std::isfinite(b[i]);
        if (!both_non_finite && std::memcmp(&a[i], &b[i], sizeof(double)) != 0) return false;
    }
    return true;
}

void expect_identical(const ForwardResult& a, const ForwardResult& b, const std::string& what,
                      bool row_norms = false)
{
    EXPECT_TRUE(identical(a.coeffs, b.coeffs)) << what << ": coeffs";
    EXPECT_TRUE(identical(a.removed_lengths, b.removed_lengths)) << what << ": removed lengths";
    EXPECT_TRUE(identical(a.lengths, b.lengths)) << what << ": lengths";
    EXPECT_TRUE(identical(a.lca, b.lca)) << what << ": record";
    if (row_norms) {
        EXPECT_TRUE(identical_or_non_finite(a.matrix, b.matrix)) << what << ": matrix";
        EXPECT_TRUE(identical_or_non_finite(a.norms, b.norms)) << what << ": norms";
    } else {
        EXPECT_TRUE(identical(a.matrix, b.matrix)) << what << ": matrix";
        EXPECT_TRUE(identical(a.norms, b.norms)) << what << ": norms";
    }
    EXPECT_EQ(a.remaining, b.remaining) << what << ": remaining";
    EXPECT_EQ(a.row_length, b.row_length) << what;
    EXPECT_EQ(a.intercept, b.intercept) << what;
    EXPECT_EQ(a.closest, b.closest) << what;
}

// Random calls over every kind of grid, scheme, boundary and flag. Every
// call removes at least one point. `modes` are the matrix modes (0 none,
// 1 full, 2 row norms) compared with the literal composition, which costs
// O(n²) to O(n³) and is run where it is affordable.
struct Call {
    std::string name;
    ForwardCall call;
    std::vector<int> modes{0, 1, 2};
};

ForwardCall random_call(GridKind kind, int n, int scheme, unsigned seed, std::mt19937_64& random)
{
    ForwardCall c;
    c.x = make_grid(kind, n, seed);
    c.y = make_values(c.x, seed + 1000);
    c.scheme = scheme;
    c.boundary = static_cast<int>(random() % 2);
    c.intercept = static_cast<int>(random() % 2);
    c.closest = static_cast<int>(random() % 2);
    c.n_side = 1 + static_cast<int>(random() % 3);
    c.n_keep = 1 + static_cast<int>(random() % (n - 1));
    if (random() % 4 == 0) c.n_keep = 1;
    return c;
}

std::string describe(GridKind kind, const ForwardCall& c)
{
    return name(kind) + " n " + std::to_string(c.x.size()) + " scheme " +
           std::to_string(c.scheme) + " keep " + std::to_string(c.n_keep) + " side " +
           std::to_string(c.n_side);
}

std::vector<Call> random_calls(unsigned seed, int count)
{
    std::mt19937_64 random(seed);
    std::vector<Call> calls;
    for (int i = 0; i < count; ++i) {
        const GridKind kind = all_grid_kinds[i % std::size(all_grid_kinds)];
        int n = 2 + static_cast<int>(random() % 30);
        // Two points at one position leave no step anything to fit on: the
        // numerical properties would have nothing to check.
        if (kind == GridKind::repeated && n == 2) n = 3;
        const int scheme = 1 + i / static_cast<int>(std::size(all_grid_kinds)) % 5;
        const ForwardCall c = random_call(kind, n, scheme, seed + i, random);
        calls.push_back({describe(kind, c), c});
    }
    return calls;
}

// Grids of 33 to 2000 points, two of every kind, each scheme on several: the
// shortest-first queue then spans up to 125 blocks of ranks. The literal full
// matrix is compared up to 500 points, the literal row norms up to 200.
std::vector<Call> large_calls(unsigned seed)
{
    const int sizes[] = {33, 64, 97, 200, 500, 1000, 2000};
    std::mt19937_64 random(seed);
    std::vector<Call> calls;
    int i = 0;
    for (const GridKind kind : all_grid_kinds) {
        for (int twice = 0; twice < 2; ++twice, ++i) {
            const int n = sizes[(3 * i + twice) % std::size(sizes)];
            const ForwardCall c = random_call(kind, n, 1 + i % 5, seed + i, random);
            Call call{describe(kind, c), c, {0}};
            if (n <= 500) call.modes.push_back(1);
            if (n <= 200) call.modes.push_back(2);
            calls.push_back(call);
        }
    }
    return calls;
}

// Why a property that rests on sound arithmetic is not checked.
const char* const unsound = "a step's weights or update coefficients are not finite or not bounded";

// Tolerances of the properties that are not bit for bit: a multiple of n·ε
// of the data's scale.
double tolerance(std::size_t n, double scale)
{
    return 64.0 * static_cast<double>(n) * std::numeric_limits<double>::epsilon() * scale;
}

TEST(Forward, WorkedStep)
{
    ForwardCall c;
    c.x = {0, 2, 2.5, 3, 5};
    c.y = {0, 1, 5, 2, 0};
    c.n_keep = 4;
    c.track_matrix = 1;
    const ForwardResult r = library_forward(c);
    const double coeffs[] = {0, 19.0 / 12, 3.5, 31.0 / 12, 0};
    for (int i = 0; i < 5; ++i) EXPECT_NEAR(r.coeffs[i], coeffs[i], 1e-15);
    EXPECT_EQ(r.removed_lengths, std::vector<double>{0.5});
    EXPECT_EQ(r.remaining, (std::vector<int>{1, 2, 4, 5, 5}));
    EXPECT_EQ(r.lengths, (std::vector<double>{2, 1.5, 1.5, 2, 2}));
    EXPECT_EQ(r.row_length, 11);
    const double line[] = {3, 2, 2, 4, 1.0 / 6, 1.0 / 6, 0.5, 0.5, 1, 1, 0};
    for (int i = 0; i < 11; ++i) EXPECT_NEAR(r.lca[i], line[i], 1e-15);
    const double matrix[5][5] = {{1, 0, 0, 0, 0},
                                 {0, 11.0 / 12, 1.0 / 6, -1.0 / 12, 0},
                                 {0, -0.5, 1, -0.5, 0},
                                 {0, -1.0 / 12, 1.0 / 6, 11.0 / 12, 0},
                                 {0, 0, 0, 0, 1}};
    for (int i = 0; i < 5; ++i)
        for (int j = 0; j < 5; ++j) EXPECT_NEAR(r.matrix[i * 5 + j], matrix[i][j], 1e-15);

    const InverseResult back = library_inverse(c, r, 1);
    for (int i = 0; i < 5; ++i) EXPECT_NEAR(back.coeffs[i], c.y[i], 1e-15);
    EXPECT_EQ(back.remaining, (std::vector<int>{1, 2, 3, 4, 5}));
    EXPECT_EQ(back.lengths, (std::vector<double>{2, 1.25, 0.5, 1.25, 2}));
    EXPECT_EQ(back.n_remaining, 5);
}

TEST(Forward, KeepingEveryPointWritesOnlyTheSetUp)
{
    ForwardCall c;
    c.x = {3, 1, 2};
    c.y = {7, 8, 9};
    c.n_keep = 3;
    c.scheme = 4;
    c.intercept = 5;
    c.track_matrix = 1;
    c.norm_mode = 1;
    c.norms = {4, 4, 4};
    const ForwardResult r = library_forward(c);
    EXPECT_EQ(r.coeffs, c.y);
    EXPECT_EQ(r.remaining, (std::vector<int>{2, 3, 1}));
    EXPECT_EQ(r.lengths, (std::vector<double>{1, 1, 1}));
    EXPECT_EQ(r.row_length, 0);
    EXPECT_EQ(r.intercept, 5);
    EXPECT_EQ(r.norms, c.norms);
    EXPECT_EQ(r.matrix, std::vector<double>(9, -1.0));
}

TEST(Forward, EqualShortestLengthsRemoveTheLeftmostFirst)
{
    ForwardCall c;
    c.x = {4, 0, 3, 1, 2, 6};  // grid order: points 2, 4, 5, 3, 1, 6; inner lengths all 1
    c.y = {1, 2, 3, 4, 5, 6};
    c.n_keep = 5;
    c.boundary = 1;  // end lengths halved: 0.5 and 1
    const ForwardResult r = library_forward(c);
    EXPECT_EQ(removal_order(r), std::vector<int>{2});
    c.boundary = 0;  // end lengths 1 and 2: the first of the length-1 points, point 2
    EXPECT_EQ(removal_order(library_forward(c)), std::vector<int>{2});
    c.x = {4, -1, 3, 1, 2, 6};  // lengths 2, 1.5, 1, 1, 1.5, 2: points 5 and 3 tie, 5 is left
    EXPECT_EQ(removal_order(library_forward(c)), std::vector<int>{5});
}

// Every step's weights and update coefficients depend on the positions'
// ratios alone, so a grid scaled by a power of two (exact) has the same
// transform, its lengths scaled, as long as the arithmetic stays in range.
// Scaled by 2^±600 the lengths' squares leave the range of doubles; the
// update coefficients still come out as on the unscaled grid, bit for bit,
// and so does every coefficient, in both directions.
TEST(Forward, AGridScaledFarOutOfRangeOfTheSquaresHasTheSameTransform)
{
    for (const int scheme : {1, 2, 3, 4, 5}) {
        ForwardCall c;
        c.x = make_grid(GridKind::unsorted, 60, 31);
        c.y = make_values(c.x, 32);
        c.scheme = scheme;
        c.n_side = 2;
        c.n_keep = 2;
        const ForwardResult unit = library_forward(c);
        for (const int power : {-600, 600}) {
            ForwardCall scaled = c;
            for (double& v : scaled.x) v = std::ldexp(v, power);
            const ForwardResult f = library_forward(scaled);
            const std::string what = "scheme " + std::to_string(scheme) + " power " +
                                     std::to_string(power);
            EXPECT_TRUE(identical(f.coeffs, unit.coeffs)) << what;
            ASSERT_EQ(f.lca.size(), unit.lca.size()) << what;
            for (std::size_t i = 0; i < unit.removed_lengths.size(); ++i)
                EXPECT_EQ(f.removed_lengths[i], std::ldexp(unit.removed_lengths[i], power)) << what;
            // The record differs from the unscaled one only where it holds lengths: nowhere.
            EXPECT_TRUE(identical(f.lca, unit.lca)) << what;
            const InverseResult back =
                library_inverse(scaled, f, static_cast<int>(f.removed_lengths.size()));
            EXPECT_TRUE(identical(back.coeffs,
                                  library_inverse(c, unit, static_cast<int>(
                                                               unit.removed_lengths.size()))
                                      .coeffs))
                << what;
        }
    }
}

// A boundary code other than 0 and 1 sets neither outer end, which the
// zero-filled ends leave at 0: the end lengths are the inner ends
// themselves, and the literal composition agrees on every step.
TEST(Forward, AnyOtherBoundaryCodeTakesTheOuterEndsAsZero)
{
    ForwardCall c;
    c.x = {4, 0.5, 3, 1, 2, 6};
    c.y = {1, 2, 3, 4, 5, 6};
    c.boundary = 2;
    c.n_keep = 6;
    EXPECT_EQ(library_forward(c).lengths, (std::vector<double>{0.75, 0.75, 1, 1, 1.5, -5}));
    for (const int n : {40, 300}) {
        c.x = make_grid(GridKind::unsorted, n, 17);
        c.y = make_values(c.x, 18);
        c.n_keep = 2;
        c.n_side = 2;
        expect_identical(library_forward(c), reference_forward(c), "n " + std::to_string(n));
    }
}

void PrintTo(const Call& call, std::ostream* os)
{
    *os << call.name;
}

class Transforms : public ::testing::TestWithParam<Call> {};

TEST_P(Transforms, ForwardMatchesTheLiteralComposition)
{
    ForwardCall c = GetParam().call;
    for (int mode : GetParam().modes) {
        c.track_matrix = mode > 0;
        c.norm_mode = mode == 2;
        c.norms.assign(c.x.size(), mode == 2 ? 0.5 : 0.0);
        expect_identical(library_forward(c), reference_forward(c),
                         GetParam().name + " mode " + std::to_string(mode), mode == 2);
    }
}

TEST_P(Transforms, PrescribedOrderReproducesTheForwardTransform)
{
    ForwardCall c = GetParam().call;
    const auto& modes = GetParam().modes;
    c.track_matrix = std::ranges::find(modes, 1) != modes.end();
    const ForwardResult shortest_first = library_forward(c);
    c.order = removal_order(shortest_first);
    expect_identical(library_forward(c), shortest_first, GetParam().name);

    // Any other order, against the literal composition.
    std::vector<int> points(c.x.size());
    std::iota(points.begin(), points.end(), 1);
    std::shuffle(points.begin(), points.end(), std::mt19937_64(c.x.size()));
    c.order.assign(points.begin(), points.begin() + (c.x.size() - c.n_keep));
    const bool row_norms = std::ranges::find(modes, 2) != modes.end();
    c.track_matrix = row_norms;
    c.norm_mode = row_norms;
    expect_identical(library_forward(c), reference_forward(c), GetParam().name + " shuffled",
                     row_norms);
}

TEST_P(Transforms, InverseMatchesTheLiteralComposition)
{
    const ForwardCall& c = GetParam().call;
    const ForwardResult f = library_forward(c);
    // The literal inverse looks each list up in the whole grid, about
    // (m + k)·n for its k-th step from m points: as many steps as 2·10⁷ of
    // those allow, all of them on the smaller grids.
    const std::size_t n = c.x.size(), m = static_cast<std::size_t>(c.n_keep);
    int lines = static_cast<int>(f.removed_lengths.size());
    while (static_cast<std::size_t>(lines) * (m + lines) * n > 20'000'000) lines /= 2;
    for (int steps : {0, lines / 2, std::max(lines, 1)}) {
        const InverseResult a = library_inverse(c, f, steps), b = reference_inverse(c, f, steps);
        EXPECT_TRUE(identical(a.coeffs, b.coeffs)) << GetParam().name << " steps " << steps;
        EXPECT_TRUE(identical(a.lengths, b.lengths)) << GetParam().name << " steps " << steps;
        EXPECT_EQ(a.remaining, b.remaining) << GetParam().name;
        EXPECT_EQ(a.n_remaining, b.n_remaining);
    }
}

TEST_P(Transforms, InverseRestoresTheData)
{
    const ForwardCall& c = GetParam().call;
    const ForwardResult f = library_forward(c);
    if (!sound(c, f, 64.0)) GTEST_SKIP() << unsound;
    const int lines = static_cast<int>(f.removed_lengths.size());
    const InverseResult all = library_inverse(c, f, lines);
    const double scale = scale_of(c.y);
    for (std::size_t i = 0; i < c.y.size(); ++i)
        EXPECT_NEAR(all.coeffs[i], c.y[i], tolerance(c.y.size(), scale)) << GetParam().name;

    // The initial lengths come back too.
    ForwardCall keep_all = c;
    keep_all.n_keep = static_cast<int>(c.x.size());
    const ForwardResult start = library_forward(keep_all);
    EXPECT_EQ(all.remaining, start.remaining);
    for (std::size_t i = 0; i < c.x.size(); ++i)
        EXPECT_NEAR(all.lengths[i], start.lengths[i],
                    tolerance(c.x.size(), scale_of(start.lengths)));

    // Undoing k steps and then the rest is undoing them all at once.
    const int k = lines / 3;
    const InverseResult part = library_inverse(c, f, k);
    ForwardResult level = f;
    level.coeffs = part.coeffs;
    level.removed_lengths.resize(lines - k);
    level.lca.resize((lines - k) * f.row_length);
    level.lengths = part.lengths;
    level.remaining = part.remaining;
    ForwardCall at_level = c;
    at_level.n_keep = part.n_remaining;
    const InverseResult rest = library_inverse(at_level, level, lines - k);
    EXPECT_TRUE(identical(rest.coeffs, all.coeffs)) << GetParam().name;
    EXPECT_TRUE(identical(rest.lengths, all.lengths)) << GetParam().name;
    EXPECT_EQ(rest.remaining, all.remaining);
}

TEST_P(Transforms, FullMatrixTimesTheDataGivesTheCoefficients)
{
    ForwardCall c = GetParam().call;
    c.track_matrix = 1;
    const ForwardResult f = library_forward(c);
    if (!sound(c, f, 64.0)) GTEST_SKIP() << unsound;
    const std::size_t n = c.x.size();
    for (std::size_t i = 0; i < n; ++i) {
        double sum = 0;
        for (std::size_t j = 0; j < n; ++j) sum += f.matrix[i * n + j] * c.y[j];
        EXPECT_NEAR(sum, f.coeffs[i], tolerance(n, scale_of(c.y))) << GetParam().name;
    }
}

// On a grid passed in ascending order the two matrix modes describe the same
// matrix: row norms are the squared norms of the full rows, and the row-norm
// matrix holds the full rows of the remaining points.
TEST_P(Transforms, RowNormModeAgreesWithTheFullMatrix)
{
    ForwardCall c = GetParam().call;
    std::sort(c.x.begin(), c.x.end());
    c.track_matrix = 1;
    const ForwardResult full = library_forward(c);
    c.norm_mode = 1;
    c.norms.assign(c.x.size(), 1.5);
    const ForwardResult norms = library_forward(c);
    const std::size_t n = c.x.size();
    for (std::size_t i = 0; i < n; ++i) {
        double squared = 0;
        for (std::size_t j = 0; j < n; ++j)
            squared += full.matrix[i * n + j] * full.matrix[i * n + j];
        if (std::isnan(squared)) {
            EXPECT_FALSE(std::isfinite(norms.norms[i]));
            continue;
        }
        EXPECT_NEAR(norms.norms[i], 1.5 + squared, 1e-12 * (1.5 + squared)) << GetParam().name;
    }
    // Row-norm mode drops entries at its rows' ends whose 2-norm is below
    // 2⁻⁶³ of their row's, a thousandth of the rounding of the dense form
    // (src/transform/row_norms.hpp): the rows agree to ε·‖row‖, exactly
    // where only zeros were dropped, as on every small grid.
    for (int p = 0; p < c.n_keep; ++p) {
        const double* row = full.matrix.data() + (norms.remaining[p] - 1) * n;
        double squared = 0;
        for (std::size_t j = 0; j < n; ++j) squared += row[j] * row[j];
        const double bound = n > 32 ? std::numeric_limits<double>::epsilon() * std::sqrt(squared)
                                    : 0.0;
        for (std::size_t j = 0; j < n; ++j) {
            if (std::isfinite(row[j])) {
                EXPECT_NEAR(norms.matrix[p * n + j], row[j], bound) << GetParam().name;
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(RandomGrids, Transforms, ::testing::ValuesIn(random_calls(2024, 70)),
                         [](const auto& info) { return "case" + std::to_string(info.index); });

INSTANTIATE_TEST_SUITE_P(LargeGrids, Transforms, ::testing::ValuesIn(large_calls(2025)),
                         [](const auto& info) { return "case" + std::to_string(info.index); });

TEST(PrescribedOrder, RecordsTheRemovedPointsOwnLength)
{
    ForwardCall c;
    c.x = {0, 1, 1.5, 4, 4.2, 6};
    c.y = {1, 2, 3, 4, 5, 6};
    c.n_keep = 4;
    c.order = {4, 2};  // point 4's interval (2.1) is not the shortest (0.75)
    const ForwardResult r = library_forward(c);
    EXPECT_DOUBLE_EQ(r.removed_lengths[0], (4.2 - 1.5) / 2);
    EXPECT_EQ(removal_order(r), (std::vector<int>{4, 2}));
}

// A scheme code outside 1 to 5 predicts nothing, is recorded as passed, and
// is undone exactly, at the ends of the list as in its middle.
TEST(UnknownScheme, IsRecordedAndUndoneExactly)
{
    ForwardCall c;
    c.x = make_grid(GridKind::unsorted, 12, 3);
    c.y = make_values(c.x, 4);
    c.scheme = 7;
    c.n_keep = 1;
    const ForwardResult f = library_forward(c);
    for (std::size_t k = 0; k < f.removed_lengths.size(); ++k) {
        const std::size_t n = static_cast<std::size_t>(f.lca[k * f.row_length + 1]);
        EXPECT_EQ(f.lca[k * f.row_length + 3 * n + 2], 7);
        for (std::size_t j = 0; j < n; ++j) EXPECT_EQ(f.lca[k * f.row_length + 2 * n + 2 + j], 0.0);
    }
    const InverseResult back = library_inverse(c, f, static_cast<int>(f.removed_lengths.size()));
    for (std::size_t i = 0; i < c.y.size(); ++i) EXPECT_NEAR(back.coeffs[i], c.y[i], 1e-13);
}

// The inverse has steps of their own for up to six neighbours. Lines that
// name more (four and five a side, every fit) and lines that predicted
// nothing (an unknown scheme) take the steps of any size, whose frame is
// sized for the longest line: each against the literal composition, bit for
// bit, for all the steps and for part of them.
TEST(Inverse, StepsOfAnySizeMatchTheLiteralComposition)
{
    struct Case {
        GridKind kind;
        int n, n_side, scheme, intercept, closest;
    } cases[] = {
        {GridKind::unsorted, 60, 4, 1, 1, 0},  {GridKind::unsorted, 60, 4, 1, 0, 0},
        {GridKind::repeated, 50, 4, 2, 1, 0},  {GridKind::clustered, 70, 5, 3, 1, 0},
        {GridKind::far, 40, 5, 4, 0, 0},       {GridKind::tiny, 45, 4, 5, 1, 0},
        {GridKind::unsorted, 30, 2, 7, 1, 0},  {GridKind::sorted, 50, 5, 7, 0, 1},
    };
    for (const Case& k : cases) {
        ForwardCall c;
        c.x = make_grid(k.kind, k.n, 31);
        c.y = make_values(c.x, 32);
        c.n_side = k.n_side;
        c.scheme = k.scheme;
        c.intercept = k.intercept;
        c.closest = k.closest;
        c.n_keep = 1;
        const ForwardResult f = library_forward(c);
        const int lines = static_cast<int>(f.removed_lengths.size());
        const std::string what = describe(k.kind, c);
        if (k.n_side > 3 && k.closest == 0) {
            ASSERT_GT(f.row_length, 3 * 6 + 5) << what;  // lines of more than six neighbours
        }
        for (int steps : {lines / 2, lines}) {
            const InverseResult a = library_inverse(c, f, steps), b = reference_inverse(c, f, steps);
            EXPECT_TRUE(identical(a.coeffs, b.coeffs)) << what << " steps " << steps;
            EXPECT_TRUE(identical(a.lengths, b.lengths)) << what << " steps " << steps;
            EXPECT_EQ(a.remaining, b.remaining) << what << " steps " << steps;
        }
    }
}

TEST(AdaptiveSchemes, ReportTheLastStepsChoices)
{
    for (int scheme : {4, 5}) {
        ForwardCall c;
        c.x = make_grid(GridKind::unsorted, 20, 9);
        c.y = make_values(c.x, 10);
        c.scheme = scheme;
        c.n_side = 2;
        c.intercept = 9;
        c.closest = 9;
        const ForwardResult f = library_forward(c);
        const double* last = f.lca.data() + (f.removed_lengths.size() - 1) * f.row_length;
        const std::size_t n = static_cast<std::size_t>(last[1]);
        EXPECT_EQ(f.intercept, last[3 * n + 3]);
        EXPECT_EQ(f.closest, scheme == 5 ? last[3 * n + 4] : 9);
        int largest = 0;
        for (std::size_t k = 0; k < f.removed_lengths.size(); ++k)
            largest = std::max(largest, 3 * static_cast<int>(f.lca[k * f.row_length + 1]) + 5);
        EXPECT_EQ(f.row_length, largest);
    }
}

}  // namespace

namespace {

// Neighbours at one position make the fits singular and their weights NaN,
// which turns the neighbours' lengths NaN; the choice of the next point then
// follows the first-minimum rule with its NaN semantics, as the literal
// composition does.
TEST(Forward, NaNLengthsFollowTheFirstMinimumRule)
{
    ForwardCall c;
    c.x = {0, 1, 1, 1, 2, 3, 3, 4, 5, 6, 6, 6, 7};
    std::shuffle(c.x.begin(), c.x.end(), std::mt19937_64(5));
    c.y = make_values(c.x, 6);
    for (int scheme = 1; scheme <= 5; ++scheme) {
        c.scheme = scheme;
        const ForwardResult f = library_forward(c);
        bool nan_length = false;
        for (double l : f.removed_lengths) nan_length |= std::isnan(l);
        if (scheme <= 3) {
            EXPECT_TRUE(nan_length) << "scheme " << scheme;
        }
        expect_identical(f, reference_forward(c), "scheme " + std::to_string(scheme));
    }
}

}  // namespace

namespace {

// Large clustered and graded grids, every scheme, shortest first and in a
// prescribed random order (whose neighbourhoods are lopsided, and whose fits
// extrapolate): the forward and the inverse are the literal composition of
// the building blocks, bit for bit; every line's weights are those of an
// accurate solve of the fit it records, within a few times κ·u; no adaptive
// line uses a fit beyond the condition limit; and the inverse restores the
// data.
struct LargeCall {
    std::string name;
    ForwardCall call;
};

std::vector<LargeCall> large_calls()
{
    std::vector<LargeCall> calls;
    auto add = [&](std::string name, std::vector<double> x, int scheme, int intercept,
                   int closest, bool prescribed) {
        ForwardCall c;
        c.x = std::move(x);
        c.y = make_values(c.x, 77);
        c.scheme = scheme;
        c.intercept = intercept;
        c.closest = closest;
        c.n_side = 2;
        c.n_keep = 2;
        if (prescribed) {
            std::vector<int> points(c.x.size());
            std::iota(points.begin(), points.end(), 1);
            std::shuffle(points.begin(), points.end(), std::mt19937_64(78));
            c.order.assign(points.begin(), points.end() - c.n_keep);
        }
        calls.push_back({name + " scheme " + std::to_string(scheme) + " intercept " +
                             std::to_string(intercept) + (prescribed ? " prescribed" : ""),
                         c});
    };
    std::vector<double> far = make_grid(GridKind::clustered, 1000, 72);
    for (double& v : far) v += 1e6;
    for (int scheme = 1; scheme <= 5; ++scheme) {
        add("clustered", make_grid(GridKind::clustered, 1000, 70), scheme, 1, 0, false);
        add("graded", make_graded_grid(1000, 71), scheme, scheme == 3 ? 0 : 1, 0, false);
    }
    for (int scheme : {4, 5}) add("clustered at 1e6", far, scheme, 1, 0, false);
    add("clustered", make_grid(GridKind::clustered, 1000, 73), 2, 1, 1, true);
    add("graded", make_graded_grid(1000, 74), 3, 1, 0, true);
    add("clustered at 1e6", far, 4, 1, 1, true);
    return calls;
}

void PrintTo(const LargeCall& call, std::ostream* os)
{
    *os << call.name;
}

class LargeGrids : public ::testing::TestWithParam<LargeCall> {};

TEST_P(LargeGrids, TheLiteralCompositionAndAnAccurateSolve)
{
    using varkel::testing::Wide;
    const std::string& name = GetParam().name;
    const ForwardCall& c = GetParam().call;
    const ForwardResult f = library_forward(c);
    expect_identical(f, reference_forward(c), name);
    const int lines = static_cast<int>(f.removed_lengths.size());
    const InverseResult back = library_inverse(c, f, lines);
    const InverseResult literal = reference_inverse(c, f, lines);
    EXPECT_TRUE(identical(back.coeffs, literal.coeffs)) << name;
    EXPECT_TRUE(identical(back.lengths, literal.lengths)) << name;
    for (std::size_t i = 0; i < c.y.size(); ++i)
        ASSERT_NEAR(back.coeffs[i], c.y[i], 1e-9 * scale_of(c.y)) << name;

    if (!varkel::testing::wide_is_wider()) GTEST_SKIP() << "long double is no wider than double";
    double worst = 0;  // the largest relative weight error, in units of κ·u
    for (int line = 0; line < lines; ++line) {
        const double* l = f.lca.data() + static_cast<std::size_t>(line) * f.row_length;
        const std::size_t n = static_cast<std::size_t>(l[1]);
        std::vector<std::size_t> nbrs;
        for (std::size_t j = 0; j < n; ++j) nbrs.push_back(static_cast<std::size_t>(l[2 + j]) - 1);
        const auto accurate =
            varkel::testing::accurate_fit(static_cast<int>(l[2 + 3 * n]), l[3 + 3 * n] == 1, c.x,
                                          static_cast<std::size_t>(l[0]) - 1, nbrs);
        if (c.scheme >= 4) {
            ASSERT_LE(accurate.condition, 1.001e6) << name << " line " << line + 1;
        }
        if (!(accurate.condition < 1e12)) continue;  // a fixed scheme fits what it is asked
        Wide error = 0, norm = 0;
        for (std::size_t j = 0; j < n; ++j) {
            const Wide w = l[2 + 2 * n + j];
            error += (w - accurate.weights[j]) * (w - accurate.weights[j]);
            norm += accurate.weights[j] * accurate.weights[j];
        }
        const Wide unit = (accurate.condition + 10) * DBL_EPSILON / 2;
        worst = std::max(worst, static_cast<double>(std::sqrt(error / norm) / unit));
    }
    EXPECT_LT(worst, 8) << name;
}

INSTANTIATE_TEST_SUITE_P(ClusteredAndGraded, LargeGrids, ::testing::ValuesIn(large_calls()),
                         [](const auto& info) { return "case" + std::to_string(info.index); });

}  // namespace
