# The R implementation of the denoising pipeline that the native engine
# (varkel_denoise) replaced, kept as the engine's oracle: the empirical
# Bayes fit of Johnstone and Silverman (2004) vectorised over every level of
# every transform, the transforms through the package's forward and inverse
# routines, one .C call per transform. `denoise_oracle$denoise()` takes
# denoise()'s arguments, already valid, and returns the parts of its result
# that the engine computes. Its functions live in an environment under the
# package's namespace, which supplies forward_routine(), inverse_routine(),
# collapse_ties(), lift_object() and the empirical Bayes fit.
denoise_oracle <- local({
  # The empirical Bayes fit of Johnstone and Silverman (2004) (the laplace_
  # functions), detail_groups() and removed_points() come from the package's
  # namespace (R/ebayes.R, R/record.R): the combined method shares them.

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

  denoise <- function(x, y, rule = "ebayes", threshold = NULL, rate = NULL, sigma = NULL,
                      orders = 5, seed = NULL, blend = TRUE, scheme = "linear", neighbours = 1,
                      closest = FALSE, intercept = TRUE, boundary = "reflect", keep = 2,
                      ties = mean) {
    call <- sys.call()
    scheme_names <- c("linear", "quadratic", "cubic", "adaptive", "adaptive-neighbourhood")
    boundary_names <- c("reflect", "ends")
    orders <- as.integer(orders)
    grid <- suppressWarnings(collapse_ties(as.double(x), as.double(y), ties, call))
    n <- length(grid$x)
    keep <- as.integer(keep)
    steps <- n - keep
    neighbours <- as.integer(neighbours)
    side <- min(neighbours, n - 1L)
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
    list(fit = fit, sigma = sigma, levels = levels, weight = weight, df = df, fits = fits,
         transform = transform)
  }
  environment()
}, envir = new.env(parent = asNamespace("varkel")))
