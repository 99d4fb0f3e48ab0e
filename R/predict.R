# The estimate of a denoising fit at new positions.
#
# A lifting transform predicts a removed point from its neighbours among the
# points still present; at the finest scale those are the data positions
# next to it. A new position is read as one more point removed first, with
# a zero detail: its value is the prediction of each transform's own scheme
# from the estimate at its neighbours. For the linear scheme on one
# neighbour a side that is linear interpolation of the estimate, for the
# nearest-neighbour transform the estimate at the nearer position, and in
# general the least-squares polynomial of the scheme's degree through its
# neighbours (`neighbours` a side, or the `neighbours` closest). The
# estimates of the candidates are combined with the fit's weights, each
# with the line that denoise took out before its transform (if it did)
# added back; outside the range of the data a transform's estimate stays
# at its end value, so that the prediction goes on along that line.

predict.varkel_denoise <- function(object, newdata, ...) {
  if (missing(newdata) || is.null(newdata)) return(object$fitted)
  newx <- if (is.data.frame(newdata)) newdata[[1L]] else newdata
  # As the positions were read: times and dates by their numbers.
  newx <- check_finite(as.vector(newx), "newdata", sys.call())
  grid <- object$grid
  o <- order(grid$x)
  xs <- grid$x[o]
  candidates <- object$settings$candidates
  # The line on the scale the fit was made on: its slope in the readings'
  # units may not be a double (readings of 1e300 on gaps of 1e-13).
  settings <- object$settings
  along <- if (is.null(settings$scale)) trend_at(object$line, newx)
           else settings$scale * trend_at(settings$line, newx)
  out <- numeric(length(newx))
  for (name in names(object$weights)) {
    b <- object$weights[[name]]
    if (b == 0) next
    if (name == "smooth") {
      smooth <- object$smooth
      out <- out + b * stats::approx(smooth$nodes, smooth$values, newx, rule = 2,
                                     ties = "ordered")$y
      next
    }
    transform <- candidates[[name]]
    out <- out + b * (predict_scheme(xs, object$fits[[name]][o], newx, transform) +
                        if (transform$trend) along else 0)
  }
  # At the data positions the prediction is the fit itself, not a rounding
  # of it.
  at <- match(newx, grid$x)
  out[!is.na(at)] <- grid$fit[at[!is.na(at)]]
  out
}

# The prediction of one transform's scheme at `newx` from the values `fs`
# at the sorted positions `xs`.
predict_scheme <- function(xs, fs, newx, transform) {
  n <- length(xs)
  inside <- pmin(pmax(newx, xs[1L]), xs[n])
  degree <- if (transform$code %in% 1:3) transform$code else 1L
  side <- transform$side
  if (transform$closest && side == 1L || n == 1L) {
    j <- findInterval(inside, xs, all.inside = n > 1L)
    if (n == 1L) return(rep(fs, length(newx)))
    right <- inside - xs[j] > xs[j + 1L] - inside
    return(fs[j + right])
  }
  if (!transform$closest && side == 1L && degree == 1L) {
    return(stats::approx(xs, fs, inside, ties = "ordered")$y)
  }
  vapply(inside, function(at) {
    j <- findInterval(at, xs, all.inside = TRUE)
    use <- if (transform$closest) {
      order(abs(xs - at))[seq_len(min(side, n))]
    } else {
      # `side` a side where there are that many, more on the other side at
      # the ends.
      width <- min(2L * side, n)
      first <- min(max(j - side + 1L, 1L), n - width + 1L)
      first:(first + width - 1L)
    }
    p <- min(degree, length(use) - 1L)
    offset <- xs[use] - at
    basis <- outer(offset / max(abs(offset)), 0:p, `^`)
    qr.coef(qr(basis), fs[use])[1L]
  }, 0)
}
