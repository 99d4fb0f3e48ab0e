# denoise(): details standardised by their row norms, shrunk, transformed
# back; the empirical Bayes machinery against numerical integration.

# An irregular, unsorted grid.
irregular_grid <- function(n, seed) {
  set.seed(seed)
  sample(cumsum(abs(rnorm(n, 1, 0.4))) / n)
}

test_that("polynomials of the prediction's degree plus small noise come back within the noise", {
  package_only()
  x <- irregular_grid(300, 11)
  cases <- list(
    list(scheme = "linear", neighbours = 1, truth = function(x) 2 - 3 * x),
    list(scheme = "quadratic", neighbours = 2, truth = function(x) 1 + x - 4 * x^2),
    list(scheme = "cubic", neighbours = 2, truth = function(x) 1 - 2 * x + 3 * x^2 - 5 * x^3))
  sd <- 1e-3
  set.seed(12)
  noise <- rnorm(length(x), 0, sd)
  for (case in cases) {
    truth <- case$truth(x)
    for (blend in c(FALSE, TRUE)) {
      fit <- denoise(x, truth + noise, scheme = case$scheme, neighbours = case$neighbours,
                     blend = blend, seed = 1)
      error <- fitted(fit) - truth
      info <- paste(case$scheme, "blend", blend)
      # Well inside the noise: the shrunk estimate is closer to the truth
      # than the data are, everywhere within a few noise deviations.
      expect_lt(sqrt(mean(error^2)), 0.5 * sd, label = info)
      expect_lt(max(abs(error)), 4 * sd, label = info)
      expect_equal(fit$sigma, sd, tolerance = 0.2, info = info)
    }
  }
})

test_that("the noise level is the spread of the standardised finest details", {
  package_only()
  x <- irregular_grid(1024, 13)
  set.seed(14)
  for (sd in c(0.01, 2)) {
    fit <- denoise(x, rnorm(1024, 0, sd), orders = 1)
    expect_equal(fit$sigma, sd, tolerance = 0.08, info = paste("sd", sd))
  }
})

# The posterior of mu given z under (1 - w) delta_0 + w Laplace(a), by
# quadrature on [z - 25, z + 25], where all of the slab's mass lies.
posterior_median_by_quadrature <- function(z, w, a) {
  slab <- function(mu) (a / 2) * exp(-a * abs(mu)) * dnorm(z - mu)
  lo <- z - 25
  hi <- z + 25
  part <- function(from, to) {
    if (to <= from) return(0)
    # Split at 0, where the Laplace density has its kink.
    cuts <- sort(unique(c(from, if (from < 0 && 0 < to) 0, to)))
    sum(vapply(seq_len(length(cuts) - 1L), function(k) {
      integrate(slab, cuts[k], cuts[k + 1L], rel.tol = 1e-12, abs.tol = 0)$value
    }, 0))
  }
  atom <- (1 - w) * dnorm(z)
  total <- atom + w * part(lo, hi)
  cdf <- function(t) (w * part(lo, t) + if (t >= 0) atom else 0) / total
  below_zero <- w * part(lo, 0) / total
  if (below_zero < 0.5 && cdf(0) >= 0.5) return(0)
  range <- if (below_zero >= 0.5) c(lo, 0) else c(0, hi)
  uniroot(function(t) cdf(t) - 0.5, range, tol = 1e-12)$root
}

