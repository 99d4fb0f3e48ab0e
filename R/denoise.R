# Nonparametric regression on an irregular grid by shrinking the details of
# lifting transforms.
#
# A detail d of a transform with matrix W is the combination w_i' y of the
# data, so under white noise of standard deviation sigma its noise has
# standard deviation sigma ||w_i||: the squared row norms from
# lift(matrix = "norms") put every detail on one scale, z = d / (sigma
# ||w_i||), where noise alone is N(0, 1). The rule shrinks z, and the
# inverse transform of the shrunk coefficients is the estimate. Each removal
# order gives a different transform, so the estimates of several orders can
# be averaged; and the estimate of the nearest-neighbour transform, whose
# one-point prediction keeps jumps local, can be blended in with a weight
# chosen by Stein's unbiased risk estimate.

rule_names <- c("ebayes", "hard", "soft")

denoise.default <- function(x, y, rule = c("ebayes", "hard", "soft"), threshold = NULL, rate = NULL,
                    sigma = NULL, orders = 5, seed = NULL, blend = TRUE,
                    scheme = c("linear", "quadratic", "cubic", "adaptive",
                               "adaptive-neighbourhood"),
                    neighbours = 1, closest = FALSE, intercept = TRUE,
                    boundary = c("reflect", "ends"), keep = 2, ties = mean,
                    na.action = na.omit, ...) {
  call <- generic_call("denoise")
  check_no_more(list(...), call)
  readings <- check_readings(x, y, call, na.action)
  x <- readings$x
  y <- readings$y
  rule <- check_choice(rule, rule_names, "rule")
  if (!is.null(threshold)) {
    if (rule == "ebayes") {
      fail(call, "`threshold` is for rule = \"hard\" or \"soft\"; the empirical Bayes rule ",
           "chooses its own thresholds")
    }
    if (!is.numeric(threshold) || length(threshold) != 1L || is.na(threshold) || threshold < 0) {
      fail(call, "`threshold` must be one number, 0 or more (Inf allowed); it is ",
           describe(threshold))
    }
  }
  if (!is.null(rate)) {
    if (rule != "ebayes") fail(call, "`rate` is the Laplace prior's rate, for rule = \"ebayes\"")
    check_positive(rate, "rate", call)
  }
  if (!is.null(sigma)) check_positive(sigma, "sigma", call)
  given_sigma <- sigma
  orders <- check_count(orders, "orders", 1)
  if (!is.null(seed) && (!is.numeric(seed) || length(seed) != 1L || !is.finite(seed))) {
    fail(call, "`seed` must be NULL or one finite number; it is ", describe(seed))
  }
  blend <- check_flag(blend, "blend")
  scheme <- check_choice(scheme, scheme_names, "scheme")
  boundary <- check_choice(boundary, boundary_names, "boundary")
  intercept <- check_flag(intercept, "intercept")
  closest <- check_flag(closest, "closest")
  neighbours <- check_count(neighbours, "neighbours", 1)
  ties <- check_ties(ties, call)

  grid <- collapse_ties(x, y, ties, call)
  n <- length(grid$x)
  if (n < 3L) {
    fail(call, "`x` holds ", n, " distinct position", if (n != 1L) "s",
         "; denoise needs at least 3, to have details to shrink")
  }
  keep <- check_count(keep, "keep", 1, n - 2L,
                      meaning = paste0("at least 2 of the ", n, " distinct positions must be removed"))
  steps <- n - keep
  check_size(as.double(keep) * n, paste0("the row norms keeping ", keep, " of ", n, " points"),
             "keep fewer points")
  check_intervals(grid$x, boundary, call)
  side <- check_neighbours(neighbours, n, call)
  check_size(as.double(steps) * (3 * min(2L * side, n - 1L) + 5),
             paste0("the record of ", steps, " steps"), "ask for fewer neighbours")
  # The transforms as forward_routine() takes them. The nearest-neighbour
  # transform: one neighbour gives every scheme the same prediction, the
  # neighbour's value, so there is nothing to blend when the transform
  # asked for is that one ("adaptive-neighbourhood" alone ignores `closest`).
  main <- list(code = match(scheme, scheme_names), intercept = intercept, side = side,
               closest = closest)
  nearest <- list(code = 1L, intercept = TRUE, side = 1L, closest = TRUE)
  blend <- blend && !(closest && neighbours == 1L && scheme != "adaptive-neighbourhood")
  boundary_code <- match(boundary, boundary_names) - 1L
  forward <- function(transform, order, matrix_mode = "norms", x = grid$x, y = grid$y) {
    forward_routine(x, y, keep, transform$code, transform$intercept, boundary_code,
                    transform$side, transform$closest, order, matrix_mode)
  }

  groups <- rle(detail_groups(n, steps))
  shrinker <- list(rule = rule, threshold = if (rule == "ebayes") NULL
                   else if (is.null(threshold)) sqrt(2 * log(n)) else threshold,
                   rate = rate, t_max = sqrt(2 * log(n)), sizes = groups$lengths)
  # The first order is the transform's own; the others, shared by both
  # families, are drawn from jittered grids.
  removal <- c(list(NULL), removal_orders(grid$x, orders, seed, function(moved) {
    removed_points(forward(main, NULL, "none", x = moved, y = numeric(n)), steps)
  }))
  runs <- lapply(removal, function(order) forward(main, order))
  if (blend) runs <- c(runs, lapply(removal, function(order) forward(nearest, order)))

  # Every detail over the noise standard deviation of its row, all
  # transforms one after another.
  removed <- lapply(runs, removed_points, steps)
  spread <- unlist(Map(function(r, i) sqrt(r$norms[i]), runs, removed), use.names = FALSE)
  z <- unlist(Map(function(r, i) r$coefficients[i], runs, removed), use.names = FALSE) / spread
  if (is.null(sigma)) sigma <- estimate_sigma(z[seq_len(steps)])
  count <- length(runs)
  if (sigma > 0) {
    shrunk <- shrink(z / sigma, count, shrinker)
    z <- shrunk$z * sigma
  } else {
    shrunk <- list(df = rep(steps, count))
  }
  shrunk_coefficients <- function(k) {
    r <- runs[[k]]
    at <- (k - 1L) * steps + seq_len(steps)
    coefficients <- r$coefficients
    coefficients[removed[[k]]] <- z[at] * spread[at]
    coefficients
  }
  estimates <- vapply(seq_len(count), function(k) {
    r <- runs[[k]]
    inverse_routine(grid$x, shrunk_coefficients(k), r$lengths[seq_len(keep)],
                    r$removed_lengths[seq_len(steps)], r$remaining[seq_len(keep)], r$record,
                    steps, steps, r$row_length)$coefficients
  }, numeric(n))
  # The derivative in y of an average of estimates is the average of their
  # derivatives: so are the degrees of freedom, its trace.
  df_all <- keep + shrunk$df
  own <- seq_len(orders)
  fits <- list(main = rowMeans(estimates[, own, drop = FALSE]), nearest = NULL)
  df <- c(main = mean(df_all[own]), nearest = NA_real_)
  weight <- 0
  if (blend) {
    fits$nearest <- rowMeans(estimates[, orders + own, drop = FALSE])
    df[["nearest"]] <- mean(df_all[orders + own])
    weight <- blend_weight(grid$y, fits$main, fits$nearest, df, sigma)
  }
  fit <- if (weight > 0) fits$main + weight * (fits$nearest - fits$main) else fits$main

  levels <- NULL
  if (rule == "ebayes" && sigma > 0) {
    first <- seq_along(groups$lengths)
    levels <- list2DF(list(level = groups$values, details = groups$lengths,
                           weight = shrunk$w[first], rate = shrunk$a[first]))
  }
  settings <- list(scheme = scheme, scheme_code = main$code, intercept = intercept,
                   neighbours = neighbours, closest = closest, boundary = boundary, keep = keep)
  transform <- lift_object(grid, runs[[1L]], settings, "norms", call)
  transform$coefficients <- shrunk_coefficients(1L)
  settings <- c(settings[c("keep", "scheme", "intercept", "neighbours", "closest", "boundary")],
                list(rule = rule, threshold = shrinker$threshold, rate = rate, orders = orders,
                     seed = seed, blend = blend, sigma_given = !is.null(given_sigma)))
  fitted <- stats::setNames(if (length(x) == n) fit else fit[match(x, grid$x)], names(y))
  structure(list(
    x = x, y = y, fitted = fitted,
    grid = list2DF(list(x = grid$x, y = grid$y, count = grid$counts, fit = fit)),
    sigma = sigma, levels = levels, weight = weight, df = df, fits = fits,
    transform = transform, settings = settings, na.action = readings$na.action, call = call),
    class = "varkel_denoise")
}

