#include "linalg/small_symmetric.hpp"

#include <cmath>

namespace varkel::linalg {

namespace {

template <std::size_t n>
SmallMatrix inverse_of_order(const SmallMatrix& a_in)
{
    constexpr std::size_t m = small_order;
    SmallMatrix a = a_in, v{};
    for (std::size_t i = 0; i < n; ++i) v[i * m + i] = 1.0;

    // Cyclic Jacobi (Golub and Van Loan, Matrix Computations, section 8.5):
    // sweep the off-diagonal pairs with plane rotations that zero them, until
    // the off-diagonal part is negligible beside the diagonal. Convergence is
    // quadratic; a few sweeps suffice at this order. The sweep limit only
    // stops a matrix with NaN or infinite entries.
    for (int sweep = 0; sweep < 60; ++sweep) {
        double off = 0.0, diagonal = 0.0;
        for (std::size_t i = 0; i < n; ++i) {
            diagonal += a[i * m + i] * a[i * m + i];
            for (std::size_t j = i + 1; j < n; ++j) off += a[i * m + j] * a[i * m + j];
        }
        if (!(off > 1e-36 * diagonal)) break;  // also when either is NaN

        for (std::size_t p = 0; p + 1 < n; ++p) {
            for (std::size_t q = p + 1; q < n; ++q) {
                const double apq = a[p * m + q];
                if (apq == 0.0) continue;
                // The rotation angle from cot 2θ = (a_qq − a_pp) / 2a_pq, taking the
                // smaller root t = tan θ for stability (Rutishauser's formulas).
                const double theta = (a[q * m + q] - a[p * m + p]) / (2.0 * apq);
                const double t = std::fabs(theta) > 1e150
                                     ? 0.5 / theta
                                     : std::copysign(1.0, theta) /
                                           (std::fabs(theta) + std::sqrt(theta * theta + 1.0));
                const double c = 1.0 / std::sqrt(t * t + 1.0), s = t * c;
                const double tau = s / (1.0 + c);

                a[p * m + p] -= t * apq;
                a[q * m + q] += t * apq;
                a[p * m + q] = a[q * m + p] = 0.0;
                for (std::size_t r = 0; r < n; ++r) {
                    if (r != p && r != q) {
                        const double arp = a[r * m + p], arq = a[r * m + q];
                        a[r * m + p] = a[p * m + r] = arp - s * (arq + tau * arp);
                        a[r * m + q] = a[q * m + r] = arq + s * (arp - tau * arq);
                    }
                    const double vrp = v[r * m + p], vrq = v[r * m + q];
                    v[r * m + p] = vrp - s * (vrq + tau * vrp);
                    v[r * m + q] = vrq + s * (vrp - tau * vrq);
                }
            }
        }
    }

    SmallMatrix inverse{};
    for (std::size_t k = 0; k < n; ++k) {
        const double reciprocal = 1.0 / a[k * m + k];
        for (std::size_t i = 0; i < n; ++i)
            for (std::size_t j = 0; j < n; ++j)
                inverse[i * m + j] += v[i * m + k] * reciprocal * v[j * m + k];
    }
    return inverse;
}

}  // namespace

SmallMatrix inverse_small_symmetric(const SmallMatrix& a, std::size_t n)
{
    // The order fixed at compile time lets every loop unroll.
    switch (n) {
    case 1: return inverse_of_order<1>(a);
    case 2: return inverse_of_order<2>(a);
    case 3: return inverse_of_order<3>(a);
    default: return inverse_of_order<4>(a);
    }
}

}  // namespace varkel::linalg