test_that("the posterior median agrees with numerical integration", {
  package_only()
  median_of <- getFromNamespace("laplace_posterior_median", "varkel")
  cases <- expand.grid(z = c(-6, -2.4, -0.3, 0, 0.8, 1.9, 2.6, 3.5, 5, 12, 40),
                       w = c(0.02, 0.3, 0.9), a = c(0.1, 0.5, 2))
  ours <- mapply(function(z, w, a) median_of(z, w, a), cases$z, cases$w, cases$a)
  quadrature <- mapply(posterior_median_by_quadrature, cases$z, cases$w, cases$a)
  expect_equal(ours, quadrature, tolerance = 1e-7)
  # A prior per element, as denoise passes one per level.
  expect_equal(median_of(cases$z, cases$w, cases$a), ours)
  # The rule thresholds: zero near 0, odd, and below z by at most a for large z.
  expect_true(all(ours[cases$z == 0] == 0))
  expect_equal(median_of(-c(2.6, 12), 0.3, 0.5), -median_of(c(2.6, 12), 0.3, 0.5))
  # Its slope, which the degrees of freedom add up, against central
  # differences of the quadrature: 0 inside the threshold, even in z.
  shrink_of <- getFromNamespace("laplace_shrink", "varkel")
  slope <- shrink_of(cases$z, cases$w, cases$a)$slope
  h <- 1e-4
  by_differences <- (mapply(posterior_median_by_quadrature, cases$z + h, cases$w, cases$a) -
                       mapply(posterior_median_by_quadrature, cases$z - h, cases$w, cases$a)) / (2 * h)
  expect_equal(slope, by_differences, tolerance = 1e-5)
  expect_true(all(slope[ours == 0] == 0))
})

test_that("the prior's weight and rate maximise the marginal likelihood", {
  package_only()
  prior_of <- getFromNamespace("laplace_prior", "varkel")
  threshold_of <- getFromNamespace("laplace_threshold", "varkel")
  median_of <- getFromNamespace("laplace_posterior_median", "varkel")
  set.seed(15)
  z <- c(rnorm(60), rnorm(15, 0, 5))
  t_max <- sqrt(2 * log(200))
  # The marginal density of each z by quadrature.
  marginal <- function(w, a) {
    vapply(z, function(x) {
      slab <- integrate(function(mu) (a / 2) * exp(-a * abs(mu)) * dnorm(x - mu),
                        -Inf, Inf, rel.tol = 1e-10)$value
      (1 - w) * dnorm(x) + w * slab
    }, 0)
  }
  log_likelihood <- function(w, a) sum(log(marginal(w, a)))
  fit <- prior_of(z, t_max)
  best <- log_likelihood(fit[["w"]], fit[["a"]])
  for (w in fit[["w"]] * c(0.8, 1.25)) expect_lt(log_likelihood(w, fit[["a"]]), best)
  # The rate is searched to within a fifth of its optimum.
  for (a in fit[["a"]] * c(0.6, 1.6)) expect_lt(log_likelihood(fit[["w"]], a), best)
  # A given rate is kept, and pure noise meets the bound: the posterior
  # median thresholds at the universal threshold and no higher.
  expect_equal(prior_of(z, t_max, a = 0.5)[["a"]], 0.5)
  noise <- prior_of(rnorm(200), t_max, a = 0.5)
  expect_equal(threshold_of(noise[["w"]], 0.5), t_max, tolerance = 1e-6)
  expect_equal(median_of(c(t_max - 1e-4, t_max + 1e-2), noise[["w"]], 0.5) > 0, c(FALSE, TRUE))
})

test_that("the weight maximises the likelihood at its bounds, inside them and next to 1", {
  package_only()
  weights_of <- getFromNamespace("laplace_weights", "varkel")
  ratio_of <- getFromNamespace("laplace_log_ratio", "varkel")
  set.seed(23)
  cases <- list(
    noise = abs(rnorm(200)),
    sparse = abs(c(rnorm(180), rnorm(20, 0, 6))),
    dense = abs(c(rnorm(20), rnorm(80, 0, 4))),
    signal = abs(rnorm(40, 0, 30)),
    huge = abs(c(rnorm(30), 45, 80, 120)))
  a <- 0.5
  lowest <- 0.02
  b <- lapply(cases, function(x) expm1(pmin(ratio_of(x, a), 700)))
  ours <- weights_of(unlist(b, use.names = FALSE), lengths(b), rep(lowest, length(b)))
  # The oracle: the log likelihood maximised over [lowest, 1] by optimize(),
  # its ends compared too.
  for (k in seq_along(cases)) {
    l <- ratio_of(cases[[k]], a)
    top <- pmax(l, 0)
    likelihood <- function(w) sum(top + log((1 - w) * exp(-top) + w * exp(l - top)))
    inside <- optimize(likelihood, c(lowest, 1), maximum = TRUE, tol = 1e-12)$maximum
    candidates <- c(lowest, inside, 1)
    expected <- candidates[which.max(vapply(candidates, likelihood, 0))]
    expect_equal(ours[[k]], expected, tolerance = 1e-6, info = names(cases)[k])
  }
  expect_equal(ours[[1]], lowest)
  expect_equal(ours[[4]], 1)
})

