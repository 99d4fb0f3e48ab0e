\name{steps_to_undo}
\alias{steps_to_undo}
\title{Inverse Steps that Bring Points Back}
\description{
  The number of inverse steps after which every step that removed any of
  the given points, or used one of them as a neighbour, is undone.
}
\usage{
steps_to_undo(object, points)
}
\arguments{
  \item{object}{a \code{"varkel_lift"} object.}
  \item{points}{point indices in \code{1 .. length(object$x)}.}
}
\value{
  An integer: \code{unlift(object, steps_to_undo(object, points))} has all
  the points back with their values at that level; 0 when no step touched
  any of them.
}
\seealso{\code{\link{unlift}}.}
\examples{
set.seed(3)
x <- runif(50)
lt <- lift(x, x^2, keep = 2)
k <- steps_to_undo(lt, 10)
back <- unlift(lt, k)
c(k, 10 \%in\% back$remaining, coef(back)[10] - x[10]^2)
}
\keyword{smooth}