check_positive <- function(value, name, call) {
  if (!is.numeric(value) || length(value) != 1L || !is.finite(value) || value <= 0) {
    fail(call, "`", name, "` must be one finite number above 0; it is ", describe(value))
  }
}

# The details in groups of scale, by the number of points m present when
# they were removed: group L holds the steps with 2^(L-1) < m <= 2^L, the
# dyadic levels of a transform on 2^J points. The coarsest levels hold too
# few details for a prior to be estimated, so they are pooled until the
# pool holds 16 (or all the details there are).
detail_groups <- function(n, steps) {
  present <- n - seq_len(steps) + 1
  level <- ceiling(log2(present))
  counts <- cumsum(tabulate(level))
  pooled <- which(counts >= min(16, steps))[1L]
  pmax(level, pooled)
}

# Orders 2, 3, ... of the average, each the shortest-first order of a
# jittered grid, which `order_of` gives for the moved positions: every
# position moves by up to 0.45 of its smaller gap, so the points keep their
# order while the intervals, and with them the sequence of removals, change.
removal_orders <- function(x, orders, seed, order_of) {
  if (orders == 1L) return(list())
  if (!is.null(seed)) {
    had_seed <- exists(".Random.seed", envir = globalenv(), inherits = FALSE)
    if (had_seed) saved <- get(".Random.seed", envir = globalenv(), inherits = FALSE)
    on.exit(if (had_seed) assign(".Random.seed", saved, envir = globalenv())
            else rm(".Random.seed", envir = globalenv()))
    set.seed(seed)
  }
  rank <- order(x)
  gaps <- diff(x[rank])
  room <- pmin(c(gaps[1L], gaps), c(gaps, gaps[length(gaps)]))
  lapply(seq_len(orders - 1L), function(k) {
    moved <- x
    moved[rank] <- x[rank] + stats::runif(length(x), -0.45, 0.45) * room
    order_of(moved)
  })
}

