# The dual transform matrix and the insertion-step search through .C.

test_that("the dual matrix of mcycle maps the data to the coefficients", {
  d <- mcycle_collapsed()
  f <- forward_c(d$x, d$y, keep = 4, scheme = 4, side = 2)
  removed <- removal_order(f)
  remaining <- f$remaining[1:4]
  total <- length(d$x)
  call <- function() {
    native("transmatdual", f$lca, remaining, as.integer(f$steps), 4L, f$row_length, double(total^2),
           removed)[[6]]
  }
  if (native_dll == "varkel") {
    printed <- capture.output(dual <- call())
    expect_identical(printed, paste0("j:", 2:f$steps))  # in R's console
  } else {
    dual <- call()
  }
  coefficient_order <- c(remaining, rev(removed))
  product <- drop(matrix(dual, total, byrow = TRUE) %*% d$y[coefficient_order])
  expect_equal(product, f$coeffs[coefficient_order], tolerance = 1e-10)
})

test_that("undoing findadds' answer brings the points back with their values", {
  d <- mcycle_collapsed()
  f <- forward_c(d$x, d$y, keep = 2, scheme = 1, side = 2)
  removed <- removal_order(f)
  for (query in list(removed[1], removed[f$steps], c(10L, 50L), f$remaining[1:2])) {
    adds <- native("findadds", removed, as.integer(f$steps), f$lca, f$row_length, as.integer(query),
                   length(query), integer(1))[[7]]
    b <- inverse_c(f, adds)
    expect_true(all(query %in% b$remaining))
    expect_equal(b$coeffs[query], d$y[query], tolerance = 1e-12)
  }
  expect_identical(native("findadds", removed, as.integer(f$steps), f$lca, f$row_length, removed[1], 1L,
                          integer(1))[[7]], as.integer(f$steps))
})
