// The template part of dual.hpp.
#pragma once

#include <cstdint>
#include <vector>

#include "host/host.hpp"

namespace varkel::transform {

namespace detail {

// Level-0 places (0-based) of the points the record may name, by 1-based point
// index; a point that is not listed gets `unlisted`.
std::vector<std::size_t> places_in_order(const DualOrder& order, std::size_t unlisted);

// The working matrix D by columns, each the list of its rows that have ever
// held a value. D is sparse: a column's entries are the coefficients that
// depend on one value, which lie near it in the grid, and on the grids of the
// benchmarks under a tenth of the entries are non-zero. So a step costs the
// entries it changes, not the columns' full length, and the matrix is laid
// out dense once, at the end.
//
// Every entry is computed as the dense product computes it, row by row in
// the same order; an entry that is not listed is an exact zero, and the
// dense form would leave it one: adding u·0 or subtracting w·0 changes no
// number and turns no +0 into −0 (none arises: sums start from +0 or 1). The
// exception is an infinite or NaN weight or update coefficient, whose
// product with a zero is NaN: its step then runs over every row, as the dense
// form does.
class SparseColumns {
public:
    explicit SparseColumns(std::size_t total);

    // The first c columns as the identity's.
    void identity(std::size_t c);

    // D ← D·S for the step that appends column r (its neighbours' columns in
    // `columns`, which may name r itself for a point the level does not
    // list): v = D·e_r + Σ u_j·D·e_{p_j}, then D·e_{p_k} −= w_k·v, in that order.
    void step(std::size_t r, std::span<const std::size_t> columns, std::span<const double> weights,
              std::span<const double> update_coeffs);

    // D, total × total, row-major.
    void write(std::span<double> dual) const;

private:
    struct Entry {
        std::uint32_t row;
        double value;
    };

    // The row of the new column v, listed when it is first reached; all its rows 0 … r.
    void reach(std::uint32_t row)
    {
        if (stamp_[row] == step_count_) return;
        stamp_[row] = step_count_;
        v_[row] = 0.0;
        listed_.push_back(row);
    }
    void reach_all(std::size_t r);

    // A column's values by row in `scattered_`, which is zero elsewhere, and back to zero.
    void scatter(const std::vector<Entry>& column)
    {
        for (const Entry& e : column) scattered_[e.row] = e.value;
    }
    void clear_scattered(const std::vector<Entry>& column)
    {
        for (const Entry& e : column) scattered_[e.row] = 0.0;
    }

    std::vector<std::vector<Entry>> columns_;
    std::vector<double> v_;              // the new column, dense; valid on listed_ rows
    std::vector<std::uint32_t> listed_;  // v's rows, in the order first reached
    std::vector<std::uint32_t> stamp_;   // the step that last listed a row
    std::vector<double> scattered_;
    std::uint32_t step_count_ = 0;
};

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

    detail::SparseColumns d(total);
    std::vector<std::size_t> columns;
    std::vector<double> weights, update_coeffs;
    for (std::size_t i = 1; i <= lines; ++i) {
        // A step costs up to O(T·N), far more than a forward step.
        host::poll_interrupt(i, 64);
        if (i >= 2) progress(i);
        const std::size_t index = lines - i;  // line L = n_lines − i + 1, 0-based
        const record::Line line(lca, shape.row_length, index);
        const std::size_t n = line.n_nbrs(), c = m + i - 1;
        columns.resize(n);
        weights.resize(n);
        update_coeffs.resize(n);
        for (std::size_t j = 0; j < n; ++j) {
            columns[j] = place_of(line.nbr(j), c);
            weights[j] = line.weight(j);
            update_coeffs[j] = line.update_coeff(j);
        }
        // The first step's matrix is the product with the identity.
        if (i == 1) d.identity(c);
        d.step(c, columns, weights, update_coeffs);
    }
    d.write(dual.first(total * total));
}

}  // namespace varkel::transform
