#include "transform/row_norms.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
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

// Two columns at a time. Each lane is rounded as the scalar operation would
// be, so the pairs change no bit; GCC and Clang take them to the target's
// vector instructions.
using Pair = double __attribute__((vector_size(16)));

Pair load(const double* p)
{
    Pair v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

void store(double* p, Pair v) { std::memcpy(p, &v, sizeof v); }

Pair both(double a) { return Pair{a, a}; }

// The removed row over one stretch of columns that the same rows cover:
// d = (its own value, or 0) − w_0·in_0 − w_1·in_1 − …, subtracted in the
// order of the neighbours, and `norm` + d² added column by column. `Terms`
// is the number of rows subtracted, or −1 for `count` of them.
template <bool Own, int Terms>
double combine_stretch(double* d, std::size_t length, const double* own, const double* const* in,
                       const double* w, std::size_t count, double norm)
{
    if constexpr (Terms < 0) {
        std::size_t j = 0;
        for (; j < length; ++j) {
            double x = Own ? own[j] : 0.0;
            for (std::size_t k = 0; k < count; ++k) x = x - w[k] * in[k][j];
            d[j] = x;
            norm = norm + x * x;
        }
        return norm;
    } else {
        // Local copies: a store to d could otherwise be taken to change them.
        Pair weight[Terms > 0 ? Terms : 1];
        const double* row[Terms > 0 ? Terms : 1];
        for (int k = 0; k < Terms; ++k) {
            weight[k] = both(w[k]);
            row[k] = in[k];
        }
        std::size_t j = 0;
        for (; j + 2 <= length; j += 2) {
            Pair x = Own ? load(own + j) : both(0.0);
            for (int k = 0; k < Terms; ++k) x = x - weight[k] * load(row[k] + j);
            store(d + j, x);
            const Pair square = x * x;
            norm = norm + square[0];
            norm = norm + square[1];
        }
        for (; j < length; ++j) {
            double x = Own ? own[j] : 0.0;
            for (int k = 0; k < Terms; ++k) x = x - weight[k][0] * row[k][j];
            d[j] = x;
            norm = norm + x * x;
        }
        return norm;
    }
}

template <bool Own>
double combine_stretch(double* d, std::size_t length, const double* own, const double* const* in,
                       const double* w, std::size_t count, double norm)
{
    switch (count) {
    case 0: return combine_stretch<Own, 0>(d, length, own, in, w, count, norm);
    case 1: return combine_stretch<Own, 1>(d, length, own, in, w, count, norm);
    case 2: return combine_stretch<Own, 2>(d, length, own, in, w, count, norm);
    case 3: return combine_stretch<Own, 3>(d, length, own, in, w, count, norm);
    case 4: return combine_stretch<Own, 4>(d, length, own, in, w, count, norm);
    default: return combine_stretch<Own, -1>(d, length, own, in, w, count, norm);
    }
}

// The squares of a new row's entries, added up as four interleaved sums over
// the row's columns 0 … 4·⌊width/4⌋ − 1 by column mod 4, in two pairs of
// lanes, the columns beyond them onto the first sum, in column order.
struct SquaredSums {
    Pair low = {0.0, 0.0}, high = {0.0, 0.0};
    std::size_t full;  // 4·⌊width/4⌋

    void add(std::size_t j, double x)
    {
        const std::size_t lane = j < full ? j % 4 : 0;
        if (lane < 2) {
            low[lane] = low[lane] + x * x;
        } else {
            high[lane - 2] = high[lane - 2] + x * x;
        }
    }
    double total() const { return (low[0] + low[1]) + (high[0] + high[1]); }
};

// v_j = held_{j − from} + a·t_j for columns j = from … to − 1, or 0.0 + a·t_j
// without `held`: not a·t_j, where the dense form adds onto a zero, since a·t
// may be −0. The squares go to `sums`.
template <bool Held>
void add_scaled(double* v, const double* held, double a, const double* t, std::size_t from,
                std::size_t to, SquaredSums& sums)
{
    const auto value = [&](std::size_t j) { return (Held ? held[j - from] : 0.0) + a * t[j]; };
    const auto pair = [&](std::size_t j) {
        return (Held ? load(held + (j - from)) : both(0.0)) + both(a) * load(t + j);
    };
    std::size_t j = from;
    for (; j < to && j % 4 != 0; ++j) sums.add(j, v[j] = value(j));
    Pair low = sums.low, high = sums.high;
    for (; j + 4 <= std::min(to, sums.full); j += 4) {
        const Pair first = pair(j), second = pair(j + 2);
        store(v + j, first);
        store(v + j + 2, second);
        low = low + first * first;
        high = high + second * second;
    }
    sums.low = low;
    sums.high = high;
    for (; j < to; ++j) sums.add(j, v[j] = value(j));
}

}  // namespace

IntervalRows::IntervalRows(std::size_t n) : rows_(n)
{
    for (std::size_t q = 0; q < n; ++q) rows_[q].first = q;
}

void IntervalRows::release(Row& row)
{
    if (row.block) {
        stored_ -= row.size;
        held_ -= row.room;
    }
    row.block.reset();
    row.offset = row.size = row.room = 0;
}

void IntervalRows::mark_non_finite(Row& row)
{
    release(row);
    row.room = non_finite;
}

