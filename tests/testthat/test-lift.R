# lift(), unlift(), dual_matrix() and steps_to_undo(): the R interface over
# the transforms. They live in the package only, so these tests skip
# against the plain library.

simulated <- function(n = 120, seed = 30) {
  set.seed(seed)
  x <- sample(cumsum(rexp(n)))  # irregular and unsorted
  list(x = x, y = sin(x / 8) + 0.3 * (x > median(x)) + rnorm(n, sd = 0.05))
}

schemes <- c("linear", "quadratic", "cubic", "adaptive", "adaptive-neighbourhood")

test_that("unlift restores the data for every scheme, on mcycle and on simulated data", {
  needs_package()
  m <- mcycle_collapsed()
  data <- list(mcycle = m, simulated = simulated())
  cases <- expand.grid(scheme = schemes, neighbours = 1:3, boundary = c("reflect", "ends"),
                       stringsAsFactors = FALSE)
  for (d in data) for (i in seq_len(nrow(cases))) {
    k <- cases[i, ]
    lt <- lift(d$x, d$y, scheme = k$scheme, neighbours = k$neighbours, boundary = k$boundary,
               closest = k$neighbours == 2, intercept = k$boundary == "reflect")
    back <- unlift(lt)
    expect_lt(max(abs(coef(back) - d$y)), 1e-10 * max(abs(d$y)))
    expect_identical(back$remaining, order(d$x))
    expect_equal(back$lengths, lift(d$x, d$y, keep = length(d$x), boundary = k$boundary)$lengths,
                 tolerance = 1e-10)
    expect_identical(dim(back$record), c(0L, ncol(lt$record)))
    expect_null(back$matrix)
  }
})

test_that("raw mcycle is collapsed with a warning and restored to the collapsed readings", {
  needs_package()
  raw <- MASS::mcycle
  expect_warning(lt <- lift(raw$times, raw$accel, scheme = "adaptive"),
                 "39 of the 133 readings repeat an earlier position", fixed = TRUE)
  m <- mcycle_collapsed()
  expect_identical(lt$x, m$x)
  expect_equal(lt$y, m$y, tolerance = 1e-15)
  expect_identical(lt$counts, as.vector(table(raw$times)))
  expect_lt(max(abs(coef(unlift(lt)) - lt$y)), 1e-9)
  expect_identical(lt$coefficients, lift(m$x, lt$y, scheme = "adaptive")$coefficients)
  expect_warning(med <- lift(raw$times, raw$accel, ties = median), "repeat an earlier position")
  expect_identical(med$y, as.vector(tapply(raw$accel, raw$times, median)))
  # Without repeats nothing is collapsed and nothing is said.
  expect_silent(lift(m$x, m$y))
})

test_that("repeated positions of an unsorted grid keep the order of first appearance", {
  needs_package()
  x <- c(3, 1, 3, 2, 1, 5)
  y <- c(10, 1, 20, 4, 3, 7)
  expect_warning(lt <- lift(x, y, keep = 1, boundary = "ends"), "2 of the 6 readings")
  expect_identical(lt$x, c(3, 1, 2, 5))
  expect_identical(lt$y, c(15, 2, 4, 7))
  expect_identical(lt$counts, c(2L, 2L, 1L, 1L))
})

