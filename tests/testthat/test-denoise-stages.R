# The stages of denoise() moved into native routines against the R code
# they replaced (helper-denoise-stages-oracle.R): the smooth coarse-scale
# fit, alone and inside denoise(), on the published design, real data and
# the edge cases, to 1e-10 of the data's scale.

expect_as_stages_oracle <- function(x, y, ..., info = NULL, tolerance = 1e-10) {
  ours <- suppressWarnings(denoise(x, y, ...))
  theirs <- suppressWarnings(stages_oracle$denoise(x, y, ...))
  scale <- max(abs(y), .Machine$double.xmin)
  close <- agreement(scale, tolerance, info)
  close(ours$fitted, theirs$fitted, "fitted values")
  close(ours$fits, theirs$fits, "the candidates' estimates")
  close(ours$noise_sd, theirs$noise_sd, "noise sd")
  close(ours$weights, theirs$weights, "weights", 1)
  close(ours$df, theirs$df, "degrees of freedom", length(ours$fitted))
  close(ours$smooth$values, theirs$smooth$values, "the smooth fit's node values")
  close(ours$smooth$nodes, theirs$smooth$nodes, "the smooth fit's nodes",
        max(abs(x), .Machine$double.xmin))
  # The grid's scale, the largest eigenvalue of R^-T P R^-1, is found two
  # ways: the same lambda to its rounding.
  expect_equal(ours$smooth$lambda, theirs$smooth$lambda, tolerance = 1e-13, info = info)
  expect_identical(names(ours$weights), names(theirs$weights), info = info)
  expect_identical(ours$settings$noise, theirs$settings$noise, info = info)
  invisible(ours)
}

test_that("the smooth fit agrees with its R code point by point", {
  package_only()
  smooth_fit <- getFromNamespace("smooth_fit", "varkel")
  set.seed(41)
  # Fewer points than nodes, exactly as many, one more, and many more; the
  # variances and counts vary from point to point.
  for (n in c(8, 50, 128, 129, 1000, 5000)) {
    x <- sample(cumsum(abs(rnorm(n, 1, 0.4))))
    y <- sin(x / (n / 10)) + rnorm(n, 0, 0.3)
    v <- runif(n, 0.5, 2)
    counts <- sample(1:3, n, TRUE)
    ours <- smooth_fit(x, y, v, counts)
    theirs <- stages_oracle$smooth_fit(x, y, v, counts)
    info <- paste(n, "points")
    expect_lte(max(abs(ours$fit - theirs$fit)), 1e-12 * max(abs(y)), label = info)
    expect_lte(max(abs(ours$values - theirs$values)), 1e-12 * max(abs(y)), label = info)
    expect_equal(ours$df, theirs$df, tolerance = 1e-12, info = info)
    expect_equal(ours$nodes, theirs$nodes, tolerance = 1e-15, info = info)
    expect_equal(ours$lambda, theirs$lambda, tolerance = 1e-13, info = info)
  }
  # A line is left alone (the penalty's null space) and a constant too, at
  # the largest lambda of the grid, up to the ridge of 1e-12 of the mean
  # diagonal added to B' V^-1 B.
  x <- sort(runif(300))
  for (y in list(2 - 3 * x, rep(1.5, 300))) {
    ours <- smooth_fit(x, y, rep(0.1, 300), rep(1, 300))
    theirs <- stages_oracle$smooth_fit(x, y, rep(0.1, 300), rep(1, 300))
    expect_lte(max(abs(ours$fit - y)), 1e-11)
    expect_lte(max(abs(ours$fit - theirs$fit)), 1e-12)
    # (The band of A^-1 comes from T up the rows: at the largest lambda its
    # recurrence carries a line, whose rounding grows as m^2 eps.)
    expect_equal(ours$df, theirs$df, tolerance = 1e-11)
    expect_equal(ours$lambda, theirs$lambda, tolerance = 1e-13)
  }
})

test_that("denoise() with the native smooth fit agrees with its R code", {
  package_only()
  signals <- c("bumps", "heavisine")
  for (s in signals) {
    d <- published_design(s, 201 + match(s, signals), 2)
    u <- d$x
    y <- d$y
    expect_as_stages_oracle(u, y, info = paste(s, "defaults"))
    expect_as_stages_oracle(u, y, noise = "varying", orders = 2, seed = 3,
                            info = paste(s, "varying"))
  }
  x <- MASS::mcycle$times
  y <- MASS::mcycle$accel
  expect_as_stages_oracle(x, y, info = "mcycle")
  expect_as_stages_oracle(x, y, noise = "constant", orders = 2, info = "mcycle, constant")
  expect_as_stages_oracle(faithful$waiting, faithful$eruptions, info = "faithful")
  expect_as_stages_oracle(faithful$eruptions, faithful$waiting, info = "faithful, reversed")
  expect_as_stages_oracle(MASS::GAGurine$Age, MASS::GAGurine$GAG, info = "GAGurine")
  expect_as_stages_oracle(cars$speed, cars$dist, info = "cars")
})

test_that("denoise() with the native smooth fit agrees with its R code at the edges", {
  package_only()
  set.seed(42)
  x <- sample(cumsum(abs(rnorm(200, 1, 0.4))))
  wave <- sin(x / 10)
  noise <- rnorm(200)
  cases <- list(
    list(x = 1:8, y = c(2, -1, 3, 0, 4, 1, 2, 2), info = "eight points, the fewest with the fit"),
    list(x = x[1:129], y = wave[1:129] + noise[1:129], info = "one point more than nodes"),
    list(x = c(x[1:50], x[1:50], x[1:30]), y = noise[1:130] + c(wave[1:50], wave[1:50], wave[1:30]),
         info = "repeated positions"),
    list(x = x, y = 1e300 * (wave + 0.1 * noise), info = "huge"),
    list(x = x, y = 1e-300 * (wave + 0.1 * noise), info = "tiny"),
    list(x = 1e9 + x, y = wave + 0.2 * noise, info = "positions far from 0"),
    list(x = x, y = wave + 0.01 * noise + c(50, rep(0, 199)), info = "an outlier"))
  for (case in cases) {
    settings <- case[setdiff(names(case), c("x", "y", "info"))]
    do.call(expect_as_stages_oracle, c(list(case$x, case$y), settings, info = case$info))
  }
})

test_that("the memory estimate is the threshold of the up-front error", {
  package_only()
  set.seed(43)
  x <- runif(3000)
  y <- sin(8 * x) + rnorm(3000, 0, 0.1)
  old <- options(varkel.memory_limit = 1)
  on.exit(options(old))
  message <- tryCatch(denoise(x, y), error = conditionMessage)
  expect_match(message, "^denoise\\(\\) on 3000 points with 5 removal orders needs about ")
  # The size named, in MB: the call runs with a little more and stops with
  # a little less. No n by 128 basis is counted any more: a few kB a point.
  needed <- as.numeric(sub(".* needs about ([0-9.]+) MB .*", "\\1", message)) * 1e6
  expect_lt(needed, 3000 * 2000 + 2^25 + 1e6)
  options(varkel.memory_limit = needed * 0.99)
  expect_error(denoise(x, y), "needs about", fixed = TRUE)
  options(varkel.memory_limit = needed * 1.01)
  expect_s3_class(denoise(x, y), "varkel_denoise")
})
