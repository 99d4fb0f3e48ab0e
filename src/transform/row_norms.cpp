#include "transform/row_norms.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

namespace varkel::transform {

namespace detail {

void Values::take(std::size_t size)
{
    data_ = std::make_unique_for_overwrite<double[]>(size);
    size_ = capacity_ = size;
}

void Values::shrink_to_fit()
{
    if (capacity_ == size_) return;
    Values fitted;
    if (size_ > 0) {
        fitted.take(size_);
        std::copy_n(data_.get(), size_, fitted.data());
    }
    swap(*this, fitted);
}

}  // namespace detail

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

void IntervalRows::release(Row& row)
{
    stored_ -= row.values.size();
    row.values.clear();
    row.unit = false;
}

void IntervalRows::mark_non_finite(Row& row)
{
    release(row);
    row.non_finite = true;
}

void IntervalRows::add_multiple(Row& row, double a, std::size_t first,
                                std::span<const double> removed_row, double* norm)
{
    // The removed row's columns cover the row's own. The new row is computed
    // in the row's own storage, its values moved to their new columns first,
    // where that has room; else into storage of exactly its width.
    const std::size_t width = removed_row.size();
    const double one = 1.0;
    const std::size_t own = row.unit ? 1 : row.values.size();
    const std::size_t lead = own == 0 ? 0 : row.first - first;
    detail::Values fresh;
    double* v;
    const double* held;
    if (!row.unit && row.values.capacity() >= width) {
        v = row.values.data();
        std::copy_backward(v, v + own, v + lead + own);
        held = v + lead;
    } else {
        fresh.take(width);
        v = fresh.data();
        held = row.unit ? &one : row.values.data();
    }

    // 0.0 + a·t, not a·t, where the dense form adds onto a zero: a·t may be −0.
    const double* t = removed_row.data();
    auto segment = [&](std::size_t from, std::size_t to, auto value_at) {
        for (std::size_t i = from; i < to; ++i) v[i] = value_at(i) + a * t[i];
        if (norm)
            for (std::size_t i = from; i < to; ++i) *norm = *norm + t[i] * t[i];
    };
    segment(0, lead, [](std::size_t) { return 0.0; });
    segment(lead, lead + own, [&](std::size_t i) { return held[i - lead]; });
    segment(lead + own, width, [](std::size_t) { return 0.0; });

    const auto [lo, hi] = kept_range(std::span<const double>(v, width));
    if (lo > 0) std::copy(v + lo, v + hi, v);
    stored_ = stored_ + (hi - lo) - (row.unit ? 0 : row.values.size());
    peak_stored_ = std::max(peak_stored_, stored_);
    if (v == fresh.data()) swap(row.values, fresh);
    row.values.truncate(hi - lo);
    // Storage follows the row: one that holds four times what it needs gives
    // the rest back.
    if (row.values.size() < row.values.capacity() / 4) row.values.shrink_to_fit();
    row.first = first + lo;
    row.unit = false;
}

std::pair<std::size_t, std::size_t> IntervalRows::kept_range(std::span<const double> v)
{
    // The squared norm only sets the budget, so it is added up in four
    // interleaved sums, which the compiler can keep in vector registers.
    double partial[4] = {0.0, 0.0, 0.0, 0.0};
    std::size_t i = 0;
    for (; i + 4 <= v.size(); i += 4)
        for (std::size_t k = 0; k < 4; ++k) partial[k] += v[i + k] * v[i + k];
    for (; i < v.size(); ++i) partial[0] += v[i] * v[i];
    const double squared_norm = (partial[0] + partial[1]) + (partial[2] + partial[3]);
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
    const std::size_t width = end - first;
    removed_row_.take_at_least(width);
    double* d = removed_row_.data();
    const Row& own = rows_[removed];
    if (empty(own)) {
        std::fill_n(d, width, 0.0);
    } else {
        const double one = 1.0;
        const std::span<const double> values = own.unit ? std::span(&one, 1) : own.values.view();
        const std::size_t lead = own.first - first, tail = lead + values.size();
        std::fill_n(d, lead, 0.0);
        std::ranges::copy(values, d + lead);
        std::fill_n(d + tail, width - tail, 0.0);
    }
    for (std::size_t k = 0; k < nbrs.size(); ++k) {
        const Row& row = rows_[nbrs[k]];
        if (empty(row)) continue;
        const double w = weights[k];
        double* out = d + (row.first - first);
        if (row.unit) {
            out[0] = out[0] - w * 1.0;
            continue;
        }
        const double* in = row.values.data();
        for (std::size_t i = 0; i < row.values.size(); ++i) out[i] = out[i] - w * in[i];
    }
    release(rows_[removed]);

    // The removed row's norm is added up within the first update that reads it.
    bool summed = false;
    for (std::size_t k = 0; k < nbrs.size(); ++k) {
        Row& row = rows_[nbrs[k]];
        if (!std::isfinite(update_coeffs[k])) {
            mark_non_finite(row);
            continue;
        }
        add_multiple(row, update_coeffs[k], first, removed_row_.view(), summed ? nullptr : &norm);
        summed = true;
    }
    if (!summed)
        for (double v : removed_row_.view()) norm = norm + v * v;
    return norm;
}

double IntervalRows::add_squared_norm(std::size_t q, double norm) const
{
    const Row& row = rows_[q];
    if (row.non_finite) return nan;
    if (row.unit) return norm + 1.0;
    for (double v : row.values.view()) norm = norm + v * v;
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
        std::ranges::copy(row.values.view(), out.begin() + static_cast<std::ptrdiff_t>(row.first));
    }
}

}  // namespace varkel::transform
