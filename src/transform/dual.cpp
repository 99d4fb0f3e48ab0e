#include "transform/dual.hpp"

#include <algorithm>

#include "util/array.hpp"

namespace varkel::transform {

namespace detail {

std::vector<std::size_t> places_in_order(const DualOrder& order, std::size_t unlisted)
{
    std::size_t largest = 0;
    for (int q : order.remaining) largest = std::max<std::size_t>(largest, q > 0 ? q : 0);
    for (int q : order.removed_order) largest = std::max<std::size_t>(largest, q > 0 ? q : 0);
    std::vector<std::size_t> place(largest + 1, unlisted);
    std::size_t next = 0;
    auto list = [&](int q) {
        if (q > 0 && place[static_cast<std::size_t>(q)] == unlisted) place[static_cast<std::size_t>(q)] = next;
        ++next;
    };
    for (int q : order.remaining) list(q);
    for (auto q = order.removed_order.rbegin(); q != order.removed_order.rend(); ++q) list(*q);
    return place;
}

void transpose_in_place(std::span<double> matrix, std::size_t n)
{
    constexpr std::size_t block = 32;
    for (std::size_t bi = 0; bi < n; bi += block)
        for (std::size_t bj = bi; bj < n; bj += block)
            for (std::size_t i = bi; i < std::min(bi + block, n); ++i)
                for (std::size_t j = std::max(bj, i + 1); j < std::min(bj + block, n); ++j)
                    std::swap(matrix[i * n + j], matrix[j * n + i]);
}

}  // namespace detail

void step_matrix(const DualOrder& order, std::size_t line, std::span<const int> nbrs,
                 std::span<const double> weights, std::span<const double> update_coeffs,
                 std::span<double> matrix)
{
    const std::size_t lines = order.removed_order.size();
    const std::size_t c = order.remaining.size() + lines - line, size = c + 1;

    // The level's points: the final remaining ones, then the removals after line L, last first.
    std::vector<int> level(order.remaining.begin(), order.remaining.end());
    for (std::size_t k = lines; k > line; --k) level.push_back(order.removed_order[k - 1]);
    std::vector<std::size_t> p(nbrs.size());
    for (std::size_t j = 0; j < nbrs.size(); ++j)
        p[j] = util::find_first(std::span<const int>(level), nbrs[j]);

    std::ranges::fill(matrix.first(size * size), 0.0);
    for (std::size_t q = 0; q < c; ++q) matrix[q * size + q] = 1.0;
    for (std::size_t j = 0; j < nbrs.size(); ++j) matrix[p[j] * size + c] = update_coeffs[j];
    for (std::size_t j = 0; j < nbrs.size(); ++j)
        for (std::size_t k = 0; k < nbrs.size(); ++k)
            matrix[p[j] * size + p[k]] = -update_coeffs[j] * weights[k];
    for (std::size_t j = 0; j < nbrs.size(); ++j) matrix[p[j] * size + p[j]] += 1.0;
    for (std::size_t k = 0; k < nbrs.size(); ++k) matrix[c * size + p[k]] = -weights[k];
    matrix[c * size + c] = 1.0;
}

}  // namespace varkel::transform
