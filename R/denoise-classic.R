# The native denoising engine, varkel_denoise (src/denoise/engine.hpp), behind
# the front end of the method it implements: the shortest-first order and
# orders of jittered grids averaged, each detail divided by one noise level
# times the root of its row norm, the empirical Bayes posterior median (or a
# threshold) level by level, and the nearest-neighbour transform's estimate
# blended in by Stein's unbiased risk estimate. It holds that whole pipeline
# in one call with its memory known up front, and is tested against the R
# implementation of the same method (tests/testthat/helper-denoise-oracle.R).
# denoise() itself runs the method that combines several transforms and a
# smooth coarse fit under a noise level that may vary along x (denoise.R),
# which the engine does not hold yet; denoise_classic() is not exported.

denoise_classic <- function(x, y, rule = c("ebayes", "hard", "soft"), threshold = NULL,
                            rate = NULL, sigma = NULL, orders = 5, seed = NULL, blend = TRUE,
                            scheme = c("linear", "quadratic", "cubic", "adaptive",
                                       "adaptive-neighbourhood"),
                            neighbours = 1, closest = FALSE, intercept = TRUE,
                            boundary = c("reflect", "ends"), keep = 2, ties = mean,
                            threads = 1) {
  call <- sys.call()
  readings <- check_readings(x, y, call)
  x <- readings$x
  y <- readings$y
  rule <- check_rule(rule, threshold, rate, sigma, call)
  given_sigma <- sigma
  orders <- check_count(orders, "orders", 1)
  check_seed(seed, call)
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
  size <- .C(C_varkel_denoise_bytes, n, keep, side, as.integer(blend), orders,
             as.integer(threads), as.double(held), as.double(after), bytes = 0, available = 0)
  available <- if (limit > 0) limit else size$available
  if (size$bytes > available) {
    return(list(status = 1L, bytes = size$bytes, available = available))
  }
  .C(C_varkel_denoise, grid$x, grid$y, n, keep, code, as.integer(intercept), side,
     as.integer(closest), boundary_code, rule_code, as.double(threshold),
     if (is.null(rate)) 0 else as.double(rate), if (is.null(sigma)) 0 else as.double(sigma),
     orders, jitter, as.integer(blend), as.integer(threads), as.double(after),
     memory_limit = as.double(if (limit > 0) max(limit - held, 1) else 0), status = 0L,
     bytes = 0, fit = double(n), main = double(n), nearest = double(if (blend) n else 1L),
     summary = double(4L), n_levels = 0L, level = integer(levels), details = integer(levels),
     weight = double(levels), level_rate = double(levels),
     coefficients = double(n), removed_lengths = double(steps), lengths = double(keep),
     record = double(record_size), remaining = integer(keep), row_length = 0L,
     matrix = double(keep * n), norms = double(n), seconds = double(4L), NAOK = TRUE)
}

bytes_text <- function(bytes) {
  units <- c("bytes", "kB", "MB", "GB", "TB")
  power <- max(0, min(4, floor(log(max(bytes, 1), 1000))))
  paste(format(signif(bytes / 1000^power, 3)), units[power + 1L])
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
