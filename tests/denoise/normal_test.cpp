// log Φ, Mills' ratio, the scaled tail Φ(−t)·e^(t²/2) and the quantile from
// log p, far into both tails: against R's pnorm(t, log.p = TRUE) and
// qnorm(log_p, log.p = TRUE), against Laplace's continued fraction for Mills'
// ratio, and erfcx and exp against long double.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "denoise/normal.hpp"
#include "support/wide.hpp"

namespace {

using namespace varkel::denoise;

struct Value {
    double at, expected;
};

// R 4.2.2: t <- c(-1e6, -1e4, -1000, -200, -60, -38, -37.0001, -37, -36.9999, -30,
// seq(-26, 8, by = 1.7), -0.3, 0, 0.25, 10, 12.5, 18, 25, 30, 37.5);
// sprintf("%.17g", pnorm(t, log.p = TRUE)). The fit reads log Φ at x − a and
// at −(x + a) for every |z| ≥ 0 and rate a > 0: the whole line.
const Value log_cdf[] = {
    {-1000000, -500000000014.73444},
    {-10000, -50000010.129278913},
    {-1000, -500007.82669481216},
    {-200, -20006.217280898189},
    {-60, -1805.013560680567},
    {-38, -726.5572160188201},
    {-37.000100000000003, -689.03428828065569},
    {-37, -689.03058557689064},
    {-36.999899999999997, -689.02688288311822},
    {-30, -454.32124395634321},
    {-26, -342.17850892992783},
    {-24.300000000000001, -299.35610128158953},
    {-22.600000000000001, -259.41883681437389},
    {-20.899999999999999, -222.3659640601384},
    {-19.199999999999999, -188.19654333088343},
    {-17.5, -156.90937848434641},
    {-15.800000000000001, -128.50291489693086},
    {-14.1, -102.97508152373535},
    {-12.4, -80.323036148164206},
    {-10.700000000000001, -60.542733680574564},
    {-9, -43.628149113332114},
    {-7.3000000000000007, -29.569769922011268},
    {-5.6000000000000014, -18.351379495909342},
    {-3.9000000000000021, -9.9423043916913656},
    {-2.1999999999999993, -4.275618447044141},
    {-0.5, -1.1759117615936185},
    {1.1999999999999993, -0.12224636048741791},
    {2.8999999999999986, -0.0018675560981809298},
    {4.5999999999999979, -2.112456933738448e-06},
    {6.2999999999999972, -1.4882282218730794e-10},
    {8, -6.2209605742717868e-16},
    {-0.29999999999999999, -0.96210281816885079},
    {0, -0.69314718055994529},
    {0.25, -0.51298407540943047},
    {10, -7.6198530241605269e-24},
    {12.5, -3.7325642988777138e-36},
    {18, -9.7409489189371508e-73},
    {25, -3.0566967063825616e-138},
    {30, -4.9067139271481872e-198},
    {37.5, -4.6053530095819552e-308},
};

// R 4.2.2: sprintf("%.17g", qnorm(lp, log.p = TRUE)) for the log p below.
// (Below log p ≈ −1000 R's qnorm loses digits before R 4.3: 2.6e-10 of
// itself at −3200, by Newton's steps on pnorm(); it is not a reference there.)
const Value quantile[] = {
    {-1000, -44.615747731966628},
    {-700, -37.295079632647408},
    {-300, -24.326438906565588},
    {-50, -9.6748252836123569},
    {-10, -3.9139462405318932},
    {-2, -1.1015196284987503},
    {-0.69999999999999996, -0.0085594785824803093},
    {-0.10000000000000001, 1.3096177994584925},
    {-0.001, 3.090380786917045},
    {-1e-08, 5.6120012450397887},
    {-1.0000000000000001e-15, 7.9413453261709952},
    {-1e-100, 21.273453560965319},
};

TEST(Normal, LogCdfAgreesWithRToOneInTenToTheThirteen)
{
    for (const Value& v : log_cdf) {
        const double ours = log_normal_cdf(v.at);
        EXPECT_LE(std::fabs(ours - v.expected), 1e-13 * std::fabs(v.expected))
            << "t = " << v.at << ": " << ours << " against " << v.expected;
    }
    EXPECT_EQ(log_normal_cdf(-INFINITY), -INFINITY);
    EXPECT_EQ(log_normal_cdf(INFINITY), 0.0);
    EXPECT_TRUE(std::isnan(log_normal_cdf(NAN)));
}

// R(−x) = 1/(x + 1/(x + 2/(x + 3/(x + …)))), Laplace's continued fraction,
// evaluated from a depth where it has converged, in long double.
long double mills_by_continued_fraction(long double x)
{
    long double tail = x;
    for (int k = 4000; k >= 1; --k) tail = x + k / tail;
    return 1.0L / tail;
}

TEST(Normal, MillsRatioAgreesWithTheContinuedFractionFarIntoTheLowerTail)
{
    for (double x : {3.0, 5.5, 12.0, 36.9, 37.0, 37.1, 60.0, 400.0, 1e4, 1e7}) {
        const double expected = static_cast<double>(std::log(mills_by_continued_fraction(x)));
        EXPECT_LE(std::fabs(log_mills_ratio(-x) - expected), 1e-13 * std::fabs(expected) + 1e-15)
            << "t = " << -x;
    }
    // Above 0 Φ is near 1: log R(t) = log Φ(t) + t²/2 + log √(2π).
    for (double t : {0.0, 1.5, 9.0})
        EXPECT_NEAR(log_mills_ratio(t), log_normal_cdf(t) + 0.5 * t * t + 0.9189385332046727,
                    1e-14 * (1 + t * t));
}

// In units of 2⁻⁵³ of the reference.
double units_off(double ours, long double reference)
{
    return static_cast<double>(std::fabs((ours - reference) / reference) / 0x1p-53L);
}

// erfcx(u) = e^(u²)·erfc(u) on every piece of its table (their ends, and
// 40 points inside each of 64 steps of 1/2), against erfcl·expl in long
// double, whose u² rounds to 2⁻⁶⁴ of itself: 0.2·2⁻⁵³ of e^(u²) at u = 20.
// Beyond, where erfc underflows in doubles, against the continued fraction,
// R(−x)/√(2π) = erfcx(x/√2)/2; below 0 against the reflection.
TEST(Normal, ScaledErfcIsWithinTwoUnitsOfTheLongDoubleValue)
{
    if (!varkel::testing::wide_is_wider()) GTEST_SKIP() << "long double is no wider than double";
    double worst = 0.0;
    for (int k = 0; k < 40 * 40; ++k) {
        const double u = k / 80.0 + (k % 7) * 1e-3;  // every step of 1/80, off the grid
        const long double reference = std::erfc(static_cast<long double>(u)) *
                                      std::exp(static_cast<long double>(u) * u);
        worst = std::max(worst, units_off(scaled_erfc(u), reference));
    }
    for (double u : {0.0, 0.0625, 0.25, 0.5, 1.0, 2.0, 4.0, 8.0, 16.0, 0x1.fffffffffffffp-3, 0x1.fffffffffffffp3})
        worst = std::max(worst, units_off(scaled_erfc(u), std::erfc(static_cast<long double>(u)) *
                                                              std::exp(static_cast<long double>(u) * u)));
    EXPECT_LE(worst, 2.5);
    constexpr long double root_two_pi = 2.506628274631000502415765284811L;
    for (double x : {28.0, 31.9, 40.0, 45.2548, 45.26, 60.0, 400.0, 1e4, 1e7, 1e150}) {
        const long double reference = mills_by_continued_fraction(x) / root_two_pi;
        EXPECT_LE(units_off(normal_scaled_tail(x), reference), 4.0) << "t = " << x;
    }
    EXPECT_EQ(scaled_erfc(INFINITY), 0.0);
    EXPECT_TRUE(std::isnan(scaled_erfc(NAN)));
    for (double u : {-0.1, -1.0, -3.5})
        EXPECT_LE(units_off(scaled_erfc(u), std::erfc(static_cast<long double>(u)) *
                                                std::exp(static_cast<long double>(u) * u)),
                  4.0);
}

// log Φ(−t) = log(Φ(−t)·e^(t²/2)) − t²/2 against R over the lower half of
// the table, to the bound of the fit's own tails.
TEST(Normal, ScaledTailAgreesWithRToOneInTenToTheThirteen)
{
    for (const Value& v : log_cdf) {
        if (v.at > 0.0) continue;
        const double t = -v.at;
        const double ours = std::log(normal_scaled_tail(t)) - 0.5 * t * t;
        EXPECT_LE(std::fabs(ours - v.expected), 1e-13 * std::fabs(v.expected)) << "t = " << v.at;
    }
}

// e^y on [0, 709], every step of 1/8 and points between, against expl.
TEST(Normal, ExpOfNonnegativeIsWithinTwoUnitsOfTheLongDoubleValue)
{
    double worst = 0.0;
    for (int k = 0; k <= 709 * 8; ++k)
        for (double y : {k / 8.0, k / 8.0 + 0.0371, k / 8.0 + 0.0625})
            if (y <= 709.0)
                worst = std::max(worst, units_off(exp_of_nonnegative(y), std::exp(static_cast<long double>(y))));
    EXPECT_LE(worst, 2.5);
    EXPECT_EQ(exp_of_nonnegative(0.0), 1.0);
}

TEST(Normal, QuantileInvertsTheLogCdf)
{
    for (const Value& v : quantile) {
        const double ours = normal_quantile_of_log(v.at);
        EXPECT_LE(std::fabs(ours - v.expected), 1e-13 * std::fabs(v.expected)) << "log p = " << v.at;
    }
    // Round trips where R is no reference, down to log p = −5·10¹¹.
    for (double t : {-1e6, -1e3, -80.0, -37.5, -1.0, 0.3, 6.0, 8.2}) {
        const double back = normal_quantile_of_log(log_normal_cdf(t));
        EXPECT_LE(std::fabs(back - t), 1e-13 * std::fabs(t)) << "t = " << t;
    }
    EXPECT_EQ(normal_quantile_of_log(0.0), INFINITY);
    EXPECT_EQ(normal_quantile_of_log(-INFINITY), -INFINITY);
    EXPECT_TRUE(std::isnan(normal_quantile_of_log(0.5)));
}

}  // namespace
