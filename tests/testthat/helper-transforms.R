# The forward and inverse transforms called through .C as a host script calls
# them, with every output allocated at full size and followed by `guard`
# sentinel entries, which must come back untouched.
guard <- 3

forward_c <- function(x, y, keep = 2L, scheme = 1L, intercept = 1L, boundary = 0L, side = 1L,
                      closest = 0L, matrix = c("none", "full", "norms"), order = NULL,
                      norms = double(length(x))) {
  matrix <- match.arg(matrix)
  n <- length(x)
  steps <- n - keep
  pad <- function(v, fill = -7) c(v, rep(fill, guard))
  args <- list(as.double(x), as.double(y), as.integer(keep), as.integer(intercept),
               as.integer(boundary), as.integer(side), as.integer(closest), as.integer(scheme),
               as.integer(n), pad(double(n)), pad(double(steps)), pad(double(n)),
               pad(double(steps * (6 * side + 5))), pad(integer(n), -7L), 0L)
  if (!is.null(order)) args <- c(args, list(as.integer(order)))
  size <- switch(matrix, none = 1, full = n * n, norms = keep * n)
  args <- c(args, list(as.integer(matrix != "none"), pad(double(size)),
                       as.integer(matrix == "norms"), pad(as.double(norms))))
  r <- do.call(native, c(list(if (is.null(order)) "fwtnp" else "fwtnpperm"), args))
  at <- if (is.null(order)) 0 else 1
  strip <- function(v, len) {
    stopifnot(all(tail(v, guard) == -7))
    v[seq_len(len)]
  }
  row_length <- r[[15]]
  list(coeffs = strip(r[[10]], n), removed_lengths = strip(r[[11]], steps),
       lengths = strip(r[[12]], n), lca = strip(r[[13]], steps * row_length),
       remaining = strip(r[[14]], n), row_length = row_length, intercept = r[[4]],
       closest = r[[7]], matrix = strip(r[[17 + at]], size), norms = strip(r[[19 + at]], n),
       x = as.double(x), keep = keep, steps = steps)
}

inverse_c <- function(f, steps = f$steps) {
  keep <- f$keep
  r <- native("invtnp", f$x, f$coeffs, f$lengths[seq_len(keep)], f$removed_lengths,
              f$remaining[seq_len(keep)], f$lca, as.integer(steps), as.integer(keep),
              as.integer(f$steps), as.integer(f$row_length), c(integer(keep + steps), -7L),
              c(double(keep + steps), -7))
  stopifnot(tail(r[[11]], 1) == -7L, tail(r[[12]], 1) == -7)
  list(coeffs = r[[2]], remaining = head(r[[11]], -1), lengths = head(r[[12]], -1),
       n_remaining = r[[8]])
}

# The removed point of every line, in removal order.
removal_order <- function(f) {
  if (f$steps == 0) return(integer(0))
  as.integer(f$lca[(seq_len(f$steps) - 1) * f$row_length + 1])
}

# mcycle with its repeated times collapsed to their mean reading, as
# approx(ties = mean) does.
mcycle_collapsed <- function() {
  m <- MASS::mcycle
  times <- sort(unique(m$times))
  list(x = times, y = as.vector(tapply(m$accel, m$times, mean)))
}
