# Denoising real data: 10-fold cross-validation of denoise() against
# smooth.spline() (its GCV default) on data sets that ship with R and MASS.
#
#   R_LIBS=build/R-library Rscript bench/denoise-real.R [repeats]
#
# Each data set is split into 10 folds at random (set.seed(1000 + r) for
# repeat r); each fold's readings are predicted from a fit to the other nine
# (predict() for both methods) and the error is the mean squared prediction
# error over all readings. The table gives the error of each method over
# the repeats' mean and the ratio of denoise()'s to smooth.spline()'s.
# The table marks how each data set served: "yes", its figures guided the
# choices; "seen", they were looked at while the method was chosen (every
# change was run on them); "held out", run only once the method was final.
suppressPackageStartupMessages(library(varkel))
if (exists("denoise_under_test")) denoise <- denoise_under_test

args <- commandArgs(TRUE)
repeats <- if (length(args) >= 1L) as.integer(args[1L]) else 5L

complete <- function(x, y) {
  ok <- is.finite(x) & is.finite(y)
  list(x = as.double(x[ok]), y = as.double(y[ok]))
}
real_data <- list(
  `mcycle: accel ~ times` = list(d = complete(MASS::mcycle$times, MASS::mcycle$accel),
                                 tuned = TRUE),
  `faithful: eruptions ~ waiting` = list(d = complete(faithful$waiting, faithful$eruptions),
                                          tuned = TRUE),
  `GAGurine: GAG ~ Age` = list(d = complete(MASS::GAGurine$Age, MASS::GAGurine$GAG), tuned = TRUE),
  `faithful: waiting ~ eruptions` = list(d = complete(faithful$eruptions, faithful$waiting),
                                          tuned = FALSE),
  `Boston: medv ~ lstat` = list(d = complete(MASS::Boston$lstat, MASS::Boston$medv), tuned = FALSE),
  `geyser: waiting ~ duration` = list(d = complete(MASS::geyser$duration, MASS::geyser$waiting),
                                       tuned = FALSE),
  `airquality: Ozone ~ Temp` = list(d = complete(airquality$Temp, airquality$Ozone), tuned = FALSE),
  `cars: dist ~ speed` = list(d = complete(cars$speed, cars$dist), tuned = FALSE),
  `Nile: flow ~ year` = list(d = complete(as.double(time(Nile)), as.double(Nile)), tuned = FALSE),
  `LakeHuron: level ~ year` = list(d = complete(as.double(time(LakeHuron)), as.double(LakeHuron)),
                                    tuned = FALSE),
  `Boston: medv ~ rm` = list(d = complete(MASS::Boston$rm, MASS::Boston$medv), tuned = FALSE),
  # Held out: run once, with the method final.
  `Cars93: MPG.city ~ Horsepower` = list(d = complete(MASS::Cars93$Horsepower,
                                                      MASS::Cars93$MPG.city), tuned = NA),
  `ChickWeight: weight ~ Time` = list(d = complete(ChickWeight$Time, ChickWeight$weight),
                                      tuned = NA),
  `quakes: mag ~ depth` = list(d = complete(quakes$depth, quakes$mag), tuned = NA),
  `wtloss: Weight ~ Days` = list(d = complete(MASS::wtloss$Days, MASS::wtloss$Weight), tuned = NA),
  `whiteside: Gas ~ Temp` = list(d = complete(MASS::whiteside$Temp, MASS::whiteside$Gas),
                                 tuned = NA),
  `airquality: Ozone ~ Wind` = list(d = complete(airquality$Wind, airquality$Ozone), tuned = NA),
  `birthwt: bwt ~ lwt` = list(d = complete(MASS::birthwt$lwt, MASS::birthwt$bwt), tuned = NA),
  `hills: time ~ dist` = list(d = complete(MASS::hills$dist, MASS::hills$time), tuned = NA))

cv_errors <- function(d, r) {
  n <- length(d$x)
  set.seed(1000 + r)
  fold <- sample(rep_len(1:10, n))
  errors <- c(denoise = 0, smooth.spline = 0)
  for (k in 1:10) {
    test <- fold == k
    train <- !test
    fit <- suppressWarnings(denoise(d$x[train], d$y[train]))
    spline <- smooth.spline(d$x[train], d$y[train])
    errors[["denoise"]] <- errors[["denoise"]] + sum((d$y[test] - predict(fit, d$x[test]))^2)
    errors[["smooth.spline"]] <- errors[["smooth.spline"]] +
      sum((d$y[test] - predict(spline, d$x[test])$y)^2)
  }
  errors / n
}

cat(sprintf("10-fold cross-validation, %d repeats: mean squared prediction error\n\n", repeats))
cat("| data | readings | distinct x | used | denoise | smooth.spline (GCV) | ratio |\n")
cat("|---|---|---|---|---|---|---|\n")
for (name in names(real_data)) {
  d <- real_data[[name]]$d
  e <- rowMeans(vapply(seq_len(repeats), function(r) cv_errors(d, r), numeric(2)))
  cat(sprintf("| %s | %d | %d | %s | %.4g | %.4g | %.2f |\n", name, length(d$x),
              length(unique(d$x)), {
                tuned <- real_data[[name]]$tuned
                if (is.na(tuned)) "held out" else if (tuned) "yes" else "seen"
              },
              e[["denoise"]], e[["smooth.spline"]], e[["denoise"]] / e[["smooth.spline"]]))
}
