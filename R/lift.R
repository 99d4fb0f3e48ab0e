# The forward transform from R: checked arguments, repeated positions
# collapsed, every output allocated at full size, and the flat outputs of
# fwtnp / fwtnpperm turned into a "varkel_lift" object.

scheme_names <- c("linear", "quadratic", "cubic", "adaptive", "adaptive-neighbourhood")
order_names <- c("linear", "quadratic", "cubic")
boundary_names <- c("reflect", "ends")

lift <- function(x, ...) UseMethod("lift")

lift.default <- function(x, y, keep = 2, ties = mean,
                         scheme = c("linear", "quadratic", "cubic", "adaptive",
                                    "adaptive-neighbourhood"),
                         intercept = TRUE, neighbours = 1, closest = FALSE,
                         boundary = c("reflect", "ends"), order = NULL,
                         matrix = c("none", "full", "norms"), na.action = na.omit, ...) {
  call <- generic_call("lift")
  check_no_more(list(...), call)
  readings <- check_readings(x, y, call, na.action)
  transform <- check_transform(scheme, boundary, intercept, closest, neighbours, ties, call)
  matrix_mode <- check_choice(matrix, c("none", "full", "norms"), "matrix")
  scheme <- transform$scheme
  boundary <- transform$boundary

  grid <- collapse_ties(readings$x, readings$y, transform$ties, call)
  n <- length(grid$x)
  # Every interval needs a neighbour: reflecting the end intervals needs a
  # second point, ending them at the extreme points only the one.
  fewest <- if (boundary == "reflect") 2L else 1L
  if (n < fewest) {
    fail(call, "`x` holds ", n, " distinct position", if (n != 1L) "s", "; boundary = \"",
         boundary, "\" needs at least ", fewest)
  }
  check_intervals(grid$x, boundary, call)
  side <- check_neighbours(transform$neighbours, n, call)
  keep <- check_count(keep, "keep", 1, n, meaning = paste("the number of distinct positions is", n))
  steps <- n - keep
  if (!is.null(order)) order <- check_order(order, n, steps, call)
  if (matrix_mode == "full") {
    check_size(as.double(n)^2, paste0("matrix = \"full\" on ", n, " points"),
               "use matrix = \"norms\" for the squared row norms")
  } else if (matrix_mode == "norms") {
    check_size(as.double(keep) * n,
               paste0("matrix = \"norms\" keeping ", keep, " of ", n, " points"),
               "keep fewer points")
  }
  record_size <- as.double(steps) * (3 * min(2L * side, n - 1L) + 5)
  check_size(record_size, paste0("the record of ", steps, " steps"), "ask for fewer neighbours")
  check_forward_memory(n, keep, side, matrix_mode, record_size, call)

  settings <- list(scheme = scheme, scheme_code = match(scheme, scheme_names),
                   intercept = transform$intercept, neighbours = side,
                   closest = transform$closest, boundary = boundary, keep = keep)
  r <- forward_routine(grid$x, grid$y, keep, settings$scheme_code, settings$intercept,
                       match(boundary, boundary_names) - 1L, side, settings$closest, order,
                       matrix_mode)
  object <- lift_object(grid, r, settings, matrix_mode, call)
  object$na.action <- readings$na.action
  object
}

# The memory of a call: R holds the routine's arrays three times at the
# peak, those it passes, the copies .C fills and the result made of them
# (with matrix = "full" the n x n matrix as filled, as a matrix and its
# squares for the row norms; measured: 2.95 times the matrix at 5000 points).
check_forward_memory <- function(n, keep, side, matrix_mode, record_size, call) {
  matrix_size <- switch(matrix_mode, none = 0, full = as.double(n)^2, norms = as.double(keep) * n)
  held <- 3 * 8 * (matrix_size + record_size + 6 * as.double(n)) + 2^25
  size <- .C(C_varkel_forward_bytes, as.integer(n), as.integer(keep), as.integer(side),
             as.integer(matrix_mode != "none"), as.integer(matrix_mode == "norms"), held,
             bytes = 0, available = 0)
  check_memory(size, paste0("lift() on ", n, " points", if (matrix_mode != "none")
                 paste0(" with matrix = \"", matrix_mode, "\"")),
               if (matrix_mode == "full") "use matrix = \"norms\" for the squared row norms",
               call)
}

# fwtnp, or fwtnpperm removing the points of `order` in turn, on distinct
# positions `x` with arguments checked as lift() checks them (`side` already
# clamped to the other points), every output allocated at full size. The
# record comes back flat, one line of `row_length` after another.
forward_routine <- function(x, y, keep, code, intercept, boundary_code, side, closest,
                            order = NULL, matrix_mode = "none") {
  n <- length(x)
  steps <- n - keep
  record_size <- steps * (3 * min(2L * side, n - 1L) + 5)
  x <- unname(x)
  y <- unname(y)
  matrix_size <- switch(matrix_mode, none = 1, full = n * n, norms = keep * n)
  track <- as.integer(matrix_mode != "none")
  norm_mode <- as.integer(matrix_mode == "norms")
  intercept <- as.integer(intercept)
  closest <- as.integer(closest)
  if (is.null(order)) {
    .C(C_fwtnp, x, y, keep, intercept, boundary_code, side, closest, code, n,
       coefficients = double(n), removed_lengths = double(max(steps, 1L)), lengths = double(n),
       record = double(max(record_size, 1)), remaining = integer(n), row_length = 0L, track,
       matrix = double(max(matrix_size, 1)), norm_mode, norms = double(n))
  } else {
    .C(C_fwtnpperm, x, y, keep, intercept, boundary_code, side, closest, code, n,
       coefficients = double(n), removed_lengths = double(max(steps, 1L)), lengths = double(n),
       record = double(max(record_size, 1)), remaining = integer(n), row_length = 0L, order,
       track, matrix = double(max(matrix_size, 1)), norm_mode, norms = double(n))
  }
}

