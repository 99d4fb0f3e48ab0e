# The lifting step through .C: predictor weights against R's own least
# squares, polynomial data, neighbour choice, update and undo.

predictor_weights <- function(degree, xr, xn, intercept) {
  n <- length(xn)
  r <- native(c("linearpred", "quadpred", "cubicpred")[degree], integer(1), c(xr, xn),
              double(n + 1), 2:(n + 1), 1L, as.integer(intercept), n, double(n), 0L)
  r[[8]]
}

# The same fit by R's QR least squares, on a basis of R's choosing: centred
# on the neighbours' mean and scaled by their sd with a constant term, scaled
# by their mean distance from the origin without one. The columns kept are
# the powers 1 ... min(degree, n - 1), as the predictors keep them.
least_squares_weights <- function(degree, xr, xn, intercept) {
  n <- length(xn)
  powers <- seq_len(min(degree, n - 1))
  if (intercept) {
    centre <- mean(xn); scale <- sd(xn)
  } else {
    centre <- 0; scale <- mean(abs(xn))
  }
  X <- outer((xn - centre) / scale, powers, `^`)
  e <- ((xr - centre) / scale)^powers
  if (intercept) {
    X <- cbind(1, X); e <- c(1, e)
  }
  drop(e %*% qr.solve(X, diag(n), tol = 1e-14))
}

random_neighbourhood <- function(n, offset, spacing) {
  xn <- offset + spacing * cumsum(runif(n, 0.2, 1.2))
  xr <- offset + spacing * runif(1, 0, (max(xn) - offset) / spacing + 0.2)
  list(xr = xr, xn = xn[sample.int(n)])
}

test_that("predictor weights equal R's least squares", {
  set.seed(10)
  worst <- 0
  grids <- expand.grid(offset = c(0, 1e3, 1e6), spacing = c(1, 1e-6))
  for (g in seq_len(nrow(grids))) for (intercept in 0:1) for (degree in 1:3) {
    # Without a constant term the powers of positions far from the origin are
    # nearly collinear: that model is ill-posed there in itself.
    if (!intercept && degree > 1 && grids$offset[g] > 0) next
    for (trial in 1:40) {
      h <- random_neighbourhood(sample(1:6, 1), grids$offset[g], grids$spacing[g])
      w <- predictor_weights(degree, h$xr, h$xn, intercept)
      if (length(h$xn) == 1) {
        expect_identical(w, 1)
        next
      }
      expected <- least_squares_weights(degree, h$xr, h$xn, intercept)
      worst <- max(worst, abs(w - expected) / max(1, abs(expected)))
    }
  }
  expect_lt(worst, 1e-9)
})

test_that("polynomial data of the fit's degree leaves no detail", {
  set.seed(11)
  for (offset in c(0, 1e3, 1e6)) for (spacing in c(1, 1e-6)) for (degree in 1:3) {
    for (trial in 1:20) {
      h <- random_neighbourhood(sample((degree + 1):6, 1), offset, spacing)
      beta <- rnorm(degree + 1)
      f <- function(t) drop(outer((t - offset) / spacing, 0:degree, `^`) %*% beta)
      values <- f(c(h$xr, h$xn))
      n <- length(h$xn)
      r <- native(c("linearpred", "quadpred", "cubicpred")[degree], integer(1), c(h$xr, h$xn),
                  values, 2:(n + 1), 1L, 1L, n, double(n), 1L)
      expect_lt(abs(r[[3]][1]), 1e-9 * max(abs(values)))
    }
  }
})

test_that("neighbours follow the seven-point table", {
  x <- c(4.2, 0, 9, 1, 6, 1.5, 4)   # grid order: points 2, 4, 6, 7, 1, 5, 3
  remaining <- order(x)
  choose <- function(p, k, closest) {
    r <- native("getnbrs", x, remaining[p], remaining, 7L, as.integer(k), as.integer(closest),
                integer(2 * k + 1), integer(2 * k + 1), integer(1))
    r[[8]][seq_len(r[[9]])]
  }
  expect_identical(choose(1, 3, 1), 2L)
  expect_identical(choose(7, 3, 0), 6L)
  expect_identical(choose(4, 2, 0), c(2L, 3L, 5L, 6L))
  expect_identical(choose(2, 3, 0), c(1L, 3L, 4L, 5L))
  expect_identical(choose(2, 3, 1), c(1L, 3L, 4L))
  expect_identical(choose(4, 1, 1), 5L)
})

test_that("a step undone gives back every coefficient and length", {
  set.seed(12)
  x <- sort(runif(8)) * 1e3 + 1e6
  y <- sin(x / 100)
  lengths <- runif(8, 0.5, 1.5)
  for (p in 1:8) {
    nb <- native("getnbrs", x, p, 1:8, 8L, 2L, 0L, integer(4), integer(4), integer(1))
    n <- nb[[9]]
    nbrs <- nb[[7]][seq_len(n)]
    pos <- nb[[8]][seq_len(n)]
    pr <- native("cubicpred", integer(1), x, y, nbrs, p, 1L, n, double(n), 1L)
    up <- native("pointsupdate", x, pr[[3]], n, pos, p, 1:8, pr[[8]], lengths, 8L, double(n),
                 integer(1))
    removed_length <- up[[8]][p]
    un <- native("undopointsupdate", up[[2]], nbrs, pos - (pos > p), p, p, 7L, pr[[8]],
                 up[[8]][-p], removed_length, double(n), n)
    expect_equal(un[[1]], y, tolerance = 1e-13)
    expect_equal(append(un[[8]], removed_length, p - 1), lengths, tolerance = 1e-14)
  }
})

test_that("record lines are laid out, appended with zero fill and read back", {
  line1 <- native("makelcaline", 5L, 3L, 1:3, c(.1, .2, .3), c(.4, .5, .1), 2L, 1L, 0L,
                  double(14))[[9]]
  line2 <- native("makelcaline", 7L, 2L, c(6L, 9L), c(.25, .75), c(.4, .6), 1L, 1L, 0L,
                  double(11))[[9]]
  expect_identical(line2, c(7, 2, 6, 9, .25, .75, .4, .6, 1, 1, 0))
  first <- native("updatelca", double(0), 0L, 99L, line1, double(14))
  expect_identical(first[2:3], list(1L, 14L))
  both <- native("updatelca", first[[5]], 1L, 14L, line2, double(28))
  expect_identical(both[[5]], c(line1, line2, 0, 0, 0))
  expect_identical(native("schfromlca", both[[5]], 2L, 14L, integer(2))[[4]], c(2L, 1L))
  expect_identical(native("nbrsfromlca", both[[5]], 14L, 2L, integer(2))[[4]], c(6L, 9L))
  expect_identical(native("wfromlca", both[[5]], 14L, 2L, double(2))[[4]], c(.4, .6))
})
