/*
 * Eigen-decomposition and inversion of dense symmetric matrices through LAPACK. The inverse is
 * built from the decomposition as V·diag(1/λ)·Vᵀ, so both routines use the input matrix as
 * scratch, except for inversion at order 1. No eigenvalue is thresholded: a zero one puts an
 * infinite reciprocal into the products.
 */
#include "linalg/symmetric.hpp"

#include <vector>

#include "linalg/fortran.hpp"
#include "linalg/products.hpp"
#include "util/array.hpp"

namespace varkel::linalg {

void eigen_symmetric(std::span<double> a, std::size_t n, std::span<double> values,
                     std::span<double> vectors, EigenOrder order)
{
    const int order_n = static_cast<int>(n);
    const double unused_bound = 0.0;
    const int unused_index = 0;
    const double default_tolerance = 0.0;
    int found = 0;
    int info = 0;
    std::vector<double> w(n);
    std::vector<double> z(n * n);
    std::vector<int> support(2 * n);

    // Workspace query, then the decomposition with the sizes the solver asked for.
    auto solve = [&](double* work, int lwork, int* iwork, int liwork) {
        // "L" is the column-major lower triangle, hence the upper triangle of the row-major `a`;
        // dsyevr destroys it, diagonal included. With range "A" the bounds and indices are not
        // referenced.
        dsyevr_("V", "A", "L", &order_n, a.data(), &order_n, &unused_bound, &unused_bound,
                &unused_index, &unused_index, &default_tolerance, &found, w.data(), z.data(),
                &order_n, support.data(), work, &lwork, iwork, &liwork, &info, 1, 1, 1);
    };
    double work_size = 0.0;
    int iwork_size = 0;
    // Lengths of −1 make dsyevr only store the optimal sizes, leaving `a` intact for the second
    // call.
    solve(&work_size, -1, &iwork_size, -1);
    std::vector<double> work(static_cast<std::size_t>(work_size));
    std::vector<int> iwork(static_cast<std::size_t>(iwork_size));
    solve(work.data(), static_cast<int>(work.size()), iwork.data(), static_cast<int>(iwork.size()));

    // z is column-major: component i of eigenvector j is z[i + j·n].
    const bool descending = order == EigenOrder::descending;
    for (std::size_t j = 0; j < n; ++j) {
        // LAPACK returns ascending eigenvalues, so descending order reads backwards: for n = 3, j
        // = 0 takes w[2] and the column starting at z[6].
        const std::size_t from = descending ? n - 1 - j : j;
        values[j] = w[from];
        for (std::size_t i = 0; i < n; ++i) vectors[i * n + j] = z[i + from * n];
    }
}

void inverse_symmetric(std::span<double> a, std::size_t n, std::span<double> inverse)
{
    if (n == 1) {
        inverse[0] = 1.0 / a[0];
        return;
    }
    std::vector<double> values(n);
    std::vector<double> vectors(n * n);
    eigen_symmetric(a, n, values, vectors, EigenOrder::descending);

    std::vector<double> reciprocals(n);
    for (std::size_t i = 0; i < n; ++i) reciprocals[i] = 1.0 / values[i];
    std::vector<double> d(n * n);
    util::diagonal_matrix(reciprocals, false, d);
    std::vector<double> vt(n * n);
    util::transpose(vectors, n, n, vt);

    std::vector<double> vd(n * n);
    // Scales column j of V by 1/λ_j.
    multiply(vectors, d, {n, n, n}, vd);
    multiply(vd, vt, {n, n, n}, inverse);
}

}  // namespace varkel::linalg