test_that("lift gives exactly what the routine it wraps gives", {
  needs_package()
  d <- simulated(60)
  for (scheme in seq_along(schemes)) for (mode in c("none", "full", "norms")) {
    f <- forward_c(d$x, d$y, keep = 4, scheme = scheme, side = 2, closest = scheme %% 2,
                   matrix = mode)
    lt <- lift(d$x, d$y, keep = 4, scheme = schemes[scheme], neighbours = 2,
               closest = scheme %% 2 == 1, matrix = mode)
    expect_identical(lt$coefficients, f$coeffs)
    expect_identical(lt$record, matrix(f$lca, f$steps, f$row_length, byrow = TRUE))
    expect_identical(lt$removed, removal_order(f))
    expect_identical(lt$removed_lengths, f$removed_lengths)
    expect_identical(lt$remaining, f$remaining[1:4])
    expect_identical(lt$lengths, f$lengths[1:4])
    if (mode == "none") {
      expect_null(lt$matrix)
      expect_null(lt$norms)
    } else {
      expect_identical(lt$matrix, matrix(f$matrix, if (mode == "full") 60 else 4, byrow = TRUE))
    }
    if (mode == "norms") expect_identical(lt$norms, f$norms)
    if (mode == "full") expect_equal(lt$norms, rowSums(lt$matrix^2))
    if (scheme >= 4) {
      expect_identical(lt$settings$last_step$intercept, f$intercept == 1L)
      expect_identical(lt$settings$last_step$closest, f$closest == 1L)
    } else {
      expect_null(lt$settings$last_step)
    }
    # The prescribed order through fwtnpperm, with the same removal order.
    p <- lift(d$x, d$y, keep = 4, scheme = schemes[scheme], neighbours = 2,
              closest = scheme %% 2 == 1, matrix = mode, order = lt$removed)
    expect_identical(p$coefficients, lt$coefficients)
    expect_identical(p$record, lt$record)
  }
  # An order that is not the shortest-first one, against fwtnpperm itself.
  order <- rev(removal_order(forward_c(d$x, d$y, keep = 4)))
  f <- forward_c(d$x, d$y, keep = 4, order = order)
  lt <- lift(d$x, d$y, keep = 4, order = order)
  expect_identical(lt$coefficients, f$coeffs)
  expect_identical(lt$removed_lengths, f$removed_lengths)
})

test_that("with nothing removed the transform matrix is the identity", {
  needs_package()
  d <- simulated(12)
  for (mode in c("full", "norms")) {
    lt <- lift(d$x, d$y, keep = 12, matrix = mode)
    expect_identical(lt$matrix, diag(12))
    expect_identical(lt$norms, rep(1, 12))
    expect_identical(coef(lt), d$y)
  }
})

test_that("unlift gives exactly what invtnp gives, at every level", {
  needs_package()
  d <- simulated(40)
  lt <- lift(d$x, d$y, keep = 3, scheme = "adaptive-neighbourhood", neighbours = 2)
  f <- forward_c(d$x, d$y, keep = 3, scheme = 5, side = 2)
  for (steps in c(0, 1, 17, 37)) {
    b <- inverse_c(f, steps)
    u <- unlift(lt, steps)
    expect_identical(u$coefficients, b$coeffs)
    expect_identical(u$remaining, b$remaining)
    expect_identical(u$lengths, b$lengths)
    expect_identical(u$removed, lt$removed[seq_len(37 - steps)])
  }
})

test_that("a transform unlifted part way is the transform that stopped there", {
  needs_package()
  d <- simulated(80)
  for (scheme in schemes) {
    lt <- lift(d$x, d$y, keep = 2, scheme = scheme, neighbours = 2)
    for (steps in c(5, 40)) {
      u <- unlift(lt, steps)
      shorter <- lift(d$x, d$y, keep = 2 + steps, scheme = scheme, neighbours = 2)
      expect_equal(u$coefficients, shorter$coefficients, tolerance = 1e-10)
      expect_identical(u$remaining, shorter$remaining)
      expect_equal(u$lengths, shorter$lengths, tolerance = 1e-12)
      # The longer record may have wider lines; its extra columns are zero fill.
      width <- ncol(shorter$record)
      expect_identical(u$record[, seq_len(width)], shorter$record)
      expect_true(all(u$record[, -seq_len(width)] == 0))
      expect_identical(u$removed_lengths, shorter$removed_lengths)
      expect_identical(u$settings, shorter$settings)
      # Undoing in two goes is undoing at once.
      expect_equal(coef(unlift(u)), coef(unlift(lt)), tolerance = 1e-12)
    }
  }
})

