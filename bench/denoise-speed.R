# The time and memory of the native denoising engine (varkel_denoise, reached
# through varkel:::denoise_classic, the front end of the method it holds)
# against what a user would pick instead, in the same run, as ratios. The
# exported denoise() runs the combined method, its transforms through
# varkel_denoise_transforms (the second table).
#
#   scripts/demo                                          # builds and installs into build/R-library
#   R_LIBS=build/R-library Rscript bench/denoise-speed.R [largest n] [huge]
#
# Data: per n, an irregular grid t = cumsum(0, |Z_1|, ..., |Z_{n-1}|),
# Z ~ N(1, 0.4^2), scaled to [0, 1] (the published design's), heavisine
# with N(0, 0.3^2) noise, drawn after set.seed(n). Time per call: the
# fastest of a few calls (more at small n), on one core of a machine shared
# with other jobs. Peak memory: in a fresh R process of its own, the
# resident set's peak during one call over what the process held before
# (the kernel's high-water mark, reset before the call). The stage shares are those the engine reports for one call, and
# the R around it (argument checks, collapsing, the result) is the rest.
#
# Compared: smooth.spline() with its GCV default; wavethresh's irregular
# route (makegrid, irregwd, threshold, wr, then linear interpolation back to
# the readings), where it is installed (nothing is installed for it);
# and at n up to 10^5 the R implementation of the engine's method (its
# oracle in tests/). With `huge`, a call with orders = 1 at n = 10^7 of the engine and
# of denoise(), each in a process of its own, its time and peaks.
#
# A second table times the exported denoise() at its defaults (the combined
# method, its transforms in one native call, varkel_denoise_transforms, its
# smooth fit in another, varkel_denoise_smooth) against smooth.spline and
# wavethresh on the same data in the same run, beside the same call with the
# R code of either native part in its place (their oracles in tests/), at
# n = 1024 to 10^6 (the R code up to 10^5), with the shares of its time by
# stage (each stage's function timed by a wrapper in its place).
#
# A third table times denoise() at its defaults on threads = 4 beside
# threads = 1 at n = 10^4 to 10^6, in the same run: the two calls
# alternate, the fastest of each kept; the peaks in processes of their own
# and the estimates the call is weighed by. `threads` as an argument runs
# that table alone (the others are left empty).
suppressPackageStartupMessages(library(varkel))
denoise <- getFromNamespace("denoise_classic", "varkel")

args <- commandArgs(TRUE)
if (length(args) == 3L && args[1L] == "memory") {
  # A child process: the peak of one call, in MB.
  n <- as.numeric(args[3L])
  set.seed(n)
  t <- cumsum(c(0, abs(rnorm(n - 1L, 1, 0.4))))
  x <- (t - min(t)) / (max(t) - min(t))
  y <- 4 * sin(4 * pi * x) - sign(x - 0.3) - sign(0.72 - x) + rnorm(n, 0, 0.3)
  call <- switch(args[2L],
    denoise = function() denoise(x, y, seed = 1),
    combined = function() varkel::denoise(x, y),
    combined_4 = function() varkel::denoise(x, y, threads = 4),
    one = function() denoise(x, y, orders = 1),
    combined_one = function() varkel::denoise(x, y, orders = 1),
    spline = function() smooth.spline(x, y))
  rm(t)
  # Warmed up on a few points: the code's own pages are not the call's.
  small <- seq_len(64)
  switch(args[2L], spline = smooth.spline(x[small], y[small]),
         combined = , combined_4 = varkel::denoise(x[small], y[small]),
         denoise(x[small], y[small], seed = 1))
  gc()
  kib <- function(field) {
    line <- grep(paste0("^", field, ":"), readLines("/proc/self/status"), value = TRUE)
    as.numeric(sub("^[^0-9]*([0-9]+).*$", "\\1", line))
  }
  cat("5", file = "/proc/self/clear_refs")
  before <- kib("VmRSS")
  seconds <- system.time(call())[["elapsed"]]
  # The call's peak in MB, its time in seconds and the process's largest
  # resident set (its data and R included) in MB.
  cat(seconds, (kib("VmHWM") - before) / 1024, kib("VmHWM") / 1024, "\n")
  quit(save = "no")
}
largest <- if (length(args) >= 1L) as.numeric(args[1L]) else 1e6
huge <- "huge" %in% args
threads_only <- "threads" %in% args
sizes <- c(256, 1024, 1e4, 1e5, 1e6)
sizes <- sizes[sizes <= largest & !threads_only]

