// The standard normal distribution on the log scale, accurate to a few units
// in the last place from the centre far into both tails: the empirical Bayes
// fit reads Φ at x − a and at −(x + a) for standardised coefficients x of
// any size.
#pragma once

#include "denoise/erfcx.hpp"  // scaled_erfc, normal_scaled_tail

namespace varkel::denoise {

// log Φ(t), for every real t (−∞ at t = −∞ only, 0 beyond t ≈ 38).
double log_normal_cdf(double t);

// The log of Mills' ratio R(t) = Φ(t)/φ(t). For t → −∞, R(t) ~ 1/|t| while
// Φ and φ both underflow; this is computed without either.
double log_mills_ratio(double t);

// The t with log Φ(t) = log_p, for log_p < 0 (+∞ at 0, −∞ at −∞).
double normal_quantile_of_log(double log_p);

}  // namespace varkel::denoise
