# What the denoising tests share: the skip where only the plain library is
# loaded, the published design's test signals and grid, and the comparison
# of two results to a tolerance of the data's scale.

package_only <- function() skip_if(native_dll != "varkel", "denoise lives in the package")

# The Donoho-Johnstone test functions on [0, 1], at their raw amplitude.
published_signals <- local({
  p <- c(.1, .13, .15, .23, .25, .40, .44, .65, .76, .78, .81)
  h <- c(4, -5, 3, -4, 5, -4.2, 2.1, 4.3, -3.1, 5.1, -4.2)
  w <- c(.005, .005, .006, .01, .01, .03, .01, .01, .005, .008, .005)
  list(
    blocks = function(u) colSums(h * (1 + sign(outer(p, u, function(p, u) u - p))) / 2),
    bumps = function(u) colSums(h * abs(1 + abs(outer(p, u, `-`)) / w)^-4),
    doppler = function(u) sqrt(u * (1 - u)) * sin(2 * pi * 1.05 / (u + 0.05)),
    heavisine = function(u) 4 * sin(4 * pi * u) - sign(u - 0.3) - sign(0.72 - u))
})

# The published design for a signal: 1024 positions t = cumsum(0, |Z|),
# Z ~ N(1, 0.4^2) drawn after set.seed(grid_seed), scaled to [0, 1], and
# N(0, 0.3^2) noise drawn after set.seed(noise_seed).
published_design <- function(signal, grid_seed, noise_seed) {
  set.seed(grid_seed)
  t <- cumsum(c(0, abs(rnorm(1023, 1, 0.4))))
  u <- (t - min(t)) / (max(t) - min(t))
  set.seed(noise_seed)
  list(x = u, y = published_signals[[signal]](u) + rnorm(1024, 0, 0.3))
}

# An expectation that two parts of two results agree: the same presence and
# length, and the largest difference over `relative_to` (by default the
# readings' scale) within `tolerance`.
agreement <- function(scale, tolerance, info) {
  function(a, b, what, relative_to = scale) {
    expect_identical(is.null(a), is.null(b), info = paste(info, what))
    expect_identical(length(a), length(b), info = paste(info, what))
    if (length(a)) {
      gap <- max(abs(unlist(a) - unlist(b)) / relative_to)
      expect_lte(gap, tolerance, label = paste(info, what, "(relative gap", format(gap), ")"))
    }
  }
}

# The empirical Bayes prior by level of two results: the same levels and
# counts, the weights and (on a log scale) the rates within the tolerance
# of `close` times `scale`. The rate is the peak of a cubic through the
# profile's values and slopes, sums over a level that the R code takes as
# differences of one running sum over all levels, rates and transforms: its
# rounding, some 1e-13 of the largest sum, moves the peak, and the weight
# fitted at it, by up to about 1e-10.
expect_levels_agree <- function(ours, theirs, close, info, weight_scale = 1) {
  expect_identical(is.null(ours), is.null(theirs), info = info)
  if (!is.null(theirs)) {
    expect_identical(ours[c("level", "details")], theirs[c("level", "details")], info = info)
    close(ours$weight, theirs$weight, "prior weights", weight_scale)
    close(log(ours$rate), log(theirs$rate), "prior rates (log)", 1e2)
  }
}
