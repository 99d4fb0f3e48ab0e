// Eigen-decomposition and inverse of a real symmetric matrix (row-major, n × n).
#pragma once

#include <cstddef>
#include <span>

namespace varkel::linalg {

enum class EigenOrder { ascending, descending };

// All eigenvalues and orthonormal eigenvectors of the symmetric matrix `a`,
// by LAPACK's dsyevr. Only the upper triangle of the row-major `a` is read
// (it is the lower triangle of the column-major matrix the solver sees), and
// it serves as the solver's workspace, so `a` is overwritten.
// Column j of `vectors` belongs to values[j]; signs are the solver's.
void eigen_symmetric(std::span<double> a, std::size_t n, std::span<double> values,
                     std::span<double> vectors, EigenOrder order);

// inverse = V·diag(1/λ)·Vᵀ, the eigenvalues inverted with no threshold: a
// singular matrix gives infinite or NaN entries, unreported. For n = 1 this
// is 1/a[0] and `a` is left alone; otherwise `a` is overwritten.
void inverse_symmetric(std::span<double> a, std::size_t n, std::span<double> inverse);

}  // namespace varkel::linalg