# wavethresh is compared where it is installed; the columns are "-" where not.
have_wavethresh <- requireNamespace("wavethresh", quietly = TRUE)

oracle_file <- file.path("tests", "testthat", "helper-denoise-oracle.R")
oracle <- if (file.exists(oracle_file)) {
  e <- new.env()
  sys.source(oracle_file, e)
  e$denoise_oracle
}

heavisine <- function(u) 4 * sin(4 * pi * u) - sign(u - 0.3) - sign(0.72 - u)
design <- function(n) {
  set.seed(n)
  t <- cumsum(c(0, abs(rnorm(n - 1L, 1, 0.4))))
  u <- (t - min(t)) / (max(t) - min(t))
  list(x = u, y = heavisine(u) + rnorm(n, 0, 0.3))
}

# The fastest of `times` calls, in ms.
measure <- function(f, times) {
  best <- Inf
  for (k in seq_len(times)) {
    start <- proc.time()[["elapsed"]]
    f()
    best <- min(best, proc.time()[["elapsed"]] - start)
  }
  c(ms = 1000 * best)
}
script <- sub("^--file=", "", grep("^--file=", commandArgs(FALSE), value = TRUE))
# The peak memory of one call in a fresh process, in MB.
peak_mb <- function(what, n) {
  child_call(what, n)[["peak"]]
}
# One call in a fresh process: its seconds, its peak and the process's, in MB.
child_call <- function(what, n) {
  out <- system2(file.path(R.home("bin"), "Rscript"), c(script, "memory", what, format(n, scientific = FALSE)),
                 stdout = TRUE)
  stats::setNames(as.numeric(strsplit(trimws(out[length(out)]), " +")[[1L]]),
                  c("seconds", "peak", "process"))
}
# proc.time() counts in milliseconds: a fast call is timed over a batch.
batched <- function(f, n) {
  batch <- max(1L, as.integer(2e4 / n))
  function() for (k in seq_len(batch)) f()
}
per_call <- function(r, n) r[["ms"]] / max(1L, as.integer(2e4 / n))

wavethresh_route <- function(x, y) {
  grid <- wavethresh::makegrid(t = x, y = y)
  shrunk <- wavethresh::threshold(wavethresh::irregwd(grid), policy = "universal",
                                  dev = wavethresh::madmad)
  stats::approx(grid$gridt, wavethresh::wr(shrunk), xout = x, rule = 2)$y
}

stage_shares <- function(d, total_ms) {
  n <- length(d$x)
  r <- getFromNamespace("denoise_routine", "varkel")(
    list(x = d$x, y = d$y), 2L, 1L, TRUE, 0L, 1L, FALSE, 1L, 0, NULL, NULL, 5L,
    getFromNamespace("jitter_moves", "varkel")(d$x, 5L, 1), TRUE)
  s <- 1000 * r$seconds
  shares <- c(s, max(total_ms - sum(s), 0)) / max(total_ms, sum(s))
  paste(sprintf("%.0f", 100 * shares), collapse = " / ")
}

info <- Sys.info()
cat(sprintf("Denoising engine speed and memory: %s, %s, R %s, %d cores\n\n",
            gsub("\\s+", " ", system("grep -m1 'model name' /proc/cpuinfo | cut -d: -f2", intern = TRUE)),
            info[["sysname"]], getRversion(), parallel::detectCores()))
cat("| n | engine ms | smooth.spline ms | ratio | wavethresh ms | ratio |",
    "orders = 1 ms | ratio | same method in R ms | peak MB | estimated | smooth.spline peak MB |",
    "stages % (orders / forward / shrink / inverse / R) |\n")
