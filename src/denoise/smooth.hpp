// The coarse scale fitted smooth: a penalised piecewise-linear fit in rank.
//
// The nodes are m = min(n, most) points equally spaced in rank of position,
// the ends included, and B interpolates linearly between them (the linear
// transform's estimate with every detail zero). The node values β minimise
//   Σ_i (y_i − (Bβ)_i)² / v_i + λ Σ_k (slope change at node k)² / h_k,
// h_k the mean of the two intervals at node k (a discrete integrated squared
// second derivative, which leaves lines alone): with R the Cholesky factor
// of BᵀV⁻¹B (plus 1e-12 of its mean diagonal) and P = SᵀS the penalty (S
// a row per interior node, on it and its two neighbours), the node values
// for a λ solve (RᵀR + λP)β = BᵀV⁻¹y. λ minimises generalised
// cross-validation over 60 values in log λ (and 0), scaled by the largest
// eigenvalue of R⁻ᵀPR⁻¹, and the noise-weighted degrees of freedom are
// Σ_i c_i (B A⁻¹ Bᵀ)_ii.
//
// Everything is banded: BᵀV⁻¹B is tridiagonal and P pentadiagonal, so the
// scale is bisected on Cholesky factorisations of θBᵀV⁻¹B − P, and for each
// λ a QR factorisation of [R; √λS] by Givens rotations (the penalty's null
// space, the lines, kept to the rounding of the data at any λ, where the
// normal equations' factor would lose it in proportion to λ) gives β, the
// residual and, from the entries of A⁻¹ within the band (Hutchinson and de
// Hoog), the hat matrix's trace; a point touches only the two nodes of its
// interval, so BᵀV⁻¹B, BᵀV⁻¹y and the degrees of freedom are sums over the
// points of each interval, taken in one pass, and the fitted values are the
// interpolations of the node values. The memory is O(n + m), the work
// O(n log n) for the ranks and O(m) per λ.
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
