\name{varkel-package}
\alias{varkel-package}
\alias{varkel}
\docType{package}
\title{Lifting Transforms for Functions Observed on Irregular Grids}
\description{
  A lifting transform for a function observed at irregular, unsorted
  positions. The forward transform, \code{\link{lift}}, removes points one
  at a time, each time the point whose interval is shortest (or the next
  of an order you give). It predicts the point from its neighbours by a
  local linear, quadratic or cubic least-squares fit, or chooses the fit
  adaptively, keeps the prediction error as the point's detail, and
  updates the neighbours so that the coarse coefficients keep the local
  mean. \code{\link{unlift}} puts the points back, all of them or any
  number of steps, from the coefficients as they stand: details shrunk
  between the two give a smoothed reconstruction.

  The transform matrix or the squared norms of its rows (the variance of
  each coefficient under unit white noise) come with \code{lift(matrix =
  )}; \code{\link{dual_matrix}} builds the dual transform matrix from the
  record of the steps, and \code{\link{steps_to_undo}} tells how many
  inverse steps bring given points back.

  \code{\link{denoise}} estimates the curve under noisy readings by
  shrinking the details, for one series or many at once on the parallel
  engine of \code{future::plan()}.

  The transforms are native routines called through \code{.C}, every one
  registered with its argument count and types; the R functions take
  positions and readings or a formula with \code{data}, drop missing
  readings by \code{na.action}, check every argument before the call,
  collapse repeated positions, and allocate every output at its full size.
  A long native call stops at an interrupt. \code{vignette("varkel")}
  walks through lifting and denoising real data.
}
\section{Functions}{
  \tabular{ll}{
    \code{\link{lift}} \tab the forward transform, giving a \code{"varkel_lift"} object\cr
    \code{\link{unlift}} \tab the inverse, to any level\cr
    \code{\link{dual_matrix}} \tab the dual transform matrix\cr
    \code{\link{steps_to_undo}} \tab the inverse steps that bring given points back\cr
    \code{\link{denoise}} \tab denoising, from positions and readings, a formula, or many series\cr
    \code{\link[=plot.varkel_lift]{plot}} \tab the data with the coarse coefficients, and the details by position and scale\cr
    \code{\link[=print.varkel_lift]{print}}, \code{summary}, \code{coef}, \code{as.data.frame} \tab the other methods
  }
}
\examples{
if (requireNamespace("MASS", quietly = TRUE)) {
  # Head acceleration against time after a simulated motorcycle crash:
  # 133 readings at 94 distinct times.
  lt <- lift(MASS::mcycle$times, MASS::mcycle$accel, keep = 8, scheme = "adaptive")
  plot(lt)
  max(abs(coef(unlift(lt)) - lt$y))
}
}
\keyword{package}
\keyword{smooth}
