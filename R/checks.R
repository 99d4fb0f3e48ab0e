# Argument checks. The native routines validate nothing and write wherever
# their counts point, so every value that sizes or indexes an array is
# checked here, before any .C call, and every error names the argument and
# the value it was given. `call` is the call of the exported function,
# taken one frame up, so the message reads "Error in lift(...)".

# The call of a method as the user wrote it: dispatch names the method
# (lift.default), the user called the generic.
generic_call <- function(name) {
  call <- sys.call(-1L)
  call[[1L]] <- as.name(name)
  call
}

# `call` with a method of lift or denoise named by its generic (every
# argument check takes its call so: a look-up, not a pattern match).
generic_of_method <- local({
  generics <- c("lift", "denoise")
  methods <- c("", ".default", ".formula", ".list")
  stats::setNames(rep(generics, each = length(methods)), outer(methods, generics,
                                                              function(m, g) paste0(g, m)))
})
as_generic <- function(call) {
  if (is.call(call) && is.name(call[[1L]])) {
    generic <- generic_of_method[as.character(call[[1L]])]
    if (!is.na(generic)) call[[1L]] <- as.name(generic)
  }
  call
}

fail <- function(call, ...) {
  stop(simpleError(paste0(...), call))
}

# A short printed form of a value for an error message.
describe <- function(value) {
  if (is.null(value)) return("NULL")
  if (is.function(value)) return("a function")
  if (is.character(value) && length(value) == 1L && !is.na(value)) {
    return(encodeString(value, quote = "\""))
  }
  if (length(value) == 1L && is.atomic(value)) return(format(value, digits = 15))
  text <- paste(deparse(value, width.cutoff = 60L, nlines = 1L), collapse = " ")
  if (nchar(text) > 60L) text <- paste0(substr(text, 1L, 57L), "...")
  text
}

# One of a fixed set of strings, matched exactly or by a unique prefix as
# match.arg does; the full vector of choices (the default) means the first.
check_choice <- function(value, choices, name, call = as_generic(sys.call(-1L))) {
  force(call)
  if (identical(value, choices)) return(choices[1L])
  if (!is.character(value) || length(value) != 1L || is.na(value)) {
    fail(call, "`", name, "` must be one string, one of ",
         paste0("\"", choices, "\"", collapse = ", "), "; it is ", describe(value))
  }
  found <- pmatch(value, choices)
  if (is.na(found)) {
    fail(call, "`", name, "` = ", describe(value), " is not one of ",
         paste0("\"", choices, "\"", collapse = ", "))
  }
  choices[found]
}

check_flag <- function(value, name, call = as_generic(sys.call(-1L))) {
  force(call)
  if (!is.logical(value) || length(value) != 1L || is.na(value)) {
    fail(call, "`", name, "` must be TRUE or FALSE; it is ", describe(value))
  }
  value
}

# A single whole number in lower ... upper, returned as an integer.
check_count <- function(value, name, lower, upper = Inf, meaning = NULL,
                        call = as_generic(sys.call(-1L))) {
  force(call)
  if (!is.numeric(value) || length(value) != 1L || !is.finite(value)) {
    fail(call, "`", name, "` must be one finite number; it is ", describe(value))
  }
  if (value != round(value)) {
    fail(call, "`", name, "` = ", describe(value), " is not a whole number")
  }
  if (value < lower || value > upper) {
    where <- if (is.finite(upper)) paste0("is outside ", lower, "..", upper)
             else paste0("is below ", lower)
    fail(call, "`", name, "` = ", describe(value), " ", where,
         if (!is.null(meaning)) paste0(" (", meaning, ")"))
  }
  as.integer(value)
}

# Numeric values, all finite.
check_finite <- function(value, name, call = as_generic(sys.call(-1L))) {
  force(call)
  if (!is.numeric(value)) {
    fail(call, "`", name, "` must be numeric; it is ", class(value)[1L], " ", describe(value))
  }
  bad <- which(!is.finite(value))
  if (length(bad)) {
    fail(call, "`", name, "` has ", length(bad), " non-finite value", if (length(bad) > 1L) "s",
         " (", describe(value[bad[1L]]), " at index ", bad[1L],
         "); remove or impute ", if (length(bad) > 1L) "them" else "it", " first")
  }
  as.double(value)
}

