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

// A block's mark, in the slot before its values: the owning row and the
// block's room, as the bits of one slot (rows and widths are below 2³², as
// the host's grid sizes are).
void write_mark(double* at, std::size_t owner, std::size_t room)
{
    const std::uint64_t mark = static_cast<std::uint64_t>(owner) << 32 | room;
    std::memcpy(at, &mark, sizeof mark);
}

std::pair<std::size_t, std::size_t> read_mark(const double* at)
{
    std::uint64_t mark;
    std::memcpy(&mark, at, sizeof mark);
    return {static_cast<std::size_t>(mark >> 32), static_cast<std::size_t>(mark & 0xffffffffU)};
}

constexpr std::size_t place_of(std::size_t chunk, std::size_t at) { return chunk << 32 | at; }

// The removed row over one stretch of columns that the same rows cover:
// d = (its own value, or 0) − w_0·in_0 − w_1·in_1 − …, subtracted in the
// order of the neighbours, and `norm` + d² added column by column. `Terms`
// is the number of rows subtracted, or −1 for `count` of them.
template <bool Own, int Terms>
double combine_stretch(double* d, std::size_t length, const double* own, const double* const* in,
                       const double* w, std::size_t count, double norm)
{
    const std::size_t terms = Terms >= 0 ? static_cast<std::size_t>(Terms) : count;
    std::size_t j = 0;
    for (; j + 2 <= length; j += 2) {
        Pair x = Own ? load(own + j) : both(0.0);
        for (std::size_t k = 0; k < terms; ++k) x = x - both(w[k]) * load(in[k] + j);
        store(d + j, x);
        const Pair square = x * x;
        norm = norm + square[0];
        norm = norm + square[1];
    }
    for (; j < length; ++j) {
        double x = Own ? own[j] : 0.0;
        for (std::size_t k = 0; k < terms; ++k) x = x - w[k] * in[k][j];
        d[j] = x;
        norm = norm + x * x;
    }
    return norm;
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

// v = held + a·t, or 0.0 + a·t without `held`: not a·t, where the dense form
// adds onto a zero, since a·t may be −0.
template <bool Held>
void add_scaled(double* v, const double* held, double a, const double* t, std::size_t length)
{
    const Pair scale = both(a);
    std::size_t j = 0;
    for (; j + 2 <= length; j += 2)
        store(v + j, (Held ? load(held + j) : both(0.0)) + scale * load(t + j));
    for (; j < length; ++j) v[j] = (Held ? held[j] : 0.0) + a * t[j];
}

}  // namespace

IntervalRows::IntervalRows(std::size_t n) : rows_(n), chunk_size_(std::max<std::size_t>(4096, n))
{
    for (std::size_t q = 0; q < n; ++q) rows_[q].first = q;
    new_chunk(0, chunk_size_);
}

void IntervalRows::new_chunk(std::size_t at, std::size_t size)
{
    Chunk chunk;
    chunk.data = std::make_unique_for_overwrite<double[]>(size);
    chunk.size = size;
    chunks_.insert(chunks_.begin() + static_cast<std::ptrdiff_t>(at), std::move(chunk));
    held_ += size;
    peak_held_ = std::max(peak_held_, held_);
}

void IntervalRows::release(Row& row)
{
    if (row.place != unit && row.place != non_finite) {
        stored_ -= row.size;
        dead_ += 1 + row.room;
    }
    row.place = unit;
    row.size = 0;
    row.room = 0;
}

void IntervalRows::mark_non_finite(Row& row)
{
    release(row);
    row.place = non_finite;
}

void IntervalRows::place(std::size_t q, std::size_t size)
{
    release(rows_[q]);
    // Room to grow by a quarter in place: a row widens a little in most of
    // the steps that use it, and by about half its width from level to level.
    const std::size_t room = size + size / 4 + 2, length = 1 + room;
    bool compacted = false;
    while (chunks_[top_chunk_].used + length > chunks_[top_chunk_].size) {
        // The chunks above the top one are empty.
        if (top_chunk_ + 1 < chunks_.size() && chunks_[top_chunk_ + 1].size >= length) {
            ++top_chunk_;
        } else if (!compacted && 3 * dead_ >= held_) {
            compact();
            compacted = true;
        } else {
            new_chunk(top_chunk_ + 1, std::max(chunk_size_, length));
            ++top_chunk_;
        }
    }
    Chunk& chunk = chunks_[top_chunk_];
    write_mark(chunk.data.get() + chunk.used, q, room);
    Row& row = rows_[q];
    row.place = place_of(top_chunk_, chunk.used + 1);
    row.size = static_cast<std::uint32_t>(size);
    row.room = static_cast<std::uint32_t>(room);
    chunk.used += length;
    stored_ += size;
    peak_stored_ = std::max(peak_stored_, stored_);
}

