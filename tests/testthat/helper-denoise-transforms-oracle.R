# The R implementation of the part of denoise() that varkel_denoise_transforms
# replaced, kept as its oracle: every candidate transform in every removal
# order through the package's forward and inverse routines (one .C call
# each), the details standardised by their rows' reach, the empirical Bayes
# fit of R/ebayes.R over every level of every transform at once, and the
# averages and degrees of freedom per candidate. `transforms_oracle$fit()`
# takes the arguments of the package's transforms_routine() and returns what
# it returns; `transforms_oracle$denoise()` is denoise() with the oracle in
# the routine's place. Its functions live in an environment under the
# package's namespace.
transforms_oracle <- local({
  # The standardised details of `count` transforms, one after another, shrunk
  # by the rule; with the derivative of the rule at every detail and, for the
  # empirical Bayes rule, the prior of every level of every transform.
  shrink <- function(z, count, shrinker) {
    t <- shrinker$threshold
    switch(shrinker$rule,
      hard = list(z = z * (abs(z) > t), slope = as.double(abs(z) > t)),
      soft = list(z = sign(z) * pmax(abs(z) - t, 0), slope = as.double(abs(z) > t)),
      ebayes = {
        sizes <- rep(shrinker$sizes, count)
        prior <- laplace_priors(abs(z), sizes, shrinker$t_max, shrinker$rate)
        code <- rep.int(seq_along(sizes), sizes)
        out <- laplace_shrink(z, prior$w[code], prior$a[code], prior$parts)
        list(z = out$median, slope = out$slope, w = prior$w, a = prior$a)
      })
  }

  # `first` (the routine's outputs for the first order) is not needed: the
  # oracle makes every order.
  fit <- function(plan, s2, orders, first = NULL) {
    s2 <- rep_len(s2, length(plan$x))
    x <- plan$x
    n <- length(x)
    keep <- plan$keep
    steps <- plan$steps
    counts <- plan$counts
    shrinker <- plan$shrinker
    forward <- function(transform, order, matrix_mode = "norms", x = plan$x, y) {
      forward_routine(x, y, keep, transform$code, transform$intercept, plan$boundary_code,
                      transform$side, transform$closest, order, matrix_mode)
    }
    # The removal orders of the main transform on the jittered grids.
    by_rank <- order(x)
    gaps <- diff(x[by_rank])
    room <- pmin(c(gaps[1L], gaps), c(gaps, gaps[length(gaps)]))
    removal <- c(list(NULL), lapply(seq_len(orders - 1L), function(k) {
      moved <- x
      moved[by_rank] <- x[by_rank] + plan$jitter[(k - 1L) * n + seq_len(n)] * room
      removed_points(forward(plan$candidates[[1L]], NULL, "none", x = moved, y = numeric(n)),
                     steps)
    }))
    rank <- integer(n)
    rank[by_rank] <- seq_len(n)
    reach <- pmax(1L, n %/% (n - seq_len(steps) + 1L))
    runs <- list()
    for (name in names(plan$candidates)) {
      for (o in seq_along(removal)) {
        shift <- if (plan$candidates[[name]]$trend) trend_at(plan$line, plan$x) else 0
        r <- forward(plan$candidates[[name]], removal[[o]], y = plan$y - shift)
        removed <- removed_points(r, steps)
        runs[[length(runs) + 1L]] <- list(
          candidate = name, r = r, removed = removed,
          detail = r$coefficients[removed], norm = r$norms[removed], rank = rank[removed])
      }
    }
    reached <- function(run, v) window_means(v[by_rank], run$rank, reach)

    sd <- unlist(lapply(runs, function(run) sqrt(run$norm * reached(run, s2))), use.names = FALSE)
    d <- unlist(lapply(runs, `[[`, "detail"), use.names = FALSE)
    count <- length(runs)
    noisy <- sd > 0
    z <- numeric(length(d))
    z[noisy] <- d[noisy] / sd[noisy]
    if (any(noisy)) {
      shrunk <- shrink(z, count, shrinker)
      z <- shrunk$z
      slope <- shrunk$slope
    } else {
      shrunk <- list()
      slope <- rep(1, length(d))
    }
    kept <- ifelse(noisy, z * sd, d)
    level <- s2 * counts
    coefficients_of <- function(k) {
      run <- runs[[k]]
      coefficients <- run$r$coefficients
      coefficients[run$removed] <- kept[(k - 1L) * steps + seq_len(steps)]
      coefficients
    }
    estimates <- vapply(seq_len(count), function(k) {
      r <- runs[[k]]$r
      inverse_routine(x, coefficients_of(k), r$lengths[seq_len(keep)],
                      r$removed_lengths[seq_len(steps)], r$remaining[seq_len(keep)], r$record,
                      steps, steps, r$row_length)$coefficients
    }, numeric(n))
    dfs <- vapply(seq_len(count), function(k) {
      at <- (k - 1L) * steps + seq_len(steps)
      keep * mean(level) + sum(slope[at] * reached(runs[[k]], level))
    }, 0)
    candidate <- vapply(runs, `[[`, "", "candidate")
    used <- names(plan$candidates)
    first <- seq_along(shrinker$sizes)
    list(fits = vapply(used, function(name) rowMeans(estimates[, candidate == name, drop = FALSE]),
                       numeric(n), USE.NAMES = FALSE),
         df = vapply(used, function(name) mean(dfs[candidate == name]), 0, USE.NAMES = FALSE),
         coefficients = coefficients_of(1L), w = shrunk$w[first], a = shrunk$a[first])
  }

  # denoise() and the combination with the oracle in place of the routine.
  path <- environment()
  transforms_routine <- fit
  fit_transforms <- getFromNamespace("fit_transforms", "varkel")
  environment(fit_transforms) <- path
  denoise <- getFromNamespace("denoise.default", "varkel")
  environment(denoise) <- path
  environment()
}, envir = new.env(parent = asNamespace("varkel")))
