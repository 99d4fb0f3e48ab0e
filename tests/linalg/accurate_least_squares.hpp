// An independent, more precise least-squares solve for the tests: the weights
// w = X (XᵀX)⁻¹ e of an n × p design by Householder QR in long double (64
// significant bits on x86-64, against the library's 53), with the condition
// estimate ‖R‖_F·‖R⁻¹‖_F. Its own error is a few times κ·2⁻⁶⁴, so for the
// condition numbers the library admits it is exact to the library's
// precision. Written apart from the library's code, by the textbook
// algorithm (Golub and Van Loan, section 5.2), with no attention to speed.
#pragma once

#include <cmath>
#include <cstddef>
#include <limits>
#include <vector>

#include "support/wide.hpp"

namespace varkel::testing {

struct AccurateWeights {
    std::vector<Wide> weights;
    Wide condition;
};

// x: the n × p design, row-major; e: p entries.
inline AccurateWeights accurate_least_squares(std::vector<Wide> x, std::size_t n, std::size_t p,
                                              const std::vector<Wide>& e)
{
    std::vector<std::vector<Wide>> reflectors;
    for (std::size_t k = 0; k < p; ++k) {
        std::vector<Wide> v(n, 0.0L);
        Wide norm = 0;
        for (std::size_t j = k; j < n; ++j) norm += x[j * p + k] * x[j * p + k];
        norm = std::sqrt(norm);
        const Wide alpha = x[k * p + k] > 0 ? -norm : norm;
        for (std::size_t j = k; j < n; ++j) v[j] = x[j * p + k];
        v[k] -= alpha;
        Wide vv = 0;
        for (Wide t : v) vv += t * t;
        for (std::size_t c = k; c < p; ++c) {
            Wide dot = 0;
            for (std::size_t j = k; j < n; ++j) dot += v[j] * x[j * p + c];
            for (std::size_t j = k; j < n; ++j) x[j * p + c] -= 2 * dot / vv * v[j];
        }
        reflectors.push_back(v);
    }
    // Xᵀw = e with w = Q₁z: Rᵀz = e.
    std::vector<Wide> w(n, 0.0L);
    for (std::size_t i = 0; i < p; ++i) {
        Wide sum = e[i];
        for (std::size_t k = 0; k < i; ++k) sum -= x[k * p + i] * w[k];
        w[i] = sum / x[i * p + i];
    }
    for (std::size_t k = p; k-- > 0;) {
        const std::vector<Wide>& v = reflectors[k];
        Wide dot = 0, vv = 0;
        for (std::size_t j = 0; j < n; ++j) {
            dot += v[j] * w[j];
            vv += v[j] * v[j];
        }
        for (std::size_t j = 0; j < n; ++j) w[j] -= 2 * dot / vv * v[j];
    }
    // ‖R‖_F·‖R⁻¹‖_F.
    Wide r_squares = 0, inverse_squares = 0;
    std::vector<Wide> inverse(p * p, 0.0L);
    for (std::size_t c = 0; c < p; ++c)
        for (std::size_t i = c + 1; i-- > 0;) {
            r_squares += x[i * p + c] * x[i * p + c];
            Wide sum = i == c ? 1 : 0;
            for (std::size_t k = i + 1; k <= c; ++k) sum -= x[i * p + k] * inverse[k * p + c];
            inverse[i * p + c] = sum / x[i * p + i];
            inverse_squares += inverse[i * p + c] * inverse[i * p + c];
        }
    return {w, std::sqrt(r_squares * inverse_squares)};
}

}  // namespace varkel::testing