void IntervalRows::add_multiple(std::size_t q, double a, std::size_t first, std::size_t width)
{
    // The removed row's columns cover the row's own. The new row is computed
    // in a block of its own, which it keeps with what the rule keeps of it.
    const std::size_t room = width;
    std::unique_ptr<double[]> block = std::make_unique_for_overwrite<double[]>(room);
    double* v = block.get();
    const double* t = removed_row_.data();
    Row& row = rows_[q];
    const std::size_t own = row.size, lead = own == 0 ? 0 : row.first - first;
    SquaredSums sums{.full = width / 4 * 4};
    add_scaled<false>(v, nullptr, a, t, 0, lead, sums);
    if (own > 0) add_scaled<true>(v, values(row), a, t, lead, lead + own, sums);
    add_scaled<false>(v, nullptr, a, t, lead + own, width, sums);

    const auto [lo, hi] = kept_range(v, width, sums.total());
    release(row);
    const std::size_t size = hi - lo;
    if (size == 0) return;
    if (4 * size < room) {
        // Most of the block dropped: the rest moves to one of its size.
        std::unique_ptr<double[]> fitted = std::make_unique_for_overwrite<double[]>(size);
        std::copy_n(v + lo, size, fitted.get());
        row.block = std::move(fitted);
        row.offset = 0;
        row.room = static_cast<std::uint32_t>(size);
    } else {
        row.block = std::move(block);
        row.offset = static_cast<std::uint32_t>(lo);
        row.room = static_cast<std::uint32_t>(room);
    }
    row.size = static_cast<std::uint32_t>(size);
    row.first = first + lo;
    held_ += row.room;
    peak_held_ = std::max(peak_held_, held_);
    stored_ += size;
    peak_stored_ = std::max(peak_stored_, stored_);
}

std::pair<std::size_t, std::size_t> IntervalRows::kept_range(const double* v, std::size_t size,
                                                             double squared_norm)
{
    const bool judged = squared_norm >= smallest_judged && squared_norm <= largest_judged;
    const double budget = judged ? drop_fraction * drop_fraction * squared_norm : 0.0;

    // The smaller end goes first, while the dropped squares stay within budget.
    std::size_t lo = 0, hi = size;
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
        is_non_finite(rows_[removed]) || !all_finite(weights) ||
        std::ranges::any_of(nbrs, [&](std::size_t q) { return is_non_finite(rows_[q]); });
    if (reached_by_non_finite) {
        for (std::size_t q : nbrs) mark_non_finite(rows_[q]);
        release(rows_[removed]);
        return nan;
    }

    // The columns any of the step's rows may be non-zero on (a row whose
    // every entry has been dropped has none), and where each row's block
    // begins and ends in them.
    std::size_t first = std::numeric_limits<std::size_t>::max(), end = 0;
    auto cover = [&](std::size_t q) {
        const Row& row = rows_[q];
        if (empty(row)) return;
        first = std::min(first, row.first);
        end = std::max(end, row.first + row.size);
    };
    cover(removed);
    for (std::size_t q : nbrs) cover(q);
    if (end == 0) first = 0;
    const std::size_t width = end - first;
    cuts_.assign({0, width});
    auto cut = [&](std::size_t q) {
        const Row& row = rows_[q];
        if (empty(row)) return;
        cuts_.push_back(row.first - first);
        cuts_.push_back(row.first - first + row.size);
    };
    cut(removed);
    for (std::size_t q : nbrs) cut(q);
    std::ranges::sort(cuts_);
    const auto last_cut = std::ranges::unique(cuts_).begin();
    cuts_.erase(last_cut, cuts_.end());

    // Row r − Σ_k w_k·row A_k, stretch by stretch of the columns over which
    // the same rows are present; a term outside row A_k's block would
    // subtract w_k·0 = 0 and leave the entry as it is. The squares of the
    // removed row's entries are added onto `norm` as they are computed.
    removed_row_.take_at_least(width);
    double* d = removed_row_.data();
    const Row& own = rows_[removed];
    in_.resize(nbrs.size());
    w_.resize(nbrs.size());
    for (std::size_t c = 0; c + 1 < cuts_.size(); ++c) {
        const std::size_t from = cuts_[c], to = cuts_[c + 1];
        auto covering = [&](const Row& row) {
            return !empty(row) && row.first - first <= from && to <= row.first - first + row.size;
        };
        std::size_t count = 0;
        for (std::size_t k = 0; k < nbrs.size(); ++k) {
            const Row& row = rows_[nbrs[k]];
            if (!covering(row)) continue;
            in_[count] = values(row) + (first + from - row.first);
            w_[count] = weights[k];
            ++count;
        }
        norm = covering(own)
                   ? combine_stretch<true>(d + from, to - from, values(own) + (first + from - own.first),
                                           in_.data(), w_.data(), count, norm)
                   : combine_stretch<false>(d + from, to - from, nullptr, in_.data(), w_.data(),
                                            count, norm);
    }
    release(rows_[removed]);

    for (std::size_t k = 0; k < nbrs.size(); ++k) {
        if (!std::isfinite(update_coeffs[k])) {
            mark_non_finite(rows_[nbrs[k]]);
            continue;
        }
        add_multiple(nbrs[k], update_coeffs[k], first, width);
    }
    return norm;
}

double IntervalRows::add_squared_norm(std::size_t q, double norm) const
{
    const Row& row = rows_[q];
    if (is_non_finite(row)) return nan;
    if (empty(row)) return norm;
    const double* v = values(row);
    for (std::size_t j = 0; j < row.size; ++j) norm = norm + v[j] * v[j];
    return norm;
}

void IntervalRows::write_dense(std::size_t q, std::span<double> out) const
{
    const Row& row = rows_[q];
    if (is_non_finite(row)) {
        std::ranges::fill(out, nan);
        return;
    }
    std::ranges::fill(out, 0.0);
    if (!empty(row)) std::copy_n(values(row), row.size, out.begin() + static_cast<std::ptrdiff_t>(row.first));
}

}  // namespace varkel::transform