# The "varkel_lift" object of the outputs `r` of forward_routine() on the
# collapsed grid.
lift_object <- function(grid, r, settings, matrix_mode, call) {
  n <- length(grid$x)
  keep <- settings$keep
  steps <- n - keep
  row_length <- if (steps > 0L) r$row_length else 0L
  record <- record_matrix(r$record, steps, row_length)
  removed <- if (steps > 0L) as.integer(record[, 1L]) else integer(0)
  transform_matrix <- switch(matrix_mode,
    none = NULL,
    full = base::matrix(r$matrix, n, n, byrow = TRUE),
    norms = base::matrix(r$matrix, keep, n, byrow = TRUE))
  norms <- switch(matrix_mode, none = NULL, full = rowSums(transform_matrix^2),
                  norms = r$norms)
  if (steps == 0L && matrix_mode != "none") {
    # With nothing removed the routines return before they write the
    # matrix; the transform is the identity (in both modes: the kept rows in
    # grid order, columns in grid order), every row of norm 1.
    transform_matrix <- diag(n)
    norms <- rep(1, n)
  }
  object <- structure(list(
    x = grid$x, y = grid$y, counts = grid$counts,
    points = if (is.null(grid$points)) seq_along(grid$x) else grid$points,
    coefficients = stats::setNames(r$coefficients, names(grid$x)),
    record = record, removed = removed, removed_lengths = r$removed_lengths[seq_len(steps)],
    remaining = r$remaining[seq_len(keep)], lengths = r$lengths[seq_len(keep)],
    settings = settings, matrix = transform_matrix, norms = norms, call = call),
    class = "varkel_lift")
  object$settings <- level_settings(object)
  object
}

# Positions read more than once are collapsed to one point each, in order of
# first appearance (so a grid without repeats keeps its point indices), with
# the value ties() gives their readings; approx() and splinefun() treat
# repeated positions alike. The routines must never see a repeated position:
# two neighbours at one position make every local fit singular. `points`
# maps the readings to the points: reading i is point points[i]; a point
# takes the name of its first reading.
collapse_ties <- function(x, y, ties, call) {
  positions <- unique(unname(x))
  if (length(positions) == length(x)) {
    # Every reading its own point: the points 1, 2, ... as a sequence R need
    # not store.
    points <- seq_along(x)
    if (!is.null(names(y))) names(points) <- names(y)
    return(list(x = x, y = y, counts = rep.int(1L, length(x)), points = points))
  }
  points <- match(x, positions)
  counts <- tabulate(points, length(positions))
  names(points) <- names(y)
  point_names <- names(y)[!duplicated(points)]
  groups <- split(unname(y), factor(points, levels = seq_along(positions)))
  values <- lapply(groups, ties)
  ok <- vapply(values, function(v) is.numeric(v) && length(v) == 1L && is.finite(v), logical(1))
  if (!all(ok)) {
    first <- which(!ok)[1L]
    fail(call, "`ties` must give one finite number for the readings at each repeated position; ",
         "at x = ", describe(positions[first]), " it gave ", describe(values[[first]]))
  }
  collapsed <- length(x) - length(positions)
  warning(simpleWarning(sprintf(paste("%d of the %d readings repeat an earlier position;",
                                      "collapsed by `ties` into %d distinct positions",
                                      "(their counts are kept in `counts`, the readings'",
                                      "points in `points`)"),
                                collapsed, length(x), length(positions)), call))
  list(x = stats::setNames(positions, point_names),
       y = stats::setNames(as.double(unlist(values, use.names = FALSE)), point_names),
       counts = counts, points = points)
}

check_order <- function(order, n, steps, call) {
  wanted <- paste0("`order` must give n - keep = ", steps, " distinct point indices in 1..", n)
  if (!is.numeric(order) || any(!is.finite(order)) || any(order != round(order))) {
    fail(call, wanted, "; it is ", describe(order))
  }
  if (length(order) != steps) {
    fail(call, wanted, "; it has ", length(order), " entr", if (length(order) == 1L) "y" else "ies")
  }
  outside <- order[order < 1 | order > n]
  if (length(outside)) fail(call, wanted, "; ", describe(outside[1L]), " is outside 1..", n)
  repeated <- order[duplicated(order)]
  if (length(repeated)) fail(call, wanted, "; ", describe(repeated[1L]), " appears more than once")
  as.integer(order)
}

# The settings of an object at its current level: what lift() was asked,
# with keep the number of points present, and for the adaptive schemes what
# the last step not undone chose.
level_settings <- function(object) {
  settings <- object$settings
  settings$keep <- length(object$remaining)
  settings$last_step <- NULL
  lines <- nrow(object$record)
  if (settings$scheme_code >= 4L && lines > 0L) {
    last <- record_fits(object$record[lines, , drop = FALSE])
    settings$last_step <- list(order = order_names[last$order], intercept = last$intercept,
                               closest = last$closest, neighbours = last$neighbours)
  }
  settings
}
