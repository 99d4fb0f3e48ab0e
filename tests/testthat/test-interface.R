# The package as R users reach for it: registered routines, the formula
# interface with data, subset and na.action, names and the map back to the
# readings, the checks that catch input the routines would break on, honest
# reports, axis labels, and interrupts.

test_that("every routine is registered with its argument count and types", {
  needs_package()
  routines <- getDLLRegisteredRoutines("varkel")$.C
  expect_length(routines, 63L)
  counts <- vapply(routines, function(r) r$numParameters, 0L)
  # Argument counts of the declarations, for a table of routines.
  expected <- c(fwtnp = 19L, fwtnpperm = 20L, invtnp = 12L, transmatdual = 7L, amatdual = 10L,
                findadds = 7L, intervals = 4L, adaptneigh = 14L, varkel_transmatdual = 8L,
                varkel_forward_bytes = 8L, varkel_dual_bytes = 4L,
                varkel_denoise = 39L, varkel_denoise_bytes = 10L,
                varkel_denoise_transforms = 30L, varkel_denoise_transforms_bytes = 9L,
                varkel_denoise_smooth = 12L, varkel_denoise_smooth_bytes = 5L)
  expect_identical(counts[names(expected)], expected)
  # A wrong count or type is an R error, where it used to reach the routine.
  expect_error(.C("fwtnp", 1, 2, PACKAGE = "varkel"),
               "Incorrect number of arguments (2), expecting 19 for 'fwtnp'", fixed = TRUE)
  expect_error(.C("mymaxd", 1:3, 3L, 0, 0L, PACKAGE = "varkel"),
               "wrong type for argument 1 in call to mymaxd", fixed = TRUE)
  # Only registered names are found.
  expect_false(is.loaded("R_init_varkel", PACKAGE = "varkel"))
})

test_that("the formula method reads data, subset and na.action as lm does", {
  needs_package()
  aq <- airquality
  fit <- suppressWarnings(lift(Ozone ~ Temp, data = aq, subset = Month > 5, keep = 3))
  kept <- aq[aq$Month > 5 & !is.na(aq$Ozone), ]
  direct <- suppressWarnings(lift(kept$Temp, kept$Ozone, keep = 3))
  expect_identical(unname(coef(fit)), unname(coef(direct)))
  expect_identical(fit$record, direct$record)
  # What na.omit dropped, recorded as lm records it: by row name, class "omit".
  model <- lm(Ozone ~ Temp, data = aq, subset = Month > 5)
  expect_identical(fit$na.action, model$na.action)
  expect_identical(fit$call, quote(lift(Ozone ~ Temp, data = aq, subset = Month > 5, keep = 3)))
  expect_identical(fit$labels, c(x = "Temp", y = "Ozone"))
  # The points take the names of their first readings: the data's row names.
  expect_identical(names(coef(fit))[1:3], row.names(kept)[!duplicated(kept$Temp)][1:3])
  # na.fail refuses, na.pass hands the NA on to the check.
  expect_error(lift(Ozone ~ Temp, data = aq, na.action = na.fail), "missing values in object")
  expect_error(lift(Ozone ~ Temp, data = aq, na.action = na.pass),
               "`y` has 37 non-finite values (NA at index 5)", fixed = TRUE)
  expect_error(lift(Ozone ~ Temp + Wind, data = aq),
               paste("the formula must be of the form y ~ x, one response and one position;",
                     "it is Ozone ~ Temp + Wind"),
               fixed = TRUE)
  expect_error(lift(~ Temp, data = aq), "the formula must be of the form y ~ x", fixed = TRUE)
  # An error raised past the formula names the call the user made.
  refused <- tryCatch(suppressWarnings(lift(Ozone ~ Temp, data = aq, keep = 0)), error = identity)
  expect_identical(conditionCall(refused)[[1]], quote(lift))
  expect_match(conditionMessage(refused), "`keep` = 0 is outside 1..39", fixed = TRUE)
})

test_that("the default method drops missing readings by na.action and keeps names", {
  needs_package()
  x <- c(a = 0, b = 2, c = NA, d = 3, e = 5, f = 2.5)
  y <- c(0, 1, 4, NA, 0, 5)
  fit <- lift(x, y)
  clean <- lift(c(0, 2, 5, 2.5), c(0, 1, 0, 5))
  expect_identical(unname(coef(fit)), coef(clean))
  expect_identical(names(coef(fit)), c("a", "b", "e", "f"))
  expect_identical(fit$record, clean$record)
  expect_identical(as.integer(fit$na.action), c(3L, 4L))
  expect_s3_class(fit$na.action, "omit")
  expect_output(print(fit), "2 readings with missing values omitted (`na.action`)", fixed = TRUE)
  # Unlifting keeps the names.
  expect_identical(names(coef(unlift(fit))), names(coef(fit)))
  expect_identical(lift(x, y, na.action = na.exclude)$na.action,
                   structure(c(c = 3L, d = 4L), class = "exclude"))
})

