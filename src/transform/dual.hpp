// The dual transform matrix: the T × T matrix taking the input values of a
// forward transform to its coefficients, as the product of one matrix per
// step, from the last removal back to the first.
//
// Rows and columns follow the coefficient order of a level: the final
// remaining points as the caller lists them, then the removed points from the
// last removal backwards. Line L's level lists c = m_f + n_lines − L points;
// its step matrix, (c + 1) × (c + 1), appends the point r that line L
// removed and maps the level's values before the step to those after it:
// each neighbour p_j gains u_j times the detail, and r becomes its detail,
// r's value minus Σ w_k times its neighbours' values.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "record/record.hpp"

namespace varkel::transform {

// The coefficient order of level 0: remaining (m_f point indices), then
// removed_order from the last entry to the first.
struct DualOrder {
    std::span<const int> remaining;      // 1-based point indices
    std::span<const int> removed_order;  // entry L − 1: the point removed by line L
};

// The step matrix of line `line` (1-based) with neighbours nbrs (1-based point
// indices), prediction weights and update coefficients, into `matrix`
// ((c + 1)², row-major).
void step_matrix(const DualOrder& order, std::size_t line, std::span<const int> nbrs,
                 std::span<const double> weights, std::span<const double> update_coeffs,
                 std::span<double> matrix);

// The dual matrix of a record of shape.n_lines ≥ 1 lines, into `dual`
// (T², T = m_f + n_lines). `progress` is called with i = 2 … n_lines before
// the work of each step after the first.
//
// Each step is applied as the rank-N change it is: with the level's matrix D
// extended by a unit row and column for r, D·S changes only r's column,
// v = D·e_r + Σ u_j·D·e_{p_j}, and the neighbours' columns, D·e_{p_k} − w_k·v:
// at most O(T·N) per step, O(T²·N) in all, and in fact the non-zero entries
// of the columns involved, since D is kept as sparse columns until it is
// written out.
template <class Progress>
void dual_matrix(std::span<const double> lca, record::Shape shape, const DualOrder& order,
                 std::span<double> dual, Progress&& progress);

// The most memory dual_matrix() takes besides the caller's arrays, for T
// points: its sparse columns (16 bytes an entry) may fill in, up to T² entries
// where a non-finite weight reaches every row; with a few arrays of T.
inline std::uint64_t dual_peak_bytes(std::size_t total)
{
    const std::uint64_t t = total;
    return 16 * t * t + 64 * t;
}

}  // namespace varkel::transform

#include "transform/dual_impl.hpp"