# Stops with an error naming the size, before anything of the call is
# allocated, when `size` (bytes, available: as a *_bytes routine gives them)
# would not fit in the memory available or the option varkel.memory_limit
# (in bytes).
check_memory <- function(size, what, advice = NULL, call = as_generic(sys.call(-1L))) {
  force(call)
  limit <- getOption("varkel.memory_limit", 0)
  available <- if (limit > 0) limit else size$available
  if (size$bytes > available) {
    fail(call, what, " needs about ", bytes_text(size$bytes), " of memory, more than the ",
         bytes_text(available), " available", if (!is.null(advice)) paste0("; ", advice))
  }
}

# .C cannot pass a vector longer than the largest integer.
check_size <- function(size, what, advice, call = as_generic(sys.call(-1L))) {
  force(call)
  if (size > .Machine$integer.max) {
    fail(call, what, " needs ", format(size, big.mark = ",", scientific = FALSE),
         " entries, more than .C can pass (", .Machine$integer.max, "); ", advice)
  }
}

# The part of a "varkel_lift" object that the inverse, the dual matrix and
# the search read, checked against the invariants of a forward transform:
# the remaining and removed points partition the grid, the remaining list is
# in ascending grid order, and every neighbour of line L was still present
# at that step (remaining at the end, or removed by a later line). An object
# that keeps them cannot send a routine outside its arrays; any other change
# (shrunk details, say) is the caller's business.
check_lift <- function(object, name = "object", call = as_generic(sys.call(-1L))) {
  force(call)
  if (!inherits(object, "varkel_lift")) {
    fail(call, "`", name, "` must be a \"varkel_lift\" object made by lift(); it is ",
         if (is.object(object)) paste0("of class \"", class(object)[1L], "\"")
         else paste0("of type \"", typeof(object), "\""))
  }
  broken <- function(...) {
    fail(call, "`", name, "` is not a consistent \"varkel_lift\" object: ", ...)
  }
  parts <- c("x", "coefficients", "record", "removed", "removed_lengths", "remaining", "lengths")
  missing_parts <- parts[!parts %in% names(object)]
  if (length(missing_parts)) broken("it has no ", paste(missing_parts, collapse = ", "))
  x <- object$x
  n <- length(x)
  record <- object$record
  if (!is.numeric(x) || n == 0L || anyNA(x) || any(!is.finite(x)) || anyDuplicated(x)) {
    broken("`x` must hold distinct finite positions")
  }
  if (!is.numeric(object$coefficients) || length(object$coefficients) != n) {
    broken("`coefficients` must be numeric of length ", n, ", as `x`")
  }
  bad <- which(!is.finite(object$coefficients))
  if (length(bad)) {
    broken("`coefficients` has ", length(bad), " non-finite value", if (length(bad) > 1L) "s",
           " (the first at point ", bad[1L], ")")
  }
  if (!is.matrix(record) || !is.numeric(record)) broken("`record` must be a numeric matrix")
  lines <- nrow(record)
  removed <- object$removed
  remaining <- object$remaining
  whole <- function(v) is.numeric(v) && all(is.finite(v)) && all(v == round(v))
  if (!whole(removed) || length(removed) != lines) {
    broken("`removed` must hold one point index per line of `record` (", lines, ")")
  }
  if (!whole(remaining) || !is.numeric(object$lengths) ||
      length(object$lengths) != length(remaining) || length(remaining) == 0L) {
    broken("`remaining` and `lengths` must be non-empty and of one length")
  }
  if (!is.numeric(object$removed_lengths) || length(object$removed_lengths) != lines) {
    broken("`removed_lengths` must hold one length per line of `record` (", lines, ")")
  }
  if (any(!is.finite(object$lengths)) || any(!is.finite(object$removed_lengths))) {
    broken("its interval lengths must be finite")
  }
  if (!identical(sort(as.integer(c(remaining, removed))), seq_len(n))) {
    broken("`remaining` and `removed` must hold every point 1..", n, " once")
  }
  if (is.unsorted(x[remaining], strictly = TRUE)) {
    broken("`remaining` must list its points in ascending order of `x`")
  }
  if (lines > 0L) {
    if (any(!is.finite(record))) broken("`record` must be finite")
    width <- ncol(record)
    counts <- record_counts(record)
    if (!identical(as.numeric(record[, 1L]), as.numeric(removed))) {
      broken("the first column of `record` must be `removed`")
    }
    if (!whole(counts) || any(counts < 0) || any(3 * counts + 5 > width)) {
      broken("the neighbour counts of `record` (column 2) do not fit its ", width, " columns")
    }
    line_of <- rep.int(lines + 1L, n)
    line_of[removed] <- seq_len(lines)
    nbrs <- record_neighbours(record)
    if (!whole(nbrs$point) || any(nbrs$point < 1 | nbrs$point > n) ||
        any(line_of[nbrs$point] <= nbrs$line)) {
      broken("every neighbour in `record` must be a point still present at its step")
    }
    if (!all(record_fits(record)$order %in% 1:3)) {
      broken("the order field of every line of `record` must be 1, 2 or 3")
    }
  }
  invisible(object)
}

