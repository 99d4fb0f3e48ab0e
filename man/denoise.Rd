\name{denoise}
\alias{denoise.default}
\alias{fitted.varkel_denoise}
\alias{predict.varkel_denoise}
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
  noise level may vary along \eqn{x}, and a reading collapsed from
  repeated positions counts as the mean it is. The estimates of several
  removal orders are averaged, and those of a few transforms (linear and
  cubic prediction, and the nearest-neighbour transform), with the coarse
  scale of the linear transform fitted smooth, are combined with the
  weights that minimise Stein's unbiased risk estimate.
}
\usage{
\method{denoise}{default}(x, y, rule = c("ebayes", "hard", "soft"), threshold = NULL,
        rate = NULL, sigma = NULL, noise = c("auto", "constant", "varying"),
        orders = 5, seed = NULL, blend = TRUE,
        scheme = c("linear", "quadratic", "cubic", "adaptive",
                   "adaptive-neighbourhood"),
        neighbours = 1, closest = FALSE, intercept = TRUE,
        boundary = c("reflect", "ends"), keep = 2, ties = mean, trend = TRUE,
        threads = 1, na.action = na.omit, ...)

\method{fitted}{varkel_denoise}(object, ...)
\method{predict}{varkel_denoise}(object, newdata, ...)
\method{print}{varkel_denoise}(x, digits = max(3L, getOption("digits") - 3L), ...)
\method{plot}{varkel_denoise}(x, main = NULL, xlab = axis_labels(x)[["x"]],
     ylab = axis_labels(x)[["y"]], ...)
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
  \item{sigma}{the noise standard deviation of one reading, if known (one
    level for all \eqn{x}); by default it is estimated (see Details).}
  \item{noise}{\code{"auto"}: one noise level or a level varying along
    \eqn{x}, whichever the criterion in Details chooses;
    \code{"constant"} or \code{"varying"} to force either. With fewer
    than 16 readings the level is one.}
  \item{orders}{the number of removal orders whose estimates are averaged;
    1 is the shortest-first order alone.}
  \item{seed}{the orders after the first are drawn after
    \code{set.seed(seed)} (\code{seed = 1} when \code{NULL}) with R's
    default generators: the same data give the same estimate, another
    seed other orders, and the session's random number stream and
    generator kinds are left exactly as they were.}
  \item{blend}{whether to combine the estimates of several transforms
    (Details); \code{FALSE} uses the transform asked for alone.}
  \item{trend}{whether to take the least-squares line out of the readings
    before the polynomial schemes' transforms and add it back (Details).}
  \item{threads}{the number of threads, 1 to 1024, that the transforms of
    the call (one per removal order and transform, 15 with the defaults)
    are shared among; see \emph{Threads} in Details.}
  \item{na.action}{as in \code{\link{lift}}; \code{denoise.default}
    takes nothing else in \code{\dots}: a misspelt argument is an error.}
  \item{scheme, neighbours, closest, intercept, boundary, keep, ties}{the
    transform, as in \code{\link{lift}}; \code{keep} (the coarse
    coefficients, which are never shrunk) must leave at least 2 details.}
  \item{object}{a \code{"varkel_denoise"} object.}
  \item{newdata}{positions at which to predict: a numeric vector, or a data
    frame whose first column holds them; missing for the fitted values.}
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

  \strong{Noise level.} Each detail is standardised by its own noise
  standard deviation, \eqn{\sqrt{\sum_j W_{ij}^2 v_j}}{sqrt(sum_j W_ij^2
  v_j)}, \eqn{v_j = \sigma^2(x_j) / c_j}{v_j = sigma^2(x_j) / c_j} the
  variance of the mean of the \eqn{c_j} readings at position \eqn{j}. The
  row norms give \eqn{\sum_j W_{ij}^2}{sum_j W_ij^2}; \eqn{v} is averaged
  over the points the row reaches (the point and, with weights 1/4, its
  two neighbours at the finest scale; about \eqn{n/m} points a side for a
  detail removed with \eqn{m} points present), which is exact for a
  constant \eqn{v} and, where \eqn{v} changes slowly on the row's scale,
  to first order. One level \eqn{\sigma} comes first: the
  \code{\link{mad}} of the standardised details of the finest scale (the
  first half of the removals of the shortest-first transform) pooled with
  the spread of the readings around their mean at repeated positions, each
  variance weighted by its degrees of freedom (those of the \code{mad} at
  its efficiency, 0.37). With \code{noise = "auto"} or \code{"varying"},
  a first fit with that level (one order of each transform) gives
  residuals for every reading; sorted by \eqn{x}, their absolute values are
  smoothed by a running median over \eqn{k = 2\lfloor\sqrt N\rfloor + 1}{k =
  2 floor(sqrt(N)) + 1} readings, divided by \code{qnorm(0.75)}, smoothed
  again by a running mean over \eqn{k}, corrected by
  \eqn{\sqrt{N/(N - \mathrm{df})}}{sqrt(N / (N - df))} for the first fit's
  degrees of freedom and kept above a twentieth of \eqn{\sigma}: a
  residual-based variance function in the manner of Fan and Yao (1998),
  robust through the median. The varying level is used when twice the
  Gaussian log likelihood ratio of the residuals under the varying level
  and under one level (each with its scale factor of maximum likelihood)
  exceeds \eqn{2 (N/k - 1)}, Akaike's criterion (Akaike, 1974) with one
  parameter per window; the choice is in \code{noise_choice}. If the finest details are mostly
  exactly zero (data without noise) \eqn{\sigma} is 0 and nothing is
  shrunk. The readings are divided by \eqn{\max |y|} inside, so that no
  sum of squares overflows, and the estimate is scaled back.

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
  \eqn{\log a}{log a} but where the profile is flat. The priors of all
  levels, of all orders and of both transforms of the blend are fitted
  together. Each detail is replaced by the posterior median of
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

  \strong{Transforms combined.} Linear prediction from a neighbour on each
  side suits smooth stretches but spreads a jump over several details at
  every scale; the nearest-neighbour transform (\code{neighbours = 1,
  closest = TRUE}) keeps a jump in few details; cubic prediction on two
  neighbours a side suits smoother stretches. With \code{blend = TRUE} the
  estimate is \eqn{\sum_k b_k f_k}{sum_k b_k f_k} over the transform asked
  for, the nearest-neighbour one and, when no transform is asked for (no
  \code{scheme}, \code{neighbours}, \code{closest} or \code{intercept}
  given) and there are 8 positions or more, the cubic one and, with
  \code{rule = "ebayes"}, the smooth coarse fit below; each transform's
  \eqn{f_k} is averaged over the same orders with the same noise, and the
  weights \eqn{b \ge 0}{b >= 0}, \eqn{\sum b_k = 1}{sum b_k = 1} minimise
  Stein's unbiased risk estimate of the loss summed over the readings,
  \deqn{\sum_i c_i (\bar y_i - \textstyle\sum_k b_k f_{ki})^2 + 2 \sum_k b_k \mathrm{df}_k,}{sum_i c_i (ybar_i - sum_k b_k f_ki)^2 + 2 sum_k b_k df_k,}
  a quadratic solved exactly on every face of the simplex. The
  noise-weighted degrees of freedom \eqn{\mathrm{df}_k}{df_k} are
  \eqn{\sum_i \sigma^2(x_i) \partial f_{ki} / \partial \bar y_i}{sum_i
  sigma^2(x_i) d f_ki / d ybar_i}, taken as the sum over the coefficients
  of the rule's slope times \eqn{\sigma^2} averaged over the coefficient's
  reach (the coarse coefficients count with slope 1); for hard
  thresholding the rule's jumps are left out, which understates its
  degrees of freedom. The slopes count the rule at its priors held fixed;
  the priors, fitted to the same details, add degrees of freedom they miss,
  so the shrunk transforms' are counted 1.5 times in the combination (the
  factor was chosen on simulated signals, see \code{docs/denoise.md}).
  \code{df} reports them (before that factor) in units of the mean noise
  variance.

  \strong{Coarse scale.} With every detail zero the linear transform's
  estimate is the piecewise-linear interpolation of its coarse values. The
  smooth candidate takes \eqn{m = \min(n, 128)}{m = min(n, 128)} coarse
  points equally spaced in rank, the ends included, and fits their values
  \eqn{\beta} by penalised least squares,
  \deqn{\sum_i (\bar y_i - (B\beta)_i)^2 / v_i + \lambda \sum_k (\Delta s_k)^2 / h_k,}{sum_i (ybar_i - (B beta)_i)^2 / v_i + lambda sum_k (change of slope at node k)^2 / h_k,}
  \eqn{B} the interpolation, \eqn{h_k} the mean of the two intervals at
  node \eqn{k}: a discrete integrated squared second derivative, as in
  penalised regression splines (Eilers and Marx, 1996), which leaves lines
  alone and makes the coarse scale no rougher than the data support.
  \eqn{\lambda} minimises generalised cross-validation (Craven and Wahba,
  1979), computed for 61 values at once through the Demmler-Reinsch basis;
  unlike Stein's estimate it does not depend on the scale of \eqn{v}, so
  an error in the noise level does not move it. Its noise-weighted degrees
  of freedom are \eqn{\sum_i \sigma^2(x_i) H_{ii}}{sum_i sigma^2(x_i)
  H_ii}, exact.

  \strong{Trend.} The transforms predict an end point from its one inner
  neighbour by that neighbour's value, so a slope leaves details at both
  ends of every level, and a shrunk estimate bends flat at the ends. With
  \code{trend = TRUE} the least-squares line through the readings is taken
  out before the linear and cubic transforms and added back to their
  estimates; the nearest-neighbour transform sees the readings as they are
  (a line taken from steps would leave a sawtooth).

  \strong{Prediction.} \code{predict} reads a new position as one more
  point removed first, with a zero detail: each transform's estimate
  there is its own scheme's prediction from the estimate at the
  neighbouring data positions (linear interpolation for linear prediction
  on a neighbour a side, the nearer position's value for the
  nearest-neighbour transform, in general the least-squares polynomial of
  the scheme's degree through \code{neighbours} positions a side; the
  adaptive schemes are read as linear; for the smooth coarse fit the
  interpolation of its nodes), the line added back where it was taken
  out, combined with the weights \eqn{b}. Outside the range of the
  data each transform's estimate stays at its end value, so the prediction
  goes on along the line. At the data positions it is the fit. No standard
  error is given: the rule is nonlinear and its weights are chosen from
  the same data, so a delta-method figure would understate the error.

  \strong{Repeated positions} are collapsed as \code{\link{lift}} does,
  with a warning; a collapsed reading, the mean of \eqn{c} readings (for
  other \code{ties} functions it is treated alike), has variance
  \eqn{\sigma^2(x)/c}{sigma^2(x) / c}, and \code{fitted} and
  \code{residuals} give every reading its position's value.

  \strong{Threads.} With \code{threads} above 1 the forward transforms,
  their shrinkage and their inverses (most of a call's time on many
  points) run on that many threads at once, one transform a thread, and
  never on more threads than the call has transforms. That changes the
  time and the memory, not the result: the estimates of the orders are
  added in the same order whichever thread finished first, so the fit is
  the same, bit for bit, for every number of threads. Each thread holds
  the arrays of one transform: a thread more took 320 to 690 bytes a
  point in our runs (a third of a one-thread call's peak at \eqn{10^6}
  points, two thirds at \eqn{10^5}), and the estimate the call is
  weighed by counts about 670. The whole is weighed before anything is
  allocated, and a call that would
  not fit in the memory available (or the option
  \code{varkel.memory_limit}, in bytes) stops with an error that names
  the size. The noise profile, the smooth fit and the combination stay on
  one thread. The default is one thread; \code{parallel::detectCores()}
  tells how many the machine has.

  \strong{Three positions.} Two coarse points need four positions; with
  three, one is kept unless \code{keep} is given.

  \strong{Defaults.} The transform, rule, levels and orders come from a
  simulation of the published design for irregular grids
  (\code{bench/denoise.R}: 1024 points, the four Donoho-Johnstone test
  functions at raw amplitude, noise of standard deviation 0.3), where
  estimating the rate per level, the blend and averaging over 5 orders
  each lowered the median error of every function; the noise level along
  \eqn{x}, the line, the cubic transform and the smooth coarse fit from
  signals of our own and real data (\code{bench/denoise-cells.R},
  \code{bench/denoise-real.R}). At 1024 points a call takes about 0.1 s
  with the defaults.
}
\value{
  \code{denoise} returns an object of class \code{"varkel_denoise"}, a list
  with
  \item{x, y}{the readings as given.}
  \item{fitted, residuals}{the estimate at every reading's position, and
    the reading less it.}
  \item{grid}{a data frame with one row per distinct position, by point
    index as in \code{\link{lift}}: \code{x}, the collapsed reading
    \code{y}, the number of readings \code{count}, the estimate
    \code{fit} and the noise standard deviation of one reading there,
    \code{sd}.}
  \item{sigma}{the one noise level of a reading (estimated or given).}
  \item{noise_sd}{the noise standard deviation of every reading used: all
    \code{sigma} for one level, varying along \eqn{x} otherwise.}
  \item{noise_choice}{the criterion's \code{statistic} and
    \code{penalty}, and whether the level \code{varying} won
    (\code{NULL} when there was no choice to make).}
  \item{levels}{for \code{"ebayes"}, the prior of each level in the
    shortest-first transform: \code{level}, the number of \code{details},
    \code{weight} and \code{rate}; \code{print} adds each level's
    threshold.}
  \item{weight}{the weight of the nearest-neighbour estimate (0 without
    it).}
  \item{weights}{the weights \eqn{b} of all the estimates combined, named
    \code{main} (the transform asked for), \code{cubic}, \code{nearest}
    and \code{smooth}.}
  \item{smooth}{the smooth coarse fit: its \code{nodes}, their
    \code{values} and \code{lambda} (\code{NULL} without it).}
  \item{df}{their degrees of freedom.}
  \item{fits}{their estimates by point index, each averaged over the
    orders, without the line (\code{line}) taken out before them.}
  \item{line}{the line taken out, \code{intercept + slope * (x -
    centre)}.}
  \item{transform}{the shortest-first \code{"varkel_lift"} object of the
    transform asked for, of the readings less the line, with its details
    shrunk: \code{unlift} of it is that transform's estimate of them.}
  \item{settings}{the settings used.}
  \item{call}{the call.}
  \code{fitted} and \code{residuals} return those components,
  \code{predict} the estimate at \code{newdata}; \code{print} and
  \code{plot} return their argument invisibly, \code{plot} after drawing
  the readings and the estimate.
}
\references{
  Johnstone, I. M. and Silverman, B. W. (2004). Needles and straw in
  haystacks: empirical Bayes estimates of possibly sparse sequences.
  \emph{The Annals of Statistics}, \bold{32}, 1594--1649.

  Donoho, D. L. and Johnstone, I. M. (1994). Ideal spatial adaptation by
  wavelet shrinkage. \emph{Biometrika}, \bold{81}, 425--455.

  Fan, J. and Yao, Q. (1998). Efficient estimation of conditional variance
  functions in stochastic regression. \emph{Biometrika}, \bold{85},
  645--660.

  Akaike, H. (1974). A new look at the statistical model identification.
  \emph{IEEE Transactions on Automatic Control}, \bold{19}, 716--723.

  Craven, P. and Wahba, G. (1979). Smoothing noisy data with spline
  functions. \emph{Numerische Mathematik}, \bold{31}, 377--403.

  Eilers, P. H. C. and Marx, B. D. (1996). Flexible smoothing with
  B-splines and penalties. \emph{Statistical Science}, \bold{11}, 89--121.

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
fit <- denoise(x, y)
fit
predict(fit, c(0.25, 0.5, 0.75))
sqrt(mean((fitted(fit) - truth)^2))   # well below the noise, 0.2
plot(fit)

# Hard thresholding at the universal threshold, one order, no blend.
hard <- denoise(x, y, rule = "hard", orders = 1, blend = FALSE)
sqrt(mean((fitted(hard) - truth)^2))

# The motorcycle crash data: repeated times are averaged, with a warning.
if (requireNamespace("MASS", quietly = TRUE)) {
  mc <- denoise(MASS::mcycle$times, MASS::mcycle$accel)
  mc$noise_choice
  plot(mc, xlab = "time (ms)", ylab = "acceleration (g)")
}
}
\keyword{smooth}
\keyword{regression}
