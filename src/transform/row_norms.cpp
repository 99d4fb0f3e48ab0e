#include "transform/row_norms.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

namespace varkel::transform {

namespace {

const double nan = std::numeric_limits<double>::quiet_NaN();

// τ = 2⁻⁶³ of the row's norm may go in dropped entries (see the header).
constexpr double drop_fraction = 0x1p-63;

// Outside this range a row's squared norm may have lost bits to overflow or
// underflow, and so may the squares of the entries it is compared with; there
// only exact zeros are dropped.
constexpr double smallest_judged = 0x1p-900, largest_judged = 0x1p+900;

bool all_finite(std::span<const double> values)
{
    return std::ranges::all_of(values, [](double v) { return std::isfinite(v); });
}

}  // namespace

IntervalRows::IntervalRows(std::size_t n) : rows_(n)
{
    for (std::size_t q = 0; q < n; ++q) rows_[q].first = q;
}

std::size_t IntervalRows::first_column(std::size_t q) const { return rows_[q].first; }

std::size_t IntervalRows::end_column(std::size_t q) const
{
    const Row& row = rows_[q];
    return row.first + (row.unit ? 1 : row.values.size());
}

void IntervalRows::store(Row& row, std::size_t first, std::span<const double> kept)
{
    stored_ = stored_ + kept.size() - row.values.size();
    peak_stored_ = std::max(peak_stored_, stored_);
    // Storage follows the row: a row that has shrunk to a quarter of what it
    // holds gives the rest back.
    if (kept.size() < row.values.capacity() / 4) std::vector<double>().swap(row.values);
    row.values.assign(kept.begin(), kept.end());
    row.first = first;
    row.unit = false;
}

void IntervalRows::release(Row& row)
{
    stored_ -= row.values.size();
    std::vector<double>().swap(row.values);
    row.unit = false;
}

void IntervalRows::mark_non_finite(Row& row)
{
    release(row);
    row.non_finite = true;
}

void IntervalRows::add_multiple(Row& row, double a, std::size_t first,
                                std::span<const double> removed_row)
{
    // The removed row's columns cover the row's own.
    const std::size_t width = removed_row.size();
    const double one = 1.0;
    const double* held = row.unit ? &one : row.values.data();
    const std::size_t own = row.unit ? 1 : row.values.size();
    const std::size_t lead = own == 0 ? 0 : row.first - first;

    // 0.0 + a·t, not a·t, where the dense form adds onto a zero: a·t may be −0.
    combined_.resize(width);
    double* v = combined_.data();
    const double* t = removed_row.data();
    double squared_norm = 0.0;
    for (std::size_t i = 0; i < lead; ++i) {
        v[i] = 0.0 + a * t[i];
        squared_norm += v[i] * v[i];
    }
    for (std::size_t i = lead; i < lead + own; ++i) {
        v[i] = held[i - lead] + a * t[i];
        squared_norm += v[i] * v[i];
    }
    for (std::size_t i = lead + own; i < width; ++i) {
        v[i] = 0.0 + a * t[i];
        squared_norm += v[i] * v[i];
    }
    const auto [lo, hi] = kept_range(combined_, squared_norm);
    store(row, first + lo, std::span(combined_).subspan(lo, hi - lo));
}

std::pair<std::size_t, std::size_t> IntervalRows::kept_range(std::span<const double> v,
                                                             double squared_norm)
{
    const bool judged = squared_norm >= smallest_judged && squared_norm <= largest_judged;
    const double budget = judged ? drop_fraction * drop_fraction * squared_norm : 0.0;

    // The smaller end goes first, while the dropped squares stay within budget.
    std::size_t lo = 0, hi = v.size();
    double dropped = 0.0;
    while (lo < hi) {
        const bool left = std::fabs(v[lo]) <= std::fabs(v[hi - 1]);
        const double end = left ? v[lo] : v[hi - 1];
        if (end != 0.0) {
            if (dropped + end * end > budget) break;
            dropped += end * end;
        }
        left ? ++lo : --hi;
    }
    return {lo, hi};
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
        release(rows_[removed]);
        return nan;
    }

    // The columns any of the step's rows may be non-zero on (a row whose
    // every entry has been dropped has none).
    std::size_t first = std::numeric_limits<std::size_t>::max(), end = 0;
    auto cover = [&](std::size_t q) {
        if (empty(rows_[q])) return;
        first = std::min(first, first_column(q));
        end = std::max(end, end_column(q));
    };
    cover(removed);
    for (std::size_t q : nbrs) cover(q);
    if (end == 0) first = 0;

    // Row r − Σ_k w_k·row A_k over those columns; a term outside row A_k's
    // block subtracts w_k·0 = 0 and leaves the entry as it is.
    removed_row_.assign(end - first, 0.0);
    const Row& own = rows_[removed];
    if (own.unit) {
        removed_row_[removed - first] = 1.0;
    } else if (!empty(own)) {
        std::ranges::copy(own.values, removed_row_.begin() + (own.first - first));
    }
    for (std::size_t k = 0; k < nbrs.size(); ++k) {
        const Row& row = rows_[nbrs[k]];
        if (empty(row)) continue;
        const double w = weights[k];
        double* out = removed_row_.data() + (row.first - first);
        if (row.unit) {
            out[0] = out[0] - w * 1.0;
            continue;
        }
        const double* in = row.values.data();
        for (std::size_t i = 0; i < row.values.size(); ++i) out[i] = out[i] - w * in[i];
    }
    release(rows_[removed]);

    for (std::size_t k = 0; k < nbrs.size(); ++k) {
        Row& row = rows_[nbrs[k]];
        if (!std::isfinite(update_coeffs[k])) {
            mark_non_finite(row);
            continue;
        }
        add_multiple(row, update_coeffs[k], first, removed_row_);
    }

    for (double v : removed_row_) norm = norm + v * v;
    return norm;
}

double IntervalRows::add_squared_norm(std::size_t q, double norm) const
{
    const Row& row = rows_[q];
    if (row.non_finite) return nan;
    if (row.unit) return norm + 1.0;
    for (double v : row.values) norm = norm + v * v;
    return norm;
}

void IntervalRows::write_dense(std::size_t q, std::span<double> out) const
{
    const Row& row = rows_[q];
    if (row.non_finite) {
        std::ranges::fill(out, nan);
        return;
    }
    std::ranges::fill(out, 0.0);
    if (row.unit) {
        out[q] = 1.0;
    } else {
        std::ranges::copy(row.values, out.begin() + static_cast<std::ptrdiff_t>(row.first));
    }
}

}  // namespace varkel::transform
