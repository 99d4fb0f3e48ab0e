# Every argument the R interface refuses, with the message that names the
# argument and the value; all are raised in R, before any native call.

expect_errors <- function(cases, env = parent.frame()) {
  for (case in cases) {
    expect_error(eval(case[[1]], env), case[[2]], fixed = TRUE, info = deparse(case[[1]]))
  }
}

test_that("lift refuses data it cannot transform", {
  needs_package()
  x <- c(0, 2, 2.5, 3, 5)
  y <- c(0, 1, 5, 2, 0)
  expect_errors(list(
    list(quote(lift(1:3, 1:2)), "`x` has length 3 and `y` has length 2"),
    list(quote(lift(c(1, NA, 3), 1:3, na.action = na.pass)),
         "`x` has 1 non-finite value (NA at index 2)"),
    list(quote(lift(1:4, c(1, Inf, NaN, 3), na.action = na.pass)),
         "`y` has 2 non-finite values (Inf at index 2)"),
    list(quote(lift(1:4, c(1, Inf, NaN, 3))), "`y` has 1 non-finite value (Inf at index 2)"),
    list(quote(lift(c("a", "b"), 1:2)), "`x` must be numeric; it is character"),
    list(quote(lift(5, 1)),
         "`x` holds 1 distinct position; boundary = \"reflect\" needs at least 2"),
    list(quote(lift(numeric(0), numeric(0), boundary = "ends")),
         "`x` holds 0 distinct positions; boundary = \"ends\" needs at least 1"),
    list(quote(lift(x, y, keep = 0)), "`keep` = 0 is outside 1..5"),
    list(quote(lift(x, y, keep = 6)), "`keep` = 6 is outside 1..5"),
    list(quote(lift(x, y, keep = 2.5)), "`keep` = 2.5 is not a whole number"),
    list(quote(lift(x, y, keep = NA)), "`keep` must be one finite number; it is NA"),
    list(quote(lift(x, y, keep = 1:2)), "`keep` must be one finite number; it is 1:2"),
    list(quote(lift(x, y, neighbours = 0)), "`neighbours` = 0 is below 1"),
    list(quote(lift(x, y, scheme = "quartic")), "`scheme` = \"quartic\" is not one of \"linear\""),
    list(quote(lift(x, y, scheme = "adapt")), "`scheme` = \"adapt\" is not one of"),
    list(quote(lift(x, y, scheme = 2)), "`scheme` must be one string"),
    list(quote(lift(x, y, boundary = "periodic")), "`boundary` = \"periodic\" is not one of"),
    list(quote(lift(x, y, matrix = "sparse")), "`matrix` = \"sparse\" is not one of"),
    list(quote(lift(x, y, intercept = NA)), "`intercept` must be TRUE or FALSE; it is NA"),
    list(quote(lift(x, y, closest = "yes")), "`closest` must be TRUE or FALSE; it is \"yes\""),
    list(quote(lift(x, y, ties = "no_such_function")), "`ties` must be a function"),
    list(quote(lift(c(1, 1, 2), 1:3, ties = range)),
         "`ties` must give one finite number for the readings at each repeated position; at x = 1")
  ))
})

test_that("lift refuses an order that is not the steps' distinct points", {
  needs_package()
  x <- c(0, 2, 2.5, 3, 5)
  y <- c(0, 1, 5, 2, 0)
  wanted <- "`order` must give n - keep = 3 distinct point indices in 1..5"
  expect_errors(list(
    list(quote(lift(x, y, order = c(3, 2))), paste0(wanted, "; it has 2 entries")),
    list(quote(lift(x, y, order = c(3, 2, 1, 4))), paste0(wanted, "; it has 4 entries")),
    list(quote(lift(x, y, order = c(3, 3, 1))), paste0(wanted, "; 3 appears more than once")),
    list(quote(lift(x, y, order = c(3, 6, 1))), paste0(wanted, "; 6 is outside 1..5")),
    list(quote(lift(x, y, order = c(3, 0, 1))), paste0(wanted, "; 0 is outside 1..5")),
    list(quote(lift(x, y, order = c(3, 1.5, 1))), paste0(wanted, "; it is c(3, 1.5, 1)")),
    list(quote(lift(x, y, order = c(3, NA, 1))), paste0(wanted, "; it is c(3, NA, 1)"))
  ))
})

