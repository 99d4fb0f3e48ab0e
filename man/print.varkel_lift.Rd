\name{print.varkel_lift}
\alias{print.varkel_lift}
\alias{summary.varkel_lift}
\alias{print.summary.varkel_lift}
\alias{coef.varkel_lift}
\alias{as.data.frame.varkel_lift}
\title{Methods for Lifting Transforms}
\description{
  Printing, summaries, the coefficients, and a table of the steps of a
  \code{"varkel_lift"} object.
}
\usage{
\method{print}{varkel_lift}(x, \dots)
\method{summary}{varkel_lift}(object, \dots)
\method{print}{summary.varkel_lift}(x, digits = max(3L, getOption("digits") - 3L), \dots)
\method{coef}{varkel_lift}(object, \dots)
\method{as.data.frame}{varkel_lift}(x, row.names = NULL, optional = FALSE, \dots)
}
\arguments{
  \item{x, object}{a \code{"varkel_lift"} object (for
    \code{print.summary.varkel_lift}, its summary).}
  \item{digits}{significant digits to print.}
  \item{row.names}{\code{NULL} or row names for the table.}
  \item{optional}{ignored.}
  \item{\dots}{ignored.}
}
\details{
  \code{print} and \code{summary} say how many fits from two neighbours
  or more kept a lower degree than the order asked for, and which.
}
\value{
  \code{print} returns \code{x} invisibly. \code{summary} gives a
  \code{"summary.varkel_lift"} object: the points and readings, the
  settings, the points kept and the steps, a table of the steps by the
  fit they used (\code{used}: the degree the fit kept and its constant
  term, and for \code{"adaptive-neighbourhood"} the neighbourhood), the size of the
  details (\code{details}: sum of squares, root mean square, median
  absolute value), the largest detail, and the coarse coefficients.
  \code{coef} gives the coefficients by point index.
  \code{as.data.frame} gives one row per removed point, in removal order:
  \code{step}, \code{point}, \code{position}, \code{detail},
  \code{removed_length}, \code{scheme} (the order of the scheme or of the
  adaptive choice: linear, quadratic or cubic), \code{degree} (the degree
  the fit kept: a fit on N neighbours keeps at most N - 1 powers, so that
  it never has more terms than neighbours; 0 is the one neighbour's
  value), \code{intercept}, \code{closest}, \code{neighbours} (their
  number), and \code{norm} (the squared row norm of the transform matrix,
  the detail's variance under unit white noise) when the object has norms.
}
\seealso{\code{\link{lift}}.}
\examples{
set.seed(4)
x <- runif(80)
lt <- lift(x, exp(x) + rnorm(80, sd = 0.05), keep = 3, scheme = "adaptive",
           matrix = "norms")
lt
summary(lt)
steps <- as.data.frame(lt)
steps[order(-abs(steps$detail))[1:5], ]
# Details in noise units: the norms give each detail's variance.
head(steps$detail / sqrt(steps$norm))
}
\keyword{methods}
