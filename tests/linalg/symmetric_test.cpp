// Symmetric eigen-decomposition (LAPACK) and the inverse through it.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <random>
#include <vector>

#include "exports/routines.hpp"
#include "support/guarded.hpp"

using varkel::testing::Guarded;

namespace {

// The vectors are row-major n × n with one eigenvector per column: entry i of the vector for
// values[j] is vectors[i * n + j].
struct Eigen {
    std::vector<double> values, vectors;
};

// Takes the matrix by value, so whatever mysvd does to its input stays out of the caller's copy.
Eigen decompose(std::vector<double> a, int decreasing)
{
    // The order comes from the entry count, so the matrix must be square: 4 entries give n = 2.
    int n = static_cast<int>(std::lround(std::sqrt(a.size())));
    Guarded<double> values(n), vectors(n * n);
    mysvd(a.data(), &n, values.data(), vectors.data(), &decreasing);
    EXPECT_TRUE(values.intact() && vectors.intact());
    return {values.values(), vectors.values()};
}

// Takes the matrix by reference, unlike decompose, so that a test can look at the input after the
// call.
std::vector<double> invert(std::vector<double>& a)
{
    int n = static_cast<int>(std::lround(std::sqrt(a.size())));
    Guarded<double> inverse(n * n);
    rmatsolve(a.data(), &n, inverse.data());
    EXPECT_TRUE(inverse.intact());
    return inverse.values();
}

// Only the flag 1 gives decreasing order here; 2 gives the same increasing order as 0, so the flag
// is not a plain non-zero test.
TEST(Eigen, OrderFlagAndMatchingColumns)
{
    // The matrix (2, 1; 1, 2) has eigenvalue 1 along (r, −r) and 3 along (r, r).
    const double r = 1 / std::sqrt(2.0);
    struct Case {
        int decreasing;
        std::vector<double> values;
        std::vector<double> first_vector;  // up to sign
    } cases[] = {{0, {1, 3}, {r, -r}}, {2, {1, 3}, {r, -r}}, {1, {3, 1}, {r, r}}};
    for (auto& c : cases) {
        const Eigen e = decompose({2, 1, 1, 2}, c.decreasing);
        for (int j = 0; j < 2; ++j) EXPECT_NEAR(e.values[j], c.values[j], 8 * DBL_EPSILON);
        // An eigenvector is fixed only up to sign, so the computed one is turned to make its first
        // entry positive, as in the expected vectors.
        const double sign = e.vectors[0] > 0 ? 1 : -1;
        EXPECT_NEAR(sign * e.vectors[0], c.first_vector[0], 8 * DBL_EPSILON);
        // Index 2 is row 1, column 0: the second entry of the first vector. Index 1 would belong
        // to the other eigenvector.
        EXPECT_NEAR(sign * e.vectors[2], c.first_vector[1], 8 * DBL_EPSILON);
    }
}

TEST(Eigen, StrictlyLowerTriangleIsNotRead)
{
    const Eigen symmetric = decompose({2, 1, 1, 2}, 0);
    // The 5 sits at row 1, column 0, below the diagonal. The results are compared exactly, as the
    // entries that are read are identical.
    const Eigen lower_garbage = decompose({2, 1, 5, 2}, 0);
    EXPECT_EQ(symmetric.values, lower_garbage.values);
    EXPECT_EQ(symmetric.vectors, lower_garbage.vectors);

    std::vector<double> a{4, 1, -100, 3}, b{4, 1, 1, 3};
    EXPECT_EQ(invert(a), invert(b));
}

TEST(Inverse, WorkedExamples)
{
    // For (2, 1; 1, 2) the determinant is 3, which gives 2/3 on the diagonal and −1/3 off it.
    struct Case {
        std::vector<double> a, inverse;
    } cases[] = {
        {{2, 1, 1, 2}, {2.0 / 3, -1.0 / 3, -1.0 / 3, 2.0 / 3}},
        {{4, 0, 0, 2}, {0.25, 0, 0, 0.5}},
        {{4}, {0.25}},
    };
    for (auto& c : cases) {
        std::vector<double> a = c.a;
        const auto inverse = invert(a);
        for (std::size_t i = 0; i < inverse.size(); ++i)
            EXPECT_NEAR(inverse[i], c.inverse[i], 8 * DBL_EPSILON);
    }
    std::vector<double> one{4};
    invert(one);
    EXPECT_EQ(one[0], 4);  // n = 1 leaves the input alone
}

TEST(Inverse, SingularGivesNonFiniteEntriesUnreported)
{
    std::vector<double> zero{0.0}, negative_zero{-0.0}, ones{1, 1, 1, 1};
    // A 1 × 1 inverse is the plain reciprocal, so the sign of a zero carries through to the
    // infinity.
    EXPECT_EQ(invert(zero)[0], INFINITY);
    EXPECT_EQ(invert(negative_zero)[0], -INFINITY);
    bool any_non_finite = false;
    // The matrix of ones has eigenvalues 0 and 2. Rounding may turn the 0 into something tiny,
    // whose reciprocal is huge but finite, so either outcome counts.
    for (double v : invert(ones)) any_non_finite |= !std::isfinite(v) || std::fabs(v) > 1e12;
    EXPECT_TRUE(any_non_finite);
}

TEST(Inverse, TimesTheMatrixIsTheIdentity)
{
    std::mt19937_64 random(17);
    std::normal_distribution<double> entry;
    for (int n = 2; n <= 8; ++n) {
        // A = BᵀB + n·I is symmetric positive definite and well conditioned.
        std::vector<double> b(n * n), a(n * n);
        for (double& v : b) v = entry(random);
        for (int i = 0; i < n; ++i)
            for (int j = 0; j < n; ++j) {
                // Starting the diagonal at n adds n·I. BᵀB has no negative eigenvalue, so every
                // eigenvalue of A is at least n, up to rounding.
                double s = i == j ? n : 0;
                for (int p = 0; p < n; ++p) s += b[p * n + i] * b[p * n + j];
                a[i * n + j] = s;
            }
        // Inverts a copy, since the product below needs A as it was built.
        std::vector<double> work = a;
        const auto inverse = invert(work);
        for (int i = 0; i < n; ++i)
            for (int j = 0; j < n; ++j) {
                double s = 0;
                for (int p = 0; p < n; ++p) s += a[i * n + p] * inverse[p * n + j];
                EXPECT_NEAR(s, i == j ? 1 : 0, 100 * n * DBL_EPSILON);
            }
    }
}

}  // namespace
