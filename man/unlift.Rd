\name{unlift}
\alias{unlift}
\title{Inverse Lifting Transform}
\description{
  Puts removed points back, the last removed first, undoing the prediction
  and the update of each step from the coefficients as they stand.
}
\usage{
unlift(object, steps)
}
\arguments{
  \item{object}{a \code{"varkel_lift"} object, from \code{\link{lift}} or
    \code{unlift}; its \code{coefficients} may have been changed (details
    shrunk, for instance).}
  \item{steps}{the number of steps to undo, in \code{0 ..
    nrow(object$record)}; all of them when missing.}
}
\details{
  With the coefficients that \code{lift} gave, undoing every step gives
  back the values \code{object$y}, up to rounding; undoing \code{k} steps
  gives the transform as it stood \code{k} steps before the end, that of
  \code{lift(..., keep = length(object$remaining) + k)}. With changed
  details it gives the reconstruction from them: setting details to zero
  or shrinking them towards zero smooths the data.
}
\value{
  A \code{"varkel_lift"} object at that level: the coefficients, the
  remaining points and their lengths after the re-insertions;
  \code{record}, \code{removed} and \code{removed_lengths} cut to the steps
  not undone; \code{settings$keep} the number of points present;
  \code{matrix} and \code{norms} \code{NULL}, since they describe the
  whole forward transform.
}
\seealso{\code{\link{lift}}, \code{\link{steps_to_undo}}.}
\examples{
set.seed(2)
x <- sort(runif(100))
y <- cos(6 * x) + rnorm(100, sd = 0.2)
lt <- lift(x, y, keep = 4, scheme = "quadratic", neighbours = 2)
max(abs(coef(unlift(lt)) - y))   # the data back, up to rounding

# A level part way back, and a smooth from shrunk details.
half <- unlift(lt, 40)
length(half$remaining)
shrunk <- lt
d <- shrunk$coefficients[shrunk$removed]
shrunk$coefficients[shrunk$removed] <- sign(d) * pmax(abs(d) - 0.3, 0)
smooth <- coef(unlift(shrunk))
plot(x, y, col = "grey")
lines(x, smooth)
}
\keyword{smooth}