test_that("the readings map to the collapsed points through `points`", {
  needs_package()
  x <- c(3, 1, 3, 2, 1, 4)
  y <- c(10, 20, 30, 40, 50, 60)
  fit <- suppressWarnings(lift(x, y, keep = 4))
  expect_identical(fit$points, c(1L, 2L, 1L, 3L, 2L, 4L))
  expect_identical(fit$x[fit$points], x)
  expect_identical(fit$y, c(20, 35, 40, 60))
  expect_warning(lift(x, y), "the readings' points in `points`", fixed = TRUE)
  expect_output(print(fit), "reading i is point `points[i]`", fixed = TRUE)
})

test_that("input that would break later is refused up front, with its reason", {
  needs_package()
  cases <- list(
    list(quote(lift(c(0, 1e300, -1e300, 1.7e308), 1:4)),
         paste("the interval lengths of `x` overflow: its positions span -1e+300 to 1.7e+308,",
               "and boundary = \"reflect\" reaches half an end interval beyond, which no double",
               "can hold; rescale `x`")),
    list(quote(lift(c(0, 1.6e308, 1.7e308), 1:3, boundary = "ends")),
         "the interval lengths of `x` overflow: its positions span 0 to 1.7e+308, which"),
    list(quote(lift(faithful)),
         paste("`y` is missing and `x` is a data frame; give the positions and the readings,",
               "lift(x, y), or a formula with the data, lift(y ~ x, data = )")),
    list(quote(lift(1:3)), "`y` is missing; give the positions `x` and the readings `y`"),
    list(quote(lift(list(1, 2), 1:2)), "`x` must be a numeric vector; it is a list"),
    list(quote(lift(matrix(1:6, 3), 1:3)),
         paste("`x` is a 3 x 2 matrix; it must be a vector or a one-column matrix, one value",
               "per reading")),
    list(quote(lift(1:3, matrix(1:6, 3))), "`y` is a 3 x 2 matrix"),
    list(quote(lift(1:3, array(1:3, c(3, 1, 1)))), "`y` is a 3 x 1 x 1 array"),
    list(quote(lift(1:5, (1:5)^2, neighbours = 1e9)),
         paste("`neighbours` = 1000000000 is more than the 4 other points of the 5 distinct",
               "positions; ask for at most 4")),
    list(quote(lift(1:5, 1:5, neighbors = 2)), "unused argument: `neighbors`"),
    list(quote(lift(1:5, 1:5, na.action = "no_such")),
         "`na.action` must be a function such as na.omit or na.exclude"))
  for (case in cases) {
    expect_error(eval(case[[1]]), case[[2]], fixed = TRUE, info = deparse(case[[1]]))
  }
  # Just inside the limits the lengths are finite and print works.
  fine <- lift(c(0, 1e300, -1e300, 1.7e308), 1:4, boundary = "ends")
  expect_output(print(fine), "4 points")
  # A one-column matrix is one series.
  expect_identical(coef(lift(matrix(c(0, 2, 1, 3)), c(1, 4, 2, 8))),
                   coef(lift(c(0, 2, 1, 3), c(1, 4, 2, 8))))
})

test_that("print and summary say when a fit kept a lower degree than its scheme's", {
  needs_package()
  x <- c(0, 0.7, 1.1, 2, 2.4, 3.3, 4, 4.2, 5.6, 6)
  y <- sin(x)
  fit <- lift(x, y, scheme = "cubic", neighbours = 1)
  steps <- as.data.frame(fit)
  # One neighbour a side: two neighbours keep a line, one its own value
  # (an end step's, whatever the scheme).
  expect_identical(steps$degree, ifelse(steps$neighbours == 1L, 0L, 1L))
  middle <- sum(steps$neighbours > 1L)
  printed <- gsub(" +", " ", paste(capture.output(print(fit)), collapse = " "))
  expect_match(printed, paste0(middle, " of the ", middle, " fits from two neighbours or more had ",
                               "too few for their order and kept a lower degree: linear ", middle),
               fixed = TRUE)
  s <- summary(fit)
  expect_identical(sum(s$used["cubic", ]), 0L)
  expect_identical(sum(s$used["linear", ]), sum(steps$degree == 1))
  # With neighbours enough for the order, nothing to report.
  expect_no_match(paste(capture.output(print(lift(x, y, scheme = "linear"))), collapse = " "),
                  "lower degree")
})