void IntervalRows::compact()
{
    // Live blocks slide down in the order they lie, each to the first place
    // after the one before that fits it; a block never moves up, so none is
    // overwritten before it has moved.
    std::size_t to_chunk = 0, to = 0;
    for (std::size_t c = 0; c <= top_chunk_; ++c) {
        double* from = chunks_[c].data.get();
        const std::size_t used = chunks_[c].used;
        for (std::size_t at = 0; at < used;) {
            const auto [owner, room] = read_mark(from + at);
            const std::size_t length = 1 + room;
            Row& row = rows_[owner];
            if (row.place == place_of(c, at + 1)) {
                while (to + length > chunks_[to_chunk].size) {
                    chunks_[to_chunk].used = to;
                    ++to_chunk;
                    to = 0;
                }
                double* dest = chunks_[to_chunk].data.get() + to;
                if (dest != from + at) std::memmove(dest, from + at, (1 + row.size) * sizeof(double));
                row.place = place_of(to_chunk, to + 1);
                to += length;
            }
            at += length;
        }
    }
    chunks_[to_chunk].used = to;
    for (std::size_t c = to_chunk + 1; c <= top_chunk_; ++c) chunks_[c].used = 0;
    top_chunk_ = to_chunk;
    // One empty chunk is kept to grow into; the others are given back.
    while (chunks_.size() > top_chunk_ + 2) {
        held_ -= chunks_.back().size;
        chunks_.pop_back();
    }
    dead_ = 0;
}

void IntervalRows::add_multiple(std::size_t q, double a, std::size_t first, std::size_t width)
{
    // The removed row's columns cover the row's own. The new row is computed
    // in scratch and what the rule keeps copied into the row's block, where
    // it has room, or else into a new one.
    new_row_.take_at_least(width);
    double* v = new_row_.data();
    const double* t = removed_row_.data();
    const Row& row = rows_[q];
    const std::size_t own = row.size, lead = own == 0 ? 0 : row.first - first;
    add_scaled<false>(v, nullptr, a, t, lead);
    if (own > 0) add_scaled<true>(v + lead, values(row), a, t + lead, own);
    add_scaled<false>(v + lead + own, nullptr, a, t + lead + own, width - lead - own);

    const auto [lo, hi] = kept_range(v, width);
    const std::size_t size = hi - lo;
    if (size == 0) {
        release(rows_[q]);
        return;
    }
    Row& kept = rows_[q];
    const bool in_place = kept.place != unit && size <= kept.room && 4 * size >= kept.room;
    if (in_place) {
        stored_ = stored_ + size - kept.size;
        peak_stored_ = std::max(peak_stored_, stored_);
        kept.size = static_cast<std::uint32_t>(size);
    } else {
        place(q, size);
    }
    std::memcpy(values(kept), v + lo, size * sizeof(double));
    kept.first = first + lo;
}

std::pair<std::size_t, std::size_t> IntervalRows::kept_range(const double* v, std::size_t size)
{
    // The squared norm only sets the budget, so it is added up in four
    // interleaved sums, each in two lanes of a pair.
    Pair low = both(0.0), high = both(0.0);
    std::size_t i = 0;
    for (; i + 4 <= size; i += 4) {
        const Pair a = load(v + i), b = load(v + i + 2);
        low = low + a * a;
        high = high + b * b;
    }
    double first_sum = low[0];
    for (; i < size; ++i) first_sum += v[i] * v[i];
    const double squared_norm = (first_sum + low[1]) + (high[0] + high[1]);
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
        rows_[removed].place == non_finite || !all_finite(weights) ||
        std::ranges::any_of(nbrs, [&](std::size_t q) { return rows_[q].place == non_finite; });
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
    if (row.place == non_finite) return nan;
    if (empty(row)) return norm;
    const double* v = values(row);
    for (std::size_t j = 0; j < row.size; ++j) norm = norm + v[j] * v[j];
    return norm;
}

void IntervalRows::write_dense(std::size_t q, std::span<double> out) const
{
    const Row& row = rows_[q];
    if (row.place == non_finite) {
        std::ranges::fill(out, nan);
        return;
    }
    std::ranges::fill(out, 0.0);
    if (!empty(row)) std::copy_n(values(row), row.size, out.begin() + static_cast<std::ptrdiff_t>(row.first));
}

}  // namespace varkel::transform
