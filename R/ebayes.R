# Empirical Bayes shrinkage of standardised coefficients, after Johnstone
# and Silverman (2004). Each coefficient is read as z ~ N(mu, 1) with the
# prior (1 - w) delta_0 + w gamma_a on mu, gamma_a(u) = (a / 2) exp(-a |u|)
# the Laplace density. The marginal density of z is (1 - w) phi + w g_a with
# g_a = gamma_a * phi,
#
#   g_a(x) / phi(x) = (a / 2) [ R(x - a) + R(-x - a) ],   R(t) = Phi(t) / phi(t),
#
# w (and a, unless given) is chosen by maximising the marginal likelihood,
# and mu is estimated by its posterior median, which is zero on an interval
# around 0: a thresholding rule whose threshold the data choose.
#
# Everything is computed for x = |z| on the log scale: R(x - a) overflows
# beyond x - a = 37, and coefficients of a few dozen noise standard
# deviations are common at coarse scales.

# log R(x - a) - log sqrt(2 pi), and the log of R(-x - a) / R(x - a) (at most
# 0, as R increases), for x >= 0.
laplace_parts <- function(x, a) {
  lower <- stats::pnorm(x - a, log.p = TRUE)
  list(lower = lower, lead = lower + (x - a)^2 / 2,
       ratio = stats::pnorm(x + a, lower.tail = FALSE, log.p = TRUE) - lower + 2 * a * x)
}

# log(g_a(x) / phi(x)) for x >= 0.
laplace_log_ratio <- function(x, a) {
  p <- laplace_parts(x, a)
  log(a / 2) + 0.5 * log(2 * pi) + p$lead + log1p(exp(p$ratio))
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

# Sum of log(1 - w + w exp(l)): the log marginal likelihood ratio against
# w = 0. log1p(w expm1(l)) is exact to rounding for every l up to where
# expm1 overflows; beyond, the term is l + log(w) to within exp(-700).
laplace_log_likelihood <- function(w, l) {
  sum(log1p(w * expm1(pmin(l, 700)))) + sum(pmax(l - 700, 0))
}

# The w in [lowest, 1] that maximises the likelihood for log ratios l. The
# score sum((r - 1) / (1 + w (r - 1))) = sum(1 / (w + 1 / (r - 1))) is convex
# and decreasing in w, so a Newton step from the left of its root stays on
# the left and climbs to it; a step from the right lands on the left (held
# at `lowest`), and the climb goes on from there. `start` is a guess, the
# weight found for a nearby a.
laplace_weight <- function(l, lowest, start = lowest) {
  inverse <- 1 / expm1(l)
  w <- min(max(start, lowest), 1)
  for (iteration in 1:60) {
    terms <- 1 / (w + inverse)
    curvature <- sum(terms * terms)
    if (curvature == 0) break
    # At a bound with the score pointing beyond it the step is clamped to
    # nothing: the maximum is at the bound.
    next_w <- min(max(w + sum(terms) / curvature, lowest), 1)
    done <- abs(next_w - w) <= 1e-7 * w
    w <- next_w
    if (done) break
  }
  w
}

# The prior for standardised coefficients z: w by marginal maximum
# likelihood, bounded below so that the posterior median never thresholds
# above t_max (the universal threshold); a as given, or by maximising the
# profile likelihood over log a in log(a_range). Where w sits on its bound
# the profile need not have a single maximum, so the search is Brent's
# (optimize()), not a root of its derivative. The estimate moves little
# with a once a is within a fifth of its optimum, so the search stops
# there (optimize() stops within tol / 3 in log a): each evaluation costs
# two pnorm() per coefficient.
laplace_prior <- function(z, t_max, a = NULL, a_range = c(0.04, 3)) {
  x <- abs(z)
  last <- 0
  fit <- function(a) {
    l <- laplace_log_ratio(x, a)
    last <<- laplace_weight(l, laplace_weight_at(t_max, a), last)
    laplace_log_likelihood(last, l)
  }
  if (is.null(a)) {
    profile <- function(log_a) fit(exp(log_a))
    a <- exp(stats::optimize(profile, log(a_range), maximum = TRUE, tol = 0.6)$maximum)
  }
  fit(a)
  c(w = last, a = a)
}

# The posterior median of mu given z. With x = |z|, the slab's posterior is
# a mixture of N(x - a, 1) cut to mu > 0 and N(x + a, 1) cut to mu < 0, with
# masses in the ratio 1 : e; for x > 0 the median m is positive exactly when
# the posterior mass above 0 exceeds 1/2, and then solves
# P(mu > m | z) = 1/2, i.e. Phi(x - a - m) = Phi(x - a) (1 + e) / (2 p),
# p the posterior slab probability.
laplace_posterior_median <- function(z, w, a) {
  x <- abs(z)
  a <- rep_len(a, length(x))
  parts <- laplace_parts(x, a)
  l <- log(a / 2) + 0.5 * log(2 * pi) + parts$lead + log1p(exp(parts$ratio))
  slab <- w / (w + (1 - w) * exp(-l))
  share <- (1 + exp(parts$ratio)) / (2 * slab)
  median <- numeric(length(x))
  up <- share < 1
  median[up] <- x[up] - a[up] - stats::qnorm(log(share[up]) + parts$lower[up], log.p = TRUE)
  sign(z) * pmax(median, 0)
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
