#include "transform/row_norms.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <utility>

// The column pass is inlined whole, helpers and stretch walk, which is what
// makes it fast. Under the address sanitizer, whose checks forced inlining
// multiplies, it would take the compiler minutes: there the compiler
// chooses, and the code is the same.
#if defined(__SANITIZE_ADDRESS__)
#define VARKEL_ROWS_INLINE
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VARKEL_ROWS_INLINE
#endif
#endif
#ifndef VARKEL_ROWS_INLINE
#define VARKEL_ROWS_INLINE [[gnu::always_inline]]
#endif

namespace varkel::transform {

namespace {

const double nan = std::numeric_limits<double>::quiet_NaN();

// τ = 2⁻⁶³ of the row's norm may go in dropped entries (see the header).
constexpr double drop_fraction = 0x1p-63;

// Outside this range a row's squared norm may have lost bits to overflow or
// underflow, and so may the squares of the entries it is compared with; there
// only exact zeros are dropped.
constexpr double smallest_judged = 0x1p-900, largest_judged = 0x1p+900;

// The rows' bounds on their 2-norms are computed in a handful of rounded
// operations, each entry of a new row in a few more (2 per term and 2 for the
// update), and a block's squared norm adds up to its width's roundings: far
// fewer than 2²⁰ of them, each at most u = 2⁻⁵³ relative, so these margins
// cover them all (see IntervalRows::kept_range).
constexpr double bound_margin = 1.0 + 0x1p-30, squared_bound_margin = 1.0 + 0x1p-19;

// The zeros that stand in for a row absent from a stretch of a step's
// columns, a multiple of four: a longer stretch goes in runs of this many.
constexpr std::size_t zero_run = 1024;

// Past this many entries held (8 MB), the rows are mostly out of the
// processor's nearer caches, and a step asks for its rows' lines before it
// reads them; below it, where they are mostly near, the requests cost more
// than they save.
constexpr std::size_t fetched_from = std::size_t{1} << 20;

// The smallest float at or above b (b ≥ 0 or NaN): the float nearest b, or
// the next one up (b is then below the largest float, and the next one up is
// one more in the bits).
float rounded_up(double b)
{
    const float f = static_cast<float>(b);
    if (!(static_cast<double>(f) < b)) return f;
    return std::bit_cast<float>(std::bit_cast<std::uint32_t>(f) + 1);
}

// Four columns at a time, in four lanes: each lane is rounded as the scalar
// operation would be, so the lanes change no bit, and both forms below give
// the same bits. `Pairs` holds them as two vectors of two, which every 64-bit
// target has; `Quad`, one vector of four, for targets that have it (the x86
// processors with AVX2, chosen when the library runs). The helpers are
// inlined within this file, so the ABI note GCC gives for passing vectors of
// four concerns no call.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wpsabi"
// GCC 12 takes the vectors of four built from a weight or coefficient in the
// step's loop over its stretches to be read before they are set, which they
// are not.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
using Pair = double __attribute__((vector_size(16)));
using Four = double __attribute__((vector_size(32)));

struct Pairs {
    Pair low, high;

    VARKEL_ROWS_INLINE static Pairs load(const double* p)
    {
        Pairs v;
        std::memcpy(&v.low, p, sizeof v.low);
        std::memcpy(&v.high, p + 2, sizeof v.high);
        return v;
    }
    VARKEL_ROWS_INLINE void store(double* p) const
    {
        std::memcpy(p, &low, sizeof low);
        std::memcpy(p + 2, &high, sizeof high);
    }
    VARKEL_ROWS_INLINE static Pairs all(double a) { return {Pair{a, a}, Pair{a, a}}; }
    VARKEL_ROWS_INLINE double lane(int i) const { return i < 2 ? low[i] : high[i - 2]; }
    VARKEL_ROWS_INLINE Pairs with_lane0(double a) const
    {
        Pairs v = *this;
        v.low[0] = a;
        return v;
    }
    VARKEL_ROWS_INLINE friend Pairs operator+(Pairs a, Pairs b)
    {
        return {a.low + b.low, a.high + b.high};
    }
    VARKEL_ROWS_INLINE friend Pairs operator-(Pairs a, Pairs b)
    {
        return {a.low - b.low, a.high - b.high};
    }
    VARKEL_ROWS_INLINE friend Pairs operator*(Pairs a, Pairs b)
    {
        return {a.low * b.low, a.high * b.high};
    }
};

struct Quad {
    Four v;

