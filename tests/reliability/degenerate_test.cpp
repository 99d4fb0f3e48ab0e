// Degenerate grids, found by fuzzing: positions that are all NaN, all
// equal, or infinite. The numbers that come out are as non-finite as the
// data, but every transform must return having written only its outputs,
// remove each point once, and put every point back.
#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <numeric>
#include <string>
#include <vector>

#include "exports/routines.hpp"
#include "transform/reference.hpp"

namespace {

using namespace varkel::testing;

const double nan = std::numeric_limits<double>::quiet_NaN();
const double inf = std::numeric_limits<double>::infinity();

TEST(DegenerateGrids, EveryTransformReturnsAndPutsEveryPointBack)
{
    const struct Grid {
        const char* name;
        std::vector<double> x;
    } grids[] = {
        {"every position NaN", std::vector<double>(6, nan)},
        {"every position equal", std::vector<double>(6, 2.5)},
        {"infinite positions", {1, inf, 3, -inf, 2, inf}},
        {"one NaN among numbers", {1, 2, nan, 4, 5, 6}},
    };
    for (const Grid& g : grids) {
        for (int scheme = 1; scheme <= 5; ++scheme) {
            for (int mode = 0; mode < 3; ++mode) {
                const std::string what = std::string(g.name) + ", scheme " +
                                         std::to_string(scheme) + ", mode " + std::to_string(mode);
                ForwardCall c;
                c.x = g.x;
                c.y = {1, -2, 3, -4, 5, -6};
                c.scheme = scheme;
                c.n_keep = 2;
                c.n_side = 2;
                c.track_matrix = mode > 0;
                c.norm_mode = mode == 2;
                const ForwardResult f = library_forward(c);

                std::vector<int> removed = removal_order(f);
                ASSERT_EQ(removed.size(), 4u) << what;
                removed.insert(removed.end(), f.remaining.begin(), f.remaining.begin() + 2);
                std::sort(removed.begin(), removed.end());
                std::vector<int> every(6);
                std::iota(every.begin(), every.end(), 1);
                EXPECT_EQ(removed, every) << what << ": each point leaves once or stays";

                const InverseResult back = library_inverse(c, f, 4);
                EXPECT_EQ(back.n_remaining, 6) << what;
                std::vector<int> present = back.remaining;
                std::sort(present.begin(), present.end());
                EXPECT_EQ(present, every) << what << ": every point comes back";
            }
        }
    }
}

}  // namespace
