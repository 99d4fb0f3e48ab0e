// The empirical Bayes fit's per-coefficient terms against the integrals that
// define them, by quadrature in long double: with x = |z| and rate a,
//   R(x − a)/√(2π) = ∫₀^∞ e^((x − a)·μ − μ²/2) dμ / √(2π)     (near)
//   R(−x − a)/√(2π) = ∫₀^∞ e^(−(x + a)·μ − μ²/2) dμ / √(2π)   (far)
// and the likelihood ratio g_a(x)/φ(x) = (a/2)·√(2π)·(near + far), the
// Laplace density convolved with φ split at its kink.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "denoise/laplace.hpp"

namespace {

using namespace varkel::denoise;

// ∫₀^∞ e^(c·μ − μ²/2) dμ by Simpson's rule, the step 1/512 of the
// integrand's scale (1, or 1/|c| where it falls like e^(c·μ) from 0), out to
// where the tail left out is below e^−800 of the peak: the rule's error is
// some 10⁻¹⁴ of the integral.
long double half_line_integral(long double c)
{
    const long double end = c >= 0.0L ? c + 40.0L : std::fmin(40.0L, 800.0L / -c);
    const long double scale = std::fmin(1.0L, 1.0L / std::fabs(c));
    const long n = 2 * static_cast<long>(std::ceil(end / scale * 256.0L));
    const long double h = end / n;
    const auto f = [c](long double m) { return std::exp(c * m - m * m / 2.0L); };
    long double sum = f(0.0L) + f(end);
    for (long k = 1; k < n; ++k) sum += (k % 2 == 1 ? 4.0L : 2.0L) * f(k * h);
    return sum * h / 3.0L;
}

TEST(Laplace, TermsAgreeWithTheirIntegralsOnBothSidesOfTheRate)
{
    constexpr long double root_two_pi = 2.506628274631000502415765284811L;
    for (double a : {0.04, 0.3, 1.0, 3.0}) {
        for (double x : {0.0, 0.01, 0.2, 0.7, 1.0, 2.9, 3.1, 5.5, 12.0, 20.0, 26.9}) {
            const long double near = half_line_integral(x - a) / root_two_pi;
            const long double far = half_line_integral(-(x + a)) / root_two_pi;
            const long double r = a / 2.0L * root_two_pi * (near + far);
            const double offset = std::log(a / 2.0) + 0.91893853320467274178;
            const LaplaceTerms t = laplace_terms(x, a, offset, std::exp(offset));
            const auto close = [](double ours, long double exact) {
                return std::fabs(ours - exact) <= 1e-12L * std::fabs(exact);
            };
            EXPECT_TRUE(close(t.b + 1.0, r)) << "x = " << x << ", a = " << a;
            EXPECT_TRUE(close(t.decay, 1.0L / r)) << "x = " << x << ", a = " << a;
            EXPECT_TRUE(close(t.e, far / near)) << "x = " << x << ", a = " << a;
            EXPECT_TRUE(close(t.inverse_lead, 1.0L / near)) << "x = " << x << ", a = " << a;
            EXPECT_EQ(t.beyond, 0.0);
            // The logarithmic parts, which the fit takes beyond x + a = 30 and
            // above the threshold, say the same.
            const LaplaceParts p = laplace_parts(x, a);
            EXPECT_NEAR(p.log_ratio, static_cast<double>(std::log(r)), 1e-12 * (1.0 + std::fabs(p.log_ratio)));
            EXPECT_NEAR(p.ratio, static_cast<double>(std::log(far / near)), 1e-12 * (1.0 + std::fabs(p.ratio)));
        }
    }
}

}  // namespace
