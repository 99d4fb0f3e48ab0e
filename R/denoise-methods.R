# The ways into denoise() besides positions and readings (a formula with
# `data`; many series at once, on the user's own future plan) and the
# methods that describe a fit: residuals, degrees of freedom, summary.

denoise <- function(x, ...) {
  # Many series on one x: a matrix of them, one per column, or a list.
  series <- series_of(x, ...)
  if (!is.null(series)) return(denoise_series(sys.call(), x, series, ...))
  UseMethod("denoise")
}

denoise.formula <- function(x, data = NULL, subset, na.action = na.omit, ...) {
  call <- generic_call("denoise")
  fit_formula(denoise.default, call, match.call(expand.dots = FALSE), x, na.action,
              parent.frame(), ...)
}

# A list of series, each with its own positions: a list or data frame with
# components x and y.
denoise.list <- function(x, ...) {
  call <- generic_call("denoise")
  for (k in seq_along(x)) {
    s <- x[[k]]
    if (!is.list(s) || is.null(s$x) || is.null(s$y)) {
      fail(call, "every series of the list `x` must be a list or data frame with components ",
           "x and y; series ", k, " is ", describe(s))
    }
  }
  run_series(call, x, NULL, list(...), "x")
}

# The series of denoise(x, y, ...) when y holds several: the columns of a
# matrix (with more than one), or the elements of a list; NULL otherwise.
series_of <- function(x, y, ...) {
  if (missing(y)) return(NULL)
  if (is.matrix(y) && ncol(y) > 1L) {
    columns <- lapply(seq_len(ncol(y)), function(k) stats::setNames(y[, k], rownames(y)))
    return(stats::setNames(columns, colnames(y)))
  }
  if (is.list(y) && !is.data.frame(y)) return(y)
  NULL
}

denoise_series <- function(call, x, series, y, ...) {
  run_series(call, series, x, list(...), deparse1(match.call(denoise.default, call)$x))
}

# Denoises every series through future.apply, so that the engine is the
# user's future::plan(): sequential by default, local cores, a cluster or a
# batch scheduler. `x` is the positions the series share, or NULL when each
# series is a list with its own x and y; `args` the other arguments of
# denoise.default. Without a `seed`, each series draws its random orders
# from a stream of its own (future.seed), so the fits depend neither on the
# plan nor on how the series are shared out. With one, every series takes
# the orders denoise(seed = ) takes alone in this session: set.seed(seed)
# under this session's kind of generator, which a worker that ran other
# futures need not have.
run_series <- function(call, series, x, args, x_label) {
  if (!length(series)) fail(call, "there are no series to denoise")
  seeded <- !is.null(args$seed)
  fits <- as_called(call, future.apply::future_lapply(
    series, fit_series, x = x, args = args, kind = if (seeded) RNGkind(),
    future.seed = !seeded, future.packages = "varkel"))
  series_names <- names(series)
  if (is.null(series_names)) series_names <- paste0("series ", seq_along(series))
  fits <- Map(function(fit, name) {
    fit$call <- call
    fit$labels <- c(x = x_label, y = name)
    fit
  }, fits, series_names)
  structure(stats::setNames(fits, names(series)), class = "varkel_denoise_list")
}

# One series of run_series(), in a worker. A function of the namespace, so
# that a worker receives it by name and not with the caller's data.
fit_series <- function(s, x, args, kind) {
  fit <- function() {
    readings <- if (is.null(x)) list(s$x, s$y) else list(x, s)
    do.call(denoise.default, c(readings, args))
  }
  if (is.null(kind)) fit() else with_generator(kind, fit())
}

# Evaluates `expr` under the generator `kind` (as RNGkind() gives it), and
# leaves the session's generator and its state as they were.
with_generator <- function(kind, expr) {
  had_seed <- exists(".Random.seed", envir = globalenv(), inherits = FALSE)
  if (had_seed) saved <- get(".Random.seed", envir = globalenv(), inherits = FALSE)
  old <- RNGkind()
  on.exit({
    do.call(RNGkind, as.list(old))
    if (had_seed) assign(".Random.seed", saved, envir = globalenv())
    else rm(".Random.seed", envir = globalenv())
  })
  do.call(RNGkind, as.list(kind))
  expr
}