# The finest scale is the first half of the removals: the points taken
# first, whose intervals were the shortest, where a smooth signal leaves
# the least detail.
estimate_sigma <- function(z) {
  stats::mad(z[seq_len(max(2L, length(z) %/% 2L))])
}

# The standardised details of `count` transforms, one after another, shrunk
# by the rule; with the derivative of the rule summed over each transform's
# details (the empirical Bayes rule is flat inside its threshold, the hard
# and soft rules have slope 1 outside theirs and 0 inside; the jumps of the
# hard rule are left out) and, for the empirical Bayes rule, the prior of
# every level of every transform, fitted all at once.
shrink <- function(z, count, shrinker) {
  t <- shrinker$threshold
  per_transform <- function(v) colSums(base::matrix(v, ncol = count))
  switch(shrinker$rule,
    hard = list(z = z * (abs(z) > t), df = per_transform(abs(z) > t)),
    soft = list(z = sign(z) * pmax(abs(z) - t, 0), df = per_transform(abs(z) > t)),
    ebayes = {
      sizes <- rep(shrinker$sizes, count)
      prior <- laplace_priors(abs(z), sizes, shrinker$t_max, shrinker$rate)
      code <- rep.int(seq_along(sizes), sizes)
      out <- laplace_shrink(z, prior$w[code], prior$a[code], prior$parts)
      list(z = out$median, df = per_transform(out$slope), w = prior$w, a = prior$a)
    })
}

