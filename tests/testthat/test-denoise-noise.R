# denoise() on real-data shapes: a noise level varying along x, repeated
# readings as weights, predictions at new positions, repeatability and
# equivariance, and the refusals of its newer arguments.

test_that("a known variance function is recovered within its sampling error", {
  package_only()
  set.seed(31)
  x <- sort(runif(2000))
  truth <- 0.1 + 0.9 * x
  y <- sin(6 * x) + (x > 0.5) + rnorm(2000) * truth
  fit <- denoise(x, y, orders = 2)
  expect_identical(fit$settings$noise, "varying")
  # Each level rests on a running median of about 2 sqrt(N) = 90 readings,
  # a relative sampling error near 0.13, less after the running mean, more
  # near the ends where the windows are cut.
  inside <- x > 0.05 & x < 0.95
  ratio <- fit$noise_sd[inside] / truth[inside]
  expect_lt(abs(median(log(ratio))), 0.1)
  expect_lt(max(abs(log(ratio))), 0.5)
  # One level for noise of one level, and when asked.
  flat <- denoise(x, sin(6 * x) + rnorm(2000, 0, 0.3), orders = 1)
  expect_identical(flat$settings$noise, "constant")
  expect_equal(flat$sigma, 0.3, tolerance = 0.08)
  expect_true(all(flat$noise_sd == flat$sigma))
  forced <- denoise(x, y, orders = 1, noise = "constant")
  expect_identical(forced$settings$noise, "constant")
  expect_identical(denoise(x, sin(6 * x) + rnorm(2000, 0, 0.3), orders = 1,
                           noise = "varying")$settings$noise, "varying")
})

test_that("the mean of c readings counts with variance sigma^2 / c", {
  package_only()
  set.seed(32)
  x <- sort(runif(200))
  reads <- rep(x, each = 4)
  y <- sin(5 * reads) + rnorm(800, 0, 0.4)
  means <- as.vector(tapply(y, reads, mean))
  # Four readings at every position with noise sd s are the means alone
  # with noise sd s / 2: the same estimate.
  expect_warning(repeated <- denoise(reads, y, sigma = 0.4, noise = "constant"), "collapsed")
  alone <- denoise(x, means, sigma = 0.2, noise = "constant")
  # (To the rounding of the means, which the rate search and the weights'
  # root finding can carry to about 1e-8.)
  expect_equal(repeated$grid$fit, alone$grid$fit, tolerance = 1e-6)
  expect_equal(repeated$weights, alone$weights, tolerance = 1e-6)
  # The noise level estimated is that of a reading, informed by the spread
  # within the positions, not that of the means.
  estimated <- suppressWarnings(denoise(reads, y))
  expect_equal(estimated$sigma, 0.4, tolerance = 0.1)
  expect_output(print(estimated), "noise sd of a reading 0\\.(39|4)")
  expect_equal(residuals(estimated), y - fitted(estimated))
})

test_that("predict gives the fit at the data and the transform's own prediction between", {
  package_only()
  set.seed(33)
  x <- runif(150)
  y <- cos(4 * x) + rnorm(150, 0, 0.1)
  fit <- denoise(x, y, seed = 2)
  expect_identical(predict(fit, x), fitted(fit))
  expect_identical(predict(fit), fitted(fit))
  expect_identical(predict(fit, data.frame(x = x[1:5])), fitted(fit)[1:5])
  # One transform, linear on a neighbour a side: linear interpolation of the
  # estimate, and outside the data the line taken out first goes on.
  linear <- denoise(x, y, blend = FALSE)
  new <- c(-0.5, seq(min(x), max(x), length.out = 39)[2:38], 1.7)
  inner <- new[2:38]
  expect_equal(predict(linear, inner), approx(x, fitted(linear), inner)$y, tolerance = 1e-12)
  ends <- range(x)
  line <- linear$line
  along <- function(v) line[["intercept"]] + line[["slope"]] * (v - line[["centre"]])
  expect_equal(predict(linear, new[c(1, 39)]),
               fitted(linear)[match(ends, x)] + along(new[c(1, 39)]) - along(ends),
               tolerance = 1e-12)
  # The cubic scheme on two neighbours a side reproduces a cubic between
  # the data (no noise: the data come back and so does the cubic).
  cubic <- function(v) 1 - 2 * v + 3 * v^2 - 5 * v^3
  exact <- denoise(x, cubic(x), scheme = "cubic", neighbours = 2, blend = FALSE)
  expect_equal(predict(exact, inner), cubic(inner), tolerance = 1e-9)
})

