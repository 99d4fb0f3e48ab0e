# The empirical Bayes prior of Johnstone and Silverman (2004) as print()
# reports it: the threshold of a level's posterior median from its weight
# and rate. The fit itself is native (src/denoise/laplace.hpp); the prior
# is (1 - w) delta_0 + w gamma_a, gamma_a(u) = (a / 2) exp(-a |u|), and with
# R(t) = Phi(t) / phi(t) the marginal of x = |z| is
# (1 - w) phi + w (a / 2) [R(x - a) + R(-x - a)] phi.

# log R(x - a) - log sqrt(2 pi), and the log of R(-x - a) / R(x - a) (at most
# 0, as R increases), for x >= 0.
laplace_parts <- function(x, a) {
  d <- x - a
  lower <- stats::pnorm(d, log.p = TRUE)
  list(lower = lower, lead = lower + 0.5 * d * d,
       ratio = stats::pnorm(x + a, lower.tail = FALSE, log.p = TRUE) - lower + 2 * a * x)
}

# The prior weight w whose posterior median is zero exactly up to |z| = t.
# At |z| = t the posterior median is 0 when P(mu > 0 | z) = 1/2, that is
# when the posterior slab probability is (1 + e) / 2 with e = R(-t - a) /
# R(t - a); inverting the posterior probability w r / (1 - w + w r), r the
# likelihood ratio, gives w.
laplace_weight_at <- function(t, a) {
  p <- laplace_parts(t, a)
  e <- exp(p$ratio)
  slab <- (1 + e) / 2
  r <- (a / 2) * sqrt(2 * pi) * exp(p$lead) * (1 + e)
  slab / (slab + r * (1 - slab))
}

# The threshold of the posterior median: the largest |z| it sets to zero.
laplace_threshold <- function(w, a) {
  if (w >= 1) return(0)
  gap <- function(t) laplace_weight_at(t, a) - w
  if (gap(0) <= 0) return(0)
  upper <- 1
  while (gap(upper) > 0 && upper < 64) upper <- 2 * upper
  stats::uniroot(gap, c(0, upper), tol = 1e-8)$root
}
