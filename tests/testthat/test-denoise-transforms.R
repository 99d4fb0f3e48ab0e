# denoise() through varkel_denoise_transforms against denoise() with the R
# implementation in its place (helper-denoise-transforms-oracle.R): the
# published design, real data, the rules and transforms, and the edge cases,
# to 1e-10 of the data's scale.

# Every part of the result the routine feeds, the largest difference over
# the scale of the readings (1 where they are all zero).
expect_as_r_path <- function(x, y, ..., info = NULL, tolerance = 1e-10) {
  ours <- suppressWarnings(denoise(x, y, ...))
  theirs <- suppressWarnings(transforms_oracle$denoise(x, y, ...))
  scale <- max(abs(y), .Machine$double.xmin)
  close <- agreement(scale, tolerance, info)
  close(ours$fitted, theirs$fitted, "fitted values")
  close(ours$fits, theirs$fits, "the candidates' estimates")
  close(ours$transform$coefficients, theirs$transform$coefficients, "shrunk coefficients")
  close(ours$sigma, theirs$sigma, "sigma")
  close(ours$noise_sd, theirs$noise_sd, "noise sd")
  close(ours$weights, theirs$weights, "weights", 1)
  close(ours$df, theirs$df, "degrees of freedom", length(ours$fitted))
  expect_identical(names(ours$weights), names(theirs$weights), info = info)
  expect_identical(ours$settings$noise, theirs$settings$noise, info = info)
  expect_levels_agree(ours$levels, theirs$levels, close, info, weight_scale = 1e2)
  invisible(ours)
}

test_that("the routine agrees with the R path on the published design", {
  package_only()
  signals <- c("blocks", "doppler", "heavisine")
  for (s in signals) {
    d <- published_design(s, 200 + match(s, signals), 1)
    u <- d$x
    y <- d$y
    expect_as_r_path(u, y, info = paste(s, "defaults"))
    expect_as_r_path(u, y, orders = 2, rate = 0.3, seed = 2, info = paste(s, "rate 0.3"))
  }
})

test_that("the routine agrees with the R path on real data, the rules and transforms", {
  package_only()
  x <- MASS::mcycle$times
  y <- MASS::mcycle$accel
  cases <- list(
    list(),
    list(noise = "constant"),
    list(noise = "varying", orders = 3, seed = 4),
    list(orders = 1, blend = FALSE),
    list(rule = "hard", orders = 2, seed = 3),
    list(rule = "soft", threshold = 1.5, orders = 1),
    list(rule = "hard", threshold = 0, orders = 1),
    list(sigma = 5, orders = 2, seed = 6),
    list(rate = 2.5, orders = 1),
    list(scheme = "cubic", neighbours = 2, orders = 2, seed = 7),
    list(scheme = "adaptive", neighbours = 2, orders = 2, seed = 8),
    list(scheme = "adaptive-neighbourhood", neighbours = 2, orders = 1),
    list(closest = TRUE, neighbours = 1, orders = 2, seed = 9),
    list(boundary = "ends", keep = 8, trend = FALSE, orders = 2, seed = 10))
  for (case in cases) {
    do.call(expect_as_r_path, c(list(x, y), case, info = paste(deparse(case), collapse = "")))
  }
  # Faithful's eruptions: rounded times, repeated many times each.
  expect_as_r_path(faithful$waiting, faithful$eruptions, info = "faithful")
  expect_as_r_path(faithful$waiting, faithful$eruptions, noise = "varying", info = "faithful, varying")
})

test_that("the routine agrees with the R path at the edges", {
  package_only()
  set.seed(31)
  x <- sample(cumsum(abs(rnorm(200, 1, 0.4))))
  wave <- sin(x / 10)
  noise <- rnorm(200)
  cases <- list(
    list(x = c(0.3, 1, 0.1), y = c(1, 5, 2), info = "three points"),
    list(x = 1:4, y = c(2, -1, 3, 0), info = "four points"),
    list(x = 1:9, y = c(2, -1, 3, 0, 4, 1, 2, 2, 5), info = "nine points"),
    list(x = x[1:20], y = noise[1:20], keep = 18, info = "two steps"),
    list(x = c(x[1:50], x[1:50], x[1:30]), y = c(noise[1:130]) + c(wave[1:50], wave[1:50], wave[1:30]),
         info = "repeated positions"),
    list(x = x, y = 1e300 * (wave + 0.1 * noise), info = "huge"),
    list(x = x, y = 1e-300 * (wave + 0.1 * noise), info = "tiny"),
    list(x = x, y = wave + 0.01 * noise + c(50, rep(0, 199)), info = "an outlier"),
    # The R path fits the priors of all levels of all transforms from
    # differences of one running sum: with coefficients of 1e4 noise
    # deviations among them, its rounding moves the priors by 1e-10 per
    # transform or so (2e-9 with 15 of them): one order is compared here.
    list(x = x, y = 1e4 * wave + noise, orders = 1, info = "signal far above the noise"))
  for (case in cases) {
    settings <- case[setdiff(names(case), c("x", "y", "info"))]
    do.call(expect_as_r_path, c(list(case$x, case$y), settings, info = case$info))
  }
})