test_that("the rate search keeps the higher of two peaks of the profile likelihood", {
  package_only()
  prior_of <- getFromNamespace("laplace_prior", "varkel")
  lowest_of <- getFromNamespace("laplace_weight_at", "varkel")
  # Noise alone: the weight sits on its bound for every rate, and the
  # profile likelihood over the rate has a peak near 1.5 and another at the
  # top end of the range, 3, a little lower; between them the grid of the
  # search has no point.
  set.seed(22)
  z <- rnorm(100)
  t_max <- sqrt(2 * log(200))
  # The profile by quadrature of the marginal density and optimize() over
  # the weight in [its bound, 1].
  profile <- function(a) {
    slab <- vapply(z, function(x) {
      integrate(function(mu) (a / 2) * exp(-a * abs(mu)) * dnorm(x - mu), -Inf, Inf,
                rel.tol = 1e-10)$value
    }, 0)
    likelihood <- function(w) sum(log((1 - w) * dnorm(z) + w * slab))
    lowest <- lowest_of(t_max, a)
    max(likelihood(lowest), optimize(likelihood, c(lowest, 1), maximum = TRUE)$objective)
  }
  rates <- exp(seq(log(0.5), log(3), length.out = 25))
  values <- vapply(rates, profile, 0)
  peaks <- which(diff(sign(diff(values))) < 0) + 1L
  expect_length(peaks, 1L)
  expect_gt(values[25], values[24])
  expect_gt(values[peaks], values[25])
  fit <- prior_of(z, t_max)
  expect_equal(fit[["w"]], lowest_of(t_max, fit[["a"]]))
  expect_gt(profile(fit[["a"]]), values[25])
  expect_lt(abs(log(fit[["a"]] / rates[peaks])), 0.2)
})

test_that("threshold zero returns the data and an infinite threshold every detail to zero", {
  package_only()
  x <- irregular_grid(120, 16)
  y <- sin(7 * x) + (x > 0.5) + rnorm(120, 0, 0.1)
  for (rule in c("hard", "soft")) {
    for (orders in c(1, 3)) {
      kept <- denoise(x, y, rule = rule, threshold = 0, orders = orders, seed = 2)
      expect_equal(fitted(kept), y, tolerance = 1e-10, info = paste(rule, orders))
    }
    gone <- denoise(x, y, rule = rule, threshold = Inf, orders = 1, blend = FALSE, trend = FALSE)
    lt <- gone$transform
    expect_true(all(lt$coefficients[lt$removed] == 0), info = rule)
    # The inverse of the coarse coefficients alone, from a transform of our own.
    coarse <- lift(x, y, matrix = "norms")
    coarse$coefficients[coarse$removed] <- 0
    expect_equal(fitted(gone), unlift(coarse)$coefficients, tolerance = 1e-12, info = rule)
  }
})

