// The inverse of a small symmetric matrix (order at most 4) through its
// eigen-decomposition, by cyclic Jacobi: the normal equations of the local
// polynomial fits, solved once per lifting step without calls into the BLAS
// or LAPACK, whose set-up costs far more than the arithmetic at this size.
#pragma once

#include <array>
#include <cstddef>

namespace varkel::linalg {

inline constexpr std::size_t small_order = 4;

// A row-major n × n matrix, n ≤ small_order, in a fixed array of small_order².
using SmallMatrix = std::array<double, small_order * small_order>;

// V·diag(1/λ)·Vᵀ for the symmetric n × n matrix `a` (read in full), the
// eigenvalues inverted with no threshold: a singular matrix gives infinite or
// NaN entries, unreported, as the LAPACK path does.
SmallMatrix inverse_small_symmetric(const SmallMatrix& a, std::size_t n);

}  // namespace varkel::linalg
