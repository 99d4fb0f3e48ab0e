# Array primitives, sorts, products and the symmetric inverse, called
# through .C with the host's own argument types.

test_that("searches answer 1-based positions and n + 1 for no match", {
  r <- native("mymatchd", c(2, 7, 2), c(5, 2, 2), 3L, 3L, integer(3))
  expect_identical(r[[5]], c(2L, 4L, 2L))
  r <- native("mymatchd", c(NaN, -0), c(NaN, 0), 2L, 2L, integer(2))
  expect_identical(r[[5]], c(3L, 2L))
  r <- native("mywhichi", c(4L, 1L, 4L), 3L, 9L, integer(1))
  expect_identical(r[[4]], 4L)
})

test_that("extremes take the first occurrence and follow the NaN rule", {
  r <- native("mymaxd", c(5, NaN, 3, 4), 4L, double(1), integer(1))
  expect_identical(r[3:4], list(4, 4L))
  r <- native("mymini", c(2L, 1L, 1L), 3L, integer(1), integer(1))
  expect_identical(r[3:4], list(1L, 2L))
})

test_that("row-major joins, transposes and removals match R's matrices", {
  a <- matrix(as.double(1:6), nrow = 2, byrow = TRUE)
  r <- native("myt", as.double(t(a)), 2L, 3L, double(6))
  expect_identical(r[[4]], as.double(a))  # R stores t(a) row-major as a column-major
  r <- native("delrow", as.double(1:6), 3L, 2L, 2L, double(4))
  expect_identical(r[[5]], c(1, 2, 5, 6))
  r <- native("aug", c(1, 2, 3, 4), 2L, 2L, double(9))
  expect_identical(r[[4]], c(1, 2, 0, 3, 4, 0, 0, 0, 0))
  r <- native("getridi", 1:4, 4L, 4L, integer(3))
  expect_identical(r[[4]], 1:3)
  r <- native("pts", c(1, 2), 10, 2L, double(3))
  expect_identical(r[[4]], c(10, 11, 13))
})

test_that("sorts agree with R's order on distinct keys, in both directions", {
  set.seed(1)
  x <- runif(50)
  up <- native("mysortd", x, 50L, double(50), integer(50), 1L)
  expect_identical(up[[4]], order(x))
  expect_identical(up[[3]], sort(x))
  down <- native("mysortd", x, 50L, double(50), integer(50), 0L)
  expect_identical(down[[4]], rev(order(x)))
  k <- sample(-20:20)
  expect_identical(native("mysorti", k, 41L, integer(41), integer(41), 1L)[[4]], order(k))
  expect_identical(native("mysorti2", c(2L, 1L, 2L, 1L), 4L, integer(4), integer(4), 0L)[[4]],
                   c(3L, 1L, 4L, 2L))
})

test_that("intervals gives the end points in both boundary modes", {
  expect_identical(native("intervals", c(3, 0, 1), 0L, 3L, double(4))[[4]], c(-0.5, 0.5, 2, 4))
  expect_identical(native("intervals", c(3, 0, 1), 1L, 3L, double(4))[[4]], c(0, 0.5, 2, 3))
})

test_that("products equal R's, and the inverse inverts", {
  set.seed(2)
  a <- matrix(rnorm(12), 3, 4)
  b <- matrix(rnorm(20), 4, 5)
  for (routine in c("mmult", "mmult2", "mmult3")) {
    r <- native(routine, as.double(t(a)), as.double(t(b)), 3L, 4L, 5L, double(15))
    expect_equal(matrix(r[[6]], 3, 5, byrow = TRUE), a %*% b, tolerance = 1e-14)
  }
  s <- crossprod(matrix(rnorm(16), 4)) + diag(4)
  r <- native("rmatsolve", as.double(s), 4L, double(16))
  expect_equal(matrix(r[[3]], 4) %*% s, diag(4), tolerance = 1e-12)
  e <- native("mysvd", c(2, 1, 1, 2), 2L, double(2), double(4), 1L)
  expect_equal(e[[3]], c(3, 1))
})
