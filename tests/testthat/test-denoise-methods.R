# The ways into denoise() besides positions and readings, and the methods
# that describe a fit: the formula with data, subset and na.action;
# residuals, degrees of freedom and summary; many series at once on the
# user's own future plan.

wavy <- function(n, seed) {
  set.seed(seed)
  x <- sample(cumsum(rexp(n)))
  data.frame(x = x, y = sin(x / 8) + (x > 0.6 * max(x)) + rnorm(n, sd = 0.2))
}

test_that("the formula method fits what the default fits, recording what it dropped", {
  needs_package()
  d <- wavy(120, 3)
  d$y[c(7, 50)] <- NA
  d$group <- rep(1:2, 60)
  fit <- denoise(y ~ x, data = d, subset = group == 1, seed = 1, orders = 2)
  kept <- d[d$group == 1 & !is.na(d$y), ]
  direct <- denoise(kept$x, kept$y, seed = 1, orders = 2)
  expect_identical(unname(fitted(fit)), unname(fitted(direct)))
  expect_identical(names(fitted(fit)), row.names(kept))
  expect_identical(fit$na.action, lm(y ~ x, data = d, subset = group == 1)$na.action)
  expect_identical(fit$labels, c(x = "x", y = "y"))
  expect_identical(fit$call[[1]], quote(denoise))
  # The same for the default method's own na.action, and na.exclude pads.
  expect_identical(unname(fitted(denoise(d$x, d$y, seed = 1, orders = 2))),
                   unname(fitted(denoise(y ~ x, data = d, seed = 1, orders = 2))))
  padded <- denoise(d$x, d$y, seed = 1, orders = 2, na.action = na.exclude)
  expect_length(fitted(padded), 120L)
  expect_true(all(is.na(residuals(padded)[c(7, 50)])))
  refused <- tryCatch(denoise(y ~ x, data = d, rule = "median"), error = identity)
  expect_identical(conditionCall(refused)[[1]], quote(denoise))
  expect_match(conditionMessage(refused), "`rule` = \"median\" is not one of", fixed = TRUE)
  expect_error(denoise(y ~ x + group, data = d), "the formula must be of the form y ~ x")
  expect_error(denoise(d$x, d$y, neighbors = 2), "unused argument: `neighbors`", fixed = TRUE)
  # The refusals lift makes, made by denoise too.
  expect_error(denoise(faithful), paste("`y` is missing and `x` is a data frame; give the",
                                        "positions and the readings, denoise(x, y)"), fixed = TRUE)
  expect_error(denoise(d$x, d$y, neighbours = 1e9), "`neighbours` = 1000000000 is more than",
               fixed = TRUE)
  expect_error(denoise(c(0, 1e300, -1e300, 1.7e308, 1), 1:5),
               "the interval lengths of `x` overflow", fixed = TRUE)
})

test_that("times as positions fit and predict as their numbers do", {
  needs_package()
  d <- wavy(80, 4)
  times <- as.POSIXct("2026-01-01", tz = "UTC") + d$x * 3600
  fit <- denoise(times, d$y, seed = 1, orders = 2)
  by_number <- denoise(as.numeric(times), d$y, seed = 1, orders = 2)
  expect_identical(unname(fitted(fit)), unname(fitted(by_number)))
  expect_identical(predict(fit, times[c(3, 9)]), predict(by_number, as.numeric(times[c(3, 9)])))
  expect_identical(predict(fit, data.frame(t = times[5])), predict(by_number, as.numeric(times[5])))
})

test_that("residuals, degrees of freedom and the summary describe the fit", {
  needs_package()
  d <- wavy(150, 4)
  names(d$y) <- paste0("r", 1:150)
  fit <- denoise(d$x, d$y, seed = 2, orders = 2)
  expect_identical(residuals(fit), d$y - fitted(fit))
  expect_identical(names(residuals(fit)), names(d$y))
  df <- getFromNamespace("denoise_df", "varkel")(fit)
  # The trace of a weighted sum of estimates: their traces, weighted alike.
  expect_equal(sum(fit$weights), 1)
  expect_equal(df, sum(fit$weights * fit$df[names(fit$weights)]))
  expect_output(print(fit), paste0(format(df, digits = 4), " degrees of freedom"), fixed = TRUE)
  s <- summary(fit)
  expect_s3_class(s, "summary.varkel_denoise")
  rss <- sum(residuals(fit)^2)
  expect_equal(s$rss, rss)
  # Stein's unbiased risk estimate and GCV, from their definitions.
  expect_equal(s$sure, (rss + 2 * fit$sigma^2 * df) / 150 - fit$sigma^2)
  expect_equal(s$gcv, 150 * rss / (150 - df)^2)
  printed <- capture.output(print(s))
  expect_true(any(grepl("Degrees of freedom: ", printed, fixed = TRUE)))
  expect_true(any(grepl("Noise sd: ", printed, fixed = TRUE)))
  expect_true(any(grepl("Risk estimate (SURE, per position): ", printed, fixed = TRUE)))
  expect_true(any(grepl("Prior by level", printed, fixed = TRUE)))
  # Axis labels from the call.
  expect_identical(getFromNamespace("axis_labels", "varkel")(fit), c(x = "d$x", y = "d$y"))
})

test_that("many series at once fit as each alone, on the serial and the multisession plan", {
  needs_package()
  skip_if_not_installed("future")
  d <- wavy(80, 5)
  set.seed(6)
  series <- sapply(1:4, function(k) d$y + rnorm(80, sd = 0.1 * k))
  colnames(series) <- paste0("sensor", 1:4)
  # With a seed each series repeats denoise(seed = ) alone.
  many <- denoise(d$x, series, seed = 3, orders = 2)
  expect_s3_class(many, "varkel_denoise_list")
  expect_identical(names(many), colnames(series))
  for (k in 1:4) {
    alone <- denoise(d$x, series[, k], seed = 3, orders = 2)
    expect_identical(fitted(many[[k]]), fitted(alone), info = k)
    expect_identical(many[[k]]$labels, c(x = "d$x", y = colnames(series)[k]))
  }
  expect_identical(dim(fitted(many)), c(80L, 4L))
  expect_output(print(many), "Denoised by lifting: 4 series")
  # Without one each series draws from its own stream: the same on every plan.
  old <- future::plan()
  on.exit(future::plan(old), add = TRUE)
  future::plan(future::sequential)
  set.seed(7)
  serial <- denoise(d$x, series, orders = 3)
  future::plan(future::multisession, workers = 2)
  set.seed(7)
  parallel <- denoise(d$x, series, orders = 3)
  expect_identical(fitted(parallel), fitted(serial))
  expect_identical(lapply(parallel, `[[`, "sigma"), lapply(serial, `[[`, "sigma"))
  # A list of series, each with positions of its own.
  own <- list(a = list(x = d$x, y = series[, 1]), b = data.frame(x = d$x[1:60], y = d$y[1:60]))
  listed <- denoise(own, seed = 3, orders = 2)
  expect_identical(fitted(listed$b), fitted(denoise(d$x[1:60], d$y[1:60], seed = 3, orders = 2)))
  future::plan(future::sequential)
  # Errors name the call the user made.
  refused <- tryCatch(denoise(d$x, series, rule = "median"), error = identity)
  expect_identical(conditionCall(refused)[[1]], quote(denoise))
  expect_error(denoise(list(1:3)), "every series of the list `x` must be a list or data frame")
})
