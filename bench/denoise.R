# Denoising on irregular grids: the published simulation design, with our
# figures beside the published ones; then our own designs against
# smooth.spline, loess and wavethresh (bench/denoise-cells.R) and 10-fold
# cross-validation on real data (bench/denoise-real.R).
#
#   scripts/demo                                    # builds and installs into build/R-library
#   R_LIBS=build/R-library Rscript bench/denoise.R [replications] [cores] [tables]
#
# `tables` is "all" (the default) or "defaults", the first table alone
# before the other two benchmarks.
#
# Design: n = 1024; R's RNG "L'Ecuyer-CMRG"; per signal one grid
# t = cumsum(0, |Z_1|, ..., |Z_1023|), Z_k ~ N(1, 0.4^2), drawn after
# set.seed(201) for blocks, 202 bumps, 203 doppler, 204 heavisine, and
# u = (t - min t) / (max t - min t); the Donoho-Johnstone test functions at
# raw amplitude on u; noise N(0, 0.3^2) drawn after set.seed(i) for
# replication i = 1 ... 1000; error = mean over the points of (f - fhat)^2,
# reported as the median over the replications. The removal orders of the
# averages are drawn with denoise(seed = i).
#
# The errors are computed on `cores` processes (all by default). The time
# per call is the fastest of `timed` sequential calls on the data of the
# first replications of each signal, on one core: on a machine shared with
# other jobs the fastest call is the one least slowed by them.
suppressPackageStartupMessages(library(varkel))

args <- commandArgs(TRUE)
replications <- if (length(args) >= 1L) as.integer(args[1L]) else 1000L
cores <- if (length(args) >= 2L) as.integer(args[2L]) else min(8L, parallel::detectCores())
tables <- if (length(args) >= 3L) args[3L] else "all"
here <- local({
  file <- sub("^--file=", "", grep("^--file=", commandArgs(FALSE), value = TRUE))
  if (length(file)) dirname(file[1L]) else "bench"
})
timed <- min(replications, 40L)
n <- 1024L
RNGkind("L'Ecuyer-CMRG")

positions <- c(.1, .13, .15, .23, .25, .40, .44, .65, .76, .78, .81)
heights <- c(4, -5, 3, -4, 5, -4.2, 2.1, 4.3, -3.1, 5.1, -4.2)
widths <- c(.005, .005, .006, .01, .01, .03, .01, .01, .005, .008, .005)
signals <- list(
  blocks = function(u) {
    colSums(heights * (1 + sign(outer(positions, u, function(p, u) u - p))) / 2)
  },
  bumps = function(u) {
    colSums(heights / (1 + abs(outer(positions, u, function(p, u) (u - p)) / widths)^4))
  },
  doppler = function(u) sqrt(u * (1 - u)) * sin(2 * pi * 1.05 / (u + 0.05)),
  heavisine = function(u) 4 * sin(4 * pi * u) - sign(u - 0.3) - sign(0.72 - u))
grid_seeds <- c(blocks = 201, bumps = 202, doppler = 203, heavisine = 204)

# Published medians: the best irregular-grid lifting, the best of a
# fixed-filter lifting package over 240 settings, and the Kovac-Silverman
# interpolation route (wavethresh irregwd).
anchors <- data.frame(
  signal = names(signals),
  published_lifting = c(0.0094, 0.0190, 0.0082, 0.0093),
  fixed_filter = c(0.0098, 0.0210, 0.0086, 0.0094),
  interpolation = c(0.0232, 0.0250, 0.0082, 0.0109))

design <- lapply(names(signals), function(s) {
  set.seed(grid_seeds[[s]])
  t <- cumsum(c(0, abs(rnorm(n - 1L, 1, 0.4))))
  u <- (t - min(t)) / (max(t) - min(t))
  list(u = u, f = signals[[s]](u))
})
names(design) <- names(signals)

noisy <- function(d, i) {
  set.seed(i)
  d$f + rnorm(n, 0, 0.3)
}

