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

IntervalRows::IntervalRows(std::size_t n) : rows_(n) {}

std::size_t IntervalRows::first_column(std::size_t q) const
{
    return rows_[q].values.empty() ? q : rows_[q].first;
}

std::size_t IntervalRows::end_column(std::size_t q) const
{
    return rows_[q].values.empty() ? q + 1 : rows_[q].first + rows_[q].values.size();
}

void IntervalRows::spread(std::size_t q, std::size_t first, std::span<double> out) const
{
    std::ranges::fill(out, 0.0);
    const Row& row = rows_[q];
    if (row.values.empty()) {
        out[q - first] = 1.0;
    } else {
        std::ranges::copy(row.values, out.begin() + static_cast<std::ptrdiff_t>(row.first - first));
    }
}

void IntervalRows::mark_non_finite(Row& row)
{
    row = Row{};
    row.non_finite = true;
}

double IntervalRows::remove(std::size_t removed, std::span<const std::size_t> nbrs,
                            std::span<const double> weights, std::span<const double> update_coeffs,
                            double norm)
{
    const bool reached_by_non_finite =
        rows_[removed].non_finite || !all_finite(weights) ||
        std::ranges::any_of(nbrs, [&](std::size_t q) { return rows_[q].non_finite; });
    if (reached_by_non_finite) {
        for (std::size_t q : nbrs) mark_non_finite(rows_[q]);
        rows_[removed] = Row{};
        return nan;
    }

    // The columns any of the step's rows may be non-zero on.
    std::size_t first = first_column(removed), end = end_column(removed);
    for (std::size_t q : nbrs) {
        first = std::min(first, first_column(q));
        end = std::max(end, end_column(q));
    }
    const std::size_t width = end - first;

    // Every row of the step widened to the step's columns, zeros where it had none.
    const std::size_t n = nbrs.size();
    widened_.resize((n + 1) * width);
    auto block = [&](std::size_t k) { return std::span(widened_).subspan(k * width, width); };
    spread(removed, first, block(0));
    for (std::size_t k = 0; k < n; ++k) spread(nbrs[k], first, block(k + 1));

    const std::span<double> removed_row = block(0);
    for (std::size_t k = 0; k < n; ++k) {
        const std::span<const double> nbr_row = block(k + 1);
        for (std::size_t i = 0; i < width; ++i)
            removed_row[i] = removed_row[i] - weights[k] * nbr_row[i];
    }
    for (std::size_t k = 0; k < n; ++k) {
        Row& row = rows_[nbrs[k]];
        if (!std::isfinite(update_coeffs[k])) {
            mark_non_finite(row);
            continue;
        }
        const std::span<const double> nbr_row = block(k + 1);
        row.first = first;
        row.values.resize(width);
        for (std::size_t i = 0; i < width; ++i)
            row.values[i] = nbr_row[i] + update_coeffs[k] * removed_row[i];
    }
    rows_[removed] = Row{};

    for (double v : removed_row) norm = norm + v * v;
    return norm;
}

double IntervalRows::add_squared_norm(std::size_t q, double norm) const
{
    const Row& row = rows_[q];
    if (row.non_finite) return nan;
    if (row.values.empty()) return norm + 1.0;
    for (double v : row.values) norm = norm + v * v;
    return norm;
}

void IntervalRows::write_dense(std::size_t q, std::span<double> row) const
{
    if (rows_[q].non_finite) {
        std::ranges::fill(row, nan);
    } else {
        spread(q, 0, row);
    }
}

}  // namespace varkel::transform
