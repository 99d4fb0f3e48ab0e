// Row-major matrix products: BLAS and loops.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <random>
#include <vector>

#include "exports/routines.hpp"
#include "support/guarded.hpp"

using varkel::testing::Guarded;

namespace {

using Product = void (*)(double*, double*, int*, int*, int*, double*);
// Table of the three exported products under one signature, every argument a pointer, the
// dimensions included, so that one loop puts the same expectations to each.
const Product products[] = {mmult, mmult2, mmult3};

// a is m × k and b is k × n, both row-major. `fill` is what the output holds before the call, so a
// test can tell entries that were written from entries left alone.
std::vector<double> multiply(Product product, std::vector<double> a, std::vector<double> b, int m,
                             int k, int n, double fill = 0)
{
    Guarded<double> c(static_cast<std::size_t>(m * n), fill);
    product(a.data(), b.data(), &m, &k, &n, c.data());
    EXPECT_TRUE(c.intact());
    return c.values();
}

TEST(Products, WorkedExamples)
{
    for (Product product : products) {
        // The first entry is row (1, 2, 3) times column (7, 9, 11): 7 + 18 + 33 = 58.
        EXPECT_EQ(multiply(product, {1, 2, 3, 4, 5, 6}, {7, 8, 9, 10, 11, 12}, 2, 3, 2),
                  (std::vector<double>{58, 64, 139, 154}));
        EXPECT_EQ(multiply(product, {1, 2}, {3, 4, 5}, 2, 1, 3),
                  (std::vector<double>{3, 4, 5, 6, 8, 10}));
        EXPECT_EQ(multiply(product, {1, 2, 3}, {4, 5, 6}, 1, 3, 1), std::vector<double>{32});
    }
}

// Zero dimensions never reach the BLAS, whose error handler would end the process.
TEST(Products, ZeroDimensions)
{
    for (Product product : products) {
        // With k = 0 each entry is an empty sum, so all six sevens must be overwritten by zeros.
        EXPECT_EQ(multiply(product, {}, {}, 2, 0, 3, 7.0), std::vector<double>(6, 0.0));
        EXPECT_TRUE(multiply(product, {}, {1, 2}, 0, 2, 1).empty());
        EXPECT_TRUE(multiply(product, {1, 2}, {}, 1, 2, 0).empty());
    }
}

TEST(Products, BlasAgreesWithLoopsOnRandomShapes)
{
    std::mt19937_64 random(3);
    std::uniform_real_distribution<double> entry(-1, 1);
    for (int trial = 0; trial < 40; ++trial) {
        const int m = 1 + random() % 9, k = 1 + random() % 9, n = 1 + random() % 9;
        std::vector<double> a(m * k), b(k * n);
        for (double& v : a) v = entry(random);
        for (double& v : b) v = entry(random);
        const auto blas = multiply(mmult, a, b, m, k, n);
        const auto loops = multiply(mmult2, a, b, m, k, n);
        EXPECT_EQ(loops, multiply(mmult3, a, b, m, k, n));  // same loops, same bits
        // Each entry sums k products of magnitude at most 1, and the BLAS may round that sum
        // differently from the loops, so the tolerance grows with k.
        for (int i = 0; i < m * n; ++i) EXPECT_NEAR(blas[i], loops[i], 4 * k * DBL_EPSILON);
    }
}

}  // namespace