# Median error over the replications and mean time per call of one
# configuration of denoise().
measure <- function(settings) {
  rows <- lapply(names(design), function(s) {
    d <- design[[s]]
    errors <- unlist(parallel::mclapply(seq_len(replications), function(i) {
      fit <- do.call(denoise, c(list(d$u, noisy(d, i), seed = i), settings))
      mean((d$f - fitted(fit))^2)
    }, mc.cores = cores))
    data <- lapply(seq_len(timed), function(i) noisy(d, i))
    seconds <- vapply(seq_len(timed), function(i) {
      start <- Sys.time()
      do.call(denoise, c(list(d$u, data[[i]], seed = i), settings))
      as.double(Sys.time() - start, units = "secs")
    }, 0)
    c(median = stats::median(errors), ms = 1000 * min(seconds))
  })
  names(rows) <- names(design)
  rows
}

digits4 <- function(v) sprintf("%.4f", v)
cat(sprintf("Denoising benchmark: n = %d, %d replications per signal, errors on %d cores\n\n",
            n, replications, cores))

default <- measure(list())
ours <- vapply(default, `[[`, 0, "median")
time <- vapply(default, `[[`, 0, "ms")
cat("Median over replications of mean (f - fhat)^2, denoise() with its defaults:\n\n")
cat("| signal | best published irregular-grid lifting | best fixed-filter lifting (240 settings) |",
    "interpolation route (irregwd) | ours | below the first | ms per call |\n")
cat("|---|---|---|---|---|---|---|\n")
for (k in seq_len(nrow(anchors))) {
  a <- anchors[k, ]
  cat("|", a$signal, "|", digits4(a$published_lifting), "|", digits4(a$fixed_filter), "|",
      digits4(a$interpolation), "|", digits4(ours[[k]]), "|",
      if (ours[[k]] < a$published_lifting) "yes" else "no", "|", sprintf("%.1f", time[[k]]),
      "|\n")
}

# A row per configuration: the median errors, whether all four are below
# the published irregular-grid figures, and the fastest call over the
# signals.
table_of <- function(label, configurations) {
  cat("\n| ", label, " | ", paste(names(design), collapse = " | "),
      " | all below | ms per call (fastest) |\n", sep = "")
  cat("|---|", strrep("---|", length(design) + 2L), "\n", sep = "")
  for (name in names(configurations)) {
    r <- measure(configurations[[name]])
    medians <- vapply(r, `[[`, 0, "median")
    cat("| ", name, " | ", paste(digits4(medians), collapse = " | "), " | ",
        if (all(medians < anchors$published_lifting)) "yes" else "no", " | ",
        sprintf("%.1f", min(vapply(r, `[[`, 0, "ms"))), " |\n", sep = "")
  }
}

if (tables == "all") {
cat("\nOrder averaging (the other settings at their defaults): median error by signal\n")
table_of("orders", list(`1` = list(orders = 1), `2` = list(orders = 2), `3` = list(orders = 3),
                        `5 (default)` = list(orders = 5), `10` = list(orders = 10)))

cat("\nOther rules, no blend, a fixed rate:\n")
table_of("settings", list(
  `ebayes, 1 order, no blend` = list(orders = 1, blend = FALSE),
  `ebayes, 1 order, rate 0.3` = list(orders = 1, rate = 0.3),
  `ebayes, 2 orders, rate 0.3` = list(orders = 2, rate = 0.3),
  `hard universal, 1 order` = list(orders = 1, rule = "hard"),
  `hard universal, 2 orders` = list(orders = 2, rule = "hard"),
  `hard universal, 1 order, no blend` = list(orders = 1, rule = "hard", blend = FALSE),
  `soft universal, 1 order` = list(orders = 1, rule = "soft")))
}

# Our designs and the real data, with their own default sizes.
commandArgs <- function(trailingOnly = FALSE) c("20", as.character(cores))
cat("\n")
source(file.path(here, "denoise-cells.R"), local = new.env())
commandArgs <- function(trailingOnly = FALSE) "5"
cat("\n")
source(file.path(here, "denoise-real.R"), local = new.env())