test_that("the unchecked transforms denoise calls agree with lift() and unlift()", {
  package_only()
  forward_of <- getFromNamespace("forward_routine", "varkel")
  inverse_of <- getFromNamespace("inverse_routine", "varkel")
  object_of <- getFromNamespace("lift_object", "varkel")
  x <- irregular_grid(90, 24)
  y <- sin(8 * x) + rnorm(90, 0, 0.1)
  grid <- list(x = x, y = y, counts = rep(1L, 90))
  order <- sample(90, 85)
  cases <- list(
    list(scheme = "linear", code = 1L, neighbours = 1L, closest = FALSE, order = NULL),
    list(scheme = "linear", code = 1L, neighbours = 1L, closest = TRUE, order = order),
    list(scheme = "cubic", code = 3L, neighbours = 2L, closest = FALSE, order = NULL),
    list(scheme = "adaptive", code = 4L, neighbours = 3L, closest = FALSE, order = order))
  for (case in cases) {
    info <- paste(case$scheme, case$neighbours, case$closest, is.null(case$order))
    checked <- lift(x, y, keep = 5, scheme = case$scheme, neighbours = case$neighbours,
                    closest = case$closest, order = case$order, matrix = "norms")
    r <- forward_of(x, y, 5L, case$code, TRUE, 0L, case$neighbours, case$closest, case$order,
                    "norms")
    settings <- list(scheme = case$scheme, scheme_code = case$code, intercept = TRUE,
                     neighbours = case$neighbours, closest = case$closest, boundary = "reflect",
                     keep = 5L)
    fast <- object_of(grid, r, settings, "norms", checked$call)
    expect_identical(fast, checked, info = info)
    # Details shrunk in between go back through the same steps.
    checked$coefficients[checked$removed] <- checked$coefficients[checked$removed] / 3
    back <- inverse_of(x, checked$coefficients, checked$lengths, checked$removed_lengths,
                       checked$remaining, r$record, 85L, 85L, r$row_length)
    expect_identical(back$coefficients, unlift(checked)$coefficients, info = info)
  }
  # The transform denoise reports is lift()'s with its details shrunk.
  fit <- denoise(x, y, rule = "hard", sigma = 0.1, orders = 2, seed = 1, trend = FALSE)
  checked <- lift(x, y, matrix = "norms")
  spread <- 0.1 * sqrt(checked$norms[checked$removed])
  details <- checked$coefficients[checked$removed]
  checked$coefficients[checked$removed] <- details * (abs(details / spread) > sqrt(2 * log(90)))
  checked$call <- fit$transform$call
  expect_equal(fit$transform, checked, tolerance = 1e-13)
})

test_that("a fixed seed repeats exactly and leaves the session's random numbers alone", {
  package_only()
  x <- irregular_grid(200, 17)
  y <- cos(9 * x) + rnorm(200, 0, 0.2)
  set.seed(3)
  before <- .Random.seed
  first <- denoise(x, y, orders = 4, seed = 7)
  expect_identical(.Random.seed, before)
  expect_identical(fitted(denoise(x, y, orders = 4, seed = 7)), fitted(first))
  expect_false(identical(fitted(denoise(x, y, orders = 4, seed = 8)), fitted(first)))
  # Without a seed the orders come from the session's generator.
  set.seed(4)
  a <- denoise(x, y, orders = 3)
  set.seed(4)
  expect_identical(fitted(denoise(x, y, orders = 3)), fitted(a))
  # One order is the shortest-first order alone: no random numbers at all.
  expect_identical(fitted(denoise(x, y, orders = 1, seed = 1)),
                   fitted(denoise(x, y, orders = 1, seed = 2)))
})

test_that("the blend leans to the nearest-neighbour estimate for jumps and away for slopes", {
  package_only()
  x <- irregular_grid(512, 18)
  set.seed(19)
  noise <- rnorm(512, 0, 0.1)
  steps <- denoise(x, 3 * (x > 0.3) - 2 * (x > 0.55) + 4 * (x > 0.8) + noise, orders = 1)
  slope <- denoise(x, sin(2 * pi * x) + noise, orders = 1)
  # Of the estimates combined, the nearest-neighbour one weighs most for
  # the steps and little for the sine.
  expect_identical(names(which.max(steps$weights)), "nearest")
  expect_gt(steps$weight, 0.3)
  expect_lt(slope$weight, 0.5)
  expect_equal(denoise(x, x + noise, blend = FALSE, orders = 1)$weight, 0)
  # Data without noise come back as they are: the details of a line are
  # rounding, and so is the noise level estimated from them.
  exact <- denoise(x, 1 + 2 * x, orders = 2, seed = 1)
  expect_lt(exact$sigma, 1e-14)
  expect_equal(fitted(exact), 1 + 2 * x, tolerance = 1e-12)
  constant <- denoise(x, rep(3, 512), orders = 2, seed = 1)
  expect_equal(fitted(constant), rep(3, 512), tolerance = 1e-12)
})

