# The methods of "varkel_lift" objects: coef, as.data.frame, print,
# summary and plot.

test_that("as.data.frame has one row per step, read from the record", {
  needs_package()
  m <- mcycle_collapsed()
  for (scheme in c("linear", "adaptive", "adaptive-neighbourhood")) {
    lt <- lift(m$x, m$y, keep = 5, scheme = scheme, neighbours = 2, matrix = "norms")
    steps <- as.data.frame(lt)
    code <- match(scheme, c("linear", "quadratic", "cubic", "adaptive", "adaptive-neighbourhood"))
    f <- forward_c(m$x, m$y, keep = 5, scheme = code, side = 2)
    n_lines <- as.integer(f$steps)
    expect_identical(nrow(steps), n_lines)
    expect_identical(names(steps), c("step", "point", "position", "detail", "removed_length",
                                     "scheme", "degree", "intercept", "closest", "neighbours",
                                     "norm"))
    expect_identical(steps$point, removal_order(f))
    expect_identical(steps$position, m$x[steps$point])
    expect_identical(steps$detail, f$coeffs[steps$point])
    expect_identical(steps$removed_length, f$removed_lengths)
    # The fields of every line, read back by the record's own readers.
    read <- function(routine) native(routine, f$lca, n_lines, f$row_length, integer(n_lines))[[4]]
    expect_identical(as.integer(steps$scheme), read("schfromlca"))
    expect_identical(steps$intercept, read("interfromlca") == 1L)
    expect_identical(steps$closest, read("clofromlca") == 1L)
    expect_identical(steps$norm, lt$norms[steps$point])
  }
  expect_identical(nrow(as.data.frame(unlift(lt))), 0L)
  expect_false("norm" %in% names(as.data.frame(lift(m$x, m$y))))
})

test_that("coef gives the coefficients by point index", {
  needs_package()
  m <- mcycle_collapsed()
  lt <- lift(m$x, m$y, keep = 3)
  expect_identical(coef(lt), lt$coefficients)
  expect_length(coef(lt), length(m$x))
})

test_that("print and summary tell the size, the scheme, the fits used and the details", {
  needs_package()
  raw <- MASS::mcycle
  lt <- suppressWarnings(lift(raw$times, raw$accel, keep = 4, scheme = "adaptive",
                              neighbours = 2))
  printed <- paste(capture.output(print(lt)), collapse = "\n")
  expect_match(printed, "94 points (133 readings, repeated positions collapsed)", fixed = TRUE)
  expect_match(printed, "scheme \"adaptive\"", fixed = TRUE)
  expect_match(printed, "4 kept, 90 steps", fixed = TRUE)
  s <- summary(lt)
  expect_s3_class(s, "summary.varkel_lift")
  steps <- as.data.frame(lt)
  expect_identical(sum(s$used), 90L)
  # By the degree each fit kept: a fit with too few neighbours keeps fewer powers.
  expect_identical(as.vector(s$used["cubic", ]), c(sum(steps$degree == 3 & steps$intercept),
                                                   sum(steps$degree == 3 & !steps$intercept)))
  expect_identical(sum(s$used["neighbour's value", ]), sum(steps$neighbours == 1))
  expect_equal(s$details[["sum_of_squares"]], sum(steps$detail^2))
  expect_identical(s$largest$point, steps$point[which.max(abs(steps$detail))])
  expect_identical(s$coarse$point, lt$remaining)
  shown <- paste(capture.output(print(s)), collapse = "\n")
  expect_match(shown, sprintf("Largest |detail|: %s at position %s (point %d, step %d)",
                              format(s$largest$detail, digits = 4),
                              format(s$largest$position, digits = 4), s$largest$point,
                              s$largest$step), fixed = TRUE)
  expect_match(shown, "4 points kept, 90 steps", fixed = TRUE)
  # A transform with every step undone still prints.
  expect_match(paste(capture.output(print(summary(unlift(lt)))), collapse = "\n"),
               "94 points kept, 0 steps", fixed = TRUE)
})

test_that("plot draws every panel to a PNG device", {
  needs_package()
  m <- mcycle_collapsed()
  objects <- list(lift(m$x, m$y, keep = 8, scheme = "cubic", neighbours = 2),
                  unlift(lift(m$x, m$y, scheme = "adaptive"), 50),
                  lift(m$x, m$y, keep = length(m$x)))
  for (object in objects) for (which in list(1:2, 1, 2)) {
    file <- tempfile(fileext = ".png")
    grDevices::png(file, width = 800, height = 700)
    par_before <- graphics::par("mfrow")
    expect_silent(plot(object, which = which))
    expect_identical(graphics::par("mfrow"), par_before)
    grDevices::dev.off()
    expect_gt(file.size(file), 3000)  # an empty page of this size is under 1000 bytes
    unlink(file)
  }
})
