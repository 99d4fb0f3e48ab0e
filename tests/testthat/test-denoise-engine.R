# The native engine (varkel_denoise) against the R implementation of its method
# (helper-denoise-oracle.R): the published design, real data, every rule and
# transform, and the edge cases, to 1e-10 of the data's scale.

# The front end of the engine's own method, which the package keeps internal.
denoise_classic <- function(...) getFromNamespace("denoise_classic", "varkel")(...)

# Every part of the result the engine computes, the largest difference over
# the scale of the readings (1 where they are all zero).
expect_as_oracle <- function(x, y, ..., info = NULL, tolerance = 1e-10) {
  ours <- suppressWarnings(denoise_classic(x, y, ...))
  theirs <- denoise_oracle$denoise(x, y, ...)
  scale <- max(abs(y), .Machine$double.xmin)
  close <- agreement(scale, tolerance, info)
  close(ours$grid$fit, theirs$fit, "fit")
  close(ours$fits$main, theirs$fits$main, "main average")
  close(ours$fits$nearest, theirs$fits$nearest, "nearest-neighbour average")
  close(ours$sigma, theirs$sigma, "sigma")
  close(ours$weight, theirs$weight, "blend weight", 1)
  expect_identical(is.na(ours$df), is.na(theirs$df), info = info)
  close(ours$df[!is.na(ours$df)], theirs$df[!is.na(theirs$df)], "degrees of freedom",
        length(ours$grid$fit))
  expect_levels_agree(ours$levels, theirs$levels, close, info)
  t1 <- ours$transform
  t2 <- theirs$transform
  close(t1$coefficients, t2$coefficients, "shrunk coefficients")
  for (part in c("record", "removed", "removed_lengths", "remaining", "lengths", "norms", "matrix",
                 "settings")) {
    expect_identical(t1[[part]], t2[[part]], info = paste(info, part))
  }
  invisible(ours)
}

test_that("the engine agrees with the oracle on the published design", {
  package_only()
  signals <- c("blocks", "doppler", "heavisine")
  for (s in signals) {
    d <- published_design(s, 200 + match(s, signals), 1)
    u <- d$x
    y <- d$y
    expect_as_oracle(u, y, seed = 1, info = paste(s, "defaults"))
    expect_as_oracle(u, y, orders = 2, rate = 0.3, seed = 2, info = paste(s, "rate 0.3"))
  }
})

test_that("the engine agrees with the oracle on real data, every rule and transform", {
  package_only()
  x <- MASS::mcycle$times
  y <- MASS::mcycle$accel
  cases <- list(
    list(seed = 1),
    list(orders = 1),
    list(orders = 3, seed = 4, blend = FALSE),
    list(rule = "hard", orders = 2, seed = 3),
    list(rule = "soft", threshold = 1.5, orders = 1),
    list(rule = "hard", threshold = 0, orders = 1),
    list(rule = "soft", threshold = Inf, orders = 2, seed = 5),
    list(sigma = 5, orders = 2, seed = 6),
    list(rate = 2.5, orders = 1),
    list(scheme = "cubic", neighbours = 2, orders = 2, seed = 7),
    list(scheme = "quadratic", neighbours = 3, intercept = FALSE, orders = 1),
    list(scheme = "adaptive", neighbours = 2, orders = 2, seed = 8),
    list(scheme = "adaptive-neighbourhood", neighbours = 2, orders = 1),
    list(closest = TRUE, neighbours = 1, orders = 2, seed = 9),
    list(closest = TRUE, neighbours = 3, orders = 1),
    list(boundary = "ends", keep = 8, orders = 2, seed = 10),
    list(ties = median, orders = 1))
  for (case in cases) {
    do.call(expect_as_oracle, c(list(x, y), case, info = paste(deparse(case), collapse = "")))
  }
  # Faithful's eruptions: rounded times, repeated many times each.
  expect_as_oracle(faithful$waiting, faithful$eruptions, seed = 1, info = "faithful")
})

