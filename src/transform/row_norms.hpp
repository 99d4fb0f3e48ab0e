// The transform matrix in row-norm mode, each row kept over the interval of
// columns it may be non-zero on.
//
// Rows and columns are grid ranks. Row q starts as the unit row of column q
// and changes only in the steps that remove q or use it as a neighbour, where
// it is combined with the rows of the other points of that step. A point's
// row covers the points whose values have reached its coefficient, which lie
// around it in grid order; so each row is kept as a block of values over an
// interval of columns, zeros included. Memory follows the rows' support
// instead of n², and a step costs the width of the rows it combines.
//
// The arithmetic on the block is the dense arithmetic, term for term and in
// the same order; outside it the dense form only ever computes 0 − w·0 and
// 0 + a·0, which give 0 exactly when w and a are finite. A non-finite weight
// or update coefficient makes those products NaN, so that the dense rows it
// reaches become non-finite in every column; such a row is kept as a mark
// instead, and its norm and entries are NaN.
#pragma once

#include <cstddef>
#include <span>
#include <vector>

namespace varkel::transform {

class IntervalRows {
public:
    // The n × n identity.
    explicit IntervalRows(std::size_t n);

    // The row operations of one step, in which `removed` leaves: row r ←
    // row r − Σ_k w_k·row A_k (subtracted one by one), then row A_k ← row A_k
    // + a_k·row r. Returns `norm` plus the squares of row r's entries, added in
    // column order, and frees row r, which no later step reads.
    double remove(std::size_t removed, std::span<const std::size_t> nbrs,
                  std::span<const double> weights, std::span<const double> update_coeffs,
                  double norm);

    // `norm` plus the squares of row q's entries, added in column order.
    double add_squared_norm(std::size_t q, double norm) const;

    // Writes row q in full (one entry per column).
    void write_dense(std::size_t q, std::span<double> row) const;

private:
    // Columns first … first + values.size() − 1; no values stands for the
    // unit row of the row's own column, which every row is until a step
    // first touches it.
    struct Row {
        std::size_t first = 0;
        std::vector<double> values;
        bool non_finite = false;
    };

    std::size_t first_column(std::size_t q) const;
    std::size_t end_column(std::size_t q) const;
    // Row q over the columns first … first + out.size() − 1, which hold its block.
    void spread(std::size_t q, std::size_t first, std::span<double> out) const;
    void mark_non_finite(Row& row);

    std::vector<Row> rows_;
    std::vector<double> widened_;
};

}  // namespace varkel::transform
