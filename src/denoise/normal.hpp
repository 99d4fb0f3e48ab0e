// The standard normal distribution on the log scale, accurate to a few units
// in the last place from the centre far into both tails: the empirical Bayes
// fit reads Φ at x − a and at −(x + a) for standardised coefficients x of
// any size.
#pragma once

namespace varkel::denoise {

// Φ(−t) for t ≥ 0, to a few units in the last place until it underflows.
double normal_upper_tail(double t);

// The scaled complementary error function e^(u²)·erfc(u), for u ≥ 0 to two
// units of 2⁻⁵³ (relative) on the whole half-line, without the overflow
// and underflow of its two factors (it falls like 1/(√π·u)); for u < 0 from
// 2·e^(u²) − erfcx(−u).
double scaled_erfc(double u);

// Φ(−t)·e^(t²/2) = R(−t)/√(2π) = erfcx(t/√2)/2 for t ≥ 0, R Mills' ratio
// (below): to a few units of 2⁻⁵³ for every t ≥ 0, since erfcx's relative
// slope in log u is below 1 and the rounding of t/√2 costs no more than its own.
double normal_scaled_tail(double t);

// log Φ(t), for every real t (−∞ at t = −∞ only, 0 beyond t ≈ 38).
double log_normal_cdf(double t);

// The log of Mills' ratio R(t) = Φ(t)/φ(t). For t → −∞, R(t) ~ 1/|t| while
// Φ and φ both underflow; this is computed without either.
double log_mills_ratio(double t);

// The t with log Φ(t) = log_p, for log_p < 0 (+∞ at 0, −∞ at −∞).
double normal_quantile_of_log(double log_p);

}  // namespace varkel::denoise