test_that("repeated positions are collapsed as lift collapses them", {
  package_only()
  x <- c(irregular_grid(60, 20), 0.5, 0.5)
  x[5] <- x[9]
  set.seed(21)
  y <- x^2 + rnorm(length(x), 0, 0.05)
  expect_warning(fit <- denoise(x, y, orders = 2, seed = 1), "collapsed")
  expect_equal(nrow(fit$grid), length(unique(x)))
  expect_length(fitted(fit), length(y))
  expect_equal(fitted(fit)[5], fitted(fit)[9])
  expect_equal(fit$grid$y[match(x[9], fit$grid$x)], mean(y[c(5, 9)]))
  expect_output(expect_invisible(print(fit)), "60 points \\(62 readings")
  pdf(NULL)
  on.exit(dev.off())
  expect_invisible(plot(fit))
})

test_that("every bad argument is refused with a message that names it", {
  package_only()
  x <- irregular_grid(40, 22)
  y <- sin(5 * x)
  cases <- list(
    list(quote(denoise(1:3, 1:2)), "`x` has length 3 and `y` has length 2"),
    list(quote(denoise(c(x[-1], NA), y, na.action = na.pass)),
         "`x` has 1 non-finite value (NA at index 40)"),
    list(quote(denoise(x, replace(y, 3, Inf))), "`y` has 1 non-finite value (Inf at index 3)"),
    list(quote(suppressWarnings(denoise(c(1, 2, 1, 2), 1:4))),
         "`x` holds 2 distinct positions; denoise needs at least 3"),
    list(quote(denoise(x, y, rule = "median")), "`rule` = \"median\" is not one of"),
    list(quote(denoise(x, y, threshold = 2)), "`threshold` is for rule = \"hard\" or \"soft\""),
    list(quote(denoise(x, y, rule = "hard", threshold = -1)),
         "`threshold` must be one number, 0 or more (Inf allowed); it is -1"),
    list(quote(denoise(x, y, rule = "soft", threshold = c(1, 2))),
         "`threshold` must be one number, 0 or more"),
    list(quote(denoise(x, y, rule = "hard", rate = 1)),
         "`rate` is the Laplace prior's rate, for rule = \"ebayes\""),
    list(quote(denoise(x, y, rate = 0)), "`rate` must be one finite number above 0; it is 0"),
    list(quote(denoise(x, y, sigma = -0.1)), "`sigma` must be one finite number above 0"),
    list(quote(denoise(x, y, sigma = NA)), "`sigma` must be one finite number above 0; it is NA"),
    list(quote(denoise(x, y, orders = 0)), "`orders` = 0 is below 1"),
    list(quote(denoise(x, y, orders = 2.5)), "`orders` = 2.5 is not a whole number"),
    list(quote(denoise(x, y, seed = "a")), "`seed` must be NULL or one finite number"),
    list(quote(denoise(x, y, seed = 1:2)), "`seed` must be NULL or one finite number"),
    list(quote(denoise(x, y, blend = NA)), "`blend` must be TRUE or FALSE; it is NA"),
    list(quote(denoise(x, y, scheme = "spline")), "`scheme` = \"spline\" is not one of"),
    list(quote(denoise(x, y, neighbours = 0)), "`neighbours` = 0 is below 1"),
    list(quote(denoise(x, y, closest = 1)), "`closest` must be TRUE or FALSE; it is 1"),
    list(quote(denoise(x, y, intercept = "no")), "`intercept` must be TRUE or FALSE"),
    list(quote(denoise(x, y, boundary = "periodic")), "`boundary` = \"periodic\" is not one of"),
    list(quote(denoise(x, y, keep = 39)),
         "`keep` = 39 is outside 1..38 (at least 2 of the 40 distinct positions must be removed)"),
    list(quote(denoise(x, y, ties = "no_such_function")), "`ties` must be a function"))
  for (case in cases) {
    expect_error(eval(case[[1]]), case[[2]], fixed = TRUE, info = deparse(case[[1]]))
  }
  # The call named in the error is denoise's own, not that of a helper.
  refused <- tryCatch(denoise(x, y, scheme = "spline"), error = identity)
  expect_identical(conditionCall(refused)[[1]], quote(denoise))
})
