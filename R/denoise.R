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
#
# The whole pipeline runs natively, in one call of varkel_denoise
# (src/denoise/engine.hpp); R checks the arguments, collapses repeated
# positions, draws the jittered grids' moves from the session's generator
# and builds the result. The R implementation the engine replaced is its
# test oracle, tests/testthat/helper-denoise-oracle.R.

rule_names <- c("ebayes", "hard", "soft")

denoise <- function(x, y, rule = c("ebayes", "hard", "soft"), threshold = NULL, rate = NULL,
                    sigma = NULL, orders = 5, seed = NULL, blend = TRUE,
                    scheme = c("linear", "quadratic", "cubic", "adaptive",
                               "adaptive-neighbourhood"),
                    neighbours = 1, closest = FALSE, intercept = TRUE,
                    boundary = c("reflect", "ends"), keep = 2, ties = mean, threads = 1) {
  call <- sys.call()
  readings <- check_readings(x, y, call)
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
  threads <- check_count(threads, "threads", 1, 1024)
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
  side <- min(neighbours, n - 1L)
  check_size(as.double(steps) * (3 * min(2L * side, n - 1L) + 5),
             paste0("the record of ", steps, " steps"), "ask for fewer neighbours")
  # The nearest-neighbour transform: one neighbour gives every scheme the
  # same prediction, the neighbour's value, so there is nothing to blend
  # when the transform asked for is that one ("adaptive-neighbourhood" alone
  # ignores `closest`).
  blend <- blend && !(closest && neighbours == 1L && scheme != "adaptive-neighbourhood")
  code <- match(scheme, scheme_names)
  if (rule != "ebayes" && is.null(threshold)) threshold <- sqrt(2 * log(n))
  r <- denoise_routine(grid, keep, code, intercept, match(boundary, boundary_names) - 1L, side,
                       closest, match(rule, rule_names), if (is.null(threshold)) 0 else threshold,
                       rate, sigma, orders, jitter_moves(grid$x, orders, seed), blend, threads)
  if (r$status != 0L) {
    # The size was refused up front, or (the memory having gone meanwhile)
    # by the engine before it allocated anything.
    if (is.null(r$available)) r$available <- r$memory_limit
    fail(call, "denoise() on ", n, " points with ", orders, " removal order",
         if (orders > 1L) "s", if (blend) " and the blend", " needs about ",
         bytes_text(r$bytes), " of memory, more than the ", bytes_text(r$available),
         " available", if (orders > 1L || blend) "; ask for fewer orders or blend = FALSE")
  }
  sigma <- r$summary[[1L]]
  weight <- r$summary[[2L]]
  fits <- list(main = r$main, nearest = if (blend) r$nearest)
  df <- c(main = r$summary[[3L]], nearest = if (blend) r$summary[[4L]] else NA_real_)
  fit <- r$fit

  levels <- NULL
  if (r$n_levels > 0L) {
    first <- seq_len(r$n_levels)
    levels <- list2DF(list(level = as.double(r$level[first]), details = r$details[first],
                           weight = r$weight[first], rate = r$level_rate[first]))
  }
  settings <- list(scheme = scheme, scheme_code = code, intercept = intercept,
                   neighbours = neighbours, closest = closest, boundary = boundary, keep = keep)
  transform <- lift_object(grid, r, settings, "norms", call)
  rm(r)
  settings <- c(settings[c("keep", "scheme", "intercept", "neighbours", "closest", "boundary")],
                list(rule = rule, threshold = threshold, rate = rate, orders = orders,
                     seed = seed, blend = blend, sigma_given = !is.null(given_sigma)))
  fitted <- if (length(x) == n) fit else fit[match(x, grid$x)]
  structure(list(
    x = x, y = y, fitted = fitted,
    grid = list2DF(list(x = grid$x, y = grid$y, count = grid$counts, fit = fit)),
    sigma = sigma, levels = levels, weight = weight, df = df, fits = fits,
    transform = transform, settings = settings, call = call),
    class = "varkel_denoise")
}