test_that("the default is repeatable and leaves the session's random numbers alone", {
  package_only()
  set.seed(34)
  x <- runif(300)
  y <- sin(9 * x) + (x > 0.4) - 2 * (x > 0.7) + rnorm(300, 0, 0.2)
  kinds <- RNGkind()
  before <- .Random.seed
  first <- denoise(x, y)
  expect_identical(.Random.seed, before)
  expect_identical(fitted(denoise(x, y)), fitted(first))
  # Whatever generator the session uses, and with none started.
  RNGkind("L'Ecuyer-CMRG")
  set.seed(1)
  expect_identical(fitted(denoise(x, y)), fitted(first))
  RNGkind(kinds[1], kinds[2], kinds[3])
  rm(".Random.seed", envir = globalenv())
  expect_identical(fitted(denoise(x, y)), fitted(first))
  expect_false(exists(".Random.seed", envir = globalenv(), inherits = FALSE))
  expect_identical(RNGkind(), kinds)
  expect_false(identical(fitted(denoise(x, y, seed = 5)), fitted(first)))
})

test_that("huge and tiny readings or positions give the same curve, scaled", {
  package_only()
  set.seed(35)
  x <- runif(256)
  y <- sin(7 * x) + (x > 0.6) + rnorm(256, 0, 0.2)
  fit <- denoise(x, y, orders = 2)
  for (factor in c(1e200, 1e154, 1e-200, -3e-300)) {
    scaled <- denoise(x, factor * y, orders = 2)
    expect_equal(fitted(scaled) / factor, fitted(fit), tolerance = 1e-10, info = format(factor))
    expect_equal(scaled$sigma / abs(factor), fit$sigma, tolerance = 1e-10)
  }
  # Positions scaled by a power of two, far beyond the range of their
  # squares: the same curve bit for bit.
  for (power in c(-1000, -600, 600, 1000)) {
    scaled <- denoise(x * 2^power, y, orders = 2)
    expect_identical(fitted(scaled), fitted(fit), info = paste("2 ^", power))
    expect_identical(predict(scaled, c(0.1, 0.55) * 2^power), predict(fit, c(0.1, 0.55)))
  }
  # Both at once: the line's slope, 1e300 over gaps of 1e-15, is beyond the
  # doubles, and the prediction between the positions is not.
  tight <- denoise(x * 2^-40, 1e300 * y, orders = 2)
  expect_equal(predict(tight, c(0.1, 0.55) * 2^-40) / 1e300, predict(fit, c(0.1, 0.55)),
               tolerance = 1e-10)
})

test_that("positions too close against their span for some estimates leave those out", {
  package_only()
  # Three positions 1e-320 apart beside gaps of 1: the cubic fit on them and
  # the smooth fit's penalty are not finite, the linear transform is.
  set.seed(2)
  x <- c(0, 1e-320, 2e-320, 1, 2, 3, 4, 5)
  fit <- denoise(x, rnorm(8))
  expect_true(all(is.finite(fitted(fit))))
  expect_true(all(is.finite(predict(fit, c(0.5, 2.5)))))
  expect_identical(fit$weights[["cubic"]], 0)
  expect_identical(fit$weights[["smooth"]], 0)
  expect_equal(sum(fit$weights), 1)
  expect_true(is.finite(summary(fit)$df))
  # Nor where the noise is taken to vary along x, whose level counts the
  # degrees of freedom of the first fit.
  x <- c(0, 1e-320, 2e-320, 1:13)
  varying <- denoise(x, rnorm(16), noise = "varying")
  expect_identical(varying$weights[["smooth"]], 0)
  expect_true(all(is.finite(varying$noise_sd)))
})

