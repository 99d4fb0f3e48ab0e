/*
 * Forms row-major products through dgemm or by a triple loop, to which empty shapes fall back; the
 * two can differ in the last bits.
 */
#include "linalg/products.hpp"

#include <vector>

#include "linalg/fortran.hpp"

namespace varkel::linalg {

void multiply(std::span<const double> a, std::span<const double> b, Shape shape,
              std::span<double> c)
{
    const auto [m, k, n] = shape;
    if (m == 0 || k == 0 || n == 0) {
        multiply_by_loops(a, b, shape, c);
        return;
    }
    const int rows = static_cast<int>(m);
    const int inner = static_cast<int>(k);
    const int columns = static_cast<int>(n);
    const double one = 1.0;
    const double zero = 0.0;
    std::vector<double> column_major(m * n);
    // Each row is read as a column, so the leading dimensions are the row lengths, k for a and n
    // for b.
    dgemm_("T", "T", &rows, &columns, &inner, &one, a.data(), &inner, b.data(), &columns, &zero,
           column_major.data(), &rows, 1, 1);
    // With m = 2 and n = 3, entry (0, 1) goes from column_major[2] to c[1].
    for (std::size_t i = 0; i < m; ++i)
        for (std::size_t j = 0; j < n; ++j) c[i * n + j] = column_major[i + j * m];
}

void multiply_by_loops(std::span<const double> a, std::span<const double> b, Shape shape,
                       std::span<double> c)
{
    const auto [m, k, n] = shape;
    for (std::size_t i = 0; i < m; ++i) {
        for (std::size_t j = 0; j < n; ++j) {
            double sum = 0.0;
            for (std::size_t p = 0; p < k; ++p) sum += a[i * k + p] * b[p * n + j];
            // Stored while a and b are still being read, so c must not overlap them.
            c[i * n + j] = sum;
        }
    }
}

}  // namespace varkel::linalg
