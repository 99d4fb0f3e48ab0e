# The picture of a transform: the data with the kept points and their coarse
# coefficients, and the details drawn where and at what scale they were
# removed.

plot.varkel_lift <- function(x, which = 1:2, main = NULL, xlab = axis_labels(x)[["x"]],
                             ylab = axis_labels(x)[["y"]], ...) {
  check_lift(x, "x")
  if (!is.numeric(which) || !length(which) || !all(which %in% 1:2)) {
    stop(simpleError(paste0("`which` must pick panels among 1 (data) and 2 (details); it is ",
                            describe(which)), sys.call()))
  }
  which <- unique(which)
  if (length(which) > 1L) {
    old <- graphics::par(mfrow = c(length(which), 1L), mar = c(4.1, 4.6, 2.6, 1.1))
    on.exit(graphics::par(old))
  }
  main <- rep_len(if (is.null(main)) NA_character_ else main, 2L)
  if (1 %in% which) plot_data(x, main[1L], xlab, ylab, ...)
  if (2 %in% which) plot_details(x, main[2L], xlab, ...)
  invisible(x)
}

# The names of the positions and the readings for the axes: those the
# object keeps (a formula's variables), or the expressions of the call.
axis_labels <- function(object) {
  if (!is.null(object$labels)) return(object$labels)
  args <- tryCatch(as.list(match.call(function(x, y, ...) NULL, object$call))[-1L],
                   error = function(e) list())
  label <- function(name) if (is.null(args[[name]])) name else deparse1(args[[name]])
  c(x = label("x"), y = label("y"))
}

colours <- c(data = "grey60", coarse = "firebrick", positive = "#2166ac", negative = "#d6604d")

# The corner of the plot region holding the fewest points, for the legend.
emptiest_corner <- function(x, y, xlim, ylim) {
  left <- x < xlim[1L] + 0.4 * diff(xlim)
  right <- x > xlim[2L] - 0.4 * diff(xlim)
  low <- y < ylim[1L] + 0.3 * diff(ylim)
  high <- y > ylim[2L] - 0.3 * diff(ylim)
  crowd <- c(topright = sum(right & high), topleft = sum(left & high),
             bottomright = sum(right & low), bottomleft = sum(left & low))
  names(crowd)[which.min(crowd)]
}

plot_data <- function(object, main, xlab, ylab, ...) {
  kept <- object$remaining
  if (is.na(main)) {
    main <- paste0("Data and the ", length(kept), " coarse coefficients, scheme \"",
                   object$settings$scheme, "\"")
  }
  coarse <- object$coefficients[kept]
  ylim <- range(object$y, coarse)
  graphics::plot(object$x, object$y, pch = 16, cex = 0.75, col = colours[["data"]], main = main,
                 xlab = xlab, ylab = ylab, ylim = ylim, ...)
  graphics::lines(object$x[kept], coarse, col = colours[["coarse"]], lwd = 1.5)
  graphics::points(object$x[kept], coarse, pch = 21, bg = colours[["coarse"]], col = "white",
                   cex = 1.3)
  repeated <- sum(object$counts > 1L)
  labels <- c(if (repeated) sprintf("data (%d points average repeated readings)", repeated)
              else "data", sprintf("the %d kept points' coarse coefficients", length(kept)))
  graphics::legend(emptiest_corner(c(object$x, object$x[kept]), c(object$y, coarse),
                                   range(object$x), ylim),
                   labels, bty = "n", cex = 0.85, inset = 0.01, pch = c(16, 21),
                   col = c(colours[["data"]], colours[["coarse"]]),
                   pt.bg = c(NA, colours[["coarse"]]), lty = c(NA, 1), lwd = c(NA, 1.5))
  invisible()
}

# Each detail is a disc at its position and at its removal scale (the
# interval length the point had when it was removed, on a log axis), its
# area proportional to |detail|, filled by sign: large details and the
# scales they sit at read at a glance, as in a wavelet coefficient plot.
plot_details <- function(object, main, xlab, ...) {
  if (is.na(main)) main <- "Details, where and at what scale they were removed"
  lines <- nrow(object$record)
  if (lines == 0L) {
    graphics::plot.new()
    graphics::title(main = main)
    graphics::text(0.5, 0.5, "no steps: every point is kept")
    return(invisible())
  }
  at <- object$x[object$removed]
  scale <- object$removed_lengths
  detail <- object$coefficients[object$removed]
  # A zero length (a point removed after its interval was handed on) has
  # no place on a log axis; it is drawn on the axis' floor.
  floor <- min(scale[scale > 0], 1)
  scale <- pmax(scale, floor)
  largest <- max(abs(detail))
  size <- if (largest > 0) 3.2 * sqrt(abs(detail) / largest) else 0 * detail
  # Head room above the largest scale keeps the legend clear of the discs.
  ylim <- range(scale) * c(0.75, 5)
  graphics::plot(at, scale, log = "y", type = "n", xlim = range(object$x), ylim = ylim,
                 main = main, xlab = xlab, ylab = "interval length when removed", ...)
  fill <- ifelse(detail >= 0, colours[["positive"]], colours[["negative"]])
  # Largest first, so that small discs stay visible on top of large ones.
  drawn <- order(-abs(detail))
  graphics::points(at[drawn], scale[drawn], pch = 21, cex = pmax(size[drawn], 0.25),
                   bg = fill[drawn], col = "white", lwd = 0.5)
  reference <- signif(largest * c(1, 0.25), 2)
  graphics::legend("top", horiz = TRUE, bty = "n", cex = 0.85, pch = 21, col = "white",
                   pt.bg = c(colours[["positive"]], colours[["negative"]], "grey50", "grey50"),
                   pt.cex = c(1.4, 1.4, 3.2 * sqrt(reference / largest)),
                   legend = c("detail > 0", "detail < 0",
                              paste("|detail| =", format(reference, digits = 2))))
  invisible()
}
