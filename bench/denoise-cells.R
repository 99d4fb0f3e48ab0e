# Denoising on our own designs: denoise() against smooth.spline() (GCV, and
# GCV with all.knots = TRUE), loess() with its span chosen by GCV, and the
# interpolation route of wavethresh (makegrid, irregwd, threshold, wr).
#
#   R_LIBS=build/R-library Rscript bench/denoise-cells.R [replications] [cores]
#
# wavethresh is for this benchmark only: Debian's r-cran-wavethresh, which
# the script installs with apt-get when it is missing (and leaves out of the
# table if that fails). Each cell: a signal on [0, 1], n positions (sorted
# runif, a mixture of two beta clusters, or runif rounded so that positions
# repeat), noise of sd sigma(x); replication i draws the grid and the noise
# after set.seed(5000 + 100 * cell + i). Error: the mean over the readings
# of (f - fhat)^2; the table gives its median over the replications and the
# ratio of each method's median to that of smooth.spline(all.knots = TRUE).
# The cells marked "yes" under "looked at" are those whose figures were seen
# while the method was chosen; the others were run only at the end.
suppressPackageStartupMessages(library(varkel))
if (exists("denoise_under_test")) denoise <- denoise_under_test

args <- commandArgs(TRUE)
replications <- if (length(args) >= 1L) as.integer(args[1L]) else 10L
cores <- if (length(args) >= 2L) as.integer(args[2L]) else min(8L, parallel::detectCores())

if (!requireNamespace("wavethresh", quietly = TRUE) && nzchar(Sys.which("apt-get"))) {
  system("apt-get install -y r-cran-wavethresh >/dev/null 2>&1")
}
have_wavethresh <- requireNamespace("wavethresh", quietly = TRUE)

sine <- function(x) sin(2 * pi * x)
heavisine <- function(x) 4 * sin(4 * pi * x) - sign(x - 0.3) - sign(0.72 - x)
doppler <- function(x) sqrt(x * (1 - x)) * sin(2 * pi * 1.05 / (x + 0.05))
logistic <- function(x) 2 / (1 + exp(-20 * (x - 0.5)))
jumps <- c(.1, .13, .15, .23, .25, .40, .44, .65, .76, .78, .81)
heights <- c(4, -5, 3, -4, 5, -4.2, 2.1, 4.3, -3.1, 5.1, -4.2)
widths <- c(.005, .005, .006, .01, .01, .03, .01, .01, .005, .008, .005)
blocks <- function(x) colSums(heights * (1 + sign(outer(jumps, x, function(p, u) u - p))) / 2)
bumps <- function(x) colSums(abs(heights) / (1 + abs(outer(jumps, x, `-`) / widths)^4))

uniform <- function(n) sort(stats::runif(n))
clustered <- function(n) sort(c(stats::rbeta(n %/% 2, 2, 8), stats::rbeta(n - n %/% 2, 8, 2)))
rounded <- function(n) sort(round(stats::runif(n), 2))
constant <- function(s) function(x) rep(s, length(x))

cell <- function(name, f, n, grid, sd, looked) {
  list(name = name, f = f, n = n, grid = grid, sd = sd, looked = looked)
}
cells <- list(
  cell("sine, sd 0.3", sine, 1024, uniform, constant(0.3), TRUE),
  cell("heavisine, sd 0.1 to 1", heavisine, 1024, uniform, function(x) 0.1 + 0.9 * x, TRUE),
  cell("doppler, sd 1", doppler, 1024, uniform, constant(1), TRUE),
  cell("sine, sd 0.1", sine, 256, clustered, constant(0.1), FALSE),
  cell("blocks, sd 0.3", blocks, 1024, uniform, constant(0.3), FALSE),
  cell("bumps, sd 0.3", bumps, 4096, clustered, constant(0.3), FALSE),
  cell("heavisine, sd 0.3", heavisine, 256, rounded, constant(0.3), FALSE),
  cell("doppler, sd 0.1", doppler, 4096, uniform, constant(0.1), FALSE),
  cell("logistic, sd 0.3", logistic, 10000, uniform, constant(0.3), FALSE),
  cell("blocks, sd 0.2 to 0.8", blocks, 2048, clustered, function(x) 0.2 + 0.6 * x, FALSE),
  cell("sine, sd 1", sine, 10000, rounded, constant(1), FALSE),
  cell("bumps, sd 0.1", bumps, 256, uniform, constant(0.1), FALSE))

