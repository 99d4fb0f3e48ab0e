# Methods for "varkel_lift" objects: coef, as.data.frame, print, summary.

coef.varkel_lift <- function(object, ...) object$coefficients

# One row per line of the record, that is per removed point in removal order.
as.data.frame.varkel_lift <- function(x, row.names = NULL, optional = FALSE, ...) {
  check_lift(x, "x")
  fits <- record_fits(x$record)
  removed <- x$removed
  out <- data.frame(step = seq_along(removed), point = removed, position = unname(x$x[removed]),
                    detail = unname(x$coefficients[removed]),
                    removed_length = x$removed_lengths,
                    scheme = factor(order_names[fits$order], levels = order_names),
                    degree = fits$degree,
                    intercept = fits$intercept, closest = fits$closest,
                    neighbours = fits$neighbours)
  if (!is.null(x$norms)) out$norm <- x$norms[removed]
  if (!is.null(row.names)) row.names(out) <- row.names
  out
}

# The fit a step kept, by its degree 0 ... 3.
degree_names <- c("neighbour's value", order_names)

# "1 neighbour a side, symmetric", "the 3 closest neighbours", ...
# With the record, says so when the fits had fewer terms than the order
# asked for (a fit has at most as many terms as neighbours).
describe_settings <- function(settings, record = NULL) {
  s <- settings
  plural <- function(k, word) paste0(k, " ", word, if (k != 1) "s")
  hood <- switch(s$scheme,
    "adaptive-neighbourhood" = paste0("neighbourhood chosen per step (symmetric up to ",
                                      plural(s$neighbours, "neighbour"), " a side, or the up to ",
                                      2 * s$neighbours, " closest)"),
    if (s$closest) paste0("the ", plural(s$neighbours, "closest neighbour"))
    else paste(plural(s$neighbours, "neighbour"), "a side"))
  fit <- switch(s$scheme,
    adaptive = "order and constant term chosen per step",
    "adaptive-neighbourhood" = "order and constant term chosen per step",
    if (s$intercept) "with a constant term" else "through the origin")
  fallen <- NULL
  if (!is.null(record) && nrow(record)) {
    # An end step predicts from its one neighbour whatever the scheme: the
    # report is of the fits made from more.
    fits <- record_fits(record)
    several <- fits$neighbours > 1L
    lower <- several & fits$degree < fits$order
    if (any(lower)) {
      counts <- table(factor(order_names[fits$degree[lower]], levels = order_names))
      counts <- counts[counts > 0]
      fallen <- paste0("; ", sum(lower), " of the ", sum(several), " fits from two neighbours or ",
                       "more had too few for their order and kept a lower degree: ",
                       paste0(names(counts), " ", counts, collapse = ", "))
    }
  }
  paste0("scheme \"", s$scheme, "\" (", fit, "), ", hood, ", boundary \"", s$boundary, "\"",
         fallen)
}

describe_points <- function(object) {
  n <- length(object$x)
  readings <- sum(object$counts)
  paste0(n, " point", if (n != 1L) "s",
         if (readings > n) paste0(" (", readings, " readings, repeated positions collapsed)"))
}

print.varkel_lift <- function(x, ...) {
  check_lift(x, "x")
  lines <- nrow(x$record)
  cat("Lifting transform of ", describe_points(x), "\n", sep = "")
  writeLines(strwrap(describe_settings(x$settings, x$record), indent = 2L, exdent = 4L))
  cat("  ", length(x$remaining), " kept, ", lines, " step", if (lines != 1L) "s", sep = "")
  if (lines) {
    details <- x$coefficients[x$removed]
    cat("; details: sum of squares ", format(sum(details^2), digits = 4),
        ", largest |detail| ", format(max(abs(details)), digits = 4), sep = "")
  }
  cat("\n")
  if (length(x$na.action)) {
    cat("  ", length(x$na.action), " reading", if (length(x$na.action) > 1L) "s",
        " with missing values omitted (`na.action`)\n", sep = "")
  }
  if (length(x$points) > length(x$x)) {
    cat("  reading i is point `points[i]`; `coefficients`, `x` and `y` are by point\n")
  }
  if (!is.null(x$matrix)) {
    cat("  transform matrix (", if (nrow(x$matrix) < ncol(x$matrix)) "the kept points' rows, ",
        nrow(x$matrix), " x ", ncol(x$matrix), ") and squared row norms\n", sep = "")
  }
  invisible(x)
}

summary.varkel_lift <- function(object, ...) {
  check_lift(object)
  steps <- as.data.frame(object)
  details <- steps$detail
  largest <- if (nrow(steps)) {
    steps[which.max(abs(details)), c("step", "point", "position", "detail")]
  }
  constant <- factor(ifelse(steps$intercept, "with", "without"), levels = c("with", "without"))
  # The fits as they were made: a fit with too few neighbours for its
  # order kept a lower degree.
  kept <- factor(degree_names[steps$degree + 1L], levels = degree_names)
  used <- table(kept, constant, dnn = c("fit", "constant term"))
  if (object$settings$scheme == "adaptive-neighbourhood") {
    hood <- factor(ifelse(steps$closest, "closest", "symmetric"),
                   levels = c("symmetric", "closest"))
    used <- table(kept, constant, hood, dnn = c("fit", "constant term", "neighbours"))
  }
  structure(list(
    points = describe_points(object), settings = object$settings, record = object$record,
    kept = length(object$remaining),
    steps = nrow(steps), used = used,
    details = c(sum_of_squares = sum(details^2), rms = if (length(details)) sqrt(mean(details^2))
                else NA_real_, median_abs = if (length(details)) stats::median(abs(details))
                else NA_real_),
    largest = largest,
    coarse = data.frame(point = object$remaining, position = object$x[object$remaining],
                        coefficient = object$coefficients[object$remaining])),
    class = "summary.varkel_lift")
}

print.summary.varkel_lift <- function(x, digits = max(3L, getOption("digits") - 3L), ...) {
  cat("Lifting transform of ", x$points, "\n", sep = "")
  writeLines(strwrap(describe_settings(x$settings, x$record), exdent = 2L))
  cat(x$kept, " points kept, ", x$steps, " steps\n", sep = "")
  if (x$steps) {
    cat("\nSteps by the fit they used:\n")
    print(x$used)
    cat("\nDetails: sum of squares ", format(x$details[["sum_of_squares"]], digits = digits),
        ", root mean square ", format(x$details[["rms"]], digits = digits),
        ", median |detail| ", format(x$details[["median_abs"]], digits = digits), "\n", sep = "")
    cat("Largest |detail|: ", format(x$largest$detail, digits = digits), " at position ",
        format(x$largest$position, digits = digits), " (point ", x$largest$point,
        ", step ", x$largest$step, ")\n", sep = "")
  }
  cat("\nCoarse coefficients:\n")
  coarse <- x$coarse
  shown <- if (nrow(coarse) > 10L) coarse[c(1:5, nrow(coarse) - 4:0), ] else coarse
  print(shown, digits = digits, row.names = FALSE)
  if (nrow(coarse) > 10L) cat("(", nrow(coarse) - 10L, " more in between)\n", sep = "")
  invisible(x)
}
