\name{lift}
\alias{lift}
\alias{lift.default}
\alias{lift.formula}
\title{Lifting Transform of Data on an Irregular Grid}
\description{
  The forward lifting transform of values observed at irregular, possibly
  unsorted positions: points are removed one at a time, each predicted from
  its neighbours by a local polynomial fit and replaced by its detail (the
  prediction error), while its neighbours are updated to keep the local
  mean, until \code{keep} points remain.
}
\usage{
lift(x, ...)

\method{lift}{default}(x, y, keep = 2, ties = mean,
     scheme = c("linear", "quadratic", "cubic", "adaptive",
                "adaptive-neighbourhood"),
     intercept = TRUE, neighbours = 1, closest = FALSE,
     boundary = c("reflect", "ends"), order = NULL,
     matrix = c("none", "full", "norms"), na.action = na.omit, \dots)

\method{lift}{formula}(x, data = NULL, subset, na.action = na.omit, \dots)
}
\arguments{
  \item{x}{numeric positions, in any order: a vector or a one-column
    matrix; or, for the formula method, a formula \code{y ~ x} with one
    response and one position variable.}
  \item{y}{numeric values observed at \code{x}, of the same length: a
    vector or a one-column matrix.}
  \item{data}{a data frame (or list, or environment) in which the
    formula's variables are found, as in \code{\link{lm}}.}
  \item{subset}{an expression picking the rows of \code{data} to use.}
  \item{na.action}{a function that drops readings with missing values:
    \code{\link{na.omit}} (the default), \code{\link{na.exclude}},
    \code{\link{na.fail}} to refuse them, or \code{\link{na.pass}} to let
    the check refuse them. What it dropped is recorded as \code{lm}
    records it. Values left that are not finite (\code{Inf}) are refused.}
  \item{\dots}{for the formula method, the arguments of the default
    method; the default method takes none beyond its own (a misspelt
    argument is an error).}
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
    neighbourhoods), or in all (\code{closest = TRUE}), at least 1 and at
    most the number of distinct positions less one.}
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
  error names the argument and its value. So is the memory: a call that
  would need more than the system has available (or than
  \code{options(varkel.memory_limit =)}, in bytes) stops with an error
  naming the size before anything is allocated; \code{matrix = "full"}
  holds \eqn{n^2}{n^2} values three times at its peak. Positions so large that the
  interval lengths would overflow (the end points of the intervals are
  midpoints \eqn{(a + b)/2}, and with \code{boundary = "reflect"} also
  \eqn{(3a - b)/2} at the ends) are refused: rescale them. The update
  coefficients depend on the interval lengths' ratios alone; where their
  squares would leave the range of doubles (positions beyond about
  \eqn{10^{154}}{1e154}, or spaced below \eqn{10^{-154}}{1e-154}), the lengths
  are divided by a power of two first, so that such a grid is transformed
  exactly as the same grid at unit scale.

  The transform can be interrupted (Ctrl-C, or Esc in a GUI): the routine
  stops within a bounded number of steps, releases what it holds, and R
  reports the error \code{varkel: fwtnp: interrupted by the user}.

  With \code{matrix = "norms"} each row of the transform matrix is kept
  over the interval of positions it reaches, and the entries at the ends
  of that interval are dropped while together they stay below
  \eqn{2^{-63}}{2^-63} of the row's norm. On evenly spaced or smoothly
  graded positions every coarse row reaches back to all the readings of
  its level, with weights that shrink geometrically, and the exact rows
  would take memory in proportion to \eqn{n^2}{n^2} (more than a machine
  has at 200000 points); what the dropping changes in any row is at most
  a thousandth of what the rounding of the dense computation may change,
  so the norms agree with the dense ones to a few units in the last place.
  The kept rows in \code{matrix} differ from the dense form only in
  entries of that size. Where nothing is dropped, as on irregular
  positions in general, both are the dense values bit for bit.
}
\value{
  An object of class \code{"varkel_lift"}, a list with
  \item{x, y}{the positions and values transformed, by point index;
    named by the first reading of each point when the readings have names
    (those of \code{y}, or else of \code{x}; the row names of \code{data}).}
  \item{counts}{the number of readings collapsed into each point.}
  \item{points}{the map back to the readings: reading \code{i} (after
    \code{na.action}) is point \code{points[i]}, so
    \code{x[points]} gives the readings' positions.}
  \item{coefficients}{by point index: the detail of every removed point,
    the coarse coefficient of every remaining one; named as \code{x}.}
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
  \item{na.action}{what \code{na.action} dropped, if anything (class
    \code{"omit"} or \code{"exclude"}).}
  \item{labels}{for the formula method, the names of the position and
    response variables, which \code{plot} puts on its axes (otherwise it
    takes them from the call).}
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

# A formula with data; readings with a missing value are dropped.
aq <- lift(Ozone ~ Temp, data = airquality, keep = 4)
length(aq$na.action)

# The motorcycle crash data: repeated times are averaged, with a warning.
if (requireNamespace("MASS", quietly = TRUE)) {
  mc <- lift(accel ~ times, data = MASS::mcycle, scheme = "adaptive",
             matrix = "norms")
  summary(mc)
  range(mc$counts)
}
}
\keyword{smooth}