test_that("a noise-free line or constant gives the data back, as the R path does", {
  package_only()
  # The noise level is the rounding of the details, and the priors fitted
  # to rounding are chaotic in it: only the estimate is compared.
  set.seed(32)
  x <- sample(cumsum(abs(rnorm(300, 1, 0.4))))
  for (y in list(1 + 2 * x, rep(3, 300))) {
    for (orders in c(1, 3)) {
      ours <- denoise(x, y, orders = orders)
      theirs <- transforms_oracle$denoise(x, y, orders = orders)
      expect_lte(max(abs(ours$fitted - theirs$fitted)), 1e-10 * max(abs(y)))
      expect_lte(max(abs(ours$fitted - y)), 1e-10 * max(abs(y)))
    }
  }
})

test_that("a denoise() call that would not fit in memory stops first, naming the size", {
  package_only()
  x <- seq(0, 1, length.out = 5000)
  y <- sin(8 * x) + rnorm(5000, 0, 0.1)
  old <- options(varkel.memory_limit = 1e6)
  on.exit(options(old))
  expect_error(denoise(x, y), "denoise() on 5000 points with 5 removal orders needs about",
               fixed = TRUE)
  expect_error(denoise(x, y, orders = 1), "MB of memory, more than the 1 MB available$")
  options(varkel.memory_limit = 1e9)
  expect_s3_class(denoise(x, y, orders = 1), "varkel_denoise")
})

test_that("every number of threads gives the same bits", {
  package_only()
  # Everything but the calls themselves, which name the threads.
  result <- function(fit) {
    fit$call <- NULL
    fit$transform$call <- NULL
    fit
  }
  set.seed(41)
  n <- 777
  x <- sample(cumsum(abs(rnorm(n, 1, 0.4))))
  rising <- sin(x / 50) + (x > 300) + rnorm(n, 0, 0.05 + 0.5 * x / max(x))
  # Repeated positions: 900 readings on 300 of them.
  at <- sample(x[1:300], 900, replace = TRUE)
  cases <- list(
    "the published design" = published_design("heavisine", 7, 8),
    "noise rising along x, n = 777" = list(x = x, y = rising, noise = "varying"),
    "repeated positions" = list(x = at, y = cos(at / 30) + rnorm(900, 0, 0.3)),
    "two orders, the hard rule" = list(x = x, y = rising, orders = 2, rule = "hard"),
    "one order" = list(x = x, y = rising, orders = 1))
  fit <- function(...) suppressWarnings(denoise(...))
  for (name in names(cases)) {
    one <- result(do.call(fit, c(cases[[name]], list(seed = 5))))
    for (threads in c(2, 3, 7)) {
      many <- result(do.call(fit, c(cases[[name]], list(seed = 5, threads = threads))))
      expect_identical(many, one, info = paste(name, threads, "threads"))
    }
  }
  # Through the formula and the series methods, as every other argument.
  d <- data.frame(t = x, v = rising)
  expect_identical(result(denoise(v ~ t, data = d, seed = 5, threads = 3)),
                   result(denoise(v ~ t, data = d, seed = 5)))
  both <- denoise(x, cbind(a = rising, b = -rising), seed = 5, threads = 2)
  both$b$labels <- NULL
  expect_identical(result(both$b), result(denoise(x, -rising, seed = 5)))
  expect_error(denoise(x, rising, threads = 0), "`threads` = 0 is outside 1..1024")
  expect_error(denoise(x, rising, threads = 1.5), "`threads` = 1.5 is not a whole number")
})

test_that("the memory estimate grows with the workers a call can start", {
  package_only()
  x <- seq(0, 1, length.out = 5000)
  y <- sin(8 * x) + rnorm(5000, 0, 0.1)
  # The estimate in MB, as the error of a call with too little memory gives it.
  estimate <- function(...) {
    old <- options(varkel.memory_limit = 1)
    on.exit(options(old))
    message <- tryCatch(denoise(x, y, ...), error = conditionMessage)
    expect_match(message, " needs about [0-9.]+ MB of memory")
    as.numeric(sub(".* needs about ([0-9.]+) MB.*", "\\1", message))
  }
  one <- estimate()
  two <- estimate(threads = 2)
  four <- estimate(threads = 4)
  # The same more for each worker (to the message's rounding).
  expect_gt(two, one)
  expect_lt(abs((four - two) - 2 * (two - one)), 0.2)
  # No more workers than jobs, an order of a candidate each: 5 orders of
  # the three candidates, or one.
  expect_identical(estimate(threads = 1024), estimate(threads = 15))
  expect_gt(estimate(threads = 15), estimate(threads = 14))
  expect_identical(estimate(orders = 1, threads = 1024), estimate(orders = 1, threads = 3))
  # The call that would not fit on four threads stops, naming them; on one it runs.
  old <- options(varkel.memory_limit = 1e6 * (one + four) / 2)
  on.exit(options(old))
  expect_error(denoise(x, y, threads = 4),
               "denoise() on 5000 points with 5 removal orders on 4 threads needs about", fixed = TRUE)
  expect_error(denoise(x, y, threads = 4), "; ask for fewer threads$")
  expect_s3_class(denoise(x, y), "varkel_denoise")
})
