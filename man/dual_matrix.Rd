\name{dual_matrix}
\alias{dual_matrix}
\title{Dual Transform Matrix of a Lifting Transform}
\description{
  The \code{n x n} matrix that maps the values to the coefficients of a
  transform, built from its record as the product of one matrix per step.
}
\usage{
dual_matrix(object, progress = FALSE)
}
\arguments{
  \item{object}{a \code{"varkel_lift"} object.}
  \item{progress}{whether to show a progress bar on the console, drawn as
    \code{\link[utils]{txtProgressBar}(style = 3)} draws one; the work can
    be interrupted at any time, with or without it.}
}
\details{
  The step matrices are made from the prediction weights and update
  coefficients stored in the record, so the matrix reflects exactly what
  the record holds. For the coefficients \code{lift} gave, it equals the
  transform matrix of \code{lift(matrix = "full")} up to rounding.

  It is built by the package's own routine \code{varkel_transmatdual},
  which computes what the exported \code{transmatdual} computes and draws
  its progress as a bar, or not at all; \code{transmatdual} itself, called
  through \code{.C}, prints its line \code{"j:i"} for every step after the
  first.

  The matrix is held about three times while it is made, and the routine's
  sparse columns may fill in to \eqn{n^2}{n^2} entries: a call that would
  need more memory than is available (or than
  \code{options(varkel.memory_limit =)}, in bytes) stops with an error
  naming the size before anything is allocated.
}
\value{
  A numeric \code{n x n} matrix, rows and columns by point index:
  \code{dual_matrix(object) \%*\% object$y} gives the coefficients. With
  every step undone it is the identity.
}
\seealso{\code{\link{lift}}.}
\examples{
if (requireNamespace("MASS", quietly = TRUE)) {
  mc <- suppressWarnings(lift(MASS::mcycle$times, MASS::mcycle$accel, keep = 8))
  dual <- dual_matrix(mc)
  max(abs(dual \%*\% mc$y - coef(mc)))
}
}
\keyword{smooth}
