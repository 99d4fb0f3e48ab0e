// The dual transform matrix: step matrices, the product over the record, and
// its progress lines.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "exports/extensions.hpp"
#include "exports/routines.hpp"
#include "support/grids.hpp"
#include "support/guarded.hpp"
#include "transform/reference.hpp"

namespace {

using namespace varkel::testing;

// The total x total dual matrix, row by row, and whatever the call wrote to standard output while
// building it.
struct Dual {
    std::vector<double> matrix;
    std::string printed;
};

// Runs transmatdual on one record and returns its matrix and its output. The vectors come by value
// because the routine takes non-const pointers, so a caller's record cannot be changed through
// them. The matrix covers the points kept and the points removed, so it has m + n_lines rows: 4
// kept and 1 line give 5 x 5.
Dual dual_of(std::vector<double> lca, std::vector<int> remaining, std::vector<int> removed_order,
             int row_length)
{
    int n_lines = static_cast<int>(removed_order.size()), m = static_cast<int>(remaining.size());
    const int total = m + n_lines;
    Guarded<double> matrix(total * total, -1.0);
    ::testing::internal::CaptureStdout();
    transmatdual(lca.data(), remaining.data(), &n_lines, &m, &row_length, matrix.data(),
                 removed_order.data());
    // Members initialise in order, so the matrix is copied first and the capture ends second. The
    // guard check follows the capture, which keeps its failure message out of `printed`.
    Dual d{matrix.values(), ::testing::internal::GetCapturedStdout()};
    EXPECT_TRUE(matrix.intact());
    return d;
}

TEST(Dual, WorkedExampleOfOneLine)
{
    // One record line: removed point 3, its 2 neighbours 2 and 4, their update coefficients 1/6
    // each, their weights 1/2 each, then three settings, 3 * 2 + 5 = 11 entries. The detail row is
    // point 3 minus half of 2 and half of 4. Adding 1/6 of that row to neighbour 2 gives 1 - 1/12
    // = 11/12 on itself, -1/12 on point 4 and 1/6 on point 3.
    const std::vector<double> line{3, 2, 2, 4, 1.0 / 6, 1.0 / 6, 0.5, 0.5, 1, 1, 0};
    const Dual d = dual_of(line, {1, 2, 4, 5}, {3}, 11);
    // Coefficient order 1, 2, 4, 5, 3.
    const std::vector<double> expected{1, 0,         0,         0, 0,         //
                                       0, 11.0 / 12, -1.0 / 12, 0, 1.0 / 6,   //
                                       0, -1.0 / 12, 11.0 / 12, 0, 1.0 / 6,   //
                                       0, 0,         0,         1, 0,         //
                                       0, -0.5,      -0.5,      0, 1};
    for (int i = 0; i < 25; ++i) EXPECT_NEAR(d.matrix[i], expected[i], 1e-15) << i;
    // Progress lines start with the second record line, so a record of one line prints nothing.
    EXPECT_EQ(d.printed, "");
}

// A product with an infinite or NaN factor is NaN even where the other factor
// is zero, so such a factor spreads through the whole of every column it
// changes, and the columns it does not touch keep their values.
TEST(Dual, NonFiniteFactorsFillTheColumnsTheyChange)
{
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char* name;
        std::vector<double> line;
        std::vector<int> non_finite_columns;
    };
    // Columns count from 0 in the order 1, 2, 4, 5, 3. The infinite coefficient multiplies the
    // whole detail row, which has entries for both neighbours and the removed point, hence columns
    // 1, 2 and 4. The NaN weight belongs to neighbour 4 alone, hence column 2.
    const std::vector<Case> cases{
        {"infinite update coefficient", {3, 2, 2, 4, inf, 1.0 / 6, 0.5, 0.5, 1, 1, 0}, {1, 2, 4}},
        {"NaN weight", {3, 2, 2, 4, 1.0 / 6, 1.0 / 6, 0.5, nan, 1, 1, 0}, {2}},
    };
    for (const Case& c : cases) {
        const Dual d = dual_of(c.line, {1, 2, 4, 5}, {3}, 11);
        for (int column : c.non_finite_columns)
            for (int row = 0; row < 5; ++row)
                EXPECT_FALSE(std::isfinite(d.matrix[row * 5 + column]))
                    << c.name << ": row " << row << " column " << column;
        // Columns 0 and 3 belong to points 1 and 5, which the line does not involve, so they must
        // equal the identity's exactly.
        for (int column : {0, 3})
            for (int row = 0; row < 5; ++row)
                EXPECT_EQ(d.matrix[row * 5 + column], row == column ? 1.0 : 0.0) << c.name;
    }
}

TEST(StepMatrix, OneNeighbourAndNone)
{
    std::vector<int> remaining{4, 2}, removed_order{1, 3}, nbrs{2};
    std::vector<double> w{1.0}, u{0.25};
    int line_no = 2, m = 2, n_lines = 2, n = 1;
    Guarded<double> one(9);
    amatdual(&line_no, remaining.data(), removed_order.data(), nbrs.data(), w.data(), u.data(),
             &m, &n_lines, &n, one.data());
    EXPECT_EQ(one.values(), (std::vector<double>{1, 0, 0, 0, 0.75, 0.25, 0, -1, 1}));
    EXPECT_TRUE(one.intact());

    line_no = 1;  // level 4, 2, 3 (point 3 was removed by line 2), then point 1
    // With no neighbours the step changes nothing, so the matrix must be the identity, whatever
    // the weight and coefficient arrays still hold.
    n = 0;
    Guarded<double> none(16);
    amatdual(&line_no, remaining.data(), removed_order.data(), nbrs.data(), w.data(), u.data(),
             &m, &n_lines, &n, none.data());
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) EXPECT_EQ(none[i * 4 + j], i == j ? 1.0 : 0.0);
    EXPECT_TRUE(none.intact());
}

