// The insertion-step search.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "exports/routines.hpp"
#include "support/grids.hpp"
#include "transform/reference.hpp"

namespace {

// A record of nine lines whose neighbours and removed points are chosen for
// the cases: point 5 is a neighbour in lines 3 and 7 and removed by line 9.
struct NineLines {
    std::vector<int> removed_order{11, 12, 13, 14, 15, 16, 17, 18, 5};
    std::vector<std::vector<int>> nbrs{{20}, {21}, {5, 22}, {23}, {24},
                                       {25}, {5}, {26}, {27}};
    std::vector<double> lca;
    int row_length = 11;

    NineLines()
    {
        for (std::size_t k = 0; k < removed_order.size(); ++k) {
            std::vector<double> line(row_length, 0.0);
            line[0] = removed_order[k];
            line[1] = static_cast<double>(nbrs[k].size());
            for (std::size_t j = 0; j < nbrs[k].size(); ++j) line[2 + j] = nbrs[k][j];
            lca.insert(lca.end(), line.begin(), line.end());
        }
    }

    int adds(std::vector<int> query, int n_lines = 9)
    {
        int n_query = static_cast<int>(query.size()), n_adds = -1;
        findadds(removed_order.data(), &n_lines, lca.data(), &row_length, query.data(), &n_query,
                 &n_adds);
        return n_adds;
    }
};

TEST(FindAdds, Cases)
{
    NineLines r;
    EXPECT_EQ(r.adds({99}), 0);       // never touched
    EXPECT_EQ(r.adds({5}), 9 - 2);    // neighbour in line 3 decides, not removal by line 9
    EXPECT_EQ(r.adds({27}), 1);       // neighbour in the last line only
    EXPECT_EQ(r.adds({11}), 9);       // removed by line 1
    EXPECT_EQ(r.adds({20}), 9);       // neighbour in line 1
    EXPECT_EQ(r.adds({26, 14}), 6);   // the one reaching furthest back decides
    EXPECT_EQ(r.adds({14, 14, 99}), 6);
    r.removed_order[6] = 12;          // point 12 now also at place 7: its first place counts
    EXPECT_EQ(r.adds({12}), 8);
    EXPECT_EQ(r.adds({5}, 0), 0);     // no lines: not read
}

// After undoing findadds' answer, every queried point is present again with
// its input value.
TEST(FindAdds, UndoingTheAnswerRestoresThePoints)
{
    using namespace varkel::testing;
    std::mt19937_64 random(77);
    for (int trial = 0; trial < 60; ++trial) {
        ForwardCall c;
        const int n = 5 + static_cast<int>(random() % 40);
        c.x = make_grid(GridKind::unsorted, n, 500 + trial);
        c.y = make_values(c.x, 600 + trial);
        c.scheme = 1 + trial % 5;
        c.n_side = 1 + trial % 2;
        c.n_keep = 1 + static_cast<int>(random() % 4);
        const ForwardResult f = library_forward(c);
        std::vector<int> removed = removal_order(f);
        std::vector<int> query;
        for (int k = 0; k < 1 + trial % 3; ++k) query.push_back(1 + static_cast<int>(random() % n));
        int n_lines = static_cast<int>(removed.size()), row_length = f.row_length;
        int n_query = static_cast<int>(query.size()), n_adds = -1;
        std::vector<double> lca = f.lca;
        findadds(removed.data(), &n_lines, lca.data(), &row_length, query.data(), &n_query,
                 &n_adds);

        const InverseResult back = library_inverse(c, f, n_adds);
        for (int q : query) {
            EXPECT_NE(std::find(back.remaining.begin(), back.remaining.end(), q),
                      back.remaining.end());
            EXPECT_NEAR(back.coeffs[q - 1], c.y[q - 1], 1e-10 * scale_of(c.y));
        }
    }
}

}  // namespace
