#include "linalg/small_least_squares.hpp"

#include <array>
#include <cmath>

namespace varkel::linalg {

namespace {

// Loops over rows and columns of at most six, unrolled in full once their
// counts are constants.
#define VARKEL_UNROLL _Pragma("GCC unroll 8")

// The column counts fixed at compile time let the loops over columns unroll.

// Householder QR in place of the n × p design a: reflector k,
// H_k = I − β_k v_k v_kᵀ, takes column k below the diagonal to R(k, k) = α_k
// and keeps v_k in rows k … n − 1 of that column; rows above the diagonal
// become R. Column k's reflector depends on columns 0 … k only. Then
// z = R⁻ᵀ e by forward substitution, whose first k entries are those of the
// first k columns' R; and the estimate ‖R‖_F·‖R⁻¹‖_F of every leading k × k
// block of R, summed column by column, R⁻¹ by back substitution: the sums
// after column k − 1 are those of the block.
template <std::size_t p>
[[gnu::always_inline]] inline void factor_of_order(double* a, std::size_t n, const double* e,
                                                   double* diagonal, double* beta, double* z,
                                                   double* conditions)
{
    VARKEL_UNROLL
    for (std::size_t k = 0; k < p; ++k) {
        double squares = 0.0;
        VARKEL_UNROLL
        for (std::size_t j = k; j < n; ++j) squares += a[j * p + k] * a[j * p + k];
        const double norm = std::sqrt(squares);
        const double head = a[k * p + k];
        // α of the sign opposite to the head, so that v's head, head − α, adds
        // two numbers of one sign and nothing cancels; then vᵀv = −2α·(head − α).
        const double alpha = head >= 0.0 ? -norm : norm;
        const double v_head = head - alpha;
        a[k * p + k] = v_head;
        diagonal[k] = alpha;
        beta[k] = -1.0 / (alpha * v_head);
        VARKEL_UNROLL
        for (std::size_t c = k + 1; c < p; ++c) {
            double dot = 0.0;
            VARKEL_UNROLL
            for (std::size_t j = k; j < n; ++j) dot += a[j * p + k] * a[j * p + c];
            dot *= beta[k];
            VARKEL_UNROLL
            for (std::size_t j = k; j < n; ++j) a[j * p + c] -= dot * a[j * p + k];
        }
    }
    auto r = [&](std::size_t i, std::size_t j) { return i == j ? diagonal[i] : a[i * p + j]; };
    std::array<double, p> reciprocal{};
    VARKEL_UNROLL
    for (std::size_t i = 0; i < p; ++i) reciprocal[i] = 1.0 / diagonal[i];

    VARKEL_UNROLL
    for (std::size_t i = 0; i < p; ++i) {
        double sum = e[i];
        VARKEL_UNROLL
        for (std::size_t c = 0; c < i; ++c) sum -= r(c, i) * z[c];
        z[i] = sum * reciprocal[i];
    }

    std::array<double, p * p> inverse{};
    double r_squares = 0.0, inverse_squares = 0.0;
    VARKEL_UNROLL
    for (std::size_t c = 0; c < p; ++c) {
        VARKEL_UNROLL
        for (std::size_t i = 0; i <= c; ++i) r_squares += r(i, c) * r(i, c);
        VARKEL_UNROLL
        for (std::size_t below = 0; below <= c; ++below) {
            const std::size_t i = c - below;
            double sum = i == c ? 1.0 : 0.0;
            VARKEL_UNROLL
            for (std::size_t t = i + 1; t <= c; ++t) sum -= r(i, t) * inverse[t * p + c];
            inverse[i * p + c] = sum * reciprocal[i];
            inverse_squares += inverse[i * p + c] * inverse[i * p + c];
        }
        conditions[c] = std::sqrt(r_squares * inverse_squares);
    }
}

// The weights of the fit on the first k columns of the factored n × p
// design (row stride p): w = Q·(z, 0) = H_0 ⋯ H_{k−1}·(z_0 … z_{k−1}, 0).
template <std::size_t p>
[[gnu::always_inline]] inline void weights_of_leading(std::size_t k, const double* a, std::size_t n,
                                                      const double* beta, const double* z,
                                                      double* w)
{
    VARKEL_UNROLL
    for (std::size_t j = 0; j < n; ++j) w[j] = j < k ? z[j] : 0.0;
    VARKEL_UNROLL
    for (std::size_t left = 0; left < k; ++left) {
        const std::size_t c = k - 1 - left;
        double dot = 0.0;
        VARKEL_UNROLL
        for (std::size_t j = c; j < n; ++j) dot += a[j * p + c] * w[j];
        dot *= beta[c];
        VARKEL_UNROLL
        for (std::size_t j = c; j < n; ++j) w[j] -= dot * a[j * p + c];
    }
}

// The row counts of up to three neighbours a side fixed at compile time too,
// so that every loop unrolls; the arithmetic is the same for any n.
inline constexpr std::size_t most_fixed_rows = 6;

template <std::size_t p, std::size_t rows = p>
void factor_of_shape(double* a, std::size_t n, const double* e, double* diagonal, double* beta,
                     double* z, double* conditions)
{
    if constexpr (rows <= most_fixed_rows) {
        if (n == rows) return factor_of_order<p>(a, rows, e, diagonal, beta, z, conditions);
        return factor_of_shape<p, rows + 1>(a, n, e, diagonal, beta, z, conditions);
    } else {
        factor_of_order<p>(a, n, e, diagonal, beta, z, conditions);
    }
}

template <std::size_t p, std::size_t rows = p>
void weights_of_shape(std::size_t k, const double* a, std::size_t n, const double* beta,
                      const double* z, double* w)
{
    if constexpr (rows <= most_fixed_rows) {
        if (n == rows) {
            // k (at most p) fixed as well.
            if (p > 1 && k == 1) return weights_of_leading<p>(1, a, rows, beta, z, w);
            if (p > 2 && k == 2) return weights_of_leading<p>(2, a, rows, beta, z, w);
            if (p > 3 && k == 3) return weights_of_leading<p>(3, a, rows, beta, z, w);
            return weights_of_leading<p>(p, a, rows, beta, z, w);
        }
        return weights_of_shape<p, rows + 1>(k, a, n, beta, z, w);
    } else {
        weights_of_leading<p>(k, a, n, beta, z, w);
    }
}

#undef VARKEL_UNROLL

}  // namespace

void NestedLeastSquares::factor(std::span<double> design, std::size_t n, std::size_t p,
                                std::span<const double> e)
{
    n_ = n;
    p_ = p;
    double* a = design.data();
    double *d = diagonal_.data(), *b = beta_.data(), *z = z_.data(), *c = conditions_.data();
    switch (p) {
    case 1: factor_of_shape<1>(a, n, e.data(), d, b, z, c); break;
    case 2: factor_of_shape<2>(a, n, e.data(), d, b, z, c); break;
    case 3: factor_of_shape<3>(a, n, e.data(), d, b, z, c); break;
    default: factor_of_shape<4>(a, n, e.data(), d, b, z, c); break;
    }
}

double NestedLeastSquares::weights(std::span<const double> factored, std::size_t k,
                                   std::span<double> weights) const
{
    const double* a = factored.data();
    const double *b = beta_.data(), *z = z_.data();
    switch (p_) {
    case 1: weights_of_shape<1>(k, a, n_, b, z, weights.data()); break;
    case 2: weights_of_shape<2>(k, a, n_, b, z, weights.data()); break;
    case 3: weights_of_shape<3>(k, a, n_, b, z, weights.data()); break;
    default: weights_of_shape<4>(k, a, n_, b, z, weights.data()); break;
    }
    return conditions_[k - 1];
}

double least_squares_weights(std::span<double> design, std::size_t n, std::size_t p,
                             std::span<const double> e, std::span<double> weights)
{
    NestedLeastSquares qr;
    qr.factor(design, n, p, e);
    return qr.weights(design, p, weights);
}

}  // namespace varkel::linalg
