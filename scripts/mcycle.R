# The main job: the lifting transform of a real irregular data set, the
# motorcycle crash data (MASS::mcycle: head acceleration in g against time in
# ms after impact, 133 readings at 94 distinct times), with every prediction
# scheme through lift(), then back with unlift(); a table and a picture.
suppressPackageStartupMessages(library(varkel))

picture <- if (length(commandArgs(TRUE))) commandArgs(TRUE)[1] else "mcycle.png"
mcycle <- MASS::mcycle

# lift() collapses the readings that share a time to their mean, as
# approx(ties = mean) does, and says so.
first <- withCallingHandlers(lift(mcycle$times, mcycle$accel),
                             warning = function(w) {
                               cat("lift():", conditionMessage(w), "\n\n")
                               invokeRestart("muffleWarning")
                             })
times <- first$x
accel <- first$y

keep <- 8
neighbours <- 2
schemes <- c("linear", "quadratic", "cubic", "adaptive", "adaptive-neighbourhood")
results <- lapply(schemes, function(scheme) {
  repeats <- 200
  seconds <- system.time(for (i in seq_len(repeats)) {
    lt <- lift(times, accel, keep = keep, scheme = scheme, neighbours = neighbours)
  })[["elapsed"]]
  back <- unlift(lt)
  details <- coef(lt)[lt$removed]
  list(lift = lt,
       row = data.frame(scheme = scheme, kept = length(lt$remaining),
                        max_error = max(abs(coef(back) - accel)),
                        sum_sq_details = sum(details^2),
                        ms_per_transform = 1000 * seconds / repeats))
})
table <- do.call(rbind, lapply(results, `[[`, "row"))
cat(sprintf("Forward transform to %d coarse points (%d neighbours a side, with a constant\n",
            keep, neighbours))
cat("term) and the inverse back to the data:\n\n")
print(format(table, digits = 3), row.names = FALSE)

# The picture: the data with the coarse coefficients of the adaptive scheme,
# and the details of every scheme by position and by the scale at which
# they were removed.
grDevices::png(picture, width = 1100, height = 1150, res = 110)
layout(matrix(c(1, 1, 2, 3, 4, 5, 6, 6), 4, byrow = TRUE), heights = c(1.15, 1, 1, 1))
par(mar = c(4, 4.3, 2.5, 1))
plot(results[[4]]$lift, which = 1, xlab = "time (ms)", ylab = "acceleration (g)",
     main = "mcycle (repeated times averaged) and the 8 coarse coefficients, adaptive scheme")
for (s in seq_along(schemes)) {
  plot(results[[s]]$lift, which = 2, xlab = "time (ms)", main = paste0("details, ", schemes[s]))
}
invisible(grDevices::dev.off())
cat(sprintf("\nPicture of the data, the coarse coefficients and the details: %s\n",
            normalizePath(picture)))
