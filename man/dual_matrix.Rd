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
  \item{progress}{whether to show the routine's progress line for every
    step after the first.}
}
\details{
  The step matrices are made from the prediction weights and update
  coefficients stored in the record, so the matrix reflects exactly what
  the record holds. For the coefficients \code{lift} gave, it equals the
  transform matrix of \code{lift(matrix = "full")} up to rounding.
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
