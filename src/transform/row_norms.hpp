// The transform matrix in row-norm mode, as sparse rows.
//
// Rows and columns are grid ranks. Row q starts as the unit row of column q
// and is changed only by the row operations of the steps that involve q, so
// it is non-zero only on the columns of the points whose values have reached
// q's coefficient. Each row
// keeps those columns, sorted, with their values: memory follows the rows'
// support instead of n², and a step costs the size of the rows it combines.
//
// The arithmetic on the support is the dense arithmetic, term for term and in
// the same order; outside it the dense form only ever computes 0 − w·0 and
// 0 + a·0, which give 0 exactly when w and a are finite. A non-finite weight
// or update coefficient makes those products NaN, so that the dense rows it
// reaches become non-finite in every column; such a row is kept as a mark
// instead, and its norm and entries are NaN.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>



namespace varkel::transform {

class SparseRows {
public:
    // The n × n identity.
    explicit SparseRows(std::size_t n);

    // The row operations of one step: row r ← row r − Σ_k w_k·row A_k
    // (subtracted one by one), then row A_k ← row A_k + a_k·row r.
    void apply(std::size_t removed, std::span<const std::size_t> nbrs,
               std::span<const double> weights, std::span<const double> update_coeffs);

    // `norm` plus the squares of row q's entries, added in column order.
    double add_squared_norm(std::size_t q, double norm) const;

    // Writes row q in full (one entry per column).
    void write_dense(std::size_t q, std::span<double> row) const;

    // Frees row q, which no step reads again.
    void release(std::size_t q);

private:
    struct Row {
        std::vector<std::uint32_t> columns;
        std::vector<double> values;
        bool non_finite = false;
    };

    void mark_non_finite(Row& row);

    std::vector<Row> rows_;
    std::vector<std::uint32_t> support_, merged_;
    std::vector<double> aligned_;
};

}  // namespace varkel::transform
