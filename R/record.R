# The lifting record on the R side, decoded here and nowhere else. The
# routines write one line per step,
#   removed point, N, N neighbours, N update coefficients, N prediction
#   weights, order used (1..3), constant term flag, closest flag,
# 3N + 5 reals, into a flat array with a common row length and zero fill;
# a "varkel_lift" object keeps it as a matrix with a row per step.

# The flat record of `steps` lines `row_length` wide as that matrix.
record_matrix <- function(flat, steps, row_length) {
  base::matrix(flat[seq_len(steps * row_length)], steps, row_length, byrow = TRUE)
}

# The record matrix as the routines read it: one line after another.
flat_record <- function(record) {
  if (length(record)) as.vector(t(record)) else 0
}

# The points a forward transform removed, in turn, from the outputs `r` of
# forward_routine(): the first field of each of its `steps` lines.
removed_points <- function(r, steps) {
  as.integer(r$record[1L + r$row_length * (seq_len(steps) - 1L)])
}

record_counts <- function(record) {
  if (nrow(record)) record[, 2L] else numeric(0)
}

# The three fields after the neighbour blocks, one value per line: the
# order of the scheme (or of the adaptive choice), and the constant term and
# closest flags as TRUE/FALSE. A fit keeps at most N - 1 powers of N
# neighbours, so that it never has more columns than neighbours: `degree`
# is the degree it kept (0: a single neighbour's value).
record_fits <- function(record) {
  lines <- nrow(record)
  counts <- record_counts(record)
  field <- function(offset) record[cbind(seq_len(lines), 3 * counts + offset)]
  order <- field(3)
  list(order = order, degree = as.integer(pmax(pmin(order, counts - 1), 0)),
       intercept = field(4) == 1, closest = field(5) == 1, neighbours = as.integer(counts))
}

# Every neighbour of every line: the line and the neighbour's point index.
record_neighbours <- function(record) {
  counts <- record_counts(record)
  line <- rep.int(seq_len(nrow(record)), counts)
  list(line = line, point = record[cbind(line, 2L + sequence(counts))])
}
