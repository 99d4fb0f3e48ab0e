#include "denoise/smooth.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>
#include <stdexcept>
#include <vector>

#include "linalg/symmetric.hpp"

namespace varkel::denoise {

namespace {

constexpr std::size_t lambda_count = 60;

// The ranks of the nodes (0-based): 1 + k·(n − 1)/(m − 1) rounded, the ends
// exact, as R's round(seq(1, n, length.out = m)) gives them.
std::vector<std::size_t> node_ranks(std::size_t n, std::size_t m)
{
    std::vector<std::size_t> ranks(m);
    ranks[0] = 0;
    ranks[m - 1] = n - 1;
    const double step = static_cast<double>(n - 1) / static_cast<double>(m - 1);
    for (std::size_t k = 1; k + 1 < m; ++k)
        ranks[k] = static_cast<std::size_t>(std::nearbyint(1.0 + static_cast<double>(k) * step)) - 1;
    return ranks;
}

// The mean as R takes it: a long double sum, then one correction pass.
double mean_of(std::span<const double> v)
{
    long double s = 0.0L;
    for (double a : v) s += a;
    s /= static_cast<long double>(v.size());
    long double t = 0.0L;
    for (double a : v) t += a - s;
    return static_cast<double>(s + t / static_cast<long double>(v.size()));
}

// A row of a product from column `from` on: out[j] = Σ_l a(l)·b[l·m + j] for
// j = from … m − 1, the terms added in increasing l from `first` up to
// `last`, each sum started at zero, as a loop that adds one row of b at a
// time would take them (0 + t is t, exactly). Four columns at a time, each
// in a register of its own, where that loop would load and store every
// entry once per term.
template <class Left>
void sums_in_order(std::span<const double> b, std::size_t m, std::size_t from, std::size_t first,
                   std::size_t last, Left a, double* out)
{
    std::size_t j = from;
    for (; j + 4 <= m; j += 4) {
        double s0 = 0.0, s1 = 0.0, s2 = 0.0, s3 = 0.0;
        for (std::size_t l = first; l < last; ++l) {
            const double f = a(l);
            const double* row = b.data() + l * m + j;
            s0 += f * row[0];
            s1 += f * row[1];
            s2 += f * row[2];
            s3 += f * row[3];
        }
        out[j] = s0;
        out[j + 1] = s1;
        out[j + 2] = s2;
        out[j + 3] = s3;
    }
    for (; j < m; ++j) {
        double sum = 0.0;
        for (std::size_t l = first; l < last; ++l) sum += a(l) * b[l * m + j];
        out[j] = sum;
    }
}

}  // namespace

std::size_t smooth_nodes(std::size_t n, std::size_t most)
{
    return std::min(n, most);
}

std::uint64_t smooth_peak_bytes(std::size_t n, std::size_t most)
{
    const std::uint64_t points = n, m = smooth_nodes(n, most);
    // The points' ranks and intervals; per node a dozen vectors; the
    // inverse factor, the penalty's square root, the matrix decomposed, its
    // eigenvectors, K and the solver's copies and workspace (m² each).
    return 8 * 2 * points + 8 * 16 * m + 8 * 8 * m * m + 8 * 64 * m;
}

SmoothResult smooth_fit(const SmoothInput& in, const SmoothOutputs& out)
{
    const std::size_t n = in.x.size(), m = smooth_nodes(n, in.most);
    if (n < 2 || m < 2 || in.y.size() != n || in.v.size() != n || in.counts.size() != n ||
        out.fit.size() != n || out.nodes.size() < m || out.values.size() < m)
        throw std::invalid_argument("smooth_fit: inputs or outputs of the wrong size");

    // Positions on [0, 1] and the interval of every point (0 … m − 2), by rank.
    std::vector<std::size_t> interval(n);
    std::vector<double> u_nodes(m);
    double low = 0.0, span = 0.0;
    {
        std::vector<std::size_t> by_rank(n);
        std::iota(by_rank.begin(), by_rank.end(), std::size_t{0});
        std::ranges::sort(by_rank, [&](std::size_t a, std::size_t b) { return in.x[a] < in.x[b]; });
        low = in.x[by_rank[0]];
        span = in.x[by_rank[n - 1]] - low;
        const std::vector<std::size_t> ranks = node_ranks(n, m);
        for (std::size_t k = 0; k < m; ++k) u_nodes[k] = (in.x[by_rank[ranks[k]]] - low) / span;
        std::size_t k = 0;
        for (std::size_t r = 0; r < n; ++r) {
            while (k + 2 < m && ranks[k + 1] <= r) ++k;
            interval[by_rank[r]] = k;
        }
    }
    std::vector<double> h(m - 1);
    for (std::size_t k = 0; k + 1 < m; ++k) h[k] = u_nodes[k + 1] - u_nodes[k];
    for (std::size_t k = 0; k < m; ++k) out.nodes[k] = low + u_nodes[k] * span;
    // Nodes so close against the span that the penalty's weights (1/h^1.5)
    // overflow, about 1e-205 of it apart, leave the fit undefined: it is NaN,
    // which the caller takes for no fit.
    for (std::size_t k = 0; k + 2 < m; ++k) {
        const double weight = std::sqrt(2.0 / (h[k] + h[k + 1]));
        if (!std::isfinite(weight / h[k]) || !std::isfinite(weight / h[k + 1])) {
            const double nan = std::numeric_limits<double>::quiet_NaN();
            std::ranges::fill(out.fit, nan);
            std::ranges::fill(out.values.first(m), nan);
            return {m, nan, nan};
        }
    }
    const auto place = [&](std::size_t i) {
        const std::size_t k = interval[i];
        return (((in.x[i] - low) / span) - u_nodes[k]) / h[k];
    };

    // BᵀV⁻¹B (its diagonal and first off-diagonal), BᵀV⁻¹y and yᵀV⁻¹y, each
    // node's sums in point order, the terms at its left end first (as R's
    // tapply() of the two halves takes them); and per interval the counts'
    // weights of the squares of the two hat functions and of their product.
    std::vector<long double> diagonal(m, 0.0L), right(m, 0.0L), off(m - 1, 0.0L);
    std::vector<double> first(m - 1, 0.0), cross_term(m - 1, 0.0), second(m - 1, 0.0);
    long double yy = 0.0L;
    for (std::size_t i = 0; i < n; ++i) {
        const std::size_t k = interval[i];
        const double t = place(i), omega = 1.0 / in.v[i], a = omega * (1.0 - t);
        diagonal[k] += a * (1.0 - t);
        off[k] += a * t;
        right[k] += a * in.y[i];
        yy += omega * (in.y[i] * in.y[i]);
        const double c = in.counts[i];
        first[k] += c * ((1.0 - t) * (1.0 - t));
        cross_term[k] += c * (2.0 * t * (1.0 - t));
        second[k] += c * (t * t);
    }
    for (std::size_t i = 0; i < n; ++i) {
        const std::size_t k = interval[i];
        const double t = place(i), b = (1.0 / in.v[i]) * t;
        diagonal[k + 1] += b * t;
        right[k + 1] += b * in.y[i];
    }
    std::vector<double> d(m), e(m - 1), rhs(m);
    for (std::size_t k = 0; k < m; ++k) {
        d[k] = static_cast<double>(diagonal[k]);
        rhs[k] = static_cast<double>(right[k]);
    }
    for (std::size_t k = 0; k + 1 < m; ++k) e[k] = static_cast<double>(off[k]);
    const double ridge = 1e-12 * mean_of(d);

    // The Cholesky factor R (upper bidiagonal: r on the diagonal, q above).
    std::vector<double> r(m), q(m - 1);
    for (std::size_t k = 0; k < m; ++k) {
        const double pivot = (d[k] + ridge) - (k > 0 ? q[k - 1] * q[k - 1] : 0.0);
        if (!(pivot > 0.0)) throw std::domain_error("smooth_fit: the normal equations are singular");
        r[k] = std::sqrt(pivot);
        if (k + 1 < m) q[k] = e[k] / r[k];
    }
    // X = R⁻¹, upper triangular, row-major, column by column from the bottom.
    std::vector<double> inverse(m * m, 0.0);
    for (std::size_t c = 0; c < m; ++c) {
        double below = 1.0 / r[c];
        inverse[c * m + c] = below;
        for (std::size_t i = c; i-- > 0;) {
            below = (-(below * q[i])) / r[i];
            inverse[i * m + c] = below;
        }
    }
    // The penalty's square root P^½ (m − 2 rows) times X: row k combines
    // rows k, k + 1, k + 2 of X; its columns from k on are the nonzero ones.
    const std::size_t rows = m > 2 ? m - 2 : 0;
    std::vector<double> root(rows * m, 0.0);
    for (std::size_t k = 0; k < rows; ++k) {
        const double weight = std::sqrt(2.0 / (h[k] + h[k + 1]));
        const double w0 = weight / h[k], w1 = -weight * (1.0 / h[k] + 1.0 / h[k + 1]),
                     w2 = weight / h[k + 1];
        for (std::size_t c = k; c < m; ++c)
            root[k * m + c] = ((inverse[k * m + c] * w0) + inverse[(k + 1) * m + c] * w1) +
                              inverse[(k + 2) * m + c] * w2;
    }
    // Its Gram matrix, each entry summed over the rows in order (row l
    // reaches the entries (i, j) with l <= i <= j), then made symmetric.
    std::vector<double> gram(m * m);
    for (std::size_t i = 0; i < m; ++i)
        sums_in_order(root, m, i, 0, std::min(i + 1, rows),
                      [&](std::size_t l) { return root[l * m + i]; }, gram.data() + i * m);
    for (std::size_t i = 0; i < m; ++i)
        for (std::size_t j = i + 1; j < m; ++j) gram[j * m + i] = gram[i * m + j];
    root = {};
    std::vector<double> L(m), vectors(m * m);
    linalg::eigen_symmetric(gram, m, L, vectors, linalg::EigenOrder::descending);
    gram = {};
    // The penalty's null space, the lines, is exactly two-dimensional; its
    // eigenvalues come out as rounding, which a large λ would turn into
    // shrinkage of a line.
    for (double& value : L) value = std::max(value, 0.0);
    if (m > 2) L[m - 2] = L[m - 1] = 0.0;

    // K = X U, X upper triangular; g = Kᵀ BᵀV⁻¹y.
    // Each entry summed over l in order.
    std::vector<double> K(m * m);
    for (std::size_t i = 0; i < m; ++i)
        sums_in_order(vectors, m, 0, i, m, [&](std::size_t l) { return inverse[i * m + l]; },
                      K.data() + i * m);
    vectors = {};
    inverse = {};
    std::vector<double> g(m);
    long double g2 = 0.0L;
    for (std::size_t c = 0; c < m; ++c) {
        double sum = 0.0;
        for (std::size_t l = 0; l < m; ++l) sum += K[l * m + c] * rhs[l];
        g[c] = sum;
        g2 += sum * sum;
    }

    // λ by generalised cross-validation, the first of the smallest.
    double top = *std::ranges::max_element(L);
    if (top == 0.0) top = 1.0;
    const double from = std::log(1e-4), to = std::log(1e9);
    const double by = (to - from) / static_cast<double>(lambda_count - 1);
    const double rest = static_cast<double>(yy) - static_cast<double>(g2);
    const auto points = static_cast<double>(n);
    std::vector<double> s(m);
    const auto shrink = [&](double lambda) {
        for (std::size_t k = 0; k < m; ++k) s[k] = 1.0 / (1.0 + lambda * L[k]);
    };
    double lambda = 0.0, best = std::numeric_limits<double>::quiet_NaN();
    for (std::size_t step = 0; step <= lambda_count; ++step) {
        const double exponent = step == 1              ? from
                                : step == lambda_count ? to
                                                       : from + static_cast<double>(step - 1) * by;
        const double candidate = step == 0 ? 0.0 : std::exp(exponent) / top;
        shrink(candidate);
        long double kept = 0.0L, missed = 0.0L;
        for (std::size_t k = 0; k < m; ++k) {
            kept += s[k];
            missed += ((1.0 - s[k]) * (1.0 - s[k])) * (g[k] * g[k]);
        }
        const double free = points - static_cast<double>(kept);
        const double risk = points * (rest + static_cast<double>(missed)) / (free * free);
        if (!std::isnan(risk) && (std::isnan(best) || risk < best)) {
            best = risk;
            lambda = candidate;
        }
    }
    shrink(lambda);

    // The node values β = K diag(s) g, the fit their interpolation, and the
    // degrees of freedom Σ_i c_i Σ_k s_k ((1 − t_i) K_jk + t_i K_(j+1)k)²,
    // j the interval of point i: per interval, the weights of the three
    // products of K's rows j and j + 1.
    std::vector<double> shrunk(m);
    for (std::size_t k = 0; k < m; ++k) shrunk[k] = s[k] * g[k];
    for (std::size_t i = 0; i < m; ++i) {
        double sum = 0.0;
        for (std::size_t c = 0; c < m; ++c) sum += shrunk[c] * K[i * m + c];
        out.values[i] = sum;
    }
    const auto product = [&](std::size_t a, std::size_t b) {
        long double sum = 0.0L;
        for (std::size_t c = 0; c < m; ++c) sum += s[c] * (K[a * m + c] * K[b * m + c]);
        return sum;
    };
    long double df = 0.0L;
    long double left_square = product(0, 0);
    for (std::size_t k = 0; k + 1 < m; ++k) {
        const long double right_square = product(k + 1, k + 1);
        df += first[k] * left_square + cross_term[k] * product(k, k + 1) + second[k] * right_square;
        left_square = right_square;
    }
    for (std::size_t i = 0; i < n; ++i) {
        const std::size_t k = interval[i];
        const double t = place(i);
        out.fit[i] = (1.0 - t) * out.values[k] + t * out.values[k + 1];
    }
    return {m, static_cast<double>(df), lambda};
}

}  // namespace varkel::denoise
