#include "transform/row_norms.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace varkel::transform {

namespace {

const double nan = std::numeric_limits<double>::quiet_NaN();

bool all_finite(std::span<const double> values)
{
    return std::ranges::all_of(values, [](double v) { return std::isfinite(v); });
}

}  // namespace

SparseRows::SparseRows(std::size_t n) : rows_(n)
{
    for (std::size_t q = 0; q < n; ++q) {
        rows_[q].columns = {static_cast<std::uint32_t>(q)};
        rows_[q].values = {1.0};
    }
}

void SparseRows::mark_non_finite(Row& row)
{
    row = Row{};
    row.non_finite = true;
}

void SparseRows::apply(std::size_t removed, std::span<const std::size_t> nbrs,
                       std::span<const double> weights, std::span<const double> update_coeffs)
{
    Row& r = rows_[removed];
    const bool reached_by_non_finite =
        r.non_finite || !all_finite(weights) ||
        std::ranges::any_of(nbrs, [&](std::size_t q) { return rows_[q].non_finite; });
    if (reached_by_non_finite) {
        mark_non_finite(r);
        for (std::size_t q : nbrs) mark_non_finite(rows_[q]);
        return;
    }

    // The union of the supports, and every row spread over it.
    support_ = r.columns;
    for (std::size_t q : nbrs) {
        merged_.clear();
        std::ranges::set_union(support_, rows_[q].columns, std::back_inserter(merged_));
        std::swap(support_, merged_);
    }
    const std::size_t width = support_.size(), n = nbrs.size();
    aligned_.assign((n + 1) * width, 0.0);
    auto spread = [&](const Row& row, std::size_t block) {
        std::size_t i = 0;
        for (std::size_t c = 0; c < row.columns.size(); ++c) {
            while (support_[i] != row.columns[c]) ++i;
            aligned_[block * width + i] = row.values[c];
        }
    };
    spread(r, 0);
    for (std::size_t k = 0; k < n; ++k) spread(rows_[nbrs[k]], k + 1);

    const std::span<double> removed_row(aligned_.data(), width);
    for (std::size_t k = 0; k < n; ++k) {
        const double* nbr_row = aligned_.data() + (k + 1) * width;
        for (std::size_t i = 0; i < width; ++i)
            removed_row[i] = removed_row[i] - weights[k] * nbr_row[i];
    }
    for (std::size_t k = 0; k < n; ++k) {
        double* nbr_row = aligned_.data() + (k + 1) * width;
        for (std::size_t i = 0; i < width; ++i)
            nbr_row[i] = nbr_row[i] + update_coeffs[k] * removed_row[i];
    }

    auto store = [&](Row& row, std::size_t block) {
        row.columns = support_;
        row.values.assign(aligned_.begin() + block * width, aligned_.begin() + (block + 1) * width);
    };
    store(r, 0);
    for (std::size_t k = 0; k < n; ++k) {
        Row& nbr = rows_[nbrs[k]];
        if (std::isfinite(update_coeffs[k])) {
            store(nbr, k + 1);
        } else {
            mark_non_finite(nbr);
        }
    }
}

double SparseRows::add_squared_norm(std::size_t q, double norm) const
{
    const Row& row = rows_[q];
    if (row.non_finite) return nan;
    for (double v : row.values) norm = norm + v * v;
    return norm;
}

void SparseRows::write_dense(std::size_t q, std::span<double> row) const
{
    const Row& sparse = rows_[q];
    std::ranges::fill(row, sparse.non_finite ? nan : 0.0);
    for (std::size_t c = 0; c < sparse.columns.size(); ++c)
        row[sparse.columns[c]] = sparse.values[c];
}

void SparseRows::release(std::size_t q)
{
    rows_[q] = Row{};
}

}  // namespace varkel::transform