test_that("three positions are denoised and the newer arguments refused clearly", {
  package_only()
  small <- denoise(c(0, 1, 3), c(1, 4, 2))
  expect_length(fitted(small), 3)
  x <- sort(runif(40))
  y <- sin(5 * x)
  fit <- denoise(x, y)
  cases <- list(
    list(quote(denoise(x, y, noise = "often")), "`noise` = \"often\" is not one of"),
    list(quote(denoise(x, y, sigma = 1, noise = "varying")),
         "`sigma` gives one noise level for all x; with noise = \"varying\""),
    list(quote(denoise(x, y, trend = NA)), "`trend` must be TRUE or FALSE; it is NA"),
    list(quote(predict(fit, c(0.5, NA))), "`newdata` has 1 non-finite value (NA at index 2)"),
    list(quote(predict(fit, "a")), "`newdata` must be numeric"))
  for (case in cases) {
    expect_error(eval(case[[1]]), case[[2]], fixed = TRUE, info = deparse(case[[1]]))
  }
})

test_that("the smooth coarse fit solves its penalised least squares, lines left alone", {
  package_only()
  smooth_of <- getFromNamespace("smooth_fit", "varkel")
  set.seed(36)
  x <- runif(300)
  y <- sin(5 * x) + rnorm(300, 0, 0.2)
  v <- runif(300, 0.01, 0.05)
  counts <- sample(1:3, 300, TRUE)
  fit <- smooth_of(x, y, v, counts, most = 40L)
  # The oracle: the hat basis on the nodes, the penalty on the changes of
  # slope, and R's own solve of the normal equations at the same lambda.
  nodes <- fit$nodes
  m <- length(nodes)
  B <- vapply(seq_len(m), function(k) {
    e <- numeric(m)
    e[k] <- 1
    approx(nodes, e, x)$y
  }, numeric(300))
  h <- diff(nodes) / diff(range(x))
  D <- base::matrix(0, m - 2, m)
  for (k in seq_len(m - 2)) {
    D[k, k:(k + 2)] <- sqrt(2 / (h[k] + h[k + 1])) * c(1 / h[k], -(1 / h[k] + 1 / h[k + 1]),
                                                       1 / h[k + 1])
  }
  A <- crossprod(B / v, B) + fit$lambda * crossprod(D)
  beta <- solve(A, crossprod(B / v, y))
  expect_equal(fit$values, drop(beta), tolerance = 1e-8)
  expect_equal(fit$fit, drop(B %*% beta), tolerance = 1e-8)
  # Its degrees of freedom weighted by the noise of a reading, c v.
  H <- B %*% solve(A, t(B / v))
  expect_equal(fit$df, sum(counts * v * diag(H)), tolerance = 1e-8)
  # The penalty leaves a line alone, whatever lambda.
  line <- smooth_of(x, 2 - 3 * x + rnorm(300, 0, 1e-9), v, counts, most = 40L)
  expect_equal(line$fit, 2 - 3 * x, tolerance = 1e-7)
})

test_that("the running median of the noise profile is stats::runmed's with Tukey's ends", {
  package_only()
  running_median <- getFromNamespace("running_median", "varkel")
  set.seed(33)
  # The window of the noise profile (2 floor(sqrt(N)) + 1) and the smallest
  # ones, on values with ties, zeros and all distinct, at the lengths where
  # the ends' windows reach past the middle and where they do not.
  for (N in c(16, 17, 30, 101, 1000)) {
    for (k in unique(c(3L, 5L, 7L, 2L * floor(sqrt(N)) + 1L))) {
      values <- list(abs(rnorm(N)), round(abs(rnorm(N)), 1),
                     sample(c(rep(0, N %/% 2), abs(rnorm(N - N %/% 2)))))
      for (v in values) {
        expect_identical(running_median(v, k),
                         as.vector(stats::runmed(v, k, endrule = "median")),
                         info = paste(N, "values, window", k))
      }
    }
  }
})
