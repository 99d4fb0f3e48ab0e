// The template part of dual.hpp.
#pragma once

#include <algorithm>
#include <vector>

namespace varkel::transform {

namespace detail {

// Level-0 places (0-based) of the points the record may name, by 1-based point
// index; a point that is not listed gets `unlisted`.
std::vector<std::size_t> places_in_order(const DualOrder& order, std::size_t unlisted);

// Transposes the n × n row-major matrix in place, block by block.
void transpose_in_place(std::span<double> matrix, std::size_t n);

}  // namespace detail

template <class Progress>
void dual_matrix(std::span<const double> lca, record::Shape shape, const DualOrder& order,
                 std::span<double> dual, Progress&& progress)
{
    const std::size_t m = order.remaining.size(), lines = shape.n_lines, total = m + lines;
    const std::size_t unlisted = total;
    const std::vector<std::size_t> place = detail::places_in_order(order, unlisted);
    // A neighbour that is not among the level's c points takes place c, as a
    // failed match does in the step matrix: the removed point's own.
    auto place_of = [&](int point, std::size_t c) {
        const std::size_t p = point >= 1 && static_cast<std::size_t>(point) < place.size()
                                  ? place[static_cast<std::size_t>(point)]
                                  : unlisted;
        return p < c ? p : c;
    };

    // The working matrix is kept transposed: row q of `dual` holds column q
    // of D, so that each step streams through N + 2 contiguous rows instead
    // of touching N + 1 scattered entries of every row. It is transposed back
    // once at the end.
    std::ranges::fill(dual.first(total * total), 0.0);
    std::vector<std::size_t> columns;
    std::vector<double> weights, update_coeffs;
    for (std::size_t i = 1; i <= lines; ++i) {
        if (i >= 2) progress(i);
        const std::size_t index = lines - i;  // line L = n_lines − i + 1, 0-based
        const record::Line line(lca, shape.row_length, index);
        const std::size_t n = line.n_nbrs(), c = m + i - 1, r = c;
        columns.resize(n);
        weights.resize(n);
        update_coeffs.resize(n);
        for (std::size_t j = 0; j < n; ++j) {
            columns[j] = place_of(line.nbr(j), c);
            weights[j] = line.weight(j);
            update_coeffs[j] = line.update_coeff(j);
        }
        // The first step's matrix is the product with the identity.
        if (i == 1)
            for (std::size_t q = 0; q < c; ++q) dual[q * total + q] = 1.0;
        dual[r * total + r] = 1.0;

        // v = D·e_r + Σ u_j·D·e_{p_j} over the a = r + 1 rows of D, then
        // D·e_{p_k} −= w_k·v.
        const std::span<double> v = dual.subspan(r * total, r + 1);
        for (std::size_t j = 0; j < n; ++j) {
            const double* column = dual.data() + columns[j] * total;
            for (std::size_t row = 0; row <= r; ++row) v[row] += update_coeffs[j] * column[row];
        }
        for (std::size_t k = 0; k < n; ++k) {
            double* column = dual.data() + columns[k] * total;
            for (std::size_t row = 0; row <= r; ++row) column[row] -= weights[k] * v[row];
        }
    }
    detail::transpose_in_place(dual.first(total * total), total);
}

}  // namespace varkel::transform