test_that("negative interval lengths are a transform's own and unlift undoes them", {
  needs_package()
  # Lengths are handed on by the prediction weights, which a quadratic or
  # cubic fit makes negative beyond its neighbours: a genuine object can
  # hold negative lengths, so the check accepts them.
  set.seed(69)
  x <- runif(36)
  y <- cos(4 * x) + rnorm(36, sd = 0.1)
  fit <- lift(x, y, scheme = "cubic", neighbours = 3, boundary = "ends")
  expect_true(any(fit$removed_lengths < 0))
  expect_equal(coef(unlift(fit)), y, tolerance = 1e-9)
  # A length that no step could have made is still refused.
  broken <- fit
  broken$removed_lengths[1] <- NaN
  expect_error(unlift(broken), "its interval lengths must be finite", fixed = TRUE)
})

test_that("plots take their axis labels from the call or the formula", {
  needs_package()
  times <- c(0, 1.5, 2, 3.5, 5)
  accel <- c(0, 2, -1, 4, 1)
  lt <- lift(times, accel)
  expect_identical(getFromNamespace("axis_labels", "varkel")(lt), c(x = "times", y = "accel"))
  d <- data.frame(t = times, a = accel)
  lf <- lift(a ~ t, data = d)
  expect_identical(getFromNamespace("axis_labels", "varkel")(lf), c(x = "t", y = "a"))
  pdf(NULL)
  on.exit(dev.off())
  expect_invisible(plot(lt))
  expect_invisible(plot(lf, which = 1, xlab = "time"))
})

# Runs the R script `lines` in a process of its own, sends it SIGINT `wait`
# seconds after it has written "ready", and returns what it printed.
interrupted_run <- function(lines, wait) {
  dir <- tempfile("interrupt")
  dir.create(dir)
  on.exit(unlink(dir, recursive = TRUE))
  script <- file.path(dir, "long.R")
  out <- file.path(dir, "out")
  writeLines(lines, script)
  shell <- file.path(dir, "run.sh")
  writeLines(c(
    sprintf("R_LIBS='%s' '%s' --vanilla '%s' > '%s' 2>&1 &",
            paste(.libPaths(), collapse = ":"), file.path(R.home("bin"), "Rscript"), script, out),
    "pid=$!",
    sprintf("while ! grep -q ready '%s'; do sleep 0.1; done", out),
    sprintf("sleep %g", wait),
    "kill -INT $pid",
    "wait $pid"), shell)
  system2("sh", shell)
  readLines(out)
}

test_that("an interrupt stops a long native call with an R error, and R carries on", {
  needs_package()
  skip_if(.Platform$OS.type != "unix" || !nzchar(Sys.which("sh")), "sends SIGINT from sh")
  # The forward transform of two million points, called as a host script
  # calls it: the native loop starts as soon as "ready" is written, and
  # runs for seconds.
  printed <- interrupted_run(c(
    "n <- 2000000L; x <- cumsum(runif(n) + 0.01); y <- rnorm(n)",
    "dyn <- if (nzchar(Sys.getenv('VARKEL_PLAIN_LIBRARY'))) stop('package only') else 'varkel'",
    "library(varkel)",
    "cat('ready\\n')",
    "r <- tryCatch(.C('fwtnp', x, y, 2L, 1L, 0L, 2L, 0L, 3L, n, double(n), double(n), double(n),",
    "                 double(17 * n), integer(n), 0L, 0L, 0, 0L, double(n), PACKAGE = dyn),",
    "              error = function(e) conditionMessage(e))",
    "cat('result:', if (is.character(r)) r else 'finished', '\\n')",
    "cat('alive', sum(1:10), '\\n')"), wait = 1)
  expect_true("result: varkel: fwtnp: interrupted by the user " %in% printed, info = printed)
  expect_true("alive 55 " %in% printed, info = printed)
})

test_that("an interrupt stops the denoising transforms on worker threads, and R carries on", {
  needs_package()
  skip_if(.Platform$OS.type != "unix" || !nzchar(Sys.which("sh")), "sends SIGINT from sh")
  # Given the noise level, the call goes almost at once to one native call
  # of twelve orders on two workers, which runs for seconds: the calling
  # thread asks R for the interrupt, the workers stop at their next poll.
  printed <- interrupted_run(c(
    "set.seed(1); n <- 100000; x <- cumsum(runif(n) + 0.01); y <- sin(x / 1000) + rnorm(n)",
    "library(varkel)",
    "cat('ready\\n')",
    "r <- tryCatch(denoise(x, y, sigma = 1, noise = 'constant', orders = 12, threads = 2),",
    "              error = function(e) conditionMessage(e),",
    "              interrupt = function(e) 'an interrupt in R code')",
    "cat('result:', if (is.character(r)) r else 'finished', '\\n')",
    "cat('alive', sum(1:10), '\\n')"), wait = 2)
  expect_true("result: varkel: varkel_denoise_transforms: interrupted by the user " %in% printed,
              info = printed)
  expect_true("alive 55 " %in% printed, info = printed)
})
