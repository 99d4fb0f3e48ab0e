# Nonparametric regression on an irregular grid by shrinking the details of
# lifting transforms.
#
# A detail d_i of a transform with matrix W is the combination w_i' y of the
# data, so under independent noise of variances v_j its noise variance is
# sum_j W_ij^2 v_j. Each detail is divided by its own noise standard
# deviation, the standardised details, N(0, 1) where there is no signal, are
# shrunk, and the inverse transform of the shrunk coefficients is the
# estimate. A collapsed reading, the mean of c readings, has variance
# sigma^2(x) / c; sigma(x) is one level or a smooth function of x, whichever
# the residuals of a first fit support. Several transforms (prediction
# schemes and removal orders) give several estimates: those of one scheme
# are averaged over the orders, and the schemes are combined with the
# weights that minimise Stein's unbiased risk estimate.

rule_names <- c("ebayes", "hard", "soft")
lifted_df_factor <- 1.5
noise_names <- c("auto", "constant", "varying")
# From this many points a call trades time for memory: the first transform
# is made again for the result instead of held through the fits, and R's
# garbage is collected before the transforms' call.
large_call <- 2^19

denoise.default <- function(x, y, rule = c("ebayes", "hard", "soft"), threshold = NULL,
                            rate = NULL, sigma = NULL, noise = c("auto", "constant", "varying"),
                            orders = 5, seed = NULL, blend = TRUE,
                            scheme = c("linear", "quadratic", "cubic", "adaptive",
                                       "adaptive-neighbourhood"),
                            neighbours = 1, closest = FALSE, intercept = TRUE,
                            boundary = c("reflect", "ends"), keep = 2, ties = mean, trend = TRUE,
                            threads = 1, na.action = na.omit, ...) {
  call <- generic_call("denoise")
  check_no_more(list(...), call)
  transform_given <- !missing(scheme) || !missing(neighbours) || !missing(closest) ||
    !missing(intercept)
  keep_given <- !missing(keep)
  readings <- check_readings(x, y, call, na.action)
  x <- readings$x
  y <- readings$y
  rule <- check_rule(rule, threshold, rate, sigma, call)
  noise <- check_choice(noise, noise_names, "noise")
  if (!is.null(sigma) && noise == "varying") {
    fail(call, "`sigma` gives one noise level for all x; with noise = \"varying\" the level ",
         "is estimated along x, so leave `sigma` NULL")
  }
  orders <- check_count(orders, "orders", 1)
  check_seed(seed, call)
  blend <- check_flag(blend, "blend")
  scheme <- check_choice(scheme, scheme_names, "scheme")
  boundary <- check_choice(boundary, boundary_names, "boundary")
  intercept <- check_flag(intercept, "intercept")
  closest <- check_flag(closest, "closest")
  neighbours <- check_count(neighbours, "neighbours", 1)
  ties <- check_ties(ties, call)
  trend <- check_flag(trend, "trend")
  threads <- check_count(threads, "threads", 1, 1024)

  # The readings on a scale where every sum of squares is finite: the
  # estimate is equivariant, so it is computed for y / scale and scaled back.
  scale <- max(abs(y))
  if (scale == 0) scale <- 1
  grid <- collapse_ties(x, y / scale, ties, call)
  n <- length(grid$x)
  if (n < 3L) {
    fail(call, "`x` holds ", n, " distinct position", if (n != 1L) "s",
         "; denoise needs at least 3, to have details to shrink")
  }
  # Two coarse points need four positions; with three, one is kept unless
  # the caller asked for more.
  if (!keep_given) keep <- min(keep, n - 2L)
  keep <- check_count(keep, "keep", 1, n - 2L,
                      meaning = paste0("at least 2 of the ", n, " distinct positions must be removed"))
  steps <- n - keep
  check_size(as.double(keep) * n, paste0("the row norms keeping ", keep, " of ", n, " points"),
             "keep fewer points")
  check_intervals(grid$x, boundary, call)
  side <- check_neighbours(neighbours, n, call)
  check_size(as.double(steps) * (3 * min(2L * max(side, 2L), n - 1L) + 5),
             paste0("the record of ", steps, " steps"), "ask for fewer neighbours")
  # The point of every reading, as match(x, grid$x) gives it.
  group <- unname(grid$points)
  counts <- grid$counts
  # The least-squares line through the readings is taken out before the
  # transforms that predict by a polynomial and added back to their
  # estimates: they predict an end point from its one inner neighbour, by
  # its value, so that a slope would leave details at every end of every
  # level and, shrunk, a curve bent flat at both ends. The nearest-neighbour
  # transform sees the readings as they are: a line taken from steps would
  # leave a sawtooth, which it cannot keep in few details.
  line <- if (trend) least_squares_line(grid$x, grid$y, counts) else c(0, 0, 0)

  # The transforms as forward_routine() takes them: the one asked for; with
  # the blend, the nearest-neighbour transform (one neighbour gives every
  # scheme the same prediction, the neighbour's value), and, unless a
  # transform was asked for, the cubic scheme on two neighbours a side for
  # smooth stretches.
  main <- list(code = match(scheme, scheme_names), intercept = intercept, side = side,
               closest = closest, neighbours = neighbours, trend = trend)
  nearest <- list(code = 1L, intercept = TRUE, side = 1L, closest = TRUE, neighbours = 1L,
                  trend = FALSE)
  cubic <- list(code = 3L, intercept = TRUE, side = min(2L, n - 1L), closest = FALSE,
                neighbours = 2L, trend = trend)
  candidates <- list(main = main)
  is_nearest <- closest && neighbours == 1L && scheme != "adaptive-neighbourhood"
  if (blend && !transform_given && n >= 8L) candidates$cubic <- cubic
  # With the empirical Bayes rule the coarse scale fitted smooth joins them
  # (see smooth_fit); the thresholding rules keep to the transforms.
  with_smooth <- blend && !transform_given && n >= 8L && rule == "ebayes"
  if (blend && !is_nearest) candidates$nearest <- nearest
  boundary_code <- match(boundary, boundary_names) - 1L
  forward <- function(transform, order, matrix_mode = "norms", x = grid$x, y = grid$y) {
    forward_routine(x, y, keep, transform$code, transform$intercept, boundary_code,
                    transform$side, transform$closest, order, matrix_mode)
  }

  groups <- rle(detail_groups(n, steps))
  shrinker <- list(rule = rule, threshold = if (rule == "ebayes") NULL
                   else if (is.null(threshold)) sqrt(2 * log(n)) else threshold,
                   rate = rate, t_max = sqrt(2 * log(n)), sizes = groups$lengths)
  # The first order is every transform's own; the others, shared by all
  # transforms, are those of the main transform on jittered grids.
  plan <- list(x = grid$x, y = grid$y, line = line, counts = counts, keep = keep,
               steps = steps, boundary_code = boundary_code, candidates = candidates,
               orders = orders, jitter = removal_jitter(grid$x, orders, seed),
               shrinker = shrinker, smooth = with_smooth, threads = threads)
  check_transforms_memory(plan, call)
  # The first transform itself, for the noise level and the result's
  # transform; its shrunk details come from fit_transforms.
  rank <- integer(n)
  rank[order(grid$x)] <- seq_len(n)
  reach <- pmax(1L, n %/% (n - seq_len(steps) + 1L))
  first_y <- function() if (main$trend) grid$y - trend_at(line, grid$x) else grid$y
  first_r <- forward(main, NULL, y = first_y())
  removed <- removed_points(first_r, steps)
  # The noise: one level sigma for the readings, from the finest details of
  # the first transform (the first half of its removals) and the spread of
  # repeated readings; then, unless told otherwise, a level varying along x
  # from the residuals of a first fit.
  half <- seq_len(max(2L, steps %/% 2L))
  spread <- window_means((1 / counts)[order(grid$x)], rank[removed], reach)
  finest <- (first_r$coefficients[removed] / sqrt(first_r$norms[removed] * spread))[half]
  # The first transform's record is as large as the rest of the call's arrays
  # together: on many points it is made again for the result once the fits
  # are done.
  first_held <- n < large_call
  if (!first_held) rm(first_r)
  within <- within_spread(y / scale, group, counts)
  sigma_given <- !is.null(sigma)
  level <- if (sigma_given) sigma / scale else pooled_sigma(finest, within)
  rm(rank, reach, removed, spread, finest, half)
  reading_sd <- NULL
  choice <- NULL
  pilot_smooth <- NULL
  pilot_first <- NULL
  if (level > 0 && noise != "constant" && !sigma_given && length(y) >= 16L) {
    pilot <- fit_transforms(plan, level^2, 1L)
    pilot_smooth <- pilot$smooth
    pilot_first <- pilot$native
    # With one order the final fit may be the pilot's itself (below).
    if (orders == 1L) pilot_first <- pilot
    residual <- y / scale - pilot$fit[group]
    # The degrees of freedom as the combination counted them (an estimate
    # without weight adds none, even one that could not be made).
    used <- pilot$weights > 0
    profile <- noise_profile(x, residual, sum(pilot$weights[used] * pilot$counted[used]) / level^2,
                             level)
    rm(pilot, residual)
    choice <- profile$criterion
    if (noise == "varying" || profile$criterion$varying) reading_sd <- profile$sd
  }
  if (is.null(reading_sd)) reading_sd <- rep(level, length(y))
  varying <- !is.null(choice) && (noise == "varying" || choice$varying)
  # Each point's readings' variances summed; with one reading a point, the
  # reading's own (rowsum()'s sum of one term).
  point_s2 <- if (length(y) == n) replace(numeric(n), group, reading_sd^2)
              else as.vector(rowsum(reading_sd^2, group))
  point_s2 <- point_s2 / counts^2
  if (level == 0) point_s2 <- rep(0, n)
  # With one level and one reading at every point the variances are the
  # pilot's: so is the smooth fit, which does not depend on the orders, and
  # so is the first order of every transform, which the routine then takes
  # as given; with one order the whole fit is the pilot's.
  same <- !is.null(pilot_first) && all(point_s2 == level^2)
  final <- if (same && orders == 1L) pilot_first
           else fit_transforms(plan, point_s2, orders, if (same) pilot_smooth, if (same) pilot_first)
  rm(pilot_smooth, pilot_first)
  fit <- final$fit

  out_levels <- NULL
  if (rule == "ebayes" && level > 0) {
    g <- seq_along(groups$lengths)
    out_levels <- list2DF(list(level = groups$values, details = groups$lengths,
                               weight = final$w[g], rate = final$a[g]))
  }
  settings <- list(scheme = scheme, scheme_code = main$code, intercept = intercept,
                   neighbours = neighbours, closest = closest, boundary = boundary, keep = keep)
  transform <- lift_object(list(x = grid$x, y = first_y() * scale, counts = counts),
                           if (first_held) first_r else forward(main, NULL, y = first_y()),
                           settings, "norms", call)
  transform$coefficients <- final$coefficients * scale
  settings <- c(settings[c("keep", "scheme", "intercept", "neighbours", "closest", "boundary")],
                list(rule = rule, threshold = shrinker$threshold, rate = rate, orders = orders,
                     seed = seed, blend = blend, sigma_given = sigma_given, trend = trend,
                     noise = if (varying) "varying" else "constant", noise_asked = noise,
                     candidates = candidates, line = line, scale = scale))
  weights <- final$weights
  structure(list(
    x = x, y = y, fitted = stats::setNames(fit[group] * scale, names(y)),
    grid = list2DF(list(x = grid$x, y = grid$y * scale, count = counts, fit = fit * scale,
                        sd = sqrt(point_s2 * counts) * scale)),
    sigma = level * scale, noise_sd = reading_sd * scale,
    noise_choice = choice, levels = out_levels,
    weight = if ("nearest" %in% names(weights)) weights[["nearest"]] else 0, weights = weights,
    df = if (level > 0) final$df / mean(point_s2 * counts) else final$df,
    fits = lapply(final$fits, `*`, scale),
    smooth = if (!is.null(final$smooth)) list(nodes = final$smooth$nodes,
                                              values = final$smooth$values * scale,
                                              lambda = final$smooth$lambda),
    line = c(intercept = line[[1L]] * scale, slope = line[[2L]] * scale, centre = line[[3L]]),
    transform = transform, settings = settings, na.action = readings$na.action, call = call),
    class = "varkel_denoise")
}

