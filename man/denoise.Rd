\name{denoise}
\alias{denoise}
\alias{fitted.varkel_denoise}
\alias{print.varkel_denoise}
\alias{plot.varkel_denoise}
\title{Denoising Data on an Irregular Grid by Shrinking Lifting Details}
\description{
  Estimates the curve underlying noisy readings at irregular, possibly
  unsorted positions: the readings are lifted (\code{\link{lift}}), each
  detail is put on the scale of its own noise by the squared norm of its
  row of the transform matrix, the details are shrunk by the empirical
  Bayes rule of Johnstone and Silverman (2004) or by the universal
  threshold of Donoho and Johnstone (1994), and the inverse transform
  (\code{\link{unlift}}) of the shrunk coefficients is the estimate. The
  estimates of several removal orders are averaged, and that of the
  nearest-neighbour transform is blended in with a weight chosen by
  Stein's unbiased risk estimate.
}
\usage{
denoise(x, y, rule = c("ebayes", "hard", "soft"), threshold = NULL,
        rate = NULL, sigma = NULL, orders = 5, seed = NULL, blend = TRUE,
        scheme = c("linear", "quadratic", "cubic", "adaptive",
                   "adaptive-neighbourhood"),
        neighbours = 1, closest = FALSE, intercept = TRUE,
        boundary = c("reflect", "ends"), keep = 2, ties = mean,
        threads = 1)

\method{fitted}{varkel_denoise}(object, ...)
\method{print}{varkel_denoise}(x, digits = max(3L, getOption("digits") - 3L), ...)
\method{plot}{varkel_denoise}(x, main = NULL, xlab = "x", ylab = "y", ...)
}
\arguments{
  \item{x}{numeric positions, finite, in any order; at least 3 distinct.}
  \item{y}{numeric readings at \code{x}, finite, of the same length.}
  \item{rule}{\code{"ebayes"}: the posterior median under a prior with an
    atom at zero and a Laplace slab, fitted level by level;
    \code{"hard"} or \code{"soft"}: thresholding at \code{threshold}
    noise standard deviations.}
  \item{threshold}{for \code{"hard"} and \code{"soft"}: the threshold for
    the standardised details, 0 or more (\code{Inf} allowed); by default
    the universal threshold \eqn{\sqrt{2 \log n}}{sqrt(2 log n)}, \eqn{n}
    the number of distinct positions.}
  \item{rate}{for \code{"ebayes"}: the rate \eqn{a} of the Laplace slab
    \eqn{(a/2) e^{-a|u|}}{(a/2) exp(-a |u|)}; by default it is estimated
    for each level with the weight.}
  \item{sigma}{the noise standard deviation, if known; by default it is
    estimated (see Details).}
  \item{orders}{the number of removal orders whose estimates are averaged;
    1 is the shortest-first order alone.}
  \item{seed}{\code{NULL} to draw the random orders from the session's
    random number generator, or a number: they are then drawn after
    \code{set.seed(seed)}, and the session's generator is left as it was.}
  \item{blend}{whether to blend in the estimate of the nearest-neighbour
    transform (Details).}
  \item{scheme, neighbours, closest, intercept, boundary, keep, ties}{the
    transform, as in \code{\link{lift}}; \code{keep} (the coarse
    coefficients, which are never shrunk) must leave at least 2 details.}
  \item{threads}{the number of threads the orders' transforms run on
    (Computation); every number gives the same result, bit for bit.}
  \item{object}{a \code{"varkel_denoise"} object.}
  \item{digits}{significant digits printed.}
  \item{main, xlab, ylab, \dots}{passed on to \code{\link{plot}};
    \code{fitted} and \code{print} ignore \code{\dots}.}
}
\details{
  \strong{Standardisation.} A detail \eqn{d_i} is the combination
  \eqn{w_i^T y} of the readings given by row \eqn{i} of the transform
  matrix, so under independent noise of standard deviation \eqn{\sigma}
  its noise has standard deviation \eqn{\sigma \|w_i\|}{sigma ||w_i||}.
  \code{lift(matrix = "norms")} gives \eqn{\|w_i\|^2}{||w_i||^2} and every
  detail is shrunk as \eqn{z_i = d_i / (\sigma \|w_i\|)}{z_i = d_i /
  (sigma ||w_i||)}, which is \eqn{N(0, 1)} where there is no signal.

  \strong{Noise level.} \eqn{\sigma} is the median absolute deviation
  (\code{\link{mad}}) of \eqn{d_i / \|w_i\|}{d_i / ||w_i||} over the
  details of the finest scale, taken to be the first half of the removals
  of the shortest-first transform: the points removed first, whose
  intervals were the shortest, and where a smooth curve leaves the least
  detail. On a grid of \eqn{2^J} points these are the \eqn{2^{J-1}} details
  of the finest level. The same \eqn{\sigma} serves every order and the
  blend. If these details are mostly exactly zero (data without noise)
  \eqn{\sigma} is 0 and nothing is shrunk.

  \strong{Levels.} The details are grouped by the number \eqn{m} of points
  present when they were removed: level \eqn{L} holds the removals with
  \eqn{2^{L-1} < m \le 2^L}{2^(L-1) < m <= 2^L}, the dyadic levels of a
  transform of \eqn{2^J} points. The coarsest levels are pooled until the
  pool holds 16 details.

  \strong{Empirical Bayes.} In each level the standardised details are
  taken as \eqn{z \sim N(\mu, 1)}{z ~ N(mu, 1)} with the prior
  \eqn{(1 - w)\delta_0 + w \gamma_a}{(1 - w) delta_0 + w gamma_a},
  \eqn{\gamma_a}{gamma_a} the Laplace density of rate \eqn{a}. The weight
  \eqn{w} (and \eqn{a}, unless \code{rate} is given) maximise the marginal
  likelihood; \eqn{w} is bounded below so that the rule never thresholds
  above \eqn{\sqrt{2 \log n}}{sqrt(2 log n)}. The profile likelihood of
  \eqn{a} (with \eqn{w} at its maximum for each \eqn{a}) can have two
  peaks where \eqn{w} sits on that bound, so \eqn{a} is searched over
  \eqn{[0.04, 3]} from the profile's values and slopes on a grid of four
  rates, the ends included, and refined once inside the interval that
  holds the highest peak: the rate found is within 0.2 of the maximum in
  \eqn{\log a}{log a} but where the profile is flat. Every level of every
  order and of both transforms of the blend has a prior of its own. Each detail is replaced by the posterior median of
  \eqn{\mu}{mu}, which is zero below a threshold that the data choose and
  shrinks large details by about \eqn{a}.

  \strong{Orders.} The first order is the shortest-first order of
  \code{\link{lift}}. Each further order is the shortest-first order of a
  jittered grid, every position moved uniformly by up to 0.45 of its
  smaller gap, so that the points keep their places while the sequence of
  removals changes; the data are then lifted in that order
  (\code{lift(order = )}). The estimates of the orders are averaged, which
  lowers the variance of the estimate, much as averaging over shifts does
  for wavelets. Each order costs one transform, or two with the blend.

  \strong{Blend.} Linear prediction from a neighbour on each side suits
  smooth stretches, but spreads a jump over several details at every
  scale; the nearest-neighbour transform (\code{neighbours = 1, closest =
  TRUE}), whose prediction is the nearer neighbour's value, keeps a jump
  in few details and suits piecewise constant curves. With \code{blend =
  TRUE} both are computed, each averaged over the same orders with the
  same \eqn{\sigma}, and the estimate is \eqn{(1 - b) f + b g}, \eqn{f} the
  estimate of the transform asked for and \eqn{g} the nearest-neighbour
  one, with \eqn{b} in \eqn{[0, 1]} minimising Stein's unbiased risk
  estimate
  \deqn{\|y - f - b (g - f)\|^2 + 2\sigma^2 ((1 - b)\,\mathrm{df}_f + b\,\mathrm{df}_g),}{||y - f - b (g - f)||^2 + 2 sigma^2 ((1 - b) df_f + b df_g),}
  where the degrees of freedom of an estimate are the trace of its
  derivative in \eqn{y}: the number of coarse coefficients plus the sum of
  the derivatives of the rule at the details. For hard thresholding the
  rule's jumps are left out of that sum, which understates its degrees of
  freedom. When the transform asked for already is the nearest-neighbour
  one there is nothing to blend.

  \strong{Repeated positions} are collapsed as \code{\link{lift}} does,
  with a warning; the estimate is computed on the distinct positions,
  each collapsed point counted as one reading, and \code{fitted} gives
  every reading its position's value.

  \strong{Computation.} The whole pipeline runs natively in one call
  (the routine \code{varkel_denoise}, also exported by the plain
  library): the transforms with their row norms, the noise level, the
  priors and posterior medians, the orders' average, the blend and the
  inverses. The orders are taken one at a time and their estimates summed
  as they come, so that a call holds one transform at a time (one per
  thread with \code{threads > 1}, where the orders run in parallel). The
  memory a call needs is estimated from its size before anything is
  allocated; a call that would need more than the memory available (or
  than \code{getOption("varkel.memory_limit")} bytes, when that is set)
  stops with an error that names both.

  \strong{Defaults.} They come from a simulation of the published design
  for irregular grids (\code{bench/denoise.R}: 1024 points, the four
  Donoho-Johnstone test functions at raw amplitude, noise of standard
  deviation 0.3), the same for all four functions: estimating the rate
  per level, the blend and averaging over 5 orders each lowered the median
  error of every function; more orders lower it further at a cost in time
  proportional to \code{orders}. At 1024 points a call takes about 25 ms
  with the defaults and 6.5 ms with one order; \code{orders = 2} (10 ms),
  or \code{orders = 2, rate = 0.3} (6 ms), is the fastest setting found
  below the published figures for all four functions.
}
\value{
  \code{denoise} returns an object of class \code{"varkel_denoise"}, a list
  with
  \item{x, y}{the readings as given.}
  \item{fitted}{the estimate at every reading's position.}
  \item{grid}{a data frame with one row per distinct position, by point
    index as in \code{\link{lift}}: \code{x}, the collapsed reading
    \code{y}, the number of readings \code{count}, the estimate
    \code{fit}.}
  \item{sigma}{the noise standard deviation used.}
  \item{levels}{for \code{"ebayes"}, the prior of each level in the
    shortest-first transform: \code{level}, the number of \code{details},
    \code{weight} and \code{rate}; \code{print} adds each level's
    threshold.}
  \item{weight}{\eqn{b}, the weight of the nearest-neighbour estimate (0
    without the blend).}
  \item{df}{the degrees of freedom of the two estimates blended,
    \code{main} and \code{nearest}.}
  \item{fits}{the two estimates by point index, \code{main} and
    \code{nearest} (\code{NULL} without the blend), each averaged over the
    orders.}
  \item{transform}{the shortest-first \code{"varkel_lift"} object of the
    transform asked for, with its details shrunk: \code{unlift} of it is
    that transform's estimate.}
  \item{settings}{the settings used.}
  \item{call}{the call.}
  \code{fitted} returns the \code{fitted} component; \code{print} and
  \code{plot} return their argument invisibly, \code{plot} after drawing
  the readings and the estimate.
}
\references{
  Johnstone, I. M. and Silverman, B. W. (2004). Needles and straw in
  haystacks: empirical Bayes estimates of possibly sparse sequences.
  \emph{The Annals of Statistics}, \bold{32}, 1594--1649.

  Donoho, D. L. and Johnstone, I. M. (1994). Ideal spatial adaptation by
  wavelet shrinkage. \emph{Biometrika}, \bold{81}, 425--455.

  Stein, C. M. (1981). Estimation of the mean of a multivariate normal
  distribution. \emph{The Annals of Statistics}, \bold{9}, 1135--1151.
}
\seealso{
  \code{\link{lift}} and \code{\link{unlift}}, on which it is built.
}
\examples{
# A curve with jumps, read at 300 irregular, unsorted positions.
set.seed(1)
x <- runif(300)
truth <- sin(6 * x) + (x > 0.4) - 2 * (x > 0.75)
y <- truth + rnorm(300, sd = 0.2)
fit <- denoise(x, y, seed = 1)
fit
sqrt(mean((fitted(fit) - truth)^2))   # well below the noise, 0.2
plot(fit)

# Hard thresholding at the universal threshold, one order, no blend.
hard <- denoise(x, y, rule = "hard", orders = 1, blend = FALSE)
sqrt(mean((fitted(hard) - truth)^2))

# The motorcycle crash data: repeated times are averaged, with a warning.
if (requireNamespace("MASS", quietly = TRUE)) {
  mc <- denoise(MASS::mcycle$times, MASS::mcycle$accel, seed = 1)
  plot(mc, xlab = "time (ms)", ylab = "acceleration (g)")
}
}
\keyword{smooth}
\keyword{regression}