test_that("a full matrix too large for .C is refused with the way out", {
  needs_package()
  x <- seq_len(46341)  # 46341^2 > .Machine$integer.max
  expect_error(lift(x, x, matrix = "full"),
               paste("matrix = \"full\" on 46341 points needs 2,147,488,281 entries,",
                     "more than .C can pass (2147483647); use matrix = \"norms\""),
               fixed = TRUE)
})

test_that("a call that would not fit in memory is refused before anything is allocated", {
  needs_package()
  set.seed(8)
  x <- runif(3000)
  y <- rnorm(3000)
  norms <- lift(x, y, matrix = "norms")$norms
  # The full matrix is held three times: about 250 MB.
  old <- options(varkel.memory_limit = 2e8)
  on.exit(options(old))
  expect_error(lift(x, y, matrix = "full"),
               paste("lift() on 3000 points with matrix = \"full\" needs about 252 MB of memory,",
                     "more than the 200 MB available; use matrix = \"norms\""), fixed = TRUE)
  expect_identical(lift(x, y, matrix = "norms")$norms, norms)
  options(varkel.memory_limit = 3e8)
  expect_s3_class(lift(x, y, matrix = "full"), "varkel_lift")
  options(varkel.memory_limit = 1e6)
  expect_error(lift(x, y), "lift() on 3000 points needs about 35.7 MB of memory", fixed = TRUE)
  options(old)
  small <- lift(x[1:500], y[1:500])
  options(varkel.memory_limit = 1e7)
  expect_error(dual_matrix(small), "the dual matrix of 500 points needs about 43.6 MB of memory",
               fixed = TRUE)
})

test_that("the functions that take an object refuse anything but a consistent one", {
  needs_package()
  lt <- lift(c(0, 2, 2.5, 3, 5, 7), c(0, 1, 5, 2, 0, 3))
  not_lift <- "`object` must be a \"varkel_lift\" object made by lift(); it is"
  broken <- "`object` is not a consistent \"varkel_lift\" object"
  bad_neighbour <- lt
  bad_neighbour$record[1, 3] <- 1e6
  removed_twice <- lt
  removed_twice$removed[2] <- removed_twice$removed[1]
  removed_twice$record[2, 1] <- removed_twice$record[1, 1]
  short <- lt
  short$coefficients <- short$coefficients[-1]
  poisoned <- lt
  poisoned$coefficients[3] <- NaN
  unsorted <- lt
  unsorted$remaining <- rev(unsorted$remaining)
  expect_errors(list(
    list(quote(unlift(data.frame(x = 1))), paste(not_lift, "of class \"data.frame\"")),
    list(quote(unlift(list())), paste(not_lift, "of type \"list\"")),
    list(quote(dual_matrix(1:3)), paste(not_lift, "of type \"integer\"")),
    list(quote(steps_to_undo(NULL, 1)), paste(not_lift, "of type \"NULL\"")),
    list(quote(unlift(lt, 5)), "`steps` = 5 is outside 0..4"),
    list(quote(unlift(lt, -1)), "`steps` = -1 is outside 0..4"),
    list(quote(unlift(lt, 1.5)), "`steps` = 1.5 is not a whole number"),
    list(quote(unlift(bad_neighbour)),
         paste0(broken, ": every neighbour in `record` must be a point still present at its step")),
    list(quote(unlift(removed_twice)), paste0(broken, ": `remaining` and `removed` must hold")),
    list(quote(dual_matrix(short)), paste0(broken, ": `coefficients` must be numeric of length 6")),
    list(quote(unlift(poisoned)), paste0(broken, ": `coefficients` has 1 non-finite value")),
    list(quote(steps_to_undo(unsorted, 1)), paste0(broken, ": `remaining` must list its points")),
    list(quote(dual_matrix(lt, progress = NA)), "`progress` must be TRUE or FALSE"),
    list(quote(steps_to_undo(lt, 0)), "`points` must be point indices in 1..6; it is 0"),
    list(quote(steps_to_undo(lt, integer(0))), "`points` must be point indices in 1..6"),
    list(quote(steps_to_undo(lt, c(2, 7))),
         "`points` must be point indices in 1..6; it is c(2, 7)"),
    list(quote(plot(lt, which = 3)), "`which` must pick panels among 1 (data) and 2 (details)")
  ))
})