cat("|", strrep("---|", 13), "\n", sep = "")
for (n in sizes) {
  d <- design(n)
  times <- if (n <= 1024) 15L else if (n <= 1e4) 5L else if (n <= 1e5) 3L else 1L
  ours <- measure(batched(function() denoise(d$x, d$y, seed = 1), n), times)
  peak_ours <- peak_mb("denoise", n)
  spline <- measure(batched(function() smooth.spline(d$x, d$y), n), times)
  spline_mb <- peak_mb("spline", n)
  one <- measure(batched(function() denoise(d$x, d$y, orders = 1), n), times)
  wave <- if (have_wavethresh) per_call(measure(batched(function() wavethresh_route(d$x, d$y), n),
                                                times), n) else NA
  before <- if (!is.null(oracle) && n <= 1e5) {
    per_call(measure(batched(function() oracle$denoise(d$x, d$y, seed = 1), n),
                     if (n <= 1e4) 3L else 1L), n)
  } else NA
  ms <- per_call(ours, n)
  sp <- per_call(spline, n)
  o1 <- per_call(one, n)
  cat(sprintf("| %s | %.2f | %.2f | %.2f | %s | %s | %.2f | %.2f | %s | %.0f | %s | %.0f | %s |\n",
              format(n, scientific = n >= 1e4), ms, sp, ms / sp,
              if (is.na(wave)) "-" else sprintf("%.2f", wave),
              if (is.na(wave)) "-" else sprintf("%.2f", ms / wave),
              o1, o1 / sp, if (is.na(before)) "-" else sprintf("%.1f", before),
              peak_ours, local({
                old <- options(varkel.memory_limit = 1)
                on.exit(options(old))
                m <- tryCatch(denoise(d$x, d$y, seed = 1), error = conditionMessage)
                sub(".* needs about ([^ ]+ [A-Za-z]+) .*", "\\1", m)
              }), spline_mb, stage_shares(d, ms)))
}

transforms_file <- file.path("tests", "testthat", "helper-denoise-transforms-oracle.R")
r_path <- if (file.exists(transforms_file)) {
  e <- new.env()
  sys.source(transforms_file, e)
  e$transforms_oracle$denoise
}
# The smooth coarse-scale fit as R code, with its n by m basis: the call as
# it was before varkel_denoise_smooth.
stages_file <- file.path("tests", "testthat", "helper-denoise-stages-oracle.R")
r_smooth <- if (file.exists(stages_file)) {
  e <- new.env()
  sys.source(stages_file, e)
  e$stages_oracle$denoise
}
# The shares of a denoise() call's time by stage, over `calls` calls: each
# stage's function in the package timed by a wrapper put in its place for
# the while, the rest of the call's time the R around them.
denoise_stages <- c(transforms = "transforms_routine", smooth = "smooth_fit",
                    combination = "sure_weights", noise = "noise_profile",
                    first = "forward_routine")
denoise_shares <- function(d, calls) {
  ns <- asNamespace("varkel")
  spent <- stats::setNames(numeric(length(denoise_stages)), names(denoise_stages))
  originals <- lapply(denoise_stages, get, envir = ns)
  on.exit(for (stage in names(denoise_stages)) {
    utils::assignInNamespace(denoise_stages[[stage]], originals[[stage]], ns)
  })
  for (stage in names(denoise_stages)) local({
    f <- originals[[stage]]
    name <- stage
    utils::assignInNamespace(denoise_stages[[stage]], function(...) {
      start <- proc.time()[["elapsed"]]
      on.exit(spent[[name]] <<- spent[[name]] + proc.time()[["elapsed"]] - start)
      f(...)
    }, ns)
  })
  start <- proc.time()[["elapsed"]]
  for (k in seq_len(calls)) varkel::denoise(d$x, d$y)
  total <- proc.time()[["elapsed"]] - start
  shares <- c(spent, rest = max(total - sum(spent), 0)) / max(total, sum(spent))
  paste(sprintf("%.0f", 100 * shares), collapse = " / ")
}

cat("\nThe exported denoise() at its defaults (the combined method)\n\n")
cat("| n | denoise() ms | smooth.spline ms | ratio | wavethresh ms | ratio |",
    "smooth fit in R ms | ratio | R transforms ms | ratio to smooth.spline |",
    "peak MB | estimated | smooth.spline peak MB |",
    "stages % (transforms / smooth fit / combination / noise along x / first transform / rest) |\n")