# The readings `x` and `y`: vectors (or one-column matrices) of one length,
# with the readings that `na.action` drops dropped, every value left finite.
# Returns them as plain doubles with the readings' names (those of `y`, or
# of `x` when `y` has none) and what `na.action` dropped, as lm records it.
check_readings <- function(x, y, call, na.action = NULL) {
  if (missing(y)) {
    f <- deparse1(call[[1L]])
    if (is.data.frame(x) || is.list(x)) {
      fail(call, "`y` is missing and `x` is ", if (is.data.frame(x)) "a data frame" else "a list",
           "; give the positions and the readings, ", f, "(x, y), or a formula with the data, ",
           f, "(y ~ x, data = )")
    }
    fail(call, "`y` is missing; give the positions `x` and the readings `y`, or a formula y ~ x")
  }
  for (name in c("x", "y")) {
    value <- if (name == "x") x else y
    if (is.data.frame(value) || is.list(value)) {
      fail(call, "`", name, "` must be a numeric vector; it is ",
           if (is.data.frame(value)) "a data frame" else "a list")
    }
    if (length(dim(value)) > 2L || (is.matrix(value) && ncol(value) != 1L)) {
      fail(call, "`", name, "` is a ", paste(dim(value), collapse = " x "), " ",
           if (is.matrix(value)) "matrix" else "array",
           "; it must be a vector or a one-column matrix, one value per reading")
    }
  }
  if (length(x) != length(y)) {
    fail(call, "`x` has length ", length(x), " and `y` has length ", length(y),
         "; they must have the same length")
  }
  reading_names <- function(v) if (is.matrix(v)) rownames(v) else names(v)
  labels <- reading_names(y)
  if (is.null(labels)) labels <- reading_names(x)
  x <- as.vector(x)
  y <- as.vector(y)
  omitted <- NULL
  if (!is.null(na.action)) {
    act <- tryCatch(match.fun(na.action), error = function(e) {
      fail(call, "`na.action` must be a function such as na.omit or na.exclude; it is ",
           describe(na.action))
    })
    # The na.action functions act on missing values only: without any,
    # there is nothing to drop and no data frame to build.
    if (is.numeric(x) && is.numeric(y) && (anyNA(x) || anyNA(y))) {
      frame <- data.frame(x = x, y = y)
      if (!is.null(labels)) row.names(frame) <- make.unique(as.character(labels))
      omitted <- attr(act(frame), "na.action")
      if (!is.null(omitted)) {
        x <- x[-omitted]
        y <- y[-omitted]
        if (!is.null(labels)) labels <- labels[-omitted]
      }
    }
  }
  list(x = stats::setNames(check_finite(x, "x", call), labels),
       y = stats::setNames(check_finite(y, "y", call), labels),
       names = labels, na.action = omitted)
}

