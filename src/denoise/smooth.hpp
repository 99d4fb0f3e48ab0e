// The coarse scale fitted smooth: a penalised piecewise-linear fit in rank.
//
// The nodes are m = min(n, most) points equally spaced in rank of position,
// the ends included, and B interpolates linearly between them (the linear
// transform's estimate with every detail zero). The node values β minimise
//   Σ_i (y_i − (Bβ)_i)² / v_i + λ Σ_k (slope change at node k)² / h_k,
// h_k the mean of the two intervals at node k (a discrete integrated squared
// second derivative, which leaves lines alone). With BᵀV⁻¹B = RᵀR and
// R⁻ᵀ P R⁻¹ = U diag(L) Uᵀ, the fit for every λ is B K diag(s) g, K = R⁻¹U,
// g = Kᵀ BᵀV⁻¹y, s_k = 1/(1 + λL_k); λ minimises generalised
// cross-validation over 60 values in log λ (and 0), and the noise-weighted
// degrees of freedom are Σ_i c_i Σ_k (BK)_ik² s_k.
//
// B is never formed: a point touches only the two nodes of its interval, so
// BᵀV⁻¹B is tridiagonal and BᵀV⁻¹y and the degrees of freedom are sums over
// the points of each interval, taken in one pass; the fitted values are the
// interpolations of the node values. The memory is O(n + m²).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace varkel::denoise {

struct SmoothInput {
    std::span<const double> x, y;    // n ≥ 2 distinct positions (any order) and their values
    std::span<const double> v;       // n: the noise variance of every point, all > 0
    std::span<const double> counts;  // n: the readings behind every point
    std::size_t most;                // the most nodes, at least 2
};

struct SmoothOutputs {
    std::span<double> fit;     // n: the fitted values
    std::span<double> nodes;   // room for smooth_nodes(n, most): the nodes' positions
    std::span<double> values;  // as many: the fitted values at the nodes
};

struct SmoothResult {
    std::size_t nodes;  // m
    double df;          // the noise-weighted degrees of freedom
    double lambda;      // the penalty's weight chosen
};

std::size_t smooth_nodes(std::size_t n, std::size_t most);

// The most memory smooth_fit takes besides its inputs and outputs.
std::uint64_t smooth_peak_bytes(std::size_t n, std::size_t most);

SmoothResult smooth_fit(const SmoothInput& in, const SmoothOutputs& out);

}  // namespace varkel::denoise