test_that("the engine agrees with the oracle at the edges", {
  package_only()
  set.seed(31)
  x <- sample(cumsum(abs(rnorm(200, 1, 0.4))))
  wave <- sin(x / 10)
  noise <- rnorm(200)
  cases <- list(
    list(x = c(0.3, 1, 0.1), y = c(1, 5, 2), keep = 1, info = "three points"),
    list(x = 1:4, y = c(2, -1, 3, 0), info = "four points"),
    list(x = x[1:20], y = noise[1:20], keep = 18, info = "two steps"),
    list(x = x, y = rep(3, 200), info = "constant: no noise"),
    list(x = x, y = 1e100 * (wave + 0.1 * noise), info = "huge"),
    list(x = x, y = 1e-200 * (wave + 0.1 * noise), info = "tiny"),
    list(x = x, y = wave + 0.01 * noise + c(50, rep(0, 199)), info = "an outlier"),
    # With a = 30 the posterior median's quantile is taken at log p down to
    # about −500; below −1000 R's own qnorm() (before R 4.3) loses digits
    # (2.6e-10 of itself at −3200, by Newton's steps on pnorm()), and the
    # engine's quantile, which solves log Φ(s) = log p by Newton's steps,
    # is the more accurate one.
    list(x = x, y = noise, rate = 30, orders = 1, info = "a large given rate"),
    list(x = x, y = 1e4 * wave + noise, orders = 1, info = "signal far above the noise"),
    list(x = x, y = wave + 0.1 * noise, sigma = 1e-6, orders = 1, info = "a tiny given sigma"))
  for (case in cases) {
    settings <- case[setdiff(names(case), c("x", "y", "info"))]
    if (is.null(settings$seed)) settings$seed <- 1
    do.call(expect_as_oracle, c(list(case$x, case$y), settings, info = case$info))
  }
})

test_that("details that are rounding alone give the data back, as in the oracle", {
  package_only()
  # The noise level is the rounding of a line's details, and the priors
  # fitted to rounding are chaotic in it: only the estimate is compared.
  set.seed(32)
  x <- sample(cumsum(abs(rnorm(300, 1, 0.4))))
  for (orders in c(1, 3)) {
    ours <- denoise_classic(x, 1 + 2 * x, orders = orders, seed = 1)
    theirs <- denoise_oracle$denoise(x, 1 + 2 * x, orders = orders, seed = 1)
    expect_lt(ours$sigma, 1e-12)
    expect_equal(ours$sigma, theirs$sigma, tolerance = 1e-10)
    expect_lte(max(abs(ours$grid$fit - theirs$fit)), 1e-10 * max(abs(1 + 2 * x)))
  }
})

test_that("a call that would not fit in memory stops before it allocates, naming the size", {
  package_only()
  x <- seq(0, 1, length.out = 5000)
  y <- sin(8 * x) + rnorm(5000, 0, 0.1)
  old <- options(varkel.memory_limit = 1e6)
  on.exit(options(old))
  expect_error(denoise_classic(x, y), "denoise() on 5000 points with 5 removal orders and the blend needs about",
               fixed = TRUE)
  expect_error(denoise_classic(x, y, orders = 1, blend = FALSE),
               "MB of memory, more than the 1 MB available$")
  options(varkel.memory_limit = 1e9)
  expect_s3_class(denoise_classic(x, y, orders = 1), "varkel_denoise")
})

test_that("every number of threads gives the same bits", {
  package_only()
  set.seed(33)
  x <- sample(cumsum(abs(rnorm(700, 1, 0.4))))
  y <- sin(x / 40) + (x > 300) + rnorm(700, 0, 0.2)
  parts <- function(fit) {
    fit$transform$call <- NULL
    fit[c("grid", "fits", "df", "weight", "sigma", "levels", "transform")]
  }
  for (case in list(list(), list(blend = FALSE), list(orders = 2), list(rule = "hard"))) {
    one <- parts(do.call(denoise_classic, c(list(x, y, seed = 3), case)))
    for (threads in c(2, 3, 7)) {
      expect_identical(parts(do.call(denoise_classic, c(list(x, y, seed = 3, threads = threads), case))),
                       one, info = paste(deparse(case), threads))
    }
  }
  expect_error(denoise_classic(x, y, threads = 0), "`threads` = 0 is outside 1..1024")
})