    VARKEL_ROWS_INLINE static Quad load(const double* p)
    {
        Quad q;
        std::memcpy(&q.v, p, sizeof q.v);
        return q;
    }
    VARKEL_ROWS_INLINE void store(double* p) const { std::memcpy(p, &v, sizeof v); }
    VARKEL_ROWS_INLINE static Quad all(double a) { return {Four{a, a, a, a}}; }
    VARKEL_ROWS_INLINE double lane(int i) const { return v[i]; }
    VARKEL_ROWS_INLINE Quad with_lane0(double a) const
    {
        Quad q = *this;
        q.v[0] = a;
        return q;
    }
    VARKEL_ROWS_INLINE friend Quad operator+(Quad a, Quad b) { return {a.v + b.v}; }
    VARKEL_ROWS_INLINE friend Quad operator-(Quad a, Quad b) { return {a.v - b.v}; }
    VARKEL_ROWS_INLINE friend Quad operator*(Quad a, Quad b) { return {a.v * b.v}; }
};

// One stretch of a step's columns, over which the same rows are present.
struct Stretch {
    std::size_t length;
    const double* own;           // the removed row's values, or zeros
    const double* const* terms;  // the rows it subtracts, in the neighbours' order
    const double* weights;
    std::size_t term_count;
    const double* const* held;  // each updated neighbour's values, or zeros
    double* const* out;         // each updated neighbour's new values
    const double* coeffs;
    std::size_t nbr_count;
    double* squares;  // each updated neighbour's squares, four lanes each, or null
};

// The whole of a step on one stretch, column by column: the removed row's
// entry d = own − w_0·in_0 − w_1·in_1 − …, subtracted in order, `norm` + d²
// added in column order, and each updated neighbour's entry held + a·d
// (0.0 + a·d where it held nothing: not a·d, which may be −0). With
// `Squares`, each new entry's square is added onto lane (column mod 4) of its
// row's sum, the columns past the last four onto lane 0, as lane_squares
// below adds them. `Terms` and `Nbrs` are the counts, at most `most`.
constexpr std::size_t most = 4;

// Inlined into the callers below, so that each is compiled for its target.
template <class Lanes, bool Squares, std::size_t Terms, std::size_t Nbrs>
VARKEL_ROWS_INLINE inline double step_stretch(const Stretch& s, double norm)
{
    // Local copies: a store to a row could otherwise be taken to change them.
    const double* const own = s.own;
    const std::size_t length = s.length;
    const double* term[most];
    const double* held[most];
    double* out[most];
    Lanes weight[most]{}, coeff[most]{}, squares[most]{};
    for (std::size_t t = 0; t < Terms; ++t) {
        term[t] = s.terms[t];
        weight[t] = Lanes::all(s.weights[t]);
    }
    for (std::size_t k = 0; k < Nbrs; ++k) {
        held[k] = s.held[k];
        out[k] = s.out[k];
        coeff[k] = Lanes::all(s.coeffs[k]);
        if constexpr (Squares) squares[k] = Lanes::load(s.squares + 4 * k);
    }
    std::size_t j = 0;
    for (; j + 4 <= length; j += 4) {
        Lanes d = Lanes::load(own + j);
        for (std::size_t t = 0; t < Terms; ++t) d = d - weight[t] * Lanes::load(term[t] + j);
        const Lanes d2 = d * d;
        norm = norm + d2.lane(0);
        norm = norm + d2.lane(1);
        norm = norm + d2.lane(2);
        norm = norm + d2.lane(3);
        for (std::size_t k = 0; k < Nbrs; ++k) {
            const Lanes v = Lanes::load(held[k] + j) + coeff[k] * d;
            v.store(out[k] + j);
            if constexpr (Squares) squares[k] = squares[k] + v * v;
        }
    }
    if constexpr (Squares)
        for (std::size_t k = 0; k < Nbrs; ++k) squares[k].store(s.squares + 4 * k);
    for (; j < length; ++j) {
        double d = own[j];
        for (std::size_t t = 0; t < Terms; ++t) d = d - s.weights[t] * term[t][j];
        norm = norm + d * d;
        for (std::size_t k = 0; k < Nbrs; ++k) {
            const double v = held[k][j] + s.coeffs[k] * d;
            out[k][j] = v;
            if constexpr (Squares) s.squares[4 * k] = s.squares[4 * k] + v * v;
        }
    }
    return norm;
}

// The same for any counts, one column at a time.
double step_stretch_columns(const Stretch& s, double norm)
{
    for (std::size_t j = 0; j < s.length; ++j) {
        double d = s.own[j];
        for (std::size_t t = 0; t < s.term_count; ++t) d = d - s.weights[t] * s.terms[t][j];
        norm = norm + d * d;
        const std::size_t lane = j + 4 - j % 4 <= s.length ? j % 4 : 0;
        for (std::size_t k = 0; k < s.nbr_count; ++k) {
            const double v = s.held[k][j] + s.coeffs[k] * d;
            s.out[k][j] = v;
            if (s.squares) s.squares[4 * k + lane] = s.squares[4 * k + lane] + v * v;
        }
    }
    return norm;
}

template <class Lanes, bool Squares, std::size_t Terms>
VARKEL_ROWS_INLINE inline double step_stretch(const Stretch& s, double norm)
{
    switch (s.nbr_count) {
        case 0:
            return step_stretch<Lanes, Squares, Terms, 0>(s, norm);
        case 1:
            return step_stretch<Lanes, Squares, Terms, 1>(s, norm);
        case 2:
            return step_stretch<Lanes, Squares, Terms, 2>(s, norm);
        case 3:
            return step_stretch<Lanes, Squares, Terms, 3>(s, norm);
        case 4:
            return step_stretch<Lanes, Squares, Terms, 4>(s, norm);
        default:
            return step_stretch_columns(s, norm);
    }
}

template <class Lanes, bool Squares>
VARKEL_ROWS_INLINE inline double step_stretch(const Stretch& s, double norm)
{
    switch (s.term_count) {
        case 0:
            return step_stretch<Lanes, Squares, 0>(s, norm);
        case 1:
            return step_stretch<Lanes, Squares, 1>(s, norm);
        case 2:
            return step_stretch<Lanes, Squares, 2>(s, norm);
        case 3:
            return step_stretch<Lanes, Squares, 3>(s, norm);
        case 4:
            return step_stretch<Lanes, Squares, 4>(s, norm);
        default:
            return step_stretch_columns(s, norm);
    }
}

template <class Lanes>
VARKEL_ROWS_INLINE inline double step_stretch(const Stretch& s, double norm)
{
    return s.squares ? step_stretch<Lanes, true>(s, norm) : step_stretch<Lanes, false>(s, norm);
}

// A new row's squared norm as the rule's budget takes it (IntervalRows::
// lane_squares): by stretch, four columns a lane each, the rest onto lane 0.
template <class Lanes>
VARKEL_ROWS_INLINE inline double lane_squares(const double* v,
                                                  std::span<const std::size_t> cuts)
{
    Lanes lanes = Lanes::all(0.0);
    for (std::size_t c = 0; c + 1 < cuts.size(); ++c) {
        const double* p = v + cuts[c];
        const std::size_t length = cuts[c + 1] - cuts[c];
        std::size_t j = 0;
        for (; j + 4 <= length; j += 4) {
            const Lanes x = Lanes::load(p + j);
            lanes = lanes + x * x;
        }
        if (j == length) continue;
        double first = lanes.lane(0);
        for (; j < length; ++j) first = first + p[j] * p[j];
        lanes = lanes.with_lane0(first);
    }
    return (lanes.lane(0) + lanes.lane(1)) + (lanes.lane(2) + lanes.lane(3));
}

// A stretch longer than zero_run on which `zeros` (zero_run zeros) stands in
// for a row, in runs of zero_run columns, a multiple of four, so that every
// column keeps its lane; `terms`, `held` and `out` are the stretch's arrays,
// moved on run by run.
template <class Lanes>
VARKEL_ROWS_INLINE inline double step_stretch_in_runs(Stretch s, const double** terms,
                                                          const double** held, double** out,
                                                          const double* zeros, double norm)
{
    const std::size_t length = s.length;
    for (std::size_t done = 0; done < length; done += zero_run) {
        if (done > 0) {
            if (s.own != zeros) s.own += zero_run;
            for (std::size_t t = 0; t < s.term_count; ++t) terms[t] += zero_run;
            for (std::size_t u = 0; u < s.nbr_count; ++u) {
                if (held[u] != zeros) held[u] += zero_run;
                out[u] += zero_run;
            }
        }
        s.length = std::min(zero_run, length - done);
        norm = step_stretch<Lanes>(s, norm);
    }
    return norm;
}

// All of a step's columns, stretch by stretch of the columns over which the
// same rows are present: a term outside row A_k's block would subtract
// w_k·0 = 0 and leave the entry as it is.
struct StepColumns {
    const std::size_t* cuts;  // sorted, distinct; the first 0, the last the width
    std::size_t cut_count;
    const IntervalRows::Placed* placed;  // the removed row's, then each neighbour's
    std::size_t count;                   // neighbours
    const double* weights;
    const std::size_t* updated;  // the neighbours with a finite update coefficient
    std::size_t updated_count;
    const double* coeffs;                         // theirs
    const std::unique_ptr<double[]>* new_blocks;  // their new rows' blocks
    std::size_t values_from;  // the place of the step's first column in a new block
    double* squares;          // their squares, four lanes each, or null
    const double* zeros;      // zero_run zeros
    // Scratch: one place a neighbour.
    const double** present;
    const double** terms;
    double* w;
    const double** held;
    double** out;
};

template <class Lanes>
VARKEL_ROWS_INLINE inline double step_columns(const StepColumns& s, double norm)
{
    const IntervalRows::Placed* const placed = s.placed;
    const std::size_t count = s.count, updated = s.updated_count;
    for (std::size_t c = 0; c + 1 < s.cut_count; ++c) {
        const std::size_t from = s.cuts[c], to = s.cuts[c + 1];
        // Each row's values on the stretch, or null where it has none.
        const auto on = [&](const IntervalRows::Placed& p) -> const double* {
            return p.begin <= from && to <= p.end ? p.values + (from - p.begin) : nullptr;
        };
        const double* const own = on(placed[0]);
        bool zeros = own == nullptr;
        std::size_t terms = 0;
        if (updated == count) {
            // Every neighbour updated, in order: one pass.
            for (std::size_t k = 0; k < count; ++k) {
                const double* const in = on(placed[1 + k]);
                if (in) {
                    s.terms[terms] = in;
                    s.w[terms] = s.weights[k];
                    ++terms;
                }
                zeros = zeros || in == nullptr;
                s.held[k] = in ? in : s.zeros;
                s.out[k] = s.new_blocks[k].get() + s.values_from + from;
            }
        } else {
            for (std::size_t k = 0; k < count; ++k) {
                const double* const in = on(placed[1 + k]);
                s.present[k] = in;
                if (in) {
                    s.terms[terms] = in;
                    s.w[terms] = s.weights[k];
                    ++terms;
                }
            }
            for (std::size_t u = 0; u < updated; ++u) {
                const double* const held = s.present[s.updated[u]];
                zeros = zeros || held == nullptr;
                s.held[u] = held ? held : s.zeros;
                s.out[u] = s.new_blocks[u].get() + s.values_from + from;
            }
        }
        const Stretch stretch{
            to - from, own ? own : s.zeros, s.terms, s.w, terms, s.held, s.out, s.coeffs, updated,
            s.squares};
        if (zeros && stretch.length > zero_run)
            norm = step_stretch_in_runs<Lanes>(stretch, s.terms, s.held, s.out, s.zeros, norm);
        else
            norm = step_stretch<Lanes>(stretch, norm);
    }
    return norm;
}

double lane_squares_pairs(const double* v, std::span<const std::size_t> cuts)
{
    return lane_squares<Pairs>(v, cuts);
}

double step_columns_pairs(const StepColumns& s, double norm)
{
    return step_columns<Pairs>(s, norm);
}

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
__attribute__((target("avx2"))) double step_columns_quads(const StepColumns& s, double norm)
{
    return step_columns<Quad>(s, norm);
}

__attribute__((target("avx2"))) double lane_squares_quads(const double* v,
                                                          std::span<const std::size_t> cuts)
{
    return lane_squares<Quad>(v, cuts);
}

bool has_quads()
{
    return __builtin_cpu_supports("avx2");
}
#else
double step_columns_quads(const StepColumns& s, double norm)
{
    return step_columns_pairs(s, norm);
}

double lane_squares_quads(const double* v, std::span<const std::size_t> cuts)
{
    return lane_squares_pairs(v, cuts);
}

bool has_quads()
{
    return false;
}
#endif

}  // namespace

IntervalRows::IntervalRows(std::size_t n, Lanes lanes, Weighing weighing)
    : blocks_(n),
      touched_(n, false),
      quads_(lanes == Lanes::best && has_quads()),
      weigh_always_(weighing == Weighing::always),
      zeros_(zero_run, 0.0)
{
}

void IntervalRows::release(std::size_t q, const Row& was)
{
    Block& block = blocks_[q];
    if (block) {
        if (!is_non_finite(was)) {
            stored_ -= was.size;
            held_ -= was.room;
        }
        block.reset();
    }
    touched_[q] = true;
}

void IntervalRows::hold_header(std::size_t q, const Row& was, std::uint32_t room)
{
    release(q, was);
    blocks_[q] =
        own(std::make_unique_for_overwrite<double[]>(header_places), {0, 0, 0, room, was.bound});
}

double IntervalRows::lane_squares(const double* v) const
{
    const std::span<const std::size_t> cuts(cuts_.data(), cuts_count_);
    return quads_ ? lane_squares_quads(v, cuts) : lane_squares_pairs(v, cuts);
}

VARKEL_ROWS_INLINE inline std::pair<std::size_t, std::size_t> IntervalRows::kept_range(
    const double* v, std::size_t size, double& bound, const double* squares, bool& weighed) const
{
    // Exact zeros go from both ends whatever the budget. The smaller end left
    // is the first the rule weighs, against nothing dropped so far: if both
    // ends' squares are above the largest budget the bound allows, the rule
    // keeps the rest, and the norm is not needed. (The budget is τ² times the
    // squared norm, or 0, and the squared norm as the lanes add it is at most
    // bound²·(1 + 2⁻²⁰): see the margins.)
    std::size_t lo = 0, hi = size;
    while (lo < hi && v[lo] == 0.0) ++lo;
    while (lo < hi && v[hi - 1] == 0.0) --hi;
    if (lo == hi) return {lo, hi};
    const double most = drop_fraction * drop_fraction * (bound * bound * squared_bound_margin);
    weighed = !(v[lo] * v[lo] > most && v[hi - 1] * v[hi - 1] > most);
    if (!weighed && !weigh_always_) return {lo, hi};

    const double squared_norm =
        squares ? (squares[0] + squares[1]) + (squares[2] + squares[3]) : lane_squares(v);
    const bool judged = squared_norm >= smallest_judged && squared_norm <= largest_judged;
    const double budget = judged ? drop_fraction * drop_fraction * squared_norm : 0.0;
    bound = std::min(bound, std::sqrt(squared_norm * squared_bound_margin) * bound_margin);

    // The smaller end goes first, while the dropped squares stay within budget.
    lo = 0;
    hi = size;
    double dropped = 0.0;
    while (lo < hi) {
        const bool left = std::fabs(v[lo]) <= std::fabs(v[hi - 1]);
        const double e = left ? v[lo] : v[hi - 1];
        if (e != 0.0) {
            if (dropped + e * e > budget) break;
            dropped += e * e;
        }
        left ? ++lo : --hi;
    }
    return {lo, hi};
}

VARKEL_ROWS_INLINE inline void IntervalRows::keep(std::size_t q, const Row& was,
                                                      std::unique_ptr<double[]> block,
                                                      std::size_t first, std::size_t width,
                                                      double bound, const double* squares)
{
    const double* v = block.get() + header_places;
    bool weighed = false;
    const auto [lo, hi] = kept_range(v, width, bound, squares, weighed);
    const std::size_t size = hi - lo;
    if (size == 0) {
        // Nothing kept: the row holds no entries, and its bound stays.
        hold_header(q, was, 0);
        return;
    }
    if (blocks_[q] && !is_non_finite(was)) {
        stored_ -= was.size;
        held_ -= was.room;
    }
    Header h{first + lo, static_cast<std::uint32_t>(lo), static_cast<std::uint32_t>(size),
             static_cast<std::uint32_t>(width), weighed ? -rounded_up(bound) : rounded_up(bound)};
    if (4 * size < width) {
        // Most of the block dropped: the rest moves to one of its size.
        std::unique_ptr<double[]> kept =
            std::make_unique_for_overwrite<double[]>(header_places + size);
        std::copy_n(v + lo, size, kept.get() + header_places);
        block = std::move(kept);
        h.offset = 0;
        h.room = static_cast<std::uint32_t>(size);
    }
    blocks_[q] = own(std::move(block), h);
    held_ += h.room;
    peak_held_ = std::max(peak_held_, held_);
    stored_ += size;
    peak_stored_ = std::max(peak_stored_, stored_);
}

double IntervalRows::remove(std::size_t removed, std::span<const std::size_t> nbrs,
                            std::span<const double> weights, std::span<const double> update_coeffs,
                            double norm)
{
    const std::size_t count = nbrs.size();
    if (placed_.size() < 1 + count) {
        step_rows_.resize(1 + count);
        placed_.resize(1 + count);
        present_.resize(1 + count);
        cuts_.resize(4 + 2 * count);
        updated_.resize(count);
        new_blocks_.resize(count);
        terms_.resize(count);
        w_.resize(count);
        held_rows_.resize(count);
        out_.resize(count);
        coeffs_.resize(count);
        squares_.resize(4 * count);
    }
    // The step's rows, the removed row's first, then the neighbours': the
    // columns any of them may be non-zero on (a row whose every entry has
    // been dropped has none), and where each row's block lies in them. A
    // bound on the 2-norm of the removed row's new values, from the rows'
    // bounds: each entry is at most |own| + Σ|w_k|·|in_k| but for rounding.
    // Where the rule had to weigh the ends of any of the step's rows, it
    // will likely weigh the new rows' too: their squares are added as they
    // are made.
    Row* const rows = step_rows_.data();
    bool reached_by_non_finite = false;
    std::size_t first = std::numeric_limits<std::size_t>::max(), end = 0;
    double detail_bound = 0.0;
    bool weigh = weigh_always_;
    for (std::size_t i = 0; i <= count; ++i) {
        const Row r = row(i == 0 ? removed : nbrs[i - 1]);
        rows[i] = r;
        const double w = i == 0 ? 1.0 : std::fabs(weights[i - 1]);
        reached_by_non_finite |= is_non_finite(r) || !(w <= std::numeric_limits<double>::max());
        detail_bound = detail_bound + w * bound(r);
        weigh = weigh | weighed(r);
        if (r.size == 0) continue;
        first = std::min(first, r.first);
        end = std::max(end, r.first + r.size);
    }
    if (reached_by_non_finite) {
        for (std::size_t k = 0; k < count; ++k) hold_header(nbrs[k], rows[1 + k], non_finite);
        release(removed, rows[0]);
        return nan;
    }
    if (end == 0) first = 0;
    const std::size_t width = end - first;
    std::size_t* cuts = cuts_.data();
    std::size_t cut_count = 0;
    const bool fetch = stored_ > fetched_from;
    // (The first and the last cut, 0 and width, are the start of one row and
    // the end of one.)
    for (std::size_t i = 0; i <= count; ++i) {
        const Row& row = rows[i];
        Placed& p = placed_[i];
        if (empty(row)) {
            p = {0, 0, nullptr};
            continue;
        }
        p = {row.first - first, row.first - first + row.size, row.values};
        cuts[cut_count++] = p.begin;
        cuts[cut_count++] = p.end;
        if (fetch) {
            // The row is read in a few short stretches, too short for the
            // processor to see the stream: its lines are asked for now.
            const char* line = reinterpret_cast<const char*>(p.values);
            const char* const last = reinterpret_cast<const char*>(p.values + row.size);
            for (; line + 192 < last; line += 256) {
                __builtin_prefetch(line);
                __builtin_prefetch(line + 64);
                __builtin_prefetch(line + 128);
                __builtin_prefetch(line + 192);
            }
            for (; line < last; line += 64) __builtin_prefetch(line);
        }
    }
    // A handful of cuts: sorted by insertion, repeats dropped.
    std::size_t distinct = 0;
    for (std::size_t i = 0; i < cut_count; ++i) {
        const std::size_t cut = cuts[i];
        std::size_t j = distinct;
        while (j > 0 && cuts[j - 1] > cut) --j;
        if (j > 0 && cuts[j - 1] == cut) continue;
        std::copy_backward(cuts + j, cuts + distinct, cuts + distinct + 1);
        cuts[j] = cut;
        ++distinct;
    }
    cut_count = distinct;
    cuts_count_ = cut_count;

    // Each neighbour with a finite update coefficient gets a block as wide
    // as the step's columns for its new row.
    std::size_t updated = 0;
    for (std::size_t k = 0; k < count; ++k) {
        if (!std::isfinite(update_coeffs[k])) continue;
        updated_[updated] = k;
        coeffs_[updated] = update_coeffs[k];
        new_blocks_[updated] = std::make_unique_for_overwrite<double[]>(header_places + width);
        ++updated;
    }
    if (weigh) std::fill_n(squares_.data(), 4 * updated, 0.0);

    const StepColumns columns{cuts,
                              cut_count,
                              placed_.data(),
                              count,
                              weights.data(),
                              updated_.data(),
                              updated,
                              coeffs_.data(),
                              new_blocks_.data(),
                              header_places,
                              weigh ? squares_.data() : nullptr,
                              zeros_.data(),
                              present_.data(),
                              terms_.data(),
                              w_.data(),
                              held_rows_.data(),
                              out_.data()};
    norm = quads_ ? step_columns_quads(columns, norm) : step_columns_pairs(columns, norm);
    release(removed, rows[0]);

    for (std::size_t k = 0; k < count; ++k)
        if (!std::isfinite(update_coeffs[k])) hold_header(nbrs[k], rows[1 + k], non_finite);
    for (std::size_t u = 0; u < updated; ++u) {
        const std::size_t k = updated_[u];
        const double new_bound =
            (bound(rows[1 + k]) + std::fabs(coeffs_[u]) * detail_bound) * bound_margin;
        keep(nbrs[k], rows[1 + k], std::move(new_blocks_[u]), first, width, new_bound,
             weigh ? squares_.data() + 4 * u : nullptr);
    }
    return norm;
}

double IntervalRows::add_squared_norm(std::size_t q, double norm) const
{
    const Row r = row(q);
    if (is_non_finite(r)) return nan;
    for (std::size_t j = 0; j < r.size; ++j) norm = norm + r.values[j] * r.values[j];
    return norm;
}

void IntervalRows::write_dense(std::size_t q, std::span<double> out) const
{
    const Row r = row(q);
    if (is_non_finite(r)) {
        std::ranges::fill(out, nan);
        return;
    }
    std::ranges::fill(out, 0.0);
    std::copy_n(r.values, r.size, out.begin() + static_cast<std::ptrdiff_t>(r.first));
}

}  // namespace varkel::transform
