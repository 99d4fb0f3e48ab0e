# The main job: the lifting transform of a real irregular data set, the
# motorcycle crash data (MASS::mcycle: head acceleration in g against time in
# ms after impact, 133 readings at 94 distinct times), through .C with every
# prediction scheme, then the inverse back; a table and a picture.
suppressPackageStartupMessages(library(varkel))

native <- function(routine, ...) .C(routine, ..., PACKAGE = "varkel")
picture <- if (length(commandArgs(TRUE))) commandArgs(TRUE)[1] else "mcycle.png"

mcycle <- MASS::mcycle
times <- sort(unique(mcycle$times))
accel <- as.vector(tapply(mcycle$accel, mcycle$times, mean))
n <- length(times)
cat(sprintf("mcycle: %d readings at %d distinct times; readings that share a time are\n",
            nrow(mcycle), n))
cat("collapsed to their mean, as approx(ties = mean) does (a zero-length interval\n")
cat("would make the local fits singular).\n\n")

keep <- 8L
side <- 2L
forward <- function(scheme) {
  steps <- n - keep
  r <- native("fwtnp", times, accel, keep, 1L, 0L, side, 0L, as.integer(scheme), as.integer(n),
              double(n), double(steps), double(n), double(steps * (6 * side + 5)), integer(n),
              0L, 0L, double(1), 0L, double(n))
  list(coeffs = r[[10]], removed_lengths = r[[11]], lengths = r[[12]], lca = r[[13]],
       remaining = r[[14]], row_length = r[[15]], steps = steps)
}
inverse <- function(f) {
  native("invtnp", times, f$coeffs, f$lengths[1:keep], f$removed_lengths, f$remaining[1:keep],
         f$lca, f$steps, keep, f$steps, f$row_length, integer(n), double(n))[[2]]
}
removed_points <- function(f) as.integer(f$lca[(seq_len(f$steps) - 1) * f$row_length + 1])

schemes <- c("linear", "quadratic", "cubic", "adaptive order", "adaptive neighbourhood")
results <- lapply(seq_along(schemes), function(scheme) {
  repeats <- 200
  seconds <- system.time(for (i in seq_len(repeats)) f <- forward(scheme))[["elapsed"]]
  back <- inverse(f)
  removed <- removed_points(f)
  list(f = f, removed = removed,
       row = data.frame(scheme = schemes[scheme], kept = keep,
                        max_error = max(abs(back - accel)),
                        sum_sq_details = sum(f$coeffs[removed]^2),
                        ms_per_transform = 1000 * seconds / repeats))
})
table <- do.call(rbind, lapply(results, `[[`, "row"))
cat(sprintf("Forward transform to %d coarse points (%d neighbours a side, with a constant\n",
            keep, side))
cat("term) and the inverse back to the data:\n\n")
print(format(table, digits = 3), row.names = FALSE)

# The picture: the data with the coarse coefficients of the linear scheme,
# and the details of every scheme against time, each drawn at its removed
# interval length (the scale at which the point left).
png(picture, width = 1000, height = 900, res = 110)
layout(matrix(c(1, 1, 2, 3, 4, 5, 6, 6), 4, byrow = TRUE))
par(mar = c(4, 4, 2.5, 1))
linear <- results[[1]]$f
coarse <- linear$remaining[1:keep]
plot(times, accel, pch = 16, col = "grey55", xlab = "time (ms)", ylab = "acceleration (g)",
     main = "mcycle (repeated times averaged) and the 8 coarse coefficients, linear scheme")
points(times[coarse], linear$coeffs[coarse], pch = 19, col = "firebrick", cex = 1.4)
lines(times[coarse], linear$coeffs[coarse], col = "firebrick")
for (s in seq_along(schemes)) {
  f <- results[[s]]$f
  removed <- results[[s]]$removed
  plot(times[removed], f$coeffs[removed], type = "h", lwd = 2,
       col = hcl.colors(f$steps, "viridis")[rank(f$removed_lengths, ties.method = "first")],
       xlab = "time (ms)", ylab = "detail (g)",
       main = paste0("details, ", schemes[s], " (dark: removed at a fine scale)"))
  abline(h = 0, col = "grey70")
}
dev.off()
cat(sprintf("\nPicture of the data, the coarse coefficients and the details: %s\n",
            normalizePath(picture)))
