#include "linalg/small_least_squares.hpp"

#include <array>
#include <cmath>

namespace varkel::linalg {

namespace {

// The column count fixed at compile time lets the loops over columns unroll.
template <std::size_t p>
double weights_of_order(std::span<double> a, std::size_t n, std::span<const double> e,
                        std::span<double> w)
{
    // Householder QR in place: reflector k, H_k = I − β_k v_k v_kᵀ, takes
    // column k below the diagonal to R(k, k) = α_k and keeps v_k in rows
    // k … n − 1 of that column; rows above the diagonal become R.
    std::array<double, p> diagonal{}, beta{};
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
    auto r = [&](std::size_t i, std::size_t j) { return i == j ? diagonal[i] : a[i * p + j]; };
    std::array<double, p> reciprocal{};
    for (std::size_t i = 0; i < p; ++i) reciprocal[i] = 1.0 / diagonal[i];

    // z = R⁻ᵀ e by forward substitution, then w = Q·(z, 0) = H_0 ⋯ H_{p−1}·(z, 0).
    std::array<double, p> z{};
    for (std::size_t i = 0; i < p; ++i) {
        double sum = e[i];
        for (std::size_t k = 0; k < i; ++k) sum -= r(k, i) * z[k];
        z[i] = sum * reciprocal[i];
    }
    for (std::size_t j = 0; j < n; ++j) w[j] = j < p ? z[j] : 0.0;
    for (std::size_t k = p; k-- > 0;) {
        double dot = 0.0;
        for (std::size_t j = k; j < n; ++j) dot += a[j * p + k] * w[j];
        dot *= beta[k];
        for (std::size_t j = k; j < n; ++j) w[j] -= dot * a[j * p + k];
    }

    // ‖R‖_F·‖R⁻¹‖_F, with R⁻¹ by back substitution column by column.
    std::array<double, p * p> inverse{};
    double r_squares = 0.0, inverse_squares = 0.0;
    for (std::size_t c = 0; c < p; ++c) {
        for (std::size_t i = 0; i <= c; ++i) r_squares += r(i, c) * r(i, c);
        for (std::size_t i = c + 1; i-- > 0;) {
            double sum = i == c ? 1.0 : 0.0;
            for (std::size_t k = i + 1; k <= c; ++k) sum -= r(i, k) * inverse[k * p + c];
            inverse[i * p + c] = sum * reciprocal[i];
            inverse_squares += inverse[i * p + c] * inverse[i * p + c];
        }
    }
    return std::sqrt(r_squares * inverse_squares);
}

}  // namespace

double least_squares_weights(std::span<double> design, std::size_t n, std::size_t p,
                             std::span<const double> e, std::span<double> weights)
{
    switch (p) {
    case 1: return weights_of_order<1>(design, n, e, weights);
    case 2: return weights_of_order<2>(design, n, e, weights);
    case 3: return weights_of_order<3>(design, n, e, weights);
    default: return weights_of_order<4>(design, n, e, weights);
    }
}

}  // namespace varkel::linalg