# The native pipeline, varkel_denoise, on the collapsed grid with arguments
# checked as denoise() checks them, every output allocated at full size:
# the estimate, the averages and their degrees of freedom, the priors of the
# first transform's levels, and the first transform itself in the form
# forward_routine() returns it (details shrunk), for lift_object().
denoise_routine <- function(grid, keep, code, intercept, boundary_code, side, closest, rule_code,
                            threshold, rate, sigma, orders, jitter, blend, threads = 1L) {
  n <- length(grid$x)
  steps <- n - keep
  record_size <- steps * (3 * min(2L * side, n - 1L) + 5)
  levels <- 64L
  # What R holds for the call (its arguments, the copies .C passes, and the
  # garbage of making them), and
  # what it still builds from the outputs afterwards (the record as a
  # matrix, the result, once the engine's memory is released): the first and
  # the larger of the second and the engine's peak are weighed against the
  # memory available before anything of the call is allocated.
  held <- 2 * (8 * (2 * n + length(jitter) + 5 * n + steps + record_size + (keep + 1) * n) +
                4 * keep) +
    8 * (4 * n + length(jitter))  # the checked readings, the grid, the moves as drawn
  after <- 8 * (record_size + keep * n + 6 * n)
  limit <- getOption("varkel.memory_limit", 0)
  size <- .C("varkel_denoise_bytes", n, keep, side, as.integer(blend), orders,
             as.integer(threads), as.double(held), as.double(after), bytes = 0, available = 0,
             PACKAGE = "varkel")
  available <- if (limit > 0) limit else size$available
  if (size$bytes > available) {
    return(list(status = 1L, bytes = size$bytes, available = available))
  }
  .C("varkel_denoise", grid$x, grid$y, n, keep, code, as.integer(intercept), side,
     as.integer(closest), boundary_code, rule_code, as.double(threshold),
     if (is.null(rate)) 0 else as.double(rate), if (is.null(sigma)) 0 else as.double(sigma),
     orders, jitter, as.integer(blend), as.integer(threads), as.double(after),
     memory_limit = as.double(if (limit > 0) max(limit - held, 1) else 0), status = 0L,
     bytes = 0, fit = double(n), main = double(n), nearest = double(if (blend) n else 1L),
     summary = double(4L), n_levels = 0L, level = integer(levels), details = integer(levels),
     weight = double(levels), level_rate = double(levels),
     coefficients = double(n), removed_lengths = double(steps), lengths = double(keep),
     record = double(record_size), remaining = integer(keep), row_length = 0L,
     matrix = double(keep * n), norms = double(n), seconds = double(4L), NAOK = TRUE,
     PACKAGE = "varkel")
}

bytes_text <- function(bytes) {
  units <- c("bytes", "kB", "MB", "GB", "TB")
  power <- max(0, min(4, floor(log(max(bytes, 1), 1000))))
  paste(format(signif(bytes / 1000^power, 3)), units[power + 1L])
}

check_positive <- function(value, name, call) {
  if (!is.numeric(value) || length(value) != 1L || !is.finite(value) || value <= 0) {
    fail(call, "`", name, "` must be one finite number above 0; it is ", describe(value))
  }
}

# The moves of the jittered grids of orders 2, 3, ... of the average, one
# order after another: each order is the shortest-first order of a grid
# whose every position moves by up to 0.45 of its smaller gap (the point of
# rank j by the j-th move times that gap), so the points keep their order
# while the intervals, and with them the sequence of removals, change.
jitter_moves <- function(x, orders, seed) {
  if (orders == 1L) return(0)
  if (!is.null(seed)) {
    had_seed <- exists(".Random.seed", envir = globalenv(), inherits = FALSE)
    if (had_seed) saved <- get(".Random.seed", envir = globalenv(), inherits = FALSE)
    on.exit(if (had_seed) assign(".Random.seed", saved, envir = globalenv())
            else rm(".Random.seed", envir = globalenv()))
    set.seed(seed)
  }
  unlist(lapply(seq_len(orders - 1L), function(k) stats::runif(length(x), -0.45, 0.45)))
}

fitted.varkel_denoise <- function(object, ...) object$fitted

print.varkel_denoise <- function(x, digits = max(3L, getOption("digits") - 3L), ...) {
  s <- x$settings
  n <- nrow(x$grid)
  cat("Denoised by lifting: ", n, " points",
      if (length(x$y) > n) paste0(" (", length(x$y), " readings, repeated positions collapsed)"),
      "\n", sep = "")
  cat("  transform: ", describe_settings(s), "\n", sep = "")
  cat("  noise sd ", format(x$sigma, digits = digits), if (!s$sigma_given) " (estimated)",
      "; ", s$orders, " removal order", if (s$orders > 1L) "s averaged", sep = "")
  if (s$blend) {
    cat("; nearest-neighbour estimate blended with weight ", format(x$weight, digits = digits),
        sep = "")
  }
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

plot.varkel_denoise <- function(x, main = NULL, xlab = "x", ylab = "y", ...) {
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
