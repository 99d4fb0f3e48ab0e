\name{denoise-methods}
\alias{denoise}
\alias{denoise.formula}
\alias{denoise.list}
\alias{residuals.varkel_denoise}
\alias{summary.varkel_denoise}
\alias{print.summary.varkel_denoise}
\alias{print.varkel_denoise_list}
\alias{fitted.varkel_denoise_list}
\alias{residuals.varkel_denoise_list}
\title{Denoising from a Formula, Many Series at Once, and the Fit's Summary}
\description{
  \code{denoise} is generic: positions and readings go to
  \code{\link{denoise.default}}, a formula with \code{data} to the formula
  method, and many series at once (a matrix of them on one set of
  positions, or a list) are denoised on the parallel engine of the user's
  own \code{future::plan()}. \code{residuals} and \code{summary} describe
  a fit.
}
\usage{
denoise(x, ...)

\method{denoise}{formula}(x, data = NULL, subset, na.action = na.omit, ...)

\method{denoise}{list}(x, ...)

\method{residuals}{varkel_denoise}(object, ...)
\method{summary}{varkel_denoise}(object, ...)
\method{print}{summary.varkel_denoise}(x, digits = max(3L, getOption("digits") - 3L), ...)

\method{print}{varkel_denoise_list}(x, digits = max(3L, getOption("digits") - 3L), ...)
\method{fitted}{varkel_denoise_list}(object, ...)
\method{residuals}{varkel_denoise_list}(object, ...)
}
\arguments{
  \item{x}{for \code{denoise}: positions (see below for many series), or
    a formula \code{y ~ x} with one response and one position variable, or
    a list of series, each a list or data frame with components \code{x}
    and \code{y}. For the print methods, the object printed.}
  \item{data, subset, na.action}{as in \code{\link{lm}}: the formula's
    variables are taken from \code{data}, the rows of \code{subset}, and
    readings with a missing value dropped by \code{na.action}
    (\code{\link{na.omit}} by default; \code{\link{na.exclude}} pads
    \code{fitted} and \code{residuals} with \code{NA} at the dropped
    readings). \code{denoise} takes no weights.}
  \item{\dots}{the arguments of \code{\link{denoise.default}}: \code{y}
    and the settings.}
  \item{object}{a \code{"varkel_denoise"} object, or for the
    \code{"varkel_denoise_list"} methods a fit of many series.}
  \item{digits}{significant digits printed.}
}
\details{
  \strong{Many series.} \code{denoise(x, Y)} with \code{Y} a matrix of
  more than one column denoises every column on the positions \code{x};
  \code{denoise(x, L)} with \code{L} a list does the same for every
  element; \code{denoise(list(list(x = , y = ), ...))} takes series with
  positions of their own. The series are run through
  \code{future.apply::future_lapply}, so they go wherever the user's
  \code{future::plan()} sends them: \code{sequential} (the default),
  \code{multisession} on the local cores, a cluster of machines, or a
  batch scheduler through the future backends that drive one. Without a
  \code{seed}, every series draws its random removal orders from a
  random-number stream of its own (\code{future.seed = TRUE}), so that
  after \code{set.seed} the fits are the same, bit for bit, whichever plan
  runs them; with a \code{seed}, every series gets the orders
  \code{denoise(seed = )} gives it alone.

  \strong{Degrees of freedom} of the estimate are the trace of its
  derivative in the readings: those of the two estimates blended,
  weighted as the blend weights them. \code{print} shows them.

  \strong{Summary.} The residuals at the distinct positions, the noise
  level (given or estimated), the degrees of freedom, the blend, the
  residual sum of squares \eqn{RSS}, Stein's unbiased estimate of the mean
  squared error per position,
  \eqn{(RSS + 2\sigma^2 \mathrm{df})/n - \sigma^2}{(RSS + 2 sigma^2 df)/n - sigma^2}
  (the criterion that chooses the blend), generalised cross-validation
  \eqn{n \, RSS / (n - \mathrm{df})^2}{n RSS / (n - df)^2}, and the prior of every
  level. Both risk estimates count each distinct position as one reading.
}
\value{
  The formula method returns a \code{"varkel_denoise"} object as
  \code{\link{denoise.default}} does, with \code{na.action} (what was
  dropped, as \code{lm} records it), \code{labels} (the variables' names,
  for the axes of \code{plot}) and the formula call. Many series give a
  \code{"varkel_denoise_list"}, a list of \code{"varkel_denoise"} fits named
  by the series (the columns' names); its \code{fitted} and
  \code{residuals} are matrices, one column per series, where the series
  are of one length. \code{residuals} gives the readings less the
  estimate; \code{summary} a \code{"summary.varkel_denoise"} object.
}
\seealso{\code{\link{denoise.default}}, \code{\link{lift}}.}
\examples{
if (requireNamespace("MASS", quietly = TRUE)) {
  fit <- suppressWarnings(denoise(accel ~ times, data = MASS::mcycle, seed = 1))
  summary(fit)
  head(residuals(fit))
}

# Twenty series on one grid, on the sequential plan (set another with
# future::plan(), for example future::plan(future::multisession)).
set.seed(2)
x <- sort(runif(200))
Y <- sapply(1:20, function(k) sin(6 * x + k / 5) + rnorm(200, sd = 0.2))
many <- denoise(x, Y, orders = 2, seed = 1)
many
dim(fitted(many))
}
\keyword{smooth}
\keyword{regression}
