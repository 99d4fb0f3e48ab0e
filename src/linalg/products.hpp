// Row-major matrix products: c (m × n) = a (m × k) · b (k × n).
#pragma once

#include <cstddef>
#include <span>

namespace varkel::linalg {

struct Shape {
    std::size_t m;  // rows of a and c
    std::size_t k;  // columns of a, rows of b
    std::size_t n;  // columns of b and c
};

// Through the BLAS: the row-major operands, read column-major, are aᵀ and bᵀ,
// so dgemm with both transposed yields a·b column-major, which is then laid
// out row by row. The BLAS accumulates in an order of its own.
//
// With any dimension 0 the BLAS is not called (it rejects a leading dimension
// below 1 and its error handler ends the process); the loops' result is
// written instead: nothing for m = 0 or n = 0, zeros for k = 0.
void multiply(std::span<const double> a, std::span<const double> b, Shape shape,
              std::span<double> c);

// By plain loops, each sum from 0.0 in order p = 0 … k − 1.
void multiply_by_loops(std::span<const double> a, std::span<const double> b, Shape shape,
                       std::span<double> c);

}  // namespace varkel::linalg
