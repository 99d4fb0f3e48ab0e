\name{plot.varkel_lift}
\alias{plot.varkel_lift}
\title{Plot a Lifting Transform}
\description{
  Two panels: the data with the kept points' coarse coefficients, and the
  details by position and by the scale at which they were removed.
}
\usage{
\method{plot}{varkel_lift}(x, which = 1:2, main = NULL, xlab = axis_labels(x)[["x"]],
     ylab = axis_labels(x)[["y"]], \dots)
}
\arguments{
  \item{x}{a \code{"varkel_lift"} object.}
  \item{which}{the panels: 1 the data, 2 the details. With one panel the
    plot goes into the current figure, so it can join a layout of your
    own.}
  \item{main}{titles of the panels, recycled; \code{NULL} for the defaults.}
  \item{xlab, ylab}{axis labels for the positions and the values; by
    default the formula's variables, or the expressions of the call
    (\code{lift(mcycle$times, mcycle$accel)} labels its axes
    \code{mcycle$times} and \code{mcycle$accel}).}
  \item{\dots}{further graphical parameters for \code{plot}.}
}
\details{
  The first panel draws the data (after collapsing repeated positions) in
  grey and the coarse coefficients of the points still present in red,
  joined by a line. The second draws every detail as a disc at the position
  of its point and at the interval length the point had when it was
  removed (a log axis: fine scales at the bottom), with area proportional
  to the size of the detail, blue for positive, red for negative; a legend
  gives two reference sizes. Large discs at fine scales mark sharp features
  or outliers; at coarse scales, the broad shape.
}
\value{\code{x}, invisibly.}
\seealso{\code{\link{lift}}.}
\examples{
if (requireNamespace("MASS", quietly = TRUE)) {
  mc <- suppressWarnings(lift(MASS::mcycle$times, MASS::mcycle$accel,
                              keep = 8, scheme = "adaptive", neighbours = 2))
  plot(mc, xlab = "time (ms)", ylab = "acceleration (g)")
  plot(unlift(mc, 30), which = 1)
}
}
\keyword{hplot}