// The dual matrix times the input values in coefficient order gives the
// forward coefficients in that order: coarse first, then the details from the
// last removal to the first.
TEST(Dual, TimesTheDataGivesTheCoefficients)
{
    std::mt19937_64 random(31);
    for (int trial = 0; trial < 40; ++trial) {
        ForwardCall c;
        const int n = 3 + static_cast<int>(random() % 58);
        const GridKind kind = trial % 2 ? GridKind::unsorted : GridKind::clustered;
        c.x = make_grid(kind, n, 300 + trial);
        c.y = make_values(c.x, 400 + trial);
        // Scheme, side count and grid kind cycle with periods 5, 3 and 2, so 30 trials meet every
        // combination of them and 40 trials cover them all. `closest` shares its period with the
        // grid kind and is set just for the unsorted grids.
        c.scheme = 1 + trial % 5;
        c.n_side = 1 + trial % 3;
        c.closest = trial % 2;
        // Between 1 and n - 1 points are kept, so the record has at least one line, which
        // reference_dual needs.
        c.n_keep = 1 + static_cast<int>(random() % (n - 1));
        const ForwardResult f = library_forward(c);
        const std::vector<int> removed = removal_order(f);
        std::vector<int> remaining(f.remaining.begin(), f.remaining.begin() + c.n_keep);
        const Dual d = dual_of(f.lca, remaining, removed, f.row_length);

        // Point numbers in coefficient order; `removed` runs from first to last removal, so it is
        // appended backwards. The numbers are 1-based, hence the - 1 where they index the data
        // below.
        std::vector<int> order = remaining;
        order.insert(order.end(), removed.rbegin(), removed.rend());
        const double scale = scale_of(c.y);
        for (int q = 0; q < n; ++q) {
            double sum = 0;
            for (int s = 0; s < n; ++s) sum += d.matrix[q * n + s] * c.y[order[s] - 1];
            EXPECT_NEAR(sum, f.coeffs[order[q] - 1], 1e-10 * scale) << "trial " << trial;
        }

        // One progress line for each record line after the first, numbered from 2.
        std::ostringstream lines;
        for (std::size_t i = 2; i <= removed.size(); ++i) lines << "j:" << i << "\n";
        EXPECT_EQ(d.printed, lines.str());

        // The same product built step by step from the single-step routines; the tolerance follows
        // its largest entry, or 1 if that is larger.
        const std::vector<double> literal = reference_dual(c, f);
        double largest = 1;
        for (double v : literal) largest = std::max(largest, std::fabs(v));
        for (int i = 0; i < n * n; ++i)
            EXPECT_NEAR(d.matrix[i], literal[i], 1e-12 * largest) << "trial " << trial;
    }
}

// Our own entry point builds the same matrix bit for bit; it prints nothing,
// or a progress bar redrawn in place, ending at 100 % and a newline.
TEST(Dual, OwnRoutineWithAndWithoutItsProgressBar)
{
    // 150 points with 3 kept give 147 record lines, more than 100, so the percentage can rise
    // without skipping a value.
    ForwardCall c;
    c.x = make_grid(GridKind::unsorted, 150, 77);
    c.y = make_values(c.x, 78);
    c.n_side = 2;
    c.n_keep = 3;
    const ForwardResult f = library_forward(c);
    std::vector<int> removed = removal_order(f);
    std::vector<int> remaining(f.remaining.begin(), f.remaining.begin() + c.n_keep);
    std::vector<double> lca = f.lca;
    int row_length = f.row_length;
    const Dual plain = dual_of(lca, remaining, removed, row_length);

    int n_lines = static_cast<int>(removed.size()), m = c.n_keep;
    const int total = m + n_lines;
    for (int progress : {0, 1}) {
        Guarded<double> matrix(total * total, -1.0);
        ::testing::internal::CaptureStdout();
        varkel_transmatdual(lca.data(), remaining.data(), &n_lines, &m, &row_length,
                            matrix.data(), removed.data(), &progress);
        const std::string printed = ::testing::internal::GetCapturedStdout();
        EXPECT_TRUE(matrix.intact());
        const std::vector<double> values = matrix.values();
        for (int i = 0; i < total * total; ++i)
            EXPECT_EQ(values[i], plain.matrix[i]) << i << ", progress " << progress;
        if (progress == 0) {
            EXPECT_EQ(printed, "");
            continue;
        }
        const std::string bar_start = "\r  |" + std::string(50, ' ') + "|  0%";
        const std::string bar_end = "\r  |" + std::string(50, '=') + "|100%\n";
        // Without this check a short output would make the unsigned subtraction below wrap round,
        // and substr would throw.
        ASSERT_GE(printed.size(), bar_start.size() + bar_end.size());
        EXPECT_EQ(printed.substr(0, bar_start.size()), bar_start);
        EXPECT_EQ(printed.substr(printed.size() - bar_end.size()), bar_end);
        // One drawing per percentage reached, each of the same width.
        const std::size_t drawings = std::count(printed.begin(), printed.end(), '\r');
        // 0 % to 100 % makes 101 drawings. Each is 59 characters, the carriage return included,
        // and the final newline adds one: 101 * 59 + 1 = 5960.
        EXPECT_EQ(drawings, 101u);
        EXPECT_EQ(printed.size(), drawings * bar_start.size() + 1);
    }
}

}  // namespace
