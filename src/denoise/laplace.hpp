// Empirical Bayes shrinkage of standardised coefficients (Johnstone and
// Silverman, 2004). Each coefficient is read as z ~ N(μ, 1) with the prior
// (1 − w)·δ₀ + w·γ_a on μ, γ_a(u) = (a/2)·exp(−a|u|) the Laplace density. The
// marginal density of z is (1 − w)·φ + w·g_a with g_a = γ_a ⋆ φ,
//
//   g_a(x)/φ(x) = (a/2)·[R(x − a) + R(−x − a)],   R(t) = Φ(t)/φ(t),
//
// w and (unless given) a maximise the marginal likelihood of a group of
// coefficients, and μ is estimated by its posterior median, which is zero on
// an interval around 0: a thresholding rule whose threshold the data choose.
// Everything is computed for x = |z| on the log scale: R(x − a) overflows
// beyond x − a ≈ 37, and coefficients of a few dozen noise deviations are
// common at coarse scales.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <vector>

namespace varkel::denoise {

struct LaplacePrior {
    double weight;
    double rate;
};

// The per-coefficient parts of the marginal at one rate a, for x ≥ 0:
// lower = log Φ(x − a); lead = log R(x − a) − log √(2π); ratio =
// log(R(−x − a)/R(x − a)) ≤ 0 and its exponential e; log_ratio =
// log(g_a(x)/φ(x)). `offset` is log(a/2) + log √(2π), which a caller taking
// many x at one rate computes once.
struct LaplaceParts {
    double lower, lead, ratio, e, log_ratio;
};
LaplaceParts laplace_parts(double x, double a, double offset);
LaplaceParts laplace_parts(double x, double a);

// What the likelihood needs of one coefficient at one rate: b = r − 1 for the
// likelihood ratio r = g_a(x)/φ(x) (e^700 − 1 at most), e^−log r, e (as in
// LaplaceParts) and √(2π)·φ(x − a)/Φ(x − a) = 1/R(x − a)·√(2π)·… written
// e^−lead; and the part of log r beyond 700. `offset` is as in
// LaplaceParts and `scale` its exponential, both computed once per rate.
struct LaplaceTerms {
    double b, decay, e, inverse_lead, beyond;
};
LaplaceTerms laplace_terms(double x, double a, double offset, double scale);

// The prior weight whose posterior median is zero exactly up to |z| = t.
double laplace_weight_at(double t, double a);

// The w in [lowest, 1] maximising Σ log(1 + w·b_i), b_i = g_a(x_i)/φ(x_i) − 1,
// by safeguarded Halley steps (see laplace.cpp).
double laplace_weight(std::span<const double> b, double lowest);

// The fit of one group of coefficients, with its scratch kept between
// groups: prior(), then shrink() with the same x.
class LaplaceFit {
public:
    // The prior of the group x = |z| (size ≥ 1): w by marginal maximum
    // likelihood, bounded below so that the posterior median never
    // thresholds above t_max; a as given, or by maximising the profile
    // likelihood over log a in [log 0.04, log 3].
    LaplacePrior prior(std::span<const double> x, double t_max, std::optional<double> rate);

    // The posterior medians of the group's z (the x of the last prior(),
    // with signs) under `prior`, written into `median`; returns the sum of
    // the rule's slopes, which the degrees of freedom add up; with `slope`,
    // the slope at every z goes there too.
    double shrink(std::span<const double> z, LaplacePrior prior, std::span<double> median,
                  std::span<double> slope = {}) const;

    // Bytes of scratch held for a group of `size` coefficients.
    static std::size_t scratch_bytes(std::size_t size);

private:
    struct Evaluation {
        double weight, value, slope;
    };
    // The profile at rate a: the weight, the log likelihood ratio against
    // w = 0 and, with `with_slope`, its derivative in log a; the parts go to
    // `parts`.
    Evaluation evaluate(std::span<const double> x, double t_max, double a, bool with_slope,
                        std::vector<LaplaceTerms>& terms);

    std::vector<LaplaceTerms> trial_, best_;
    std::vector<double> b_;
};

}  // namespace varkel::denoise
