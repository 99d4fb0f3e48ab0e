# The routines that read a finished transform: the inverse (invtnp), the
# dual transform matrix (transmatdual) and the insertion-step search
# (findadds).

unlift <- function(object, steps) {
  check_lift(object)
  lines <- nrow(object$record)
  if (missing(steps)) {
    steps <- lines
  } else {
    steps <- check_count(steps, "steps", 0, lines, meaning = "the steps of `object` left to undo")
  }
  # invtnp reads the coefficients as they stand: details shrunk or set to
  # zero by the caller go back through the same steps.
  r <- inverse_routine(as.double(object$x), as.double(object$coefficients),
                       as.double(object$lengths), as.double(object$removed_lengths),
                       as.integer(object$remaining), flat_record(object$record),
                       as.integer(steps), as.integer(lines), as.integer(ncol(object$record)))
  left <- seq_len(lines - steps)
  object$coefficients <- stats::setNames(r$coefficients, names(object$coefficients))
  object$remaining <- r$remaining
  object$lengths <- r$lengths
  object$record <- object$record[left, , drop = FALSE]
  object$removed <- object$removed[left]
  object$removed_lengths <- object$removed_lengths[left]
  # The transform matrix and the norms describe the whole forward transform.
  object["matrix"] <- list(NULL)
  object["norms"] <- list(NULL)
  object$settings <- level_settings(object)
  object
}

# invtnp on the parts of a forward transform whose types and invariants are
# known to hold (unlift() checks them): undoes the last `steps` of its
# `lines` lines, the record flat and row-major, `row_length` wide.
inverse_routine <- function(x, coefficients, lengths, removed_lengths, remaining, record, steps,
                            lines, row_length) {
  m0 <- length(remaining)
  .C(C_invtnp, unname(x), coefficients = unname(coefficients), lengths,
     if (lines) removed_lengths else 0, remaining, record, steps, m0, lines, row_length,
     remaining = integer(m0 + steps), lengths = double(m0 + steps))
}

dual_matrix <- function(object, progress = FALSE) {
  check_lift(object)
  progress <- check_flag(progress, "progress")
  n <- length(object$x)
  lines <- nrow(object$record)
  if (lines == 0L) return(diag(n))
  check_size(as.double(n)^2, paste0("the dual matrix of ", n, " points"),
             "it cannot be built through .C")
  # R holds the n x n matrix about three times: the array passed, the one .C
  # fills and the matrix made of it (measured: 3.0 times at 4000 points).
  check_memory(.C(C_varkel_dual_bytes, as.integer(n), 3 * 8 * as.double(n)^2 + 2^25,
                  bytes = 0, available = 0),
               paste0("the dual matrix of ", n, " points"))
  # Our own entry point draws a progress bar on R's console, or nothing.
  flat <- .C(C_varkel_transmatdual, flat_record(object$record), as.integer(object$remaining),
             as.integer(lines), as.integer(length(object$remaining)),
             as.integer(ncol(object$record)), double(n * n), as.integer(object$removed),
             as.integer(progress))[[6]]
  # The routine's rows and columns run over the remaining points, then the
  # removed ones from the last removal back to the first; put them back in
  # point-index order, where the matrix times `y` gives the coefficients.
  by_coefficient <- c(object$remaining, rev(object$removed))
  dual <- base::matrix(0, n, n)
  dual[by_coefficient, by_coefficient] <- base::matrix(flat, n, n, byrow = TRUE)
  dual
}

steps_to_undo <- function(object, points) {
  call <- sys.call()
  check_lift(object)
  n <- length(object$x)
  if (!is.numeric(points) || length(points) == 0L || any(!is.finite(points)) ||
      any(points != round(points)) || any(points < 1 | points > n)) {
    fail(call, "`points` must be point indices in 1..", n, "; it is ", describe(points))
  }
  lines <- nrow(object$record)
  if (lines == 0L) return(0L)
  .C(C_findadds, as.integer(object$removed), as.integer(lines), flat_record(object$record),
     as.integer(ncol(object$record)), as.integer(points), length(points), integer(1))[[7]]
}
