# The main job's last part: denoise() on the motorcycle crash data
# (MASS::mcycle: head acceleration in g against time in ms after impact,
# 133 readings at 94 distinct times), the fitted curve in brief, and a
# picture of the data with the curve.
suppressPackageStartupMessages(library(varkel))

picture <- if (length(commandArgs(TRUE))) commandArgs(TRUE)[1] else "mcycle-denoise.png"
mcycle <- MASS::mcycle

# denoise() collapses readings that share a time, as lift() does, and says so.
fit <- withCallingHandlers(
  denoise(mcycle$times, mcycle$accel),
  warning = function(w) {
    cat("denoise:", conditionMessage(w), "\n\n")
    invokeRestart("muffleWarning")
  })
print(fit)

grid <- fit$grid[order(fit$grid$x), ]
shown <- grid[unique(round(seq(1, nrow(grid), length.out = 12))), ]
cat("\nThe fitted curve at 12 of the", nrow(grid), "distinct times",
    "(reading: the mean of the readings at that time):\n\n")
print(data.frame(time = shown$x, readings = shown$count, reading = round(shown$y, 1),
                 fitted = round(shown$fit, 1)), row.names = FALSE)
residuals <- residuals(fit)
cat(sprintf("\nResiduals: standard deviation %.1f g over all readings; %.1f g before 15 ms,",
            stats::sd(residuals), stats::sd(residuals[mcycle$times < 15])),
    sprintf("%.1f g after.\n", stats::sd(residuals[mcycle$times >= 15])))
cat(sprintf("Noise level of a reading (%s): %.1f g at 10 ms, %.1f g at 30 ms, %.1f g at 50 ms.\n",
            fit$settings$noise, fit$noise_sd[which.min(abs(mcycle$times - 10))],
            fit$noise_sd[which.min(abs(mcycle$times - 30))],
            fit$noise_sd[which.min(abs(mcycle$times - 50))]))

png(picture, width = 1000, height = 600, res = 110)
plot(fit, main = "mcycle: the readings and the curve denoise() finds",
     xlab = "time after impact (ms)", ylab = "head acceleration (g)")
invisible(dev.off())
cat(sprintf("\nPicture of the readings and the denoised curve: %s\n", normalizePath(picture)))
