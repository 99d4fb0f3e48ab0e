#include "linalg/small_least_squares.hpp"

#include <array>
#include <cmath>

namespace varkel::linalg {

namespace {

// The column counts fixed at compile time let the loops over columns unroll.

// Householder QR in place of the n × p design a: reflector k,
// H_k = I − β_k v_k v_kᵀ, takes column k below the diagonal to R(k, k) = α_k
// and keeps v_k in rows k … n − 1 of that column; rows above the diagonal
// become R. Column k's reflector depends on columns 0 … k only.
template <std::size_t p>
void factor_of_order(double* a, std::size_t n, double* diagonal, double* beta)
{
    for (std::size_t k = 0; k < p; ++k) {
        double squares = 0.0;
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
        for (std::size_t c = k + 1; c < p; ++c) {
            double dot = 0.0;
            for (std::size_t j = k; j < n; ++j) dot += a[j * p + k] * a[j * p + c];
            dot *= beta[k];
            for (std::size_t j = k; j < n; ++j) a[j * p + c] -= dot * a[j * p + k];
        }
    }
}

// The weights and the estimate of the fit on the first k columns of the
// factored n × p design (row stride p).
template <std::size_t k, std::size_t p>
double weights_of_order(const double* a, std::size_t n, const double* diagonal, const double* beta,
                        const double* e, double* w)
{
    auto r = [&](std::size_t i, std::size_t j) { return i == j ? diagonal[i] : a[i * p + j]; };
    std::array<double, k> reciprocal{};
    for (std::size_t i = 0; i < k; ++i) reciprocal[i] = 1.0 / diagonal[i];

    // z = R⁻ᵀ e by forward substitution, then w = Q·(z, 0) = H_0 ⋯ H_{k−1}·(z, 0).
    std::array<double, k> z{};
    for (std::size_t i = 0; i < k; ++i) {
        double sum = e[i];
        for (std::size_t c = 0; c < i; ++c) sum -= r(c, i) * z[c];
        z[i] = sum * reciprocal[i];
    }
    for (std::size_t j = 0; j < n; ++j) w[j] = j < k ? z[j] : 0.0;
    for (std::size_t c = k; c-- > 0;) {
        double dot = 0.0;
        for (std::size_t j = c; j < n; ++j) dot += a[j * p + c] * w[j];
        dot *= beta[c];
        for (std::size_t j = c; j < n; ++j) w[j] -= dot * a[j * p + c];
    }

    // ‖R‖_F·‖R⁻¹‖_F, with R⁻¹ by back substitution column by column.
    std::array<double, k * k> inverse{};
    double r_squares = 0.0, inverse_squares = 0.0;
    for (std::size_t c = 0; c < k; ++c) {
        for (std::size_t i = 0; i <= c; ++i) r_squares += r(i, c) * r(i, c);
        for (std::size_t i = c + 1; i-- > 0;) {
            double sum = i == c ? 1.0 : 0.0;
            for (std::size_t t = i + 1; t <= c; ++t) sum -= r(i, t) * inverse[t * k + c];
            inverse[i * k + c] = sum * reciprocal[i];
            inverse_squares += inverse[i * k + c] * inverse[i * k + c];
        }
    }
    return std::sqrt(r_squares * inverse_squares);
}

template <std::size_t p>
double weights_of_leading(std::size_t k, const double* a, std::size_t n, const double* diagonal,
                          const double* beta, const double* e, double* w)
{
    if constexpr (p >= 4)
        if (k == 4) return weights_of_order<4, p>(a, n, diagonal, beta, e, w);
    if constexpr (p >= 3)
        if (k == 3) return weights_of_order<3, p>(a, n, diagonal, beta, e, w);
    if constexpr (p >= 2)
        if (k == 2) return weights_of_order<2, p>(a, n, diagonal, beta, e, w);
    return weights_of_order<1, p>(a, n, diagonal, beta, e, w);
}

}  // namespace

void NestedLeastSquares::factor(std::span<double> design, std::size_t n, std::size_t p)
{
    n_ = n;
    p_ = p;
    double* a = design.data();
    switch (p) {
    case 1: factor_of_order<1>(a, n, diagonal_.data(), beta_.data()); break;
    case 2: factor_of_order<2>(a, n, diagonal_.data(), beta_.data()); break;
    case 3: factor_of_order<3>(a, n, diagonal_.data(), beta_.data()); break;
    default: factor_of_order<4>(a, n, diagonal_.data(), beta_.data()); break;
    }
}

double NestedLeastSquares::weights(std::span<const double> factored, std::size_t k,
                                   std::span<const double> e, std::span<double> weights) const
{
    const double* a = factored.data();
    const double* d = diagonal_.data();
    const double* b = beta_.data();
    switch (p_) {
    case 1: return weights_of_leading<1>(k, a, n_, d, b, e.data(), weights.data());
    case 2: return weights_of_leading<2>(k, a, n_, d, b, e.data(), weights.data());
    case 3: return weights_of_leading<3>(k, a, n_, d, b, e.data(), weights.data());
    default: return weights_of_leading<4>(k, a, n_, d, b, e.data(), weights.data());
    }
}

double least_squares_weights(std::span<double> design, std::size_t n, std::size_t p,
                             std::span<const double> e, std::span<double> weights)
{
    NestedLeastSquares qr;
    qr.factor(design, n, p);
    return qr.weights(design, p, e, weights);
}

}  // namespace varkel::linalg
