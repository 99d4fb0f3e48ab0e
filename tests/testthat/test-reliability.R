# Allocation failure from R: a call whose scratch memory cannot be had
# releases what it holds and raises an ordinary R error that names the
# routine; the session goes on. (The plain library, which cannot raise R
# errors, writes the same line to standard error instead: its C++ tests check
# that.)

test_that("a request too large for the machine is an R error naming the routine, and R goes on", {
  skip_if_not(native_dll == "varkel", "the plain library reports on standard error")
  # delrow and aug take their scratch, (nrow - 1) x ncol and nrow x (ncol + 1)
  # reals, before they read the matrix: with 2^28 rows and columns they ask
  # for about 2^59 bytes, more than any address space holds, and never touch
  # the one-entry arrays passed.
  huge <- as.integer(2^28)
  for (i in 1:20) {
    expect_error(native("delrow", double(1), huge, huge, 1L, double(1)),
                 "^varkel: delrow: cannot allocate the memory this call needs$")
  }
  expect_error(native("aug", double(1), huge, huge, double(1)),
               "^varkel: aug: cannot allocate the memory this call needs$")
  # Counts whose product no vector can hold at all.
  expect_error(native("aug", double(1), .Machine$integer.max, .Machine$integer.max, double(1)),
               "^varkel: aug: the arrays this call needs are too large$")

  # The session goes on: the same routines, and a whole transform and its
  # inverse, work as before.
  expect_identical(native("delrow", as.double(1:6), 3L, 2L, 2L, double(4))[[5]], c(1, 2, 5, 6))
  expect_identical(native("aug", c(1, 2, 3, 4), 2L, 2L, double(9))[[4]],
                   c(1, 2, 0, 3, 4, 0, 0, 0, 0))
  m <- mcycle_collapsed()
  f <- forward_c(m$x, m$y, keep = 8L, scheme = 5L, side = 2L)
  expect_equal(inverse_c(f)$coeffs, m$y, tolerance = 1e-10)
})
