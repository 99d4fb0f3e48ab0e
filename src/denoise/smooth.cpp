#include "denoise/smooth.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <numeric>
#include <stdexcept>
#include <vector>

namespace varkel::denoise {

namespace {

constexpr std::size_t lambda_count = 60;
constexpr std::size_t lanes = 4;

// The ranks of the nodes (0-based): 1 + k·(n − 1)/(m − 1) rounded, the ends
// exact, as R's round(seq(1, n, length.out = m)) gives them.
std::vector<std::size_t> node_ranks(std::size_t n, std::size_t m)
{
    std::vector<std::size_t> ranks(m);
    ranks[0] = 0;
    ranks[m - 1] = n - 1;
    const double step = static_cast<double>(n - 1) / static_cast<double>(m - 1);
    for (std::size_t k = 1; k + 1 < m; ++k)
        ranks[k] =
            static_cast<std::size_t>(std::nearbyint(1.0 + static_cast<double>(k) * step)) - 1;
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

}  // namespace

std::size_t smooth_nodes(std::size_t n, std::size_t most)
{
    return std::min(n, most);
}

std::uint64_t smooth_peak_bytes(std::size_t n, std::size_t most)
{
    const std::uint64_t points = n, m = smooth_nodes(n, most);
    // The points' ranks and intervals; per node some forty numbers (the
    // sums, three of them long double, the bands of the factors, the
    // penalty and the inverse).
    return 8 * 2 * points + 8 * 48 * m;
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
    // Scaled by powers of two, exactly: the normal equations to a mean
    // diagonal near 1 and the penalty's square root to entries near 1, so
    // that no square below overflows where the fit itself does not; λ
    // scales back by the same powers.
    const double mean_diagonal = [&] {
        std::vector<double> plain(m);
        for (std::size_t k = 0; k < m; ++k) plain[k] = static_cast<double>(diagonal[k]);
        return mean_of(plain);
    }();
    const double ridge = 1e-12 * mean_diagonal;
    // (An even power, so that R scales by a power of two too.)
    const int data_scale =
        mean_diagonal > 0.0 && std::isfinite(mean_diagonal) ? std::ilogb(mean_diagonal) & ~1 : 0;
    std::vector<double> d(m), e(m - 1), rhs(m);
    for (std::size_t k = 0; k < m; ++k) {
        d[k] = std::ldexp(static_cast<double>(diagonal[k]) + ridge, -data_scale);
        rhs[k] = std::ldexp(static_cast<double>(right[k]), -data_scale);
    }
    for (std::size_t k = 0; k + 1 < m; ++k)
        e[k] = std::ldexp(static_cast<double>(off[k]), -data_scale);
    const double yy_scaled = std::ldexp(static_cast<double>(yy), -data_scale);

    // The Cholesky factor R of BᵀV⁻¹B + εI (upper bidiagonal: r on the
    // diagonal, q above) and c = R⁻ᵀ BᵀV⁻¹y.
    std::vector<double> r(m), q(m - 1), c(m);
    for (std::size_t k = 0; k < m; ++k) {
        const double pivot = d[k] - (k > 0 ? q[k - 1] * q[k - 1] : 0.0);
        if (!(pivot > 0.0))
            throw std::domain_error("smooth_fit: the normal equations are singular");
        r[k] = std::sqrt(pivot);
        if (k + 1 < m) q[k] = e[k] / r[k];
        c[k] = (rhs[k] - (k > 0 ? q[k - 1] * c[k - 1] : 0.0)) / r[k];
    }
    long double c2 = 0.0L;
    for (double a : c) c2 += a * a;

    // The penalty's square root S (m − 2 rows; row k on nodes k, k + 1,
    // k + 2), P = SᵀS, and P's three bands.
    const std::size_t rows = m > 2 ? m - 2 : 0;
    std::vector<double> s0(rows), s1(rows), s2(rows);
    double largest = 0.0;
    for (std::size_t k = 0; k < rows; ++k) {
        const double weight = std::sqrt(2.0 / (h[k] + h[k + 1]));
        s0[k] = weight / h[k];
        s1[k] = -weight * (1.0 / h[k] + 1.0 / h[k + 1]);
        s2[k] = weight / h[k + 1];
        largest = std::max({largest, std::fabs(s0[k]), std::fabs(s1[k]), std::fabs(s2[k])});
    }
    const int root_scale = largest > 0.0 ? std::ilogb(largest) : 0;
    for (std::size_t k = 0; k < rows; ++k) {
        s0[k] = std::ldexp(s0[k], -root_scale);
        s1[k] = std::ldexp(s1[k], -root_scale);
        s2[k] = std::ldexp(s2[k], -root_scale);
    }

    // The scale of the grid of λ: the largest θ with Px = θ(BᵀV⁻¹B + εI)x,
    // the largest eigenvalue of R⁻ᵀPR⁻¹, the smallest θ at which θA − P is
    // positive semidefinite. Bisected on that test (a Cholesky factorisation
    // of the pentadiagonal θA − P, which succeeds just where it is positive
    // definite and is backward stable where it does), from below by the
    // Rayleigh quotients of the unit vectors, to the neighbouring doubles.
    double top = 1.0;
    if (rows > 0) {
        std::vector<double> p0(m, 0.0), p1(m, 0.0), p2(m, 0.0);
        for (std::size_t k = 0; k < rows; ++k) {
            p0[k] += s0[k] * s0[k];
            p0[k + 1] += s1[k] * s1[k];
            p0[k + 2] += s2[k] * s2[k];
            p1[k] += s0[k] * s1[k];
            p1[k + 1] += s1[k] * s2[k];
            p2[k] = s0[k] * s2[k];
        }
        std::vector<double> l1(m), pivots(m);
        const auto definite = [&](double theta) {
            for (std::size_t k = 0; k < m; ++k) {
                const double a0 = theta * d[k] - p0[k];
                const double a1 = k > 0 ? theta * e[k - 1] - p1[k - 1] : 0.0;
                const double a2 = k > 1 ? -p2[k - 2] : 0.0;
                const double far = k > 1 ? a2 / pivots[k - 2] : 0.0;
                const double near =
                    k > 0 ? (a1 - (k > 1 ? far * l1[k - 1] * pivots[k - 2] : 0.0)) / pivots[k - 1]
                          : 0.0;
                const double pivot = a0 - (k > 0 ? near * near * pivots[k - 1] : 0.0) -
                                     (k > 1 ? far * far * pivots[k - 2] : 0.0);
                if (!(pivot > 0.0)) return false;
                pivots[k] = pivot;
                l1[k] = near;
            }
            return true;
        };
        double low = 0.0;
        for (std::size_t k = 0; k < m; ++k) low = std::max(low, p0[k] / d[k]);
        double high = 2.0 * low;
        while (!definite(high) && std::isfinite(high)) {
            low = high;
            high *= 2.0;
        }
        for (;;) {
            const double middle = low + 0.5 * (high - low);
            if (!(middle > low && middle < high)) break;
            (definite(middle) ? high : low) = middle;
        }
        top = std::ldexp(high, 2 * root_scale - data_scale);
        if (!std::isfinite(top) || !(top > 0.0))
            throw std::domain_error("smooth_fit: the penalty's scale is not finite");
    }

    // For each λ the factor T (upper triangular, two bands above its
    // diagonal) of A = R ᵀR + λSᵀS, from Givens rotations of the rows of
    // [R; √λ S] taken in the order of their first columns: a row that
    // starts at column k meets only rows k, k + 1 and k + 2 of T, which hold
    // nothing beyond column k + 2 yet. The same rotations carry [c; 0], so
    // β = T⁻¹ d. The inverse's entries within the band, Σ = T⁻¹T⁻ᵀ, come
    // from TΣ = T⁻ᵀ, whose right side is diagonal on and above it, from the
    // last row up. The weighted residual is the constant yᵀV⁻¹y − |c|² and
    // |c − Rβ|², the trace of the hat matrix tr(RΣRᵀ), a sum over the nodes
    // of quadratic forms in Σ, each at least 0. (At λ = 0, β = R⁻¹c and
    // these are 0 and m.)
    // Four values of λ at a time, one in each lane of every band: the
    // rotations' square roots and divisions of one λ wait on each other, of
    // four they do not (and fill a vector register where there is one).
    using Lanes = std::array<double, lanes>;
    std::vector<Lanes> t0(m), t1(m), t2(m), dd(m), beta(m), v0(m), v1(m), v2(m);
    const auto factor = [&](const Lanes& lambda) {
        std::ranges::fill(t0, Lanes{});
        std::ranges::fill(t1, Lanes{});
        std::ranges::fill(t2, Lanes{});
        std::ranges::fill(dd, Lanes{});
        Lanes root;
        for (std::size_t l = 0; l < lanes; ++l)
            root[l] = std::sqrt(std::ldexp(lambda[l], 2 * root_scale - data_scale));
        // Row (a, b, f) on columns k, k + 1, k + 2 with right side z into
        // rows k, k + 1 and k + 2 of T; a rotation by π where the row has
        // nothing in the column (it makes T's diagonal positive), none where
        // neither has.
        const auto absorb = [&](std::size_t k, Lanes& a, Lanes& b, Lanes& f, Lanes& z) {
            for (std::size_t j = k; j < std::min(k + 3, m); ++j) {
                Lanes& u0 = t0[j];
                Lanes& u1 = t1[j];
                Lanes& u2 = t2[j];
                Lanes& w = dd[j];
                for (std::size_t l = 0; l < lanes; ++l) {
                    const double norm = std::sqrt(u0[l] * u0[l] + a[l] * a[l]);
                    const double inverse = 1.0 / norm;
                    const double cs = norm > 0.0 ? u0[l] * inverse : 1.0;
                    const double sn = norm > 0.0 ? a[l] * inverse : 0.0;
                    u0[l] = norm;
                    const double b1 = cs * u1[l] + sn * b[l], f1 = cs * u2[l] + sn * f[l];
                    const double nb = cs * b[l] - sn * u1[l], nf = cs * f[l] - sn * u2[l];
                    u1[l] = b1;
                    u2[l] = f1;
                    const double z1 = cs * w[l] + sn * z[l];
                    z[l] = cs * z[l] - sn * w[l];
                    w[l] = z1;
                    a[l] = nb;
                    b[l] = nf;
                    f[l] = 0.0;
                }
            }
        };
        for (std::size_t k = 0; k < m; ++k) {
            Lanes a, b, f{}, z;
            a.fill(r[k]);
            b.fill(k + 1 < m ? q[k] : 0.0);
            z.fill(c[k]);
            absorb(k, a, b, f, z);
            if (k < rows) {
                for (std::size_t l = 0; l < lanes; ++l) {
                    a[l] = root[l] * s0[k];
                    b[l] = root[l] * s1[k];
                    f[l] = root[l] * s2[k];
                    z[l] = 0.0;
                }
                absorb(k, a, b, f, z);
            }
        }
        for (std::size_t k = m; k-- > 0;)
            for (std::size_t l = 0; l < lanes; ++l) {
                double sum = dd[k][l];
                if (k + 1 < m) sum -= t1[k][l] * beta[k + 1][l];
                if (k + 2 < m) sum -= t2[k][l] * beta[k + 2][l];
                beta[k][l] = sum / t0[k][l];
            }
        // Σ's diagonal (v0) and its two bands above (v1, v2).
        for (std::size_t k = m; k-- > 0;)
            for (std::size_t l = 0; l < lanes; ++l) {
                const double a1 = k + 1 < m ? t1[k][l] : 0.0, a2 = k + 2 < m ? t2[k][l] : 0.0;
                const double far =
                    k + 2 < m ? -(a1 * v1[k + 1][l] + a2 * v0[k + 2][l]) / t0[k][l] : 0.0;
                const double near =
                    k + 1 < m
                        ? -(a1 * v0[k + 1][l] + (k + 2 < m ? a2 * v1[k + 1][l] : 0.0)) / t0[k][l]
                        : 0.0;
                v0[k][l] = (1.0 / t0[k][l] - a1 * near - a2 * far) / t0[k][l];
                v1[k][l] = near;
                v2[k][l] = far;
            }
    };

    // λ by generalised cross-validation, the first of the smallest.
    const double from = std::log(1e-4), to = std::log(1e9);
    const double by = (to - from) / static_cast<double>(lambda_count - 1);
    const double rest = yy_scaled - static_cast<double>(c2);
    const auto points = static_cast<double>(n);
    double lambda = 0.0, best = std::numeric_limits<double>::quiet_NaN();
    const auto weigh = [&](double candidate, long double kept, long double missed) {
        const double free = points - static_cast<double>(kept);
        const double risk = points * (rest + static_cast<double>(missed)) / (free * free);
        if (!std::isnan(risk) && (std::isnan(best) || risk < best)) {
            best = risk;
            lambda = candidate;
        }
    };
    weigh(0.0, static_cast<long double>(m), 0.0L);
    const std::size_t last = rows > 0 ? lambda_count : 0;
    for (std::size_t step = 1; step <= last; step += lanes) {
        Lanes candidates{};
        for (std::size_t l = 0; l < lanes && step + l <= last; ++l) {
            const std::size_t at = step + l;
            const double exponent = at == 1              ? from
                                    : at == lambda_count ? to
                                                         : from + static_cast<double>(at - 1) * by;
            candidates[l] = std::exp(exponent) / top;
        }
        factor(candidates);
        for (std::size_t l = 0; l < lanes && step + l <= last; ++l) {
            long double kept = 0.0L, missed = 0.0L;
            for (std::size_t k = 0; k < m; ++k) {
                const double qk = k + 1 < m ? q[k] : 0.0, next = k + 1 < m ? beta[k + 1][l] : 0.0;
                const double gap = c[k] - r[k] * beta[k][l] - qk * next;
                missed += gap * gap;
                kept += (r[k] * r[k]) * v0[k][l] +
                        (k + 1 < m ? (2.0 * r[k] * qk) * v1[k][l] + (qk * qk) * v0[k + 1][l] : 0.0);
            }
            weigh(candidates[l], kept, missed);
        }
    }
    factor(Lanes{lambda});

    // The node values, the fit their interpolation, and the degrees of
    // freedom Σ_i c_i (B A⁻¹ Bᵀ)_ii: per interval j the counts' weights of
    // A⁻¹'s entries (j, j), (j, j + 1), (j + 1, j + 1).
    for (std::size_t k = 0; k < m; ++k) out.values[k] = beta[k][0];
    long double df = 0.0L;
    for (std::size_t k = 0; k + 1 < m; ++k)
        df += first[k] * v0[k][0] + cross_term[k] * v1[k][0] + second[k] * v0[k + 1][0];
    for (std::size_t i = 0; i < n; ++i) {
        const std::size_t k = interval[i];
        const double t = place(i);
        out.fit[i] = (1.0 - t) * out.values[k] + t * out.values[k + 1];
    }
    return {m, std::ldexp(static_cast<double>(df), -data_scale), lambda};
}

}  // namespace varkel::denoise