# The transform's settings that lift() and denoise() share.
check_transform <- function(scheme, boundary, intercept, closest, neighbours, ties, call) {
  list(scheme = check_choice(scheme, scheme_names, "scheme", call),
       boundary = check_choice(boundary, boundary_names, "boundary", call),
       intercept = check_flag(intercept, "intercept", call),
       closest = check_flag(closest, "closest", call),
       neighbours = check_count(neighbours, "neighbours", 1, call = call),
       ties = check_ties(ties, call))
}

# The neighbours asked for, against the n distinct positions: a side (or a
# closest set) can hold at most the n - 1 other points. Returns the count the
# routines take.
check_neighbours <- function(neighbours, n, call) {
  most <- max(n - 1L, 1L)
  if (neighbours > most) {
    fail(call, "`neighbours` = ", describe(neighbours), " is more than the ", most,
         " other point", if (most != 1L) "s", " of the ", n, " distinct position",
         if (n != 1L) "s", "; ask for at most ", most)
  }
  as.integer(neighbours)
}

# The interval lengths the routines will compute, from the distinct
# positions `x`, must be finite doubles: midpoints (a + b) / 2 between
# neighbours, and with boundary = "reflect" the end points (3 a - b) / 2,
# computed as the routines compute them.
check_intervals <- function(x, boundary, call) {
  n <- length(x)
  if (n < 2L) return(invisible())
  s <- sort(x)
  ends <- c(if (boundary == "reflect") (3 * s[1L] - s[2L]) * 0.5 else s[1L],
            (s[-n] + s[-1L]) * 0.5,
            if (boundary == "reflect") (3 * s[n] - s[n - 1L]) * 0.5 else s[n])
  if (any(!is.finite(diff(ends)))) {
    reach <- if (boundary == "reflect") {
      ", and boundary = \"reflect\" reaches half an end interval beyond"
    }
    fail(call, "the interval lengths of `x` overflow: its positions span ", describe(s[1L]),
         " to ", describe(s[n]), reach, ", which no double can hold; rescale `x`")
  }
  invisible()
}

# No argument beyond those a method takes: a misspelt one is an error, not
# ignored.
check_no_more <- function(dots, call) {
  if (length(dots)) {
    given <- names(dots)
    given <- if (is.null(given) || any(given == "")) "unnamed arguments"
             else paste0("`", given, "`", collapse = ", ")
    fail(call, "unused argument", if (length(dots) > 1L) "s", ": ", given)
  }
}

# The function that collapses the readings at one position.
check_ties <- function(ties, call) {
  tryCatch(match.fun(ties), error = function(e) {
    fail(call, "`ties` must be a function such as mean or median; it is ", describe(ties))
  })
}

# The seed of the removal orders: NULL (the default orders) or one number.
check_seed <- function(seed, call) {
  if (!is.null(seed) && (!is.numeric(seed) || length(seed) != 1L || !is.finite(seed))) {
    fail(call, "`seed` must be NULL or one finite number; it is ", describe(seed))
  }
}

check_positive <- function(value, name, call) {
  if (!is.numeric(value) || length(value) != 1L || !is.finite(value) || value <= 0) {
    fail(call, "`", name, "` must be one finite number above 0; it is ", describe(value))
  }
}

# The shrinkage rule of denoise() and what goes with it: a threshold for the
# thresholding rules, a rate for the empirical Bayes one, a noise level for
# either.
check_rule <- function(rule, threshold, rate, sigma, call) {
  rule <- check_choice(rule, rule_names, "rule")
  if (!is.null(threshold)) {
    if (rule == "ebayes") {
      fail(call, "`threshold` is for rule = \"hard\" or \"soft\"; the empirical Bayes rule ",
           "chooses its own thresholds")
    }
    if (!is.numeric(threshold) || length(threshold) != 1L || is.na(threshold) || threshold < 0) {
      fail(call, "`threshold` must be one number, 0 or more (Inf allowed); it is ",
           describe(threshold))
    }
  }
  if (!is.null(rate)) {
    if (rule != "ebayes") fail(call, "`rate` is the Laplace prior's rate, for rule = \"ebayes\"")
    check_positive(rate, "rate", call)
  }
  if (!is.null(sigma)) check_positive(sigma, "sigma", call)
  rule
}
