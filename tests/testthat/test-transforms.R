# The forward, prescribed-order and inverse transforms through .C, on the
# worked example, on mcycle and on simulated irregular data.

test_that("the worked step gives every output", {
  f <- forward_c(c(0, 2, 2.5, 3, 5), c(0, 1, 5, 2, 0), keep = 4, matrix = "full")
  expect_equal(f$coeffs, c(0, 19 / 12, 3.5, 31 / 12, 0))
  expect_identical(f$removed_lengths, 0.5)
  expect_identical(f$remaining, c(1L, 2L, 4L, 5L, 5L))
  expect_identical(f$lengths, c(2, 1.5, 1.5, 2, 2))
  expect_equal(f$lca, c(3, 2, 2, 4, 1 / 6, 1 / 6, .5, .5, 1, 1, 0))
  expect_equal(matrix(f$matrix, 5, byrow = TRUE)[2:4, ],
               rbind(c(0, 11 / 12, 1 / 6, -1 / 12, 0), c(0, -.5, 1, -.5, 0),
                     c(0, -1 / 12, 1 / 6, 11 / 12, 0)))
  b <- inverse_c(f, 1)
  expect_equal(b$coeffs, c(0, 1, 5, 2, 0))
  expect_identical(b$remaining, 1:5)
  expect_equal(b$lengths, c(2, 1.25, .5, 1.25, 2))
})

test_that("every scheme restores mcycle and simulated data", {
  set.seed(20)
  sim_x <- sample(cumsum(rexp(200)))
  data <- list(mcycle = mcycle_collapsed(), simulated = list(x = sim_x, y = sin(sim_x / 10)))
  for (d in data) for (scheme in 1:5) for (side in 1:3) for (boundary in 0:1) {
    f <- forward_c(d$x, d$y, keep = 2, scheme = scheme, side = side, boundary = boundary,
                   closest = side %% 2, intercept = boundary)
    b <- inverse_c(f)
    expect_lt(max(abs(b$coeffs - d$y)), 1e-10 * max(abs(d$y)))
    expect_identical(b$remaining, order(d$x))
  }
})

test_that("the full matrix times the data gives the coefficients", {
  d <- mcycle_collapsed()
  for (scheme in 1:5) {
    f <- forward_c(d$x, d$y, keep = 5, scheme = scheme, side = 2, matrix = "full")
    m <- matrix(f$matrix, length(d$x), byrow = TRUE)
    expect_equal(drop(m %*% d$y), f$coeffs, tolerance = 1e-10)
    # mcycle's times are sorted, so both modes share their columns.
    r <- forward_c(d$x, d$y, keep = 5, scheme = scheme, side = 2, matrix = "norms",
                   norms = rep(1, length(d$x)))
    expect_equal(r$norms, 1 + rowSums(m^2), tolerance = 1e-12)
    expect_identical(matrix(r$matrix, 5, byrow = TRUE), m[r$remaining[1:5], ])
  }
})

test_that("the prescribed order reproduces the forward transform", {
  d <- mcycle_collapsed()
  for (scheme in c(1, 4, 5)) {
    f <- forward_c(d$x, d$y, keep = 3, scheme = scheme, side = 2)
    p <- forward_c(d$x, d$y, keep = 3, scheme = scheme, side = 2, order = removal_order(f))
    expect_identical(p, f)
  }
})

test_that("raw tied times give non-finite coefficients and nothing worse", {
  # Two neighbours at one time make every fit with a constant term singular;
  # the adaptive schemes leave singular fits out of their choice.
  m <- MASS::mcycle
  for (scheme in 1:5) {
    f <- forward_c(m$times, m$accel, keep = 2, scheme = scheme, side = 1, matrix = "norms")
    expect_identical(all(is.finite(f$coeffs)), scheme >= 4)
    b <- inverse_c(f)  # the guards are checked on every output
    expect_length(b$coeffs, nrow(m))
  }
})
