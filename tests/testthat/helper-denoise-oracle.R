# The R implementation of the denoising pipeline that the native engine
# (varkel_denoise) replaced, kept as the engine's oracle: the empirical
# Bayes fit of Johnstone and Silverman (2004) vectorised over every level of
# every transform, the transforms through the package's forward and inverse
# routines, one .C call per transform. `denoise_oracle$denoise()` takes
# denoise()'s arguments, already valid, and returns the parts of its result
# that the engine computes. Its functions live in an environment under the
# package's namespace, which supplies forward_routine(), inverse_routine(),
# collapse_ties(), lift_object(), laplace_parts() and laplace_weight_at().
denoise_oracle <- local({
  # Empirical Bayes shrinkage of standardised coefficients, after Johnstone
  # and Silverman (2004). Each coefficient is read as z ~ N(mu, 1) with the
  # prior (1 - w) delta_0 + w gamma_a on mu, gamma_a(u) = (a / 2) exp(-a |u|)
  # the Laplace density. The marginal density of z is (1 - w) phi + w g_a with
  # g_a = gamma_a * phi,
  #
  #   g_a(x) / phi(x) = (a / 2) [ R(x - a) + R(-x - a) ],   R(t) = Phi(t) / phi(t),
  #
  # w (and a, unless given) is chosen by maximising the marginal likelihood,
  # and mu is estimated by its posterior median, which is zero on an interval
  # around 0: a thresholding rule whose threshold the data choose.
  #
  # Everything is computed for x = |z| on the log scale: R(x - a) overflows
  # beyond x - a = 37, and coefficients of a few dozen noise standard
  # deviations are common at coarse scales.
  #
  # The coefficients come in groups (the levels of one or of several
  # transforms), each with a prior of its own, stored one group after another:
  # `sizes` gives the number of coefficients of every group. Every step works
  # on all groups at once, and where several values of a are tried, on all of
  # them at once, the coefficients repeated once per value.

  # log(g_a(x) / phi(x)) for x >= 0, from its parts; `offset` is
  # log(a / 2) + log(2 pi) / 2.
  laplace_log_ratio <- function(x, a, p = laplace_parts(x, a),
                                offset = log(a / 2) + 0.5 * log(2 * pi)) {
    offset + p$lead + log1p(exp(p$ratio))
  }

  # The derivative of the log ratio in log a. With R' = 1 + t R,
  #   d/da log(R(x - a) + R(-x - a)) = [(x + a) e - (x - a) - 2 / R(x - a)] / (1 + e),
  # e = R(-x - a) / R(x - a); 1 / R(x - a) stays below 1 / R(-3) for x >= 0
  # and a <= 3, and no part overflows.
  laplace_log_ratio_slope <- function(x, a, p) {
    e <- exp(p$ratio)
    1 + a * ((x + a) * e - (x - a) - sqrt(2 / pi) * exp(-p$lead)) / (1 + e)
  }

  # Sums over blocks of consecutive entries of v that end at `ends`: the
  # differences of one running sum. The error that leaves is the rounding of
  # the running sum, far below what the searches resolve.
  group_sums <- function(v, ends) {
    s <- cumsum(v)[ends]
    s - c(0, s[-length(s)])
  }

  # The w in [lowest, 1] that maximises sum log(1 - w + w r) = sum log1p(w b),
  # b = r - 1, for every block of b (of the lengths `len`, one `lowest` per
  # block) at once. The log likelihood is concave in w and its score
  # S(w) = sum b / (1 + w b) decreases: the maximum is at `lowest` when
  # S(lowest) <= 0, at 1 when S(1) >= 0, and otherwise at the root of S,
  # which a bracket [left, right] with S(left) > 0 > S(right) holds
  # throughout. The first point is the root of m / w + A - B w, the score with
  # each term that the lower bound already finds large (w b > 1) taken as 1 / w
  # and the others as b - w b^2. The steps are Halley's, exact when S is
  # c / w - k (large coefficients) and when it is linear (noise), where
  # Newton's would only double w per step from a small start. The score is
  # neither convex nor concave (the terms with r > 1 bend it one way, those
  # with r < 1 the other), so a step can leave the bracket; it is then
  # replaced by the false position between the bracket's ends, kept a
  # hundredth of the bracket off either end, with the Illinois rule (the
  # score kept at an end that stays twice is halved) against the slow
  # convergence of false position from one side; not by bisection, which
  # would take some thirty steps where the root lies within rounding of 1.
  # The blocks still searched are carried alone from step to step.
  laplace_weights <- function(b, len, lowest) {
    w <- lowest
    ends <- cumsum(len)
    s_low <- group_sums(b / (1 + rep.int(w, len) * b), ends)
    top <- group_sums(b / (1 + b), ends)
    w[s_low > 0 & top >= 0] <- 1
    active <- which(s_low > 0 & top < 0)
    if (!length(active)) return(w)
    lengths <- len[active]
    here <- b[rep.int(s_low > 0 & top < 0, len)]
    left <- w[active]
    right <- rep(1, length(active))
    s_left <- s_low[active]
    s_right <- top[active]
    ends <- cumsum(lengths)
    large <- here * rep.int(left, lengths) > 1
    small <- here * !large
    m <- group_sums(large, ends)
    A <- group_sums(small, ends)
    B <- group_sums(small * small, ends)
    x <- (A + sqrt(A * A + 4 * B * m)) / (2 * B)
    off <- is.na(x) | x <= left | x >= right
    x[off] <- (left[off] + right[off]) / 2
    kept <- integer(length(active))
    for (iteration in 1:100) {
      t <- here / (1 + rep.int(x, lengths) * here)
      t2 <- t * t
      s <- group_sums(t, ends)
      s2 <- group_sums(t2, ends)
      s3 <- group_sums(t2 * t, ends)
      rising <- s > 0
      falling <- s < 0
      left[rising] <- x[rising]
      s_left[rising] <- s[rising]
      right[falling] <- x[falling]
      s_right[falling] <- s[falling]
      # Illinois: kept is +1 where the left end moved last, -1 the right.
      stays <- falling & kept < 0
      s_left[stays] <- s_left[stays] / 2
      stays <- rising & kept > 0
      s_right[stays] <- s_right[stays] / 2
      kept <- rising - falling
      # With S' = -s2 and S'' = 2 s3: x - 2 S S' / (2 S'^2 - S S'').
      step <- x + s * s2 / (s2 * s2 - s * s3)
      outside <- is.na(step) | step < left | step > right
      if (any(outside)) {
        fraction <- pmin(pmax(s_left / (s_left - s_right), 0.01), 0.99)
        step[outside] <- (left + fraction * (right - left))[outside]
      }
      step[s == 0] <- x[s == 0]
      done <- abs(step - x) <= 1e-9 * x | right - left <= 1e-9 * x
      x <- step
      if (any(done)) {
        w[active[done]] <- x[done]
        go <- !done
        if (!any(go)) break
        here <- here[rep.int(go, lengths)]
        active <- active[go]
        lengths <- lengths[go]
        ends <- cumsum(lengths)
        x <- x[go]
        left <- left[go]
        right <- right[go]
        s_left <- s_left[go]
        s_right <- s_right[go]
        kept <- kept[go]
      }
    }
    w[active] <- x
    w
  }

  # The profile likelihood at the rates `a` (a row per group, a column per
  # trial): the weight, the log likelihood ratio against w = 0 and, with
  # `slope`, its derivative in log a; and for every coefficient and trial (one
  # column after another) the parts and the log ratio l, which the posterior
  # median reuses. By the envelope theorem the derivative is that of the
  # likelihood at the weight held fixed, plus, where the weight sits on its
  # lower bound, the bound's own derivative times the score there.
  laplace_evaluate <- function(x, sizes, t_max, a, slope = FALSE) {
    a_each <- as.vector(a)
    len <- rep.int(sizes, ncol(a))
    ends <- cumsum(len)
    spread <- rep.int(a_each, len)
    p <- laplace_parts(x, spread)
    p$l <- laplace_log_ratio(x, spread, p, rep.int(log(a_each / 2) + 0.5 * log(2 * pi), len))
    # log1p(w expm1(l)) is exact to rounding for every l up to where expm1
    # overflows; beyond, the term is l + log(w) to within exp(-700).
    b <- expm1(pmin(p$l, 700))
    lowest <- laplace_weight_at(t_max, a_each)
    w <- laplace_weights(b, len, lowest)
    spread_w <- rep.int(w, len)
    shape <- function(v) base::matrix(v, nrow(a))
    out <- list(w = shape(w), parts = p,
                value = shape(group_sums(log1p(spread_w * b) + pmax(p$l - 700, 0), ends)))
    if (slope) {
      # The posterior slab probability w r / (1 - w + w r), written to stay
      # finite for every l.
      slab <- 1 / (1 + (1 / spread_w - 1) * exp(-p$l))
      d <- group_sums(slab * laplace_log_ratio_slope(x, spread, p), ends)
      bound <- which(w == lowest & w < 1)
      if (length(bound)) {
        h <- 1e-4
        moves <- (laplace_weight_at(t_max, a_each[bound] * exp(h)) -
                    laplace_weight_at(t_max, a_each[bound] * exp(-h))) / (2 * h)
        d[bound] <- d[bound] + moves * group_sums(b / (1 + spread_w * b), ends)[bound]
      }
      out$slope <- shape(d)
    }
    out
  }

  # The maximum of a cubic on [0, 1] with values f0, f1 and derivatives d0, d1
  # at the ends (in units of the interval), where d0 > 0 or d1 < 0 puts it
  # inside: the root of the derivative d0 + 2 B t + 3 C t^2 with negative
  # second derivative, written so that C = 0 (a parabola) needs no case, and
  # from the end whose slope points inward.
  cubic_peak <- function(f0, f1, d0, d1) {
    B <- 3 * (f1 - f0) - 2 * d0 - d1
    C <- 2 * (f0 - f1) + d0 + d1
    root <- sqrt(pmax(B^2 - 3 * C * d0, 0))
    t <- ifelse(d0 > 0, d0 / (root - B), 1 + d1 / (root - B - 3 * C))
    t[!is.finite(t)] <- 0.5
    pmin(pmax(t, 0.01), 0.99)
  }

  # The priors of the groups: w by marginal maximum likelihood, bounded below
  # so that the posterior median never thresholds above t_max (the universal
  # threshold); a as given, or by maximising the profile likelihood over
  # log a in log(a_range). Where w sits on its bound the profile can have
  # more than one peak (one inside the range, one at its top end, say), so
  # the search starts from its values and slopes on a grid of `points` values
  # of log a, the ends included, and keeps the best point it evaluates: a
  # local search from a guess could settle on the lower peak. The best grid
  # point and the sign of the slope there give the interval that holds the
  # peak; each of `steps` refinements takes the peak of the cubic through the
  # interval's ends (values and slopes) and, but for the last, narrows the
  # interval to the side that the slope there points to. The parts of the
  # coefficients at the best point are kept for the posterior median. The
  # profile is smooth with a continuous slope, its curvature jumping where
  # the weight meets its bound; with the default 4 points and one refinement
  # the rate found is within 0.1 in log a of the maximum in 9 groups of 10,
  # within 0.2 in 99 of 100 of the levels of the benchmark's transforms, and
  # where it is further off the profile is flat: the likelihood lost is at
  # most 0.2.
  laplace_priors <- function(x, sizes, t_max, rate = NULL, a_range = c(0.04, 3), points = 4L,
                             steps = 1L) {
    groups <- length(sizes)
    n <- length(x)
    if (!is.null(rate)) {
      at <- laplace_evaluate(x, sizes, t_max, base::matrix(rate, groups, 1L))
      return(list(w = at$w[, 1L], a = rep(rate, groups), parts = at$parts))
    }
    code <- rep.int(seq_len(groups), sizes)
    grid <- seq(log(a_range[1L]), log(a_range[2L]), length.out = points)
    at <- laplace_evaluate(x, sizes, t_max, exp(base::matrix(grid, groups, points, byrow = TRUE)),
                           slope = TRUE)
    best <- max.col(at$value, ties.method = "first")
    pick <- cbind(seq_len(groups), best)
    value <- at$value[pick]
    w <- at$w[pick]
    log_a <- grid[best]
    on <- seq_len(n) + n * (best[code] - 1L)
    parts <- lapply(at$parts, `[`, on)
    # The interval between grid points that holds the peak, on the side the
    # slope at the best point points to. Where the best point is an end of
    # the range with the slope pointing out of it, the end is a peak; but a
    # higher one can hide in the interval next to it (the slopes at both of
    # its ends pointing to the end of the range, the profile rising to a peak
    # inside, dipping and rising again), so the first trial there is the
    # interval's middle.
    right <- at$slope[pick] > 0
    open <- ifelse(right, best < points, best > 1L)
    lo_k <- ifelse(open, ifelse(right, best, best - 1L), ifelse(best == 1L, 1L, points - 1L))
    end_at <- function(k) cbind(seq_len(groups), k)
    lo <- list(at = grid[lo_k], value = at$value[end_at(lo_k)], slope = at$slope[end_at(lo_k)])
    hi <- list(at = grid[lo_k + 1L], value = at$value[end_at(lo_k + 1L)],
               slope = at$slope[end_at(lo_k + 1L)])
    width <- hi$at - lo$at
    trial <- lo$at + width * ifelse(open, cubic_peak(lo$value, hi$value, lo$slope * width,
                                                     hi$slope * width), 0.5)
    active <- seq_len(groups)
    for (step in seq_len(steps)) {
      if (step > 1L) {
        active <- which(open)
        if (!length(active)) break
        width <- hi$at[active] - lo$at[active]
        trial <- lo$at[active] + width * cubic_peak(lo$value[active], hi$value[active],
                                                    lo$slope[active] * width,
                                                    hi$slope[active] * width)
      }
      inside <- code %in% active
      got <- laplace_evaluate(x[inside], sizes[active], t_max, base::matrix(exp(trial)),
                              slope = step < steps)
      better <- got$value[, 1L] > value[active]
      if (any(better)) {
        won <- active[better]
        value[won] <- got$value[better, 1L]
        w[won] <- got$w[better, 1L]
        log_a[won] <- trial[better]
        into <- code %in% won
        from <- code[inside] %in% won
        for (name in names(parts)) parts[[name]][into] <- got$parts[[name]][from]
      }
      if (step < steps) {
        up <- got$slope[, 1L] > 0
        moved <- active[up]
        lo$at[moved] <- trial[up]
        lo$value[moved] <- got$value[up, 1L]
        lo$slope[moved] <- got$slope[up, 1L]
        moved <- active[!up]
        hi$at[moved] <- trial[!up]
        hi$value[moved] <- got$value[!up, 1L]
        hi$slope[moved] <- got$slope[!up, 1L]
      }
    }
    list(w = w, a = exp(log_a), parts = parts)
  }

  # The prior of one group of standardised coefficients z: c(w, a).
  laplace_prior <- function(z, t_max, a = NULL, a_range = c(0.04, 3)) {
    fit <- laplace_priors(abs(z), length(z), t_max, a, a_range)
    c(w = fit$w, a = fit$a)
  }

  # The posterior median of mu given z, and its derivative in z. With x = |z|,
  # the slab's posterior is a mixture of N(x - a, 1) cut to mu > 0 and
  # N(x + a, 1) cut to mu < 0, with masses in the ratio 1 : e; for x > 0 the
  # median m is positive exactly when the posterior mass above 0 exceeds 1/2,
  # and then solves P(mu > m | z) = 1/2, i.e. Phi(s) = Phi(x - a) (1 + e) /
  # (2 p) with s = x - a - m, p the posterior slab probability. Differentiating
  # w (a / 2) exp(a^2 / 2 - a x) Phi(s) = marginal(x) / 2 in x gives
  #   dm/dx = 1 - a e^(2 a x) Phi(-x - a) / phi(s)
  #             - ((1 - w) / w) ((a - x) / a) phi(x - a) / phi(s),
  # the slope of the rule where it is not zero (it is flat inside the
  # threshold, and odd in z, so its slope is even). `parts` are those of x
  # and a, when the caller has them.
  laplace_shrink <- function(z, w, a, parts = NULL) {
    x <- abs(z)
    a <- rep_len(a, length(x))
    w <- rep_len(w, length(x))
    if (is.null(parts)) {
      parts <- laplace_parts(x, a)
      parts$l <- laplace_log_ratio(x, a, parts)
    }
    slab <- w / (w + (1 - w) * exp(-parts$l))
    share <- (1 + exp(parts$ratio)) / (2 * slab)
    median <- numeric(length(x))
    slope <- numeric(length(x))
    up <- which(share < 1)
    s <- stats::qnorm(log(share[up]) + parts$lower[up], log.p = TRUE)
    median[up] <- x[up] - a[up] - s
    moved <- up[median[up] > 0]
    s <- s[median[up] > 0]
    am <- a[moved]
    xm <- x[moved]
    wm <- w[moved]
    slope[moved] <- 1 - exp(log(am) + parts$ratio[moved] + parts$lower[moved] + s^2 / 2 +
                              0.5 * log(2 * pi)) -
      (1 - wm) / wm * (am - xm) / am * exp((s^2 - (xm - am)^2) / 2)
    list(median = sign(z) * pmax(median, 0), slope = slope)
  }

  laplace_posterior_median <- function(z, w, a) laplace_shrink(z, w, a)$median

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

  # The points a forward transform removed, in turn: the first field of every
  # line of its flat record.
  removed_points <- function(r, steps) {
    as.integer(r$record[1L + r$row_length * (seq_len(steps) - 1L)])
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
