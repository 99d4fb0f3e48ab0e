# The R implementation of the stages of denoise() that moved into native
# routines, kept as their oracle: the smooth coarse-scale fit with its
# interpolation matrix formed (n by m). `stages_oracle$denoise()` is
# denoise() with these in place of the routines; its functions live in an
# environment under the package's namespace.
stages_oracle <- local({
  # The coarse scale made no rougher than the data support: with every detail
  # zero, the linear transform's estimate is the piecewise-linear
  # interpolation of its coarse values (undoing an update adds nothing, and
  # each removed point is predicted from its neighbours). Here the coarse
  # points are m = min(n, 128) positions equally spaced in rank, the ends
  # included, and their values beta minimise
  #   sum_i (y_i - (B beta)_i)^2 / v_i + lambda sum_k (slope change at node k)^2 / h_k,
  # B the interpolation, v_i the noise variance of point i, h_k the mean of
  # the two intervals at node k: a discrete form of the integrated squared
  # second derivative, which leaves lines alone. With B' V^-1 B = R'R and
  # R^-T P R^-1 = U diag(L) U' (Demmler-Reinsch), the fit for every lambda
  # is B K diag(s) g, K = R^-1 U, g = K' B' V^-1 y, s_k = 1 / (1 + lambda L_k),
  # and lambda minimises generalised cross-validation of the weighted fit,
  #   n (y' V^-1 y - |g|^2 + sum_k (1 - s_k)^2 g_k^2) / (n - sum_k s_k)^2,
  # over a grid of 60 values in log lambda (and 0): unlike Stein's estimate
  # it does not depend on the scale of V, so an error in the noise level
  # does not move lambda; only the shape of sigma(x) and the counts weigh.
  # Its noise-weighted degrees of freedom are
  # sum_i sigma^2(x_i) H_ii = sum_i c_i sum_k (B K)_ik^2 s_k.
  smooth_fit <- function(x, y, v, counts, most = 128L) {
    n <- length(x)
    o <- order(x)
    span <- x[o[n]] - x[o[1L]]
    u <- (x - x[o[1L]]) / span
    nodes <- u[o][unique(round(seq(1, n, length.out = min(n, most))))]
    m <- length(nodes)
    j <- findInterval(u, nodes, all.inside = TRUE)
    h <- diff(nodes)
    t <- (u - nodes[j]) / h[j]
    omega <- 1 / v
    a <- omega * (1 - t)
    b <- omega * t
    # B' V^-1 B is tridiagonal and B' V^-1 y has a term per node: sums over
    # the points of each interval, at its two nodes.
    at_nodes <- function(v, node) {
      as.vector(tapply(v, factor(node, levels = seq_len(m)), sum, default = 0))
    }
    cross <- diag(at_nodes(c(a * (1 - t), b * t), c(j, j + 1L)), m)
    off <- at_nodes(a * t, j)[-m]
    cross[cbind(seq_len(m - 1L), 2:m)] <- off
    cross[cbind(2:m, seq_len(m - 1L))] <- off
    right <- at_nodes(c(a * y, b * y), c(j, j + 1L))
    rough <- base::matrix(0, max(m - 2L, 0L), m)
    if (m > 2L) {
      k <- seq_len(m - 2L)
      weight <- sqrt(2 / (h[k] + h[k + 1L]))
      rough[cbind(k, k)] <- weight / h[k]
      rough[cbind(k, k + 1L)] <- -weight * (1 / h[k] + 1 / h[k + 1L])
      rough[cbind(k, k + 2L)] <- weight / h[k + 1L]
    }
    R <- chol(cross + diag(1e-12 * mean(diag(cross)), m))
    inverse <- backsolve(R, diag(m))
    decomposed <- eigen(crossprod(rough %*% inverse), symmetric = TRUE)
    # The penalty's null space, the lines, is exactly two-dimensional; its
    # eigenvalues come out as rounding, which a large lambda would turn into
    # shrinkage of a line.
    L <- pmax(decomposed$values, 0)
    if (m > 2L) L[(m - 1L):m] <- 0
    K <- inverse %*% decomposed$vectors
    g <- drop(crossprod(K, right))
    top <- max(L)
    if (top == 0) top <- 1
    lambdas <- c(0, exp(seq(log(1e-4), log(1e9), length.out = 60L)) / top)
    rest <- sum(omega * y^2) - sum(g^2)
    risk <- vapply(lambdas, function(lambda) {
      s <- 1 / (1 + lambda * L)
      n * (rest + sum((1 - s)^2 * g^2)) / (n - sum(s))^2
    }, 0)
    lambda <- lambdas[which.min(risk)]
    # The fit at that lambda by least squares on [sqrt(lambda) D; R] (R's
    # Householder QR, the penalty's rows first): in K the null space's
    # eigenvectors carry the rounding of the matrix decomposed, which the
    # largest lambda amplifies to 1e-8 of the fit. A = T'T, and the degrees
    # of freedom are sum_i c_i |(B T^-1)_i|^2.
    stacked <- qr(rbind(sqrt(lambda) * rough, R), tol = 0)
    stopifnot(identical(stacked$pivot, seq_len(m)))
    beta <- qr.coef(stacked, c(double(nrow(rough)), backsolve(R, right, transpose = TRUE)))
    T_inverse <- backsolve(qr.R(stacked), diag(m))
    G <- (1 - t) * T_inverse[j, , drop = FALSE] + t * T_inverse[j + 1L, , drop = FALSE]
    list(fit = (1 - t) * beta[j] + t * beta[j + 1L], df = sum(counts * rowSums(G^2)),
         nodes = x[o[1L]] + nodes * span, values = beta, lambda = lambda)
  }

  path <- environment()
  fit_transforms <- getFromNamespace("fit_transforms", "varkel")
  environment(fit_transforms) <- path
  denoise <- getFromNamespace("denoise.default", "varkel")
  environment(denoise) <- path
  environment()
}, envir = new.env(parent = asNamespace("varkel")))