# The weight on the nearest-neighbour estimate that minimises Stein's
# unbiased risk estimate of the blend (1 - b) f + b g,
#   |y - f - b (g - f)|^2 + 2 sigma^2 ((1 - b) df_f + b df_g) - n sigma^2,
# a quadratic in b, clamped to [0, 1]. Without noise both estimates are
# the data up to rounding, and rounding is all that would choose b.
blend_weight <- function(y, f, g, df, sigma) {
  u <- g - f
  spread <- sum(u^2)
  if (sigma == 0 || spread == 0) return(0)
  b <- (sum((y - f) * u) - sigma^2 * (df[["nearest"]] - df[["main"]])) / spread
  min(1, max(0, b))
}

fitted.varkel_denoise <- function(object, ...) stats::napredict(object$na.action, object$fitted)

print.varkel_denoise <- function(x, digits = max(3L, getOption("digits") - 3L), ...) {
  s <- x$settings
  n <- nrow(x$grid)
  cat("Denoised by lifting: ", n, " points",
      if (length(x$y) > n) paste0(" (", length(x$y), " readings, repeated positions collapsed)"),
      "\n", sep = "")
  cat("  transform: ", describe_settings(s, x$transform$record), "\n", sep = "")
  cat("  noise sd ", format(x$sigma, digits = digits), if (!s$sigma_given) " (estimated)",
      "; ", s$orders, " removal order", if (s$orders > 1L) "s averaged", sep = "")
  if (s$blend) {
    cat("; nearest-neighbour estimate blended with weight ", format(x$weight, digits = digits),
        sep = "")
  }
  cat("\n  ", format(denoise_df(x), digits = digits), " degrees of freedom", sep = "")
  cat("\n")
  if (x$sigma == 0) {
    cat("  the finest details are all zero: no noise, nothing shrunk\n")
  } else if (s$rule == "ebayes") {
    cat("  rule: empirical Bayes posterior median, Laplace prior; by level (first order):\n")
    levels <- x$levels
    levels$threshold <- mapply(laplace_threshold, levels$weight, levels$rate)
    print(format(levels, digits = digits), row.names = FALSE)
  } else {
    cat("  rule: ", s$rule, " threshold at ", format(s$threshold, digits = digits),
        " noise sd\n", sep = "")
  }
  invisible(x)
}

plot.varkel_denoise <- function(x, main = NULL, xlab = axis_labels(x)[["x"]],
                               ylab = axis_labels(x)[["y"]], ...) {
  if (is.null(main)) {
    main <- paste0("Data and the denoised curve (", x$settings$rule, ", ", x$settings$orders,
                   " order", if (x$settings$orders > 1L) "s", ")")
  }
  grid <- x$grid[order(x$grid$x), ]
  graphics::plot(x$x, x$y, pch = 16, cex = 0.75, col = colours[["data"]], main = main,
                 xlab = xlab, ylab = ylab, ylim = range(x$y, grid$fit), ...)
  graphics::lines(grid$x, grid$fit, col = colours[["coarse"]], lwd = 2)
  graphics::legend(emptiest_corner(x$x, x$y, range(x$x), range(x$y, grid$fit)),
                   legend = c("data", "denoised"), pch = c(16, NA), lty = c(NA, 1),
                   lwd = c(NA, 2), col = c(colours[["data"]], colours[["coarse"]]), bty = "n")
  invisible(x)
}