# The value at x of the line `line` = c(a, b, centre), a + b (x - centre).
trend_at <- function(line, x) line[[1L]] + line[[2L]] * (x - line[[3L]])

# The line a + b (x - centre) of weighted least squares through (x, y), the
# weights the counts of readings; centred at the weighted mean of x. The
# offsets are divided by a power of two near the largest, which is exact and
# leaves the slope's bits as they are, so that their squares stay in range
# for positions beyond 1e154 or spaced below 1e-154.
least_squares_line <- function(x, y, counts) {
  centre <- sum(counts * x) / sum(counts)
  u <- x - centre
  largest <- max(abs(u))
  scale <- if (largest > 0) 2^-floor(log2(largest)) else 1
  u <- u * scale
  spread <- sum(counts * u^2)
  slope <- if (spread > 0) sum(counts * u * y) / spread * scale else 0
  c(sum(counts * y) / sum(counts), slope, centre)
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

# The moves of the jittered grids of orders 2, 3, ... of the average, one
# order after another, by rank of position: the shortest-first order of the
# grid whose point of rank j moves by the j-th move (in (-0.45, 0.45)) times
# the smaller of its gaps, so that the points keep their order while the
# intervals, and with them the sequence of removals, change. The moves are
# drawn after set.seed(seed) (seed 1 when none is given) with R's default
# generators, whatever the session uses, and the session's stream is left
# exactly as it was: the same data give the same estimate.
removal_jitter <- function(x, orders, seed) {
  if (orders == 1L) return(0)
  had_seed <- exists(".Random.seed", envir = globalenv(), inherits = FALSE)
  if (had_seed) saved <- get(".Random.seed", envir = globalenv(), inherits = FALSE)
  kinds <- RNGkind()
  on.exit({
    RNGkind(kinds[1L], kinds[2L], kinds[3L])
    if (had_seed) assign(".Random.seed", saved, envir = globalenv())
    else rm(".Random.seed", envir = globalenv())
  })
  set.seed(if (is.null(seed)) 1 else seed, kind = "Mersenne-Twister", normal.kind = "Inversion",
           sample.kind = "Rejection")
  unlist(lapply(seq_len(orders - 1L), function(k) stats::runif(length(x), -0.45, 0.45)))
}

# The mean of per-point values `v` (in grid order) over the points a
# detail's row reaches: the row of the point of rank r removed with m points
# present spans about n / m points a side (`h`). At the finest scale the row
# is the point's own less half of each neighbour's, so the weights are the
# squares 1/4, 1, 1/4; further up the rows are spread over their reach and
# the weights are taken equal. With v the noise variances of the points this
# is sum_j W_ij^2 v_j / sum_j W_ij^2, exact for a constant v and, where v
# changes slowly on the scale of the row, to first order.
window_means <- function(v, r, h) {
  n <- length(v)
  total <- c(0, cumsum(v))
  lo <- pmax(r - h, 1L)
  hi <- pmin(r + h, n)
  out <- (total[hi + 1L] - total[lo]) / (hi - lo + 1L)
  one <- h == 1L
  if (any(one)) {
    at <- r[one]
    left <- at > 1L
    right <- at < n
    out[one] <- (v[at] + 0.25 * (left * v[pmax(at - 1L, 1L)] + right * v[pmin(at + 1L, n)])) /
      (1 + 0.25 * (left + right))
  }
  out
}

# The spread of the readings around the mean at each repeated position: the
# sum of squares and its degrees of freedom, sum (count - 1).
within_spread <- function(y, group, counts) {
  if (all(counts == 1L)) return(c(ss = 0, df = 0))
  means <- as.vector(rowsum(y, group)) / counts
  c(ss = sum((y - means[group])^2), df = sum(counts - 1L))
}

# One noise level from the `mad` of the standardised finest details and the
# spread within repeated positions, each variance weighted by its degrees of
# freedom: those of the mad count at its efficiency at the normal, 0.37.
pooled_sigma <- function(finest, within) {
  robust <- stats::mad(finest)
  if (within[["df"]] == 0) return(robust)
  details <- 0.37 * length(finest)
  sqrt((details * robust^2 + within[["ss"]]) / (details + within[["df"]]))
}

# The noise standard deviation along x from the residuals of a first fit
# (one per reading), and whether it varies enough to be used. Sorted by x,
# the absolute residuals are smoothed by a running median over k = 2
# floor(sqrt(N)) + 1 readings, divided by qnorm(3/4) (the median of |e| for
# e ~ N(0, s^2) is 0.674 s), then by a running mean over the same k, and
# multiplied by sqrt(N / (N - df)) for the degrees of freedom the fit took;
# the level is kept above a twentieth of the overall one. The criterion
# compares the Gaussian likelihoods of the residuals under one level and
# under the varying one (each scaled by its maximum-likelihood factor):
# the varying level is used when twice the log likelihood ratio exceeds 2
# for each of the N / k windows but one, the penalty of Akaike's criterion
# for that many parameters. (The Bayesian criterion's log(N) per window
# kept one level on real data whose cross-validated error was lower with
# the varying one: Boston's medv on lstat, 1.08 against 1.03 times that of
# smooth.spline.)
noise_profile <- function(x, residual, df, level) {
  N <- length(residual)
  k <- 2L * floor(sqrt(N)) + 1L
  o <- order(x)
  scaled <- running_median(abs(residual[o]), k) / stats::qnorm(0.75)
  total <- c(0, cumsum(scaled))
  half <- (k - 1L) %/% 2L
  lo <- pmax(seq_len(N) - half, 1L)
  hi <- pmin(seq_len(N) + half, N)
  smooth <- (total[hi + 1L] - total[lo]) / (hi - lo + 1L)
  smooth <- pmax(smooth * sqrt(N / max(N - df, N / 2)), level / 20)
  sd <- numeric(N)
  sd[o] <- smooth
  r2 <- residual^2
  one <- mean(r2)
  ratio <- mean(r2 / sd^2)
  statistic <- N * log(one) - sum(log(sd^2 * ratio))
  penalty <- 2 * max(N / k - 1, 1)
  list(sd = sd, criterion = list(statistic = statistic, penalty = penalty,
                                 varying = is.finite(statistic) && statistic > penalty))
}

# stats::runmed(v, k, endrule = "median") for an odd k >= 3 up to length(v):
# the same values, the ends by Tukey's rule as stats::smoothEnds() takes
# them (the median of the 2i - 1 values nearest the end at the i-th point
# from it, i = 3, ..., (k - 1) / 2), without its loop of partial sorts, one
# a point. The order statistics are read off one ordering of the values
# nearest each end: the median of the first j values is the (j + 1) / 2-th
# of them by that ordering, each a value of v, so nothing is rounded. That
# takes k^2 / 2 counts: a third of the partial sorts' time at k = 65 (1024
# readings), as long near k = 700 (120,000 readings), longer beyond, where
# the sorts are kept.
running_median <- function(v, k) {
  if (anyNA(v) || k > 701L) return(as.vector(stats::runmed(v, k, endrule = "median")))
  out <- as.vector(stats::runmed(v, k, endrule = "keep"))
  n <- length(out)
  half <- k %/% 2L
  median3 <- function(a, b, c) {
    m <- b
    if (a < b) {
      if (c < b) m <- if (a >= c) a else c
    } else if (c > b) {
      m <- if (a <= c) a else c
    }
    m
  }
  ends <- out
  if (half >= 2L) {
    ends[2L] <- median3(out[1L], out[2L], out[3L])
    ends[n - 1L] <- median3(out[n], out[n - 1L], out[n - 2L])
  }
  if (half >= 3L) {
    i <- 3:half
    j <- 2L * i - 1L
    # Column c of `first` counts, down the values of the first j[c] points in
    # increasing order, how many of them are among those points; the median
    # is where the count reaches (j[c] + 1) / 2.
    prefix_median <- function(w) {
      by_value <- order(w)
      inside <- outer(by_value, j, `<=`)
      first <- matrix(cumsum(inside), length(w)) -
        rep(c(0L, cumsum(colSums(inside))[-length(j)]), each = length(w))
      w[by_value[colSums(first < rep(i, each = length(w))) + 1L]]
    }
    ends[i] <- prefix_median(out[seq_len(2L * half - 1L)])
    ends[n - i + 1L] <- prefix_median(out[n + 1L - seq_len(2L * half - 1L)])
  }
  ends[1L] <- median3(out[1L], ends[2L], ends[2L] - 2L * (ends[3L] - ends[2L]))
  ends[n] <- median3(out[n], ends[n - 1L], ends[n - 1L] - 2L * (ends[n - 2L] - ends[n - 1L]))
  ends
}

# The estimates of the candidate transforms of `plan` with the noise
# variance s2 of each point (sigma^2(x) / count; one value for all points
# alike), over its first `orders` removal orders: each detail divided by its
# own standard deviation, all of them shrunk (a prior per level and
# transform), transformed back, averaged over the orders of each candidate
# (varkel_denoise_transforms, which documents the standard deviations), and
# the candidates combined by Stein's unbiased risk estimate. The degrees of
# freedom of an estimate, weighted by the noise, are sum_j D_j <sigma^2>_j:
# the derivative of the estimate in the readings is W^-1 D W, D the slopes
# of the rule, and the weighted trace sum_i sigma^2(x_i) (W^-1 D W)_ii is
# sum_j D_j times an average of sigma^2 over detail j's reach, with weights
# (W^-1)_ij W_ji that add up to 1; it is taken as the mean of sigma^2 over
# that reach (as window_means() takes it), exact for a constant level.
fit_transforms <- function(plan, s2, orders, smooth = NULL, first = NULL) {
  native <- transforms_routine(plan, s2, orders, first)
  x <- plan$x
  counts <- plan$counts
  used <- names(plan$candidates)
  fits <- lapply(seq_along(used), function(k) native$fits[, k])
  along <- trend_at(plan$line, x)
  shifts <- lapply(plan$candidates, function(c) if (c$trend) along else numeric(length(x)))
  df <- stats::setNames(native$df, used)
  # The slopes count the rule's degrees of freedom at its priors held
  # fixed; the priors, fitted to the same details, add more that they miss,
  # so that the risk estimate of a shrunk transform is optimistic. They are
  # counted 1.5 times in the combination: the factor that made the risk of
  # the combination closest to its smallest on five test signals (a sine,
  # heavisine with noise rising along x, doppler, blocks, bumps; 16
  # replications at n = 1024), where 1 gave 1.4 to 1.5 times the error of a
  # smoothing spline on the first two, 1.5 to 3 gave 0.9 to 1.0 and 3 lost
  # half the gain on bumps. On the published design (64 replications) 1.5
  # costs against 1: bumps 0.0139 against 0.0121, doppler 0.0077 against
  # 0.0066, heavisine 0.0083 against 0.0072, blocks 0.0056 both.
  counted <- df * lifted_df_factor
  names(fits) <- used
  coarse <- NULL
  if (plan$smooth && all(s2 > 0)) {
    coarse <- if (is.null(smooth)) smooth_fit(x, plan$y, rep_len(s2, length(x)), counts)
              else smooth
    fits$smooth <- coarse$fit
    shifts <- c(shifts, list(numeric(length(x))))
    df <- c(df, smooth = coarse$df)
    counted <- c(counted, coarse$df)
    used <- c(used, "smooth")
  }
  whole <- do.call(cbind, fits) + do.call(cbind, unname(shifts))
  weights <- sure_weights(whole, counts, plan$y, counted)
  names(weights) <- used
  # (An estimate without weight may not be finite everywhere.)
  fit <- if (all(is.finite(whole))) drop(whole %*% weights)
         else drop(whole[, weights > 0, drop = FALSE] %*% weights[weights > 0])
  list(fit = fit, fits = fits, df = df, counted = counted, weights = weights,
       coefficients = native$coefficients, w = native$w, a = native$a, smooth = coarse,
       native = if (orders == 1L) native$outputs)
}

# Stops with an error naming the size when varkel_denoise_transforms on
# `plan`, with all its orders, and the smooth fit would not fit in the
# memory available (or the option varkel.memory_limit, in bytes): weighed
# before anything of the call is allocated.
check_transforms_memory <- function(plan, call) {
  n <- length(plan$x)
  K <- length(plan$candidates)
  side <- max(vapply(plan$candidates, function(c) as.integer(c$side), 0L))
  # What R holds during a call: its arguments and the copies .C makes of
  # them (the counts only where a position repeats), the outputs among them,
  # the kept rows of the first transform, and the readings, the grid and the
  # noise's per-point arrays, about 8 values a point (measured: the peak at
  # 10^6 points is 940 bytes a point with 5 orders, 780 with one); and 32 MB
  # of R's own for any call (the peak of a call at 10^4 points is 25 to 30
  # MB).
  arguments <- 4 + K + any(plan$counts != 1L)
  held <- 2 * 8 * (arguments * n + length(plan$jitter) + 2 * length(plan$shrinker$sizes)) +
    8 * (8 * n + plan$keep * n) + 2^25
  # Below large_call points the first transform is held through the fits
  # (its record, its arrays and kept rows), not made again.
  if (n < large_call) {
    first_side <- plan$candidates[[1L]]$side
    held <- held + 8 * (plan$steps * (3 * min(2L * first_side, n - 1L) + 5) + (6 + plan$keep) * n)
  }
  # The smooth fit comes after the transforms' call, in O(n + m^2) memory.
  # With several threads, one transform's arrays for each worker the
  # largest of the calls can start.
  size <- .C(C_varkel_denoise_transforms_bytes, n, as.integer(plan$keep), side, K,
             as.integer(plan$orders), as.integer(plan$threads), as.double(held),
             bytes = 0, available = 0)
  if (plan$smooth) {
    smooth <- .C(C_varkel_denoise_smooth_bytes, n, 128L, as.double(held), bytes = 0, available = 0)
    size$bytes <- max(size$bytes, smooth$bytes)
  }
  orders <- plan$orders
  threads <- plan$threads
  check_memory(size, paste0("denoise() on ", n, " points with ", orders, " removal order",
                            if (orders > 1L) "s",
                            if (threads > 1L) paste0(" on ", threads, " threads")),
               if (threads > 1L) "ask for fewer threads" else if (orders > 1L) "ask for fewer orders",
               call)
}

# varkel_denoise_transforms on `plan` (see fit_transforms) with the noise
# variances s2, over the first `orders` removal orders; `first`, when given,
# the routine's outputs of a call with one order and the same variances,
# which it then takes as its first order's.
transforms_routine <- function(plan, s2, orders, first = NULL) {
  n <- length(plan$x)
  candidates <- plan$candidates
  K <- length(candidates)
  field <- function(name) vapply(candidates, function(c) as.integer(c[[name]]), 0L,
                                 USE.NAMES = FALSE)
  # The moves as they are when all of them are used (no copy of them).
  jitter <- if (orders == plan$orders) plan$jitter
            else if (orders > 1L) plan$jitter[seq_len((orders - 1L) * n)] else 0
  s <- plan$shrinker
  groups <- length(s$sizes)
  # What the call's R code left behind is released first, so that the
  # routine's arrays reuse that memory instead of adding to it.
  if (n >= large_call) invisible(gc(FALSE))
  given <- !is.null(first) && orders > 1L
  if (!given) first <- list(fits = double(K * n), df = double(K), coefficients = double(n),
                            w = double(groups), a = double(groups))
  # One variance for all points, or one reading at every point, is passed
  # as such, not n times (nor copied).
  counts <- if (any(plan$counts != 1L)) as.double(plan$counts) else 0
  out <- .C(C_varkel_denoise_transforms, plan$x, plan$y, as.double(plan$line), as.double(s2),
            length(s2), counts, if (length(counts) == n) n else 0L, n,
            as.integer(plan$keep), as.integer(plan$boundary_code), K,
            field("code"), field("intercept"), field("side"), field("closest"), field("trend"),
            as.integer(orders), as.integer(given), as.double(jitter), as.integer(plan$threads),
            match(s$rule, rule_names),
            # .C passes no Inf; no finite detail lies above the largest double.
            as.double(if (is.null(s$threshold)) 0 else min(s$threshold, .Machine$double.xmax)),
            as.double(if (is.null(s$rate)) 0 else s$rate), as.double(s$t_max),
            fits = first$fits, df = first$df, coefficients = first$coefficients, groups,
            w = first$w, a = first$a)
  ebayes <- s$rule == "ebayes"
  list(fits = base::matrix(out$fits, n, K), df = out$df, coefficients = out$coefficients,
       w = if (ebayes) out$w, a = if (ebayes) out$a,
       outputs = out[c("fits", "df", "coefficients", "w", "a")])
}

# The coarse scale made no rougher than the data support: with every detail
# zero, the linear transform's estimate is the piecewise-linear
# interpolation of its coarse values (undoing an update adds nothing, and
# each removed point is predicted from its neighbours). Here the coarse
# points are m = min(n, 128) positions equally spaced in rank, the ends
# included, and their values beta minimise
#   sum_i (y_i - (B beta)_i)^2 / v_i + lambda sum_k (slope change at node k)^2 / h_k,
# B the interpolation, v_i the noise variance of point i, h_k the mean of
# the two intervals at node k: a discrete form of the integrated squared
# second derivative, which leaves lines alone. lambda minimises generalised
# cross-validation of the weighted fit,
#   n (weighted residual sum of squares) / (n - trace of the hat matrix)^2,
# over a grid of 60 values in log lambda (and 0), scaled by the largest
# eigenvalue of the penalty against B' V^-1 B: unlike Stein's estimate it
# does not depend on the scale of V, so an error in the noise level does not
# move lambda; only the shape of sigma(x) and the counts weigh. Its
# noise-weighted degrees of freedom are sum_i sigma^2(x_i) H_ii.
# varkel_denoise_smooth fits it with banded algebra, without forming B (a
# point touches only the two nodes of its interval), in O(n + m) memory.
smooth_fit <- function(x, y, v, counts, most = 128L) {
  n <- length(x)
  m <- min(n, most)
  out <- .C(C_varkel_denoise_smooth, x, y, as.double(v), as.double(counts), n, as.integer(most),
            fit = double(n), df = 0, nodes = 0L, at = double(m), values = double(m), lambda = 0)
  list(fit = out$fit, df = out$df, nodes = out$at, values = out$values, lambda = out$lambda)
}

# The weights b on the simplex (b >= 0, sum b = 1) that minimise Stein's
# unbiased risk estimate of the combination F b of the candidate estimates
# (the columns of F), for the loss summed over the readings:
#   sum_i c_i (y_i - (F b)_i)^2 + 2 sum_k b_k df_k + constant,
# y_i the mean of the c_i readings at point i and df_k the noise-weighted
# degrees of freedom of estimate k. It is a quadratic in b; its minimum on
# the simplex is that of one face, found by solving the equality-constrained
# problem on every face (there are 2^K - 1 for K candidates) and keeping the
# best solution inside its face. With no noise at all (every df 0) the first
# is kept.
sure_weights <- function(F, counts, y, df) {
  K <- ncol(F)
  # An estimate that is not finite everywhere (a fixed fit on neighbours
  # that nearly coincide, say) takes no part.
  usable <- colSums(!is.finite(F)) == 0 & is.finite(df)
  if (!all(usable) && any(usable)) {
    b <- numeric(K)
    b[usable] <- sure_weights(F[, usable, drop = FALSE], counts, y, df[usable])
    return(b)
  }
  if (K == 1L || all(df == 0)) return(c(1, rep(0, K - 1L)))
  weighted <- F * counts
  G <- crossprod(weighted, F)
  g <- drop(crossprod(weighted, y)) - df
  # Every face's system is a part of the one bordered by the constraint.
  bordered <- rbind(cbind(G, 1), c(rep(1, K), 0))
  best <- c(1, rep(0, K - 1L))
  best_value <- Inf
  bits <- 2^(seq_len(K) - 1L)
  for (face in seq_len(2^K - 1)) {
    on <- which(bitwAnd(face, bits) > 0)
    m <- length(on)
    rows <- c(on, K + 1L)
    solution <- tryCatch(solve.default(bordered[rows, rows, drop = FALSE], c(g[on], 1)),
                         error = function(e) NULL)
    if (is.null(solution) || any(!is.finite(solution))) next
    b <- numeric(K)
    b[on] <- solution[seq_len(m)]
    if (any(b < -1e-12)) next
    b <- pmax(b, 0)
    b <- b / sum(b)
    # The risk from the residuals, not from G and g: b'Gb - 2b'g drops the
    # constant y'Cy and keeps its rounding, which is all that tells the
    # estimates apart when the readings carry no noise.
    value <- sum(counts * (y - F %*% b)^2) + 2 * sum(b * df)
    if (value < best_value) {
      best_value <- value
      best <- b
    }
  }
  best
}

fitted.varkel_denoise <- function(object, ...) stats::napredict(object$na.action, object$fitted)

print.varkel_denoise <- function(x, digits = max(3L, getOption("digits") - 3L), ...) {
  s <- x$settings
  n <- nrow(x$grid)
  cat("Denoised by lifting: ", n, " points",
      if (length(x$y) > n) paste0(" (", length(x$y), " readings, repeated positions collapsed)"),
      "\n", sep = "")
  cat("  transform: ", describe_settings(s, x$transform$record), "\n", sep = "")
  f <- function(v) format(v, digits = digits)
  if (s$noise == "varying") {
    range <- stats::quantile(x$noise_sd, c(0, 0.5, 1), names = FALSE)
    cat("  noise sd of a reading varies along x: from ", f(range[1L]), " to ", f(range[3L]),
        " (median ", f(range[2L]), ")", sep = "")
  } else {
    cat("  noise sd of a reading ", f(x$sigma), if (!s$sigma_given) " (estimated)", sep = "")
  }
  cat("; ", s$orders, " removal order", if (s$orders > 1L) "s averaged", "\n", sep = "")
  if (length(x$weights) > 1L) {
    cat("  estimates combined by SURE: ",
        paste0(names(x$weights), " ", f(x$weights), collapse = ", "), "\n", sep = "")
  }
  cat("  ", f(denoise_df(x)), " degrees of freedom\n", sep = "")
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
  band <- x$settings$noise == "varying"
  lower <- grid$fit - 2 * grid$sd
  upper <- grid$fit + 2 * grid$sd
  ylim <- range(x$y, grid$fit, if (band) c(lower, upper))
  graphics::plot(x$x, x$y, pch = 16, cex = 0.75, col = colours[["data"]], main = main,
                 xlab = xlab, ylab = ylab, ylim = ylim, ...)
  if (band) {
    graphics::lines(grid$x, lower, col = colours[["positive"]], lty = 2)
    graphics::lines(grid$x, upper, col = colours[["positive"]], lty = 2)
  }
  graphics::lines(grid$x, grid$fit, col = colours[["coarse"]], lwd = 2)
  legend <- c("data", "denoised", if (band) "fit +/- 2 noise sd of a reading")
  graphics::legend(emptiest_corner(x$x, x$y, range(x$x), ylim),
                   legend = legend, pch = c(16, NA, if (band) NA), lty = c(NA, 1, if (band) 2),
                   lwd = c(NA, 2, if (band) 1),
                   col = c(colours[["data"]], colours[["coarse"]],
                           if (band) colours[["positive"]]), bty = "n")
  invisible(x)
}
