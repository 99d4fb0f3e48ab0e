\name{lift}
\alias{lift}
\title{Lifting Transform of Data on an Irregular Grid}
\description{
  The forward lifting transform of values observed at irregular, possibly
  unsorted positions: points are removed one at a time, each predicted from
  its neighbours by a local polynomial fit and replaced by its detail (the
  prediction error), while its neighbours are updated to keep the local
  mean, until \code{keep} points remain.
}
\usage{
lift(x, y, keep = 2, ties = mean,
     scheme = c("linear", "quadratic", "cubic", "adaptive",
                "adaptive-neighbourhood"),
     intercept = TRUE, neighbours = 1, closest = FALSE,
     boundary = c("reflect", "ends"), order = NULL,
     matrix = c("none", "full", "norms"))
}
\arguments{
  \item{x}{numeric positions, finite, in any order.}
  \item{y}{numeric values observed at \code{x}, finite, of the same length.}
  \item{keep}{the number of points left when the transform stops, in
    \code{1 .. n} where \code{n} is the number of distinct positions.}
  \item{ties}{a function, or the name of one, that collapses the readings
    sharing a position into one value, as in \code{\link{approx}}.}
  \item{scheme}{the prediction: a local \code{"linear"}, \code{"quadratic"}
    or \code{"cubic"} least-squares fit; \code{"adaptive"} chooses the
    order (1 to 3) and the constant term at every step, by the smallest
    detail; \code{"adaptive-neighbourhood"} also chooses the neighbourhood
    among symmetric and closest ones of growing size. A fit never has more
    terms than neighbours: the order falls to what they allow.}
  \item{intercept}{whether the local fits have a constant term (ignored by
    the adaptive schemes, which choose it).}
  \item{neighbours}{the number of neighbours on each side (symmetric
    neighbourhoods), or in all (\code{closest = TRUE}), at least 1.}
  \item{closest}{whether to take the \code{neighbours} closest points
    instead of a symmetric set (ignored by
    \code{"adaptive-neighbourhood"}).}
  \item{boundary}{how the first and last intervals end: \code{"reflect"}
    mirrors them outward (at least 2 points needed), \code{"ends"} ends them
    at the extreme positions.}
  \item{order}{\code{NULL} to remove the shortest interval first (the
    leftmost among equals), or the \code{n - keep} distinct point indices
    (after collapsing) to remove, in that order.}
  \item{matrix}{\code{"full"} also gives the \code{n x n} transform matrix
    (impossible through \code{.C} beyond 46340 points); \code{"norms"}
    gives the rows of the kept points and the squared row norms of all;
    \code{"none"} neither.}
}
\details{
  Readings that share a position are first collapsed to one point with the
  value \code{ties} gives them, with a warning that tells how many; the
  points keep the order in which their positions first appear, so data
  without repeated positions keep their indices. Every \dQuote{point
  index} below refers to these collapsed points.

  Each local fit is solved by a Householder QR decomposition of its design
  (the powers of the positions, centred on the neighbours' midpoint when the
  fit has a constant term, and scaled), never through its normal
  equations, so that its weights lose accuracy in proportion to the
  design's condition number rather than to its square. The adaptive schemes
  compare only fits whose design has an estimated condition number (the
  product of the Frobenius norms of the triangular factor and of its
  inverse) of at most \eqn{10^6}: every detail they compare is then accurate
  to about \eqn{4 \times 10^{-10}}{4e-10} of the size of its terms, and a
  choice does not follow the rounding of its scores. Nearly
  singular fits, such as fits without a constant term on positions far
  from 0, take no part. When no fit on the neighbours qualifies,
  \code{"adaptive"} uses the linear fit with a constant term, and the
  record says so; \code{"adaptive-neighbourhood"} passes over such
  neighbourhoods. A fixed scheme fits what is asked, however
  ill-conditioned.

  The arguments are checked before the native routine is called, and an
  error names the argument and its value.
}
\value{
  An object of class \code{"varkel_lift"}, a list with
  \item{x, y}{the positions and values transformed, by point index.}
  \item{counts}{the number of readings collapsed into each point.}
  \item{coefficients}{by point index: the detail of every removed point,
    the coarse coefficient of every remaining one.}
  \item{record}{the lifting record, one row per step: the removed point,
    the neighbour count N, the N neighbours, their N update coefficients
    and N prediction weights, then the order used (1 to 3), the constant
    term flag and the closest flag; shorter rows are filled with zeros.}
  \item{removed}{the point removed by step 1, 2, \ldots}
  \item{removed_lengths}{the interval length each removed point had when
    it was removed: the scale of its detail.}
  \item{remaining}{the point indices still present, in ascending order of
    position.}
  \item{lengths}{their interval lengths.}
  \item{settings}{a list: \code{scheme} and its code \code{scheme_code}
    (1 to 5), \code{intercept}, \code{neighbours}, \code{closest},
    \code{boundary}, \code{keep} (the points present); for the adaptive
    schemes also \code{last_step}, what the last step chose
    (\code{order}, \code{intercept}, \code{closest}, \code{neighbours}).}
  \item{matrix}{\code{NULL}; or with \code{matrix = "full"} the
    \code{n x n} matrix whose row \code{i} gives coefficient \code{i} as a
    combination of \code{y} (rows and columns by point index); or with
    \code{matrix = "norms"} the \code{keep x n} matrix of the kept points'
    rows, in the order of \code{remaining}, with columns for the points in
    ascending order of position.}
  \item{norms}{\code{NULL}, or the squared norm of every point's row of
    the transform matrix, by point index: the variance of its coefficient
    when the values carry independent noise of unit variance.}
  \item{call}{the call.}
}
\seealso{
  \code{\link{unlift}} for the inverse, \code{\link{plot.varkel_lift}} and
  the other methods, \code{\link{dual_matrix}}, \code{\link{steps_to_undo}}.
}
\examples{
# Simulated data at irregular, unsorted positions.
set.seed(1)
x <- runif(200)
y <- sin(8 * x) + (x > 0.6) + rnorm(200, sd = 0.1)
lt <- lift(x, y, keep = 10, scheme = "cubic", neighbours = 2)
lt
head(as.data.frame(lt))

# The motorcycle crash data: repeated times are averaged, with a warning.
if (requireNamespace("MASS", quietly = TRUE)) {
  mc <- lift(MASS::mcycle$times, MASS::mcycle$accel, scheme = "adaptive",
             matrix = "norms")
  summary(mc)
  range(mc$counts)
}
}
\keyword{smooth}