print.varkel_denoise_list <- function(x, digits = max(3L, getOption("digits") - 3L), ...) {
  cat("Denoised by lifting: ", length(x), " series\n", sep = "")
  table <- data.frame(
    series = vapply(x, function(f) f$labels[["y"]], ""),
    points = vapply(x, function(f) nrow(f$grid), 0L),
    noise_sd = vapply(x, function(f) f$sigma, 0),
    df = vapply(x, denoise_df, 0),
    blend_weight = vapply(x, function(f) f$weight, 0))
  shown <- if (nrow(table) > 10L) table[c(1:5, nrow(table) - 4:0), ] else table
  print(format(shown, digits = digits), row.names = FALSE)
  if (nrow(table) > 10L) cat("(", nrow(table) - 10L, " more in between)\n", sep = "")
  invisible(x)
}

# The estimates, one column per series where the series are of one length.
fitted.varkel_denoise_list <- function(object, ...) {
  values <- lapply(object, stats::fitted)
  if (length(unique(lengths(values))) == 1L) do.call(cbind, values) else values
}

residuals.varkel_denoise_list <- function(object, ...) {
  values <- lapply(object, stats::residuals)
  if (length(unique(lengths(values))) == 1L) do.call(cbind, values) else values
}

residuals.varkel_denoise <- function(object, ...) {
  stats::naresid(object$na.action, object$y - object$fitted)
}

# The degrees of freedom of the estimate: those of the estimates combined,
# weighted as the combination weighs them (the trace of the derivative of a
# weighted sum is the weighted sum of the traces). An estimate without
# weight adds nothing, even where it could not be made (its df NaN).
denoise_df <- function(object) {
  used <- names(object$weights)[object$weights > 0]
  sum(object$weights[used] * object$df[used])
}

summary.varkel_denoise <- function(object, ...) {
  grid <- object$grid
  n <- nrow(grid)
  df <- denoise_df(object)
  rss <- sum((grid$y - grid$fit)^2)
  sigma <- object$sigma
  structure(list(
    call = object$call, readings = length(object$y), points = n,
    omitted = length(object$na.action), settings = object$settings,
    sigma = sigma, sigma_given = object$settings$sigma_given, df = df, df_parts = object$df,
    weights = object$weights, rss = rss,
    residuals = stats::quantile(grid$y - grid$fit, names = FALSE),
    # Stein's unbiased estimate of the mean squared error at the points, at
    # one noise level, and generalised cross-validation.
    sure = (rss + 2 * sigma^2 * df) / n - sigma^2,
    gcv = if (df < n) n * rss / (n - df)^2 else NA_real_,
    levels = object$levels),
    class = "summary.varkel_denoise")
}

print.summary.varkel_denoise <- function(x, digits = max(3L, getOption("digits") - 3L), ...) {
  format_number <- function(v) format(v, digits = digits)
  cat("\nCall:\n", paste(deparse(x$call), collapse = "\n"), "\n\n", sep = "")
  cat(x$points, " distinct positions", sep = "")
  if (x$readings > x$points) cat(" (", x$readings, " readings)", sep = "")
  if (x$omitted) cat("; ", x$omitted, " reading", if (x$omitted > 1L) "s", " omitted by na.action",
                     sep = "")
  cat("\nResiduals at the positions (min, quartiles, max):\n")
  print(stats::setNames(signif(x$residuals, digits), c("Min", "1Q", "Median", "3Q", "Max")))
  cat("\nNoise sd: ", format_number(x$sigma), if (x$sigma_given) " (given)" else " (estimated)",
      "\nDegrees of freedom: ", format_number(x$df), sep = "")
  if (length(x$weights) > 1L) {
    used <- names(x$weights)
    cat(" (the estimates combined, with their degrees of freedom and weights: ",
        paste0(used, " ", format_number(x$df_parts[used]), " x ", format_number(x$weights),
               collapse = ", "), ")", sep = "")
  }
  cat("\nResidual sum of squares: ", format_number(x$rss),
      "\nRisk estimate (SURE, per position): ", format_number(x$sure),
      "\nGeneralised cross-validation: ", format_number(x$gcv), "\n", sep = "")
  cat("Rule: ", x$settings$rule, ", ", x$settings$orders, " removal order",
      if (x$settings$orders > 1L) "s", " averaged\n", sep = "")
  if (!is.null(x$levels)) {
    cat("Prior by level (first order):\n")
    print(format(x$levels, digits = digits), row.names = FALSE)
  }
  invisible(x)
}
