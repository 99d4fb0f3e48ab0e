// Vector and index utilities, called as the host calls them.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "exports/routines.hpp"
#include "support/guarded.hpp"

using varkel::testing::Guarded;

namespace {

// NaN compares unequal to everything, itself included, so an expected value of nan has to be
// checked with std::isnan rather than EXPECT_EQ.
const double nan = std::numeric_limits<double>::quiet_NaN();

TEST(Match, FirstOccurrenceAndNoMatchPosition)
{
    // Positions count from 1, and a value with no match answers the table size plus one. In the
    // first row, 2 sits at positions 2 and 3 of the table and answers 2, while 7 is absent and
    // answers 3 + 1 = 4.
    struct Case {
        std::vector<double> x, table;
        std::vector<int> expected;
    } cases[] = {
        {{2, 7, 2}, {5, 2, 2}, {2, 4, 2}},
        {{1, 2}, {}, {1, 1}},             // empty table: every value answers 1
        {{nan, 5}, {nan, 5}, {3, 2}},     // NaN is never found, not even a NaN
        {{-0.0, 0.0}, {3, 0.0}, {2, 2}},  // −0.0 finds +0.0
    };
    for (auto& c : cases) {
        Guarded<int> positions(c.x.size());
        // The routines take every argument by pointer, counts included, so the sizes need int
        // variables whose addresses can be passed.
        int nx = static_cast<int>(c.x.size()), ntable = static_cast<int>(c.table.size());
        mymatchd(c.x.data(), c.table.data(), &nx, &ntable, positions.data());
        EXPECT_EQ(positions.values(), c.expected);
        EXPECT_TRUE(positions.intact());
    }
}

TEST(Match, IntegersAndNothingWrittenForNoValues)
{
    std::vector<int> x{4, 9, 1}, table{4, 1, 4};
    Guarded<int> positions(3);
    int nx = 3, ntable = 3;
    mymatchi(x.data(), table.data(), &nx, &ntable, positions.data());
    EXPECT_EQ(positions.values(), (std::vector<int>{1, 4, 2}));

    // The slot starts at 77, so a write made despite nx being 0 would show. The table keeps its
    // three entries, leaving the zero count of searched values as the only reason to write
    // nothing.
    Guarded<int> untouched(1, 77);
    nx = 0;
    mymatchi(x.data(), table.data(), &nx, &ntable, untouched.data());
    EXPECT_EQ(untouched[0], 77);
    EXPECT_TRUE(untouched.intact());
}

TEST(Which, FirstPositionElseOnePastTheEnd)
{
    std::vector<int> xi{4, 1, 4};
    int n = 3, position = 0;
    // Only the first entry names std::pair; it fixes the element type for the braced entries after
    // it.
    for (auto [value, expected] : {std::pair{4, 1}, {1, 2}, {9, 4}}) {
        mywhichi(xi.data(), &n, &value, &position);
        EXPECT_EQ(position, expected) << value;
    }
    std::vector<double> xd{0.0, nan, 2.5};
    // Negative zero equals the 0.0 at position 1. The NaN at position 2 does not match the NaN
    // searched for, so the answer is 3 + 1 = 4.
    for (auto [value, expected] : {std::pair{-0.0, 1}, {nan, 4}, {2.5, 3}}) {
        mywhichd(xd.data(), &n, &value, &position);
        EXPECT_EQ(position, expected) << value;
    }
    // The vector still holds three values, so the answer 1 has to come from the count alone: one
    // past the end of nothing.
    n = 0;
    double value = 1.0;
    mywhichd(xd.data(), &n, &value, &position);
    EXPECT_EQ(position, 1);
}

TEST(Extremes, FirstOccurrenceOnIntegers)
{
    std::vector<int> x{3, 7, 7, 1};
    int n = 4, value = 0, position = 0;
    mymaxi(x.data(), &n, &value, &position);
    EXPECT_EQ(value, 7);
    EXPECT_EQ(position, 2);
    std::vector<int> y{2, 1, 1};
    n = 3;
    mymini(y.data(), &n, &value, &position);
    EXPECT_EQ(value, 1);
    EXPECT_EQ(position, 2);
}

// A NaN becomes the best when met and is displaced by whatever follows it.
TEST(Extremes, NaNRules)
{
    // In the first row 5 leads, the NaN displaces it, 3 displaces the NaN and 4 beats 3. The
    // result is 4 at position 4, and the larger 5 is lost. In the last row EXPECT_EQ cannot tell
    // the two zeros apart, so the position is what shows that a tie keeps the first.
    struct Case {
        bool maximum;
        std::vector<double> x;
        double value;
        int position;
    } cases[] = {
        {true, {5, nan, 3, 4}, 4, 4},
        {true, {1, 2, nan}, nan, 3},
        {false, {nan, 2, 1}, 1, 3},
        {false, {1, nan, 9, 3}, 3, 4},
        {true, {7}, 7, 1},
        {true, {2, 9, 9}, 9, 2},
        {false, {nan}, nan, 1},
        {false, {-0.0, 0.0}, -0.0, 1},
    };
    for (auto& c : cases) {
        int n = static_cast<int>(c.x.size()), position = 0;
        double value = 0;
        (c.maximum ? mymaxd : mymind)(c.x.data(), &n, &value, &position);
        EXPECT_EQ(position, c.position);
        if (std::isnan(c.value))
            EXPECT_TRUE(std::isnan(value));
        else
            EXPECT_EQ(value, c.value);
    }
}

TEST(Remove, EachPositionAndInPlace)
{
    for (int position = 1; position <= 4; ++position) {
        std::vector<double> x{1, 2, 3, 4};
        // Removing one entry leaves n - 1 values, so the output has three slots for four inputs.
        Guarded<double> y(3);
        int n = 4;
        getridd(x.data(), &n, &position, y.data());
        std::vector<double> expected = x;
        expected.erase(expected.begin() + position - 1);
        EXPECT_EQ(y.values(), expected);
        EXPECT_TRUE(y.intact());

        Guarded<int> xi{1, 2, 3, 4};
        getridi(xi.data(), &n, &position, xi.data());  // output over the input
        std::vector<int> kept = xi.values();
        kept.pop_back();  // the last entry is not written
        std::vector<int> expected_i{1, 2, 3, 4};
        expected_i.erase(expected_i.begin() + position - 1);
        EXPECT_EQ(kept, expected_i);
        // Shifting down leaves the old last value in place: removing position 1 turns 1, 2, 3, 4
        // into 2, 3, 4, 4.
        EXPECT_EQ(xi[3], 4);
    }
    std::vector<double> single{5};
    Guarded<double> empty(0);
    int n = 1, position = 1;
    getridd(single.data(), &n, &position, empty.data());
    EXPECT_TRUE(empty.intact());
}

TEST(DeleteRow, EachRowAndInPlace)
{
    // Matrices are stored row by row. The 3 by 2 input has rows (1, 2), (3, 4) and (5, 6), so
    // deleting row 2 leaves 1, 2, 5, 6.
    struct Case {
        int row;
        std::vector<double> expected;
    } cases[] = {{1, {3, 4, 5, 6}}, {2, {1, 2, 5, 6}}, {3, {1, 2, 3, 4}}};
    for (auto& c : cases) {
        std::vector<double> a{1, 2, 3, 4, 5, 6};
        Guarded<double> reduced(4);
        int nrow = 3, ncol = 2;
        delrow(a.data(), &nrow, &ncol, &c.row, reduced.data());
        EXPECT_EQ(reduced.values(), c.expected);
        EXPECT_TRUE(reduced.intact());

        // The first call wrote to a separate buffer, so a still holds the full input here. Only
        // the first four entries are compared; the two left over are not part of the result.
        delrow(a.data(), &nrow, &ncol, &c.row, a.data());
        EXPECT_EQ(std::vector<double>(a.begin(), a.begin() + 4), c.expected);
    }
}

TEST(Binding, ColumnsRowsAugmentTranspose)
{
    // With row storage, binding columns interleaves the inputs: each row of a is followed by its
    // entry from b, giving 1, 2, 9 and then 3, 4, 8.
    std::vector<double> a{1, 2, 3, 4}, b{9, 8};
    Guarded<double> ab(6);
    int nrow = 2, ncol_a = 2, ncol_b = 1;
    mycbind(a.data(), b.data(), &nrow, &ncol_a, &ncol_b, ab.data());
    EXPECT_EQ(ab.values(), (std::vector<double>{1, 2, 9, 3, 4, 8}));
    EXPECT_TRUE(ab.intact());

    std::vector<double> top{1, 2}, bottom{3, 4, 5, 6};
    Guarded<double> stacked(6);
    int nrow_a = 1, ncol = 2, nrow_b = 2;
    myrbind(top.data(), bottom.data(), &nrow_a, &ncol, &nrow_b, stacked.data());
    EXPECT_EQ(stacked.values(), (std::vector<double>{1, 2, 3, 4, 5, 6}));
    nrow_a = 0;
    Guarded<double> just_b(4);
    myrbind(top.data(), bottom.data(), &nrow_a, &ncol, &nrow_b, just_b.data());
    EXPECT_EQ(just_b.values(), bottom);
    EXPECT_TRUE(just_b.intact());

    // The result gains one zero row and one zero column, so it needs (2 + 1) * (2 + 1) = 9 slots.
    Guarded<double> augmented(9);
    int rows = 2, columns = 2;
    aug(a.data(), &rows, &columns, augmented.data());
    EXPECT_EQ(augmented.values(), (std::vector<double>{1, 2, 0, 3, 4, 0, 0, 0, 0}));
    EXPECT_TRUE(augmented.intact());
    rows = 0;
    columns = 3;
    // With no rows and three columns the result is a single row of four zeros. The fill of 5.0
    // shows that they are really written.
    Guarded<double> zero_row(4, 5.0);
    aug(a.data(), &rows, &columns, zero_row.data());
    EXPECT_EQ(zero_row.values(), (std::vector<double>{0, 0, 0, 0}));
    EXPECT_TRUE(zero_row.intact());

    std::vector<double> m{1, 2, 3, 4, 5, 6};
    Guarded<double> transposed(6);
    rows = 2;
    columns = 3;
    myt(m.data(), &rows, &columns, transposed.data());
    EXPECT_EQ(transposed.values(), (std::vector<double>{1, 4, 2, 5, 3, 6}));
}

TEST(Diagonal, IdentityFlagOnlyWhenExactlyOne)
{
    for (int identity : {0, 1, 2}) {
        // The diagonal is also an output: a flag of exactly 1 overwrites it with ones, so it is
        // rebuilt on each pass. A flag of 2 behaves like 0.
        std::vector<double> diagonal{3, 4};
        Guarded<double> matrix(4, 9.0);
        int n = 2;
        mydiag(diagonal.data(), &n, &identity, matrix.data());
        const double d0 = identity == 1 ? 1 : 3, d1 = identity == 1 ? 1 : 4;
        EXPECT_EQ(diagonal, (std::vector<double>{d0, d1}));
        EXPECT_EQ(matrix.values(), (std::vector<double>{d0, 0, 0, d1}));
        EXPECT_TRUE(matrix.intact());
    }
}

TEST(Copies, ForwardAndReversed)
{
    for (int n : {1, 4}) {
        std::vector<double> x{1.5, -2, 3, 8};
        std::vector<int> xi{7, 8, 9, 10};
        // Outputs hold exactly n slots while the inputs hold four, so for n = 1 only the first
        // input may be used, and reversing it gives 1.5 rather than 8.
        Guarded<double> y(n), r(n);
        Guarded<int> yi(n), ri(n);
        mycpyd(x.data(), &n, y.data());
        mycpyi(xi.data(), &n, yi.data());
        myrevd(x.data(), &n, r.data());
        myrevi(xi.data(), &n, ri.data());
        for (int i = 0; i < n; ++i) {
            EXPECT_EQ(y[i], x[i]);
            EXPECT_EQ(yi[i], xi[i]);
            EXPECT_EQ(r[i], x[n - 1 - i]);
            EXPECT_EQ(ri[i], xi[n - 1 - i]);
        }
        EXPECT_TRUE(y.intact() && r.intact() && yi.intact() && ri.intact());
    }
}

TEST(Sums, RunningSumsAndProducts)
{
    // Two gaps make three points, each adding a gap to the one before: 10, 10 + 1 = 11, 11 + 2 =
    // 13. With no gaps the start is still written, so the output needs n + 1 slots.
    std::vector<double> gaps{1, 2};
    double start = 10;
    int n = 2;
    Guarded<double> points(3);
    pts(gaps.data(), &start, &n, points.data());
    EXPECT_EQ(points.values(), (std::vector<double>{10, 11, 13}));
    n = 0;
    Guarded<double> first(1);
    pts(gaps.data(), &start, &n, first.data());
    EXPECT_EQ(first[0], 10);
    EXPECT_TRUE(first.intact());

    std::vector<double> a{1, 2, 3}, b{4, 5, 6};
    Guarded<double> ab(3);
    // Starting at -1 shows that the total is set, not added to: 4 + 10 + 18 = 32. The later call
    // with n = 0 must likewise replace that 32 with 0.
    double total = -1;
    n = 3;
    atimesb(a.data(), b.data(), &n, ab.data(), &total);
    EXPECT_EQ(ab.values(), (std::vector<double>{4, 10, 18}));
    EXPECT_EQ(total, 32);
    n = 0;
    Guarded<double> none(0);
    atimesb(a.data(), b.data(), &n, none.data(), &total);
    EXPECT_EQ(total, 0);
    EXPECT_TRUE(none.intact());
}

}  // namespace
