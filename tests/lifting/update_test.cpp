// The update step, its inverse, and a whole step undone.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <numeric>
#include <random>
#include <vector>

#include "exports/routines.hpp"
#include "support/grids.hpp"
#include "support/guarded.hpp"

using varkel::testing::Guarded;

namespace {

// A list of three points 1, 2, 3 in grid order with lengths (1, 2, 1).
struct ThreePoints {
    // Coefficients are indexed by point number. A test puts the detail into the removed point's
    // entry before calling update, as the predictors would have left it there.
    std::vector<double> coeffs{10, 20, 30};
    std::vector<int> list{1, 2, 3};
    Guarded<double> lengths{1, 2, 1};
    std::vector<double> update_coeffs = std::vector<double>(2, -1);
    int removed_pos = 0;

    // Positions are 1-based places in the list that still holds the removed point, hence m = 3.
    // With the list 1, 2, 3 they equal the point numbers. Weights go in the same order as the
    // positions, and there may be at most two, the size of update_coeffs.
    void update(int removed, std::vector<int> nbr_pos, std::vector<double> weights)
    {
        int n = static_cast<int>(nbr_pos.size()), m = 3;
        pointsupdate(nullptr, coeffs.data(), &n, nbr_pos.data(), &removed, list.data(),
                     weights.data(), lengths.data(), &m, update_coeffs.data(), &removed_pos);
        EXPECT_TRUE(lengths.intact());
    }
};

TEST(Update, FirstPointHandsItsWholeLengthOn)
{
    ThreePoints t;
    t.coeffs[0] = 6;  // the detail
    t.update(1, {2}, {1.0});
    EXPECT_EQ(t.removed_pos, 1);
    // The neighbour's length grows from 2 to 2 + 1 = 3, while the removed point's own entry keeps
    // its 1, which the undo needs later.
    EXPECT_EQ(t.lengths.values(), (std::vector<double>{1, 3, 1}));
    // The removed length times the neighbour's new length, over the sum of squared new lengths:
    // 1·3/9.
    EXPECT_DOUBLE_EQ(t.update_coeffs[0], 1.0 / 3);
    EXPECT_DOUBLE_EQ(t.coeffs[1], 20 + 6.0 / 3);
    EXPECT_EQ(t.coeffs[0], 6);
}

TEST(Update, LastPointHandsItsWholeLengthOnWhateverTheWeights)
{
    ThreePoints t;
    t.update(3, {2}, {0.25});
    EXPECT_EQ(t.removed_pos, 3);
    // With the weight 0.25 applied the middle length would be 2.25; at an end of the list the
    // weight counts as 1.
    EXPECT_EQ(t.lengths.values(), (std::vector<double>{1, 3, 1}));
}

TEST(Update, MiddlePointSpreadsItsLengthByTheWeights)
{
    ThreePoints t;
    t.coeffs[1] = 4;
    t.update(2, {1, 3}, {0.5, 0.5});
    // Each neighbour gains its weight times the removed length: 1 + 0.5·2 = 2. The middle entry
    // stays 2.
    EXPECT_EQ(t.lengths.values(), (std::vector<double>{2, 2, 2}));
    EXPECT_EQ(t.update_coeffs, (std::vector<double>{0.5, 0.5}));  // 2·2/8
    // Each neighbour gains its update coefficient times the detail: 10 + 0.5·4 and 30 + 0.5·4.
    EXPECT_EQ(t.coeffs, (std::vector<double>{12, 4, 32}));
}

// Without a constant term the weights need not sum to 1, and the lengths'
// total changes by L(p)·(Σw − 1) once the removed entry is gone.
TEST(Update, WeightsNotSummingToOneChangeTheTotal)
{
    ThreePoints t;
    t.update(2, {1, 3}, {0.3, 0.6});
    // The neighbours end at 1 + 0.3·2 = 1.6 and 1 + 0.6·2 = 2.2, so 3.8 remains of the original 4.
    const double total = t.lengths[0] + t.lengths[2];
    EXPECT_NEAR(total - 4.0, 2.0 * (0.9 - 1.0), 1e-14);
}

TEST(Undo, MiddleStepOfTheExample)
{
    std::vector<double> coeffs{12, 4, 32};  // after the middle update above, detail 4
    // Point numbers stay 1 and 3, but the positions refer to the list without point 2, where point
    // 3 has moved to place 2. The lengths likewise have two entries.
    std::vector<int> nbrs{1, 3}, nbr_pos{1, 2};
    std::vector<double> weights{0.5, 0.5}, lengths{2, 2}, update_coeffs(2);
    int removed = 2, insert_pos = 2, m = 2, n = 2;
    double removed_length = 2;
    undopointsupdate(coeffs.data(), nbrs.data(), nbr_pos.data(), &removed, &insert_pos, &m,
                     weights.data(), lengths.data(), &removed_length, update_coeffs.data(), &n);
    EXPECT_EQ(lengths, (std::vector<double>{1, 1}));
    EXPECT_EQ(update_coeffs, (std::vector<double>{0.5, 0.5}));
    // The update has to come off first: 12 − 0.5·4 = 10 and 32 − 0.5·4 = 30. The prediction from
    // these restored values is 20, giving 24; from the updated 12 and 32 it would be 22, giving
    // 26.
    EXPECT_EQ(coeffs, (std::vector<double>{10, 4 + 0.5 * 10 + 0.5 * 30, 30}));
}

TEST(Undo, EndStepsUseTheFirstNeighbourWithWeightOne)
{
    // With two points left, insertion positions 1 and 3 (m + 1) are the two ends of the list.
    for (int insert_pos : {1, 3}) {
        std::vector<double> coeffs{20 + 6.0 / 3, 6};  // point 2 was removed with detail 6
        std::vector<int> nbrs{1}, nbr_pos{insert_pos == 1 ? 1 : 2};
        // The weight 123 would spoil every result if it were used.
        std::vector<double> weights{123.0}, lengths{3, 1}, update_coeffs{-1, -1};
        // The neighbour's length of 3 has to stand at its own position, which is 2 when the point
        // goes back at the far end.
        if (insert_pos == 3) std::swap(lengths[0], lengths[1]);
        int removed = 2, m = 2, n = 1;
        double removed_length = 1;
        undopointsupdate(coeffs.data(), nbrs.data(), nbr_pos.data(), &removed, &insert_pos, &m,
                         weights.data(), lengths.data(), &removed_length, update_coeffs.data(), &n);
        EXPECT_DOUBLE_EQ(update_coeffs[0], 1.0 / 3);
        // With one neighbour only the first update coefficient is written.
        EXPECT_EQ(update_coeffs[1], -1);
        EXPECT_DOUBLE_EQ(coeffs[0], 20);
        EXPECT_DOUBLE_EQ(coeffs[1], 26);
        EXPECT_EQ(lengths[nbr_pos[0] - 1], 2);
    }
}

// Every scheme, every position in the list: predictor, update, deletion of
// the removed entry, and the undo bring coefficients and lengths back.
TEST(Undo, RestoresAWholeStep)
{
    using Predictor = void (*)(int*, double*, double*, int*, int*, int*, int*, double*, int*);
    const Predictor fixed[] = {nullptr, linearpred, quadpred, cubicpred};
    for (varkel::testing::GridKind kind : varkel::testing::all_grid_kinds) {
        if (kind == varkel::testing::GridKind::repeated) continue;  // singular fits
        for (int scheme = 1; scheme <= 5; ++scheme) {
            const int m = 9;
            const auto x = varkel::testing::make_grid(kind, m, 100 + scheme);
            const auto values = varkel::testing::make_values(x, 7);
            std::vector<int> list(m);
            std::iota(list.begin(), list.end(), 1);
            // Grid points need not be stored in ascending order, so the list is sorted by position
            // on the grid, as the choosers expect.
            std::sort(list.begin(), list.end(), [&](int a, int b) { return x[a - 1] < x[b - 1]; });
            std::vector<double> lengths(m);
            // Lengths belong to list positions, not point numbers, and all differ, so one restored
            // to the wrong place shows up.
            for (int j = 0; j < m; ++j) lengths[j] = 0.5 + 0.1 * j;

            for (int p = 1; p <= m; ++p) {
                // Fresh copies for each p, since the predictor and the update work in place and
                // the originals are compared at the end.
                std::vector<double> coeffs = values, grid = x, step_lengths = lengths;
                // Odd p use closest mode, even p the symmetric one, which can choose up to 2k = 4
                // neighbours; the buffers below are sized for that.
                int removed = list[p - 1], k = 2, closest = p % 2, n = 0, mm = m;
                int intercept = 1, chosen = scheme, apply = 1;
                std::vector<int> nbrs(2 * k), pos(2 * k);
                std::vector<double> weights(2 * k), a(2 * k);
                if (scheme == 5) {
                    // Scheme 5 fills in the neighbours and their positions itself, so getnbrs is
                    // called only for the other schemes.
                    adaptneigh(list.data(), grid.data(), coeffs.data(), nbrs.data(), &removed,
                               &intercept, &n, weights.data(), &chosen, &closest, pos.data(), &k,
                               &mm, &apply);
                } else {
                    getnbrs(grid.data(), &removed, list.data(), &mm, &k, &closest, nbrs.data(),
                            pos.data(), &n);
                    if (scheme == 4)
                        adaptpred(nullptr, grid.data(), coeffs.data(), nbrs.data(), &removed,
                                  &intercept, &n, weights.data(), &chosen, &apply);
                    else
                        fixed[scheme](nullptr, grid.data(), coeffs.data(), nbrs.data(), &removed,
                                      &intercept, &n, weights.data(), &apply);
                }
                int removed_pos = 0;
                // This must follow the predictor with apply = 1, because it spreads the detail now
                // held in the removed point's coefficient.
                pointsupdate(nullptr, coeffs.data(), &n, pos.data(), &removed, list.data(),
                             weights.data(), step_lengths.data(), &mm, a.data(), &removed_pos);
                ASSERT_EQ(removed_pos, p);
                // Read before the entry is erased, as the undo takes the removed length
                // separately.
                double removed_length = step_lengths[p - 1];

                std::vector<int> shorter = list;
                shorter.erase(shorter.begin() + p - 1);
                step_lengths.erase(step_lengths.begin() + p - 1);
                // Neighbours behind the removed point move up one place: with p = 4, positions 3
                // and 5 become 3 and 4. The point numbers in nbrs stay as they are.
                for (int j = 0; j < n; ++j)
                    if (pos[j] > p) --pos[j];
                int m_without = m - 1;
                undopointsupdate(coeffs.data(), nbrs.data(), pos.data(), &removed, &p, &m_without,
                                 weights.data(), step_lengths.data(),
                                 &removed_length, a.data(), &n);
                // Puts the removed length back in its place so that all nine lengths can be
                // compared position by position.
                step_lengths.insert(step_lengths.begin() + p - 1, removed_length);

                const double scale = varkel::testing::scale_of(values);
                for (int i = 0; i < m; ++i) {
                    EXPECT_NEAR(coeffs[i], values[i], 1e-13 * scale)
                        << name(kind) << " scheme " << scheme << " p " << p;
                    EXPECT_NEAR(step_lengths[i], lengths[i], 1e-14);
                }
            }
        }
    }
}

}  // namespace