test_that("unlift reads the coefficients as they stand: zero details interpolate the coarse ones", {
  needs_package()
  # With linear prediction from one neighbour a side, every point put back
  # with a zero detail lies on the line through its two neighbours, so the
  # whole reconstruction is the piecewise-linear interpolant of the kept
  # points (constant beyond the outermost ones).
  d <- simulated(70)
  lt <- lift(d$x, d$y, keep = 6)
  lt$coefficients[lt$removed] <- 0
  kept <- lt$remaining
  expected <- approx(d$x[kept], lt$coefficients[kept], xout = d$x, rule = 2)$y
  expect_equal(coef(unlift(lt)), expected, tolerance = 1e-12)
})

test_that("the transform follows the points, not the order they are given in", {
  needs_package()
  d <- simulated(50)
  p <- sample.int(50)
  for (scheme in c("cubic", "adaptive-neighbourhood")) {
    a <- lift(d$x, d$y, scheme = scheme, neighbours = 2)
    b <- lift(d$x[p], d$y[p], scheme = scheme, neighbours = 2)
    expect_equal(b$coefficients, a$coefficients[p], tolerance = 1e-13)
    expect_identical(p[b$removed], a$removed)
    expect_identical(p[b$remaining], a$remaining)
  }
})

test_that("the dual matrix maps the data to the coefficients, quietly unless asked", {
  needs_package()
  m <- mcycle_collapsed()
  for (scheme in c("linear", "cubic", "adaptive")) {
    lt <- lift(m$x, m$y, keep = 4, scheme = scheme, neighbours = 2, matrix = "full")
    expect_silent(dual <- dual_matrix(lt))
    expect_equal(dual, lt$matrix, tolerance = 1e-12)
    expect_equal(drop(dual %*% lt$y), coef(lt), tolerance = 1e-10)
  }
  # Asked, a progress bar as txtProgressBar(style = 3) draws it, redrawn in
  # place; the exported routine keeps its line per step.
  printed <- capture.output(dual <- dual_matrix(lt, progress = TRUE))
  expect_length(printed, 1L)
  expect_match(printed, "^\r  \\| {50}\\|  0%")
  expect_match(printed, "\r  \\|={50}\\|100%$")
  lines <- nrow(lt$record)
  flat <- as.vector(t(lt$record))
  exported <- capture.output(invisible(native("transmatdual", flat, as.integer(lt$remaining), lines,
                                    length(lt$remaining), ncol(lt$record),
                                    double(length(m$x)^2), as.integer(lt$removed))))
  expect_identical(exported, paste0("j:", 2:lines))
  # With every step undone the map is the identity.
  expect_identical(dual_matrix(unlift(lt)), diag(length(m$x)))
})

test_that("undoing steps_to_undo(points) steps brings exactly those points back", {
  needs_package()
  m <- mcycle_collapsed()
  lt <- lift(m$x, m$y, keep = 2, neighbours = 2)
  steps <- nrow(lt$record)
  expect_identical(steps_to_undo(lt, lt$removed[1]), steps)
  for (points in list(10L, c(30L, 60L), lt$remaining, lt$removed[steps - 3])) {
    adds <- steps_to_undo(lt, points)
    u <- unlift(lt, adds)
    expect_true(all(points %in% u$remaining))
    expect_equal(coef(u)[points], m$y[points], tolerance = 1e-12)
    # One step fewer leaves a step that still holds one of the points.
    expect_gt(adds, 0L)
    fewer <- unlift(lt, adds - 1)
    expect_false(all(points %in% fewer$remaining) &&
                   isTRUE(all.equal(coef(fewer)[points], m$y[points], tolerance = 1e-12)))
  }
  expect_identical(steps_to_undo(unlift(lt), 1), 0L)
})