# loess (degree 2) with the span of smallest generalised cross-validation.
loess_gcv <- function(x, y) {
  best <- NULL
  for (span in c(0.05, 0.075, 0.1, 0.15, 0.2, 0.3, 0.45, 0.7)) {
    fit <- tryCatch(suppressWarnings(stats::loess(y ~ x, span = span, degree = 2)),
                    error = function(e) NULL)
    if (is.null(fit)) next
    n <- length(y)
    gcv <- n * sum(stats::residuals(fit)^2) / (n - fit$trace.hat)^2
    if (is.finite(gcv) && (is.null(best) || gcv < best$gcv)) best <- list(gcv = gcv, fit = fit)
  }
  if (is.null(best)) rep(NA_real_, length(y)) else stats::fitted(best$fit)
}

# The Kovac-Silverman route: the readings interpolated to a regular grid,
# the wavelet transform with the noise of every coefficient tracked, hard
# universal thresholds from the MAD of the finest level, and the inverse
# read back at the positions by linear interpolation.
irregular_wavelets <- function(x, y) {
  tryCatch({
    grid <- wavethresh::makegrid(t = x, y = y)
    w <- wavethresh::irregwd(grid)
    levels <- 3:(wavethresh::nlevelsWT(w) - 1L)
    shrunk <- wavethresh::threshold(w, policy = "universal", type = "hard",
                                    dev = wavethresh::madmad, levels = levels)
    stats::approx(grid$gridt, wavethresh::wr(shrunk), x, rule = 2)$y
  }, error = function(e) rep(NA_real_, length(y)))
}

methods <- list(
  denoise = function(x, y) fitted(suppressWarnings(denoise(x, y))),
  `smooth.spline` = function(x, y) stats::predict(stats::smooth.spline(x, y), x)$y,
  `smooth.spline, all knots` = function(x, y) {
    stats::predict(stats::smooth.spline(x, y, all.knots = TRUE), x)$y
  },
  `loess, GCV span` = loess_gcv)
if (have_wavethresh) methods$`wavethresh irregwd` <- irregular_wavelets

errors_of <- function(k, i) {
  cl <- cells[[k]]
  set.seed(5000 + 100 * k + i)
  x <- cl$grid(cl$n)
  truth <- cl$f(x)
  y <- truth + stats::rnorm(cl$n) * cl$sd(x)
  vapply(methods, function(m) mean((m(x, y) - truth)^2), 0)
}

cat(sprintf(paste("Our designs: median over %d replications of the mean squared error,",
                  "and its ratio to smooth.spline(all.knots = TRUE)%s\n\n"),
            replications, if (have_wavethresh) "" else " (wavethresh missing)"))
cat("| cell | n | grid | looked at |", paste(names(methods), collapse = " | "),
    "| denoise / all knots |\n", sep = " ")
cat("|---|---|---|---|", strrep("---|", length(methods) + 1L), "\n", sep = "")
grid_name <- function(g) {
  if (identical(g, uniform)) "uniform" else if (identical(g, clustered)) "clustered" else "rounded"
}
for (k in seq_along(cells)) {
  e <- parallel::mclapply(seq_len(replications), function(i) errors_of(k, i), mc.cores = cores)
  medians <- apply(do.call(rbind, e), 2, stats::median)
  cl <- cells[[k]]
  cat(sprintf("| %s | %d | %s | %s | %s | %.2f |\n", cl$name, cl$n, grid_name(cl$grid),
              if (cl$looked) "yes" else "no", paste(sprintf("%.3g", medians), collapse = " | "),
              medians[["denoise"]] / medians[["smooth.spline, all knots"]]))
}