cat("|", strrep("---|", 14), "\n", sep = "")
for (n in c(1024, 1e4, 1e5, 1e6)[c(1024, 1e4, 1e5, 1e6) <= largest & !threads_only]) {
  d <- design(n)
  times <- if (n <= 1024) 15L else if (n <= 1e4) 5L else if (n <= 1e5) 3L else 1L
  slow <- if (n <= 1e4) 3L else 1L
  ms <- per_call(measure(batched(function() varkel::denoise(d$x, d$y), n), times), n)
  sp <- per_call(measure(batched(function() smooth.spline(d$x, d$y), n), times), n)
  wave <- if (have_wavethresh) per_call(measure(batched(function() wavethresh_route(d$x, d$y), n),
                                                times), n) else NA
  smooth_r <- if (!is.null(r_smooth) && n <= 1e5) {
    per_call(measure(batched(function() r_smooth(d$x, d$y), n), times), n)
  } else NA
  before <- if (!is.null(r_path) && n <= 1e5) {
    per_call(measure(batched(function() r_path(d$x, d$y), n), slow), n)
  } else NA
  estimated <- local({
    old <- options(varkel.memory_limit = 1)
    on.exit(options(old))
    m <- tryCatch(varkel::denoise(d$x, d$y), error = conditionMessage)
    sub(".* needs about ([^ ]+ [A-Za-z]+) .*", "\\1", m)
  })
  shown <- function(v, digits = 1) if (is.na(v)) "-" else sprintf(paste0("%.", digits, "f"), v)
  cat(sprintf("| %s | %.2f | %.2f | %.2f | %s | %s | %s | %s | %s | %s | %.0f | %s | %.0f | %s |\n",
              format(n, scientific = n >= 1e4), ms, sp, ms / sp, shown(wave, 2), shown(ms / wave, 2),
              shown(smooth_r), shown(smooth_r / sp, 2), shown(before), shown(before / sp, 2),
              peak_mb("combined", n), estimated, peak_mb("spline", n),
              denoise_shares(d, max(1L, as.integer(1e5 / n)))))
}


# The estimate of a call, as the error with too little memory gives it.
estimated_text <- function(f) {
  old <- options(varkel.memory_limit = 1)
  on.exit(options(old))
  m <- tryCatch(f(), error = conditionMessage)
  sub(".* needs about ([^ ]+ [A-Za-z]+) .*", "\\1", m)
}
cat("\nThe exported denoise() at its defaults on 4 threads beside 1\n\n")
cat("| n | threads = 1 ms | threads = 4 ms | ratio | peak MB, 1 | peak MB, 4 |",
    "estimated, 1 | estimated, 4 |\n")
cat("|", strrep("---|", 8), "\n", sep = "")
for (n in c(1e4, 1e5, 1e6)[c(1e4, 1e5, 1e6) <= largest]) {
  d <- design(n)
  times <- if (n <= 1e4) 5L else if (n <= 1e5) 3L else 2L
  one <- batched(function() varkel::denoise(d$x, d$y), n)
  four <- batched(function() varkel::denoise(d$x, d$y, threads = 4), n)
  best <- c(Inf, Inf)
  for (k in seq_len(times)) {
    best[1L] <- min(best[1L], measure(one, 1L))
    best[2L] <- min(best[2L], measure(four, 1L))
  }
  ms <- c(per_call(c(ms = best[1L]), n), per_call(c(ms = best[2L]), n))
  cat(sprintf("| %s | %.1f | %.1f | %.2f | %.0f | %.0f | %s | %s |\n",
              format(n, scientific = TRUE), ms[1L], ms[2L], ms[2L] / ms[1L],
              peak_mb("combined", n), peak_mb("combined_4", n),
              estimated_text(function() varkel::denoise(d$x, d$y)),
              estimated_text(function() varkel::denoise(d$x, d$y, threads = 4))))
}

if (huge) {
  # Each call in a process of its own, beside the estimate it is weighed by.
  n <- 1e7
  d <- design(n)
  calls <- list(one = list(name = "the engine", f = function(...) denoise(..., seed = 1)),
                combined_one = list(name = "denoise()", f = varkel::denoise))
  cat("\n| n = 10^7, orders = 1 | s | peak MB | process peak MB | estimated |\n|---|---|---|---|---|\n")
  for (what in names(calls)) {
    estimated <- local({
      old <- options(varkel.memory_limit = 1)
      on.exit(options(old))
      m <- tryCatch(calls[[what]]$f(d$x, d$y, orders = 1), error = conditionMessage)
      sub(".* needs about ([^ ]+ [A-Za-z]+) .*", "\\1", m)
    })
    r <- child_call(what, n)
    cat(sprintf("| %s | %.1f | %.0f | %.0f | %s |\n", calls[[what]]$name, r[["seconds"]],
                r[["peak"]], r[["process"]], estimated))
  }
}
