// The transform matrix in row-norm mode: each live row kept as a block of
// values over an interval of columns, with the entries at the block's ends
// that are too small to matter dropped.
//
// Rows and columns are grid ranks. Row q starts as the unit row of column q
// and changes only in the steps that remove q or use it as a neighbour, where
// it is combined with the rows of the other points of that step. A removed
// point's row is done with at once: its squared norm is taken and its storage
// returned, so only the rows of the remaining points are held.
//
// Why entries are dropped. When a grid is removed as a sweep from one end
// (evenly spaced or smoothly graded grids under shortest-first: 1, 3, 5, …),
// each update c_A += a·d carries the previous neighbour's row along, so every
// coarse row of a level depends on every reading swept before it: the exact
// rows have Θ(n) non-zeros each and the matrix Θ(n²). The carried parts
// shrink geometrically along the sweep (by a·w < 1/2 a step for linear
// interpolation), so all but a few dozen of those entries lie far below the
// rounding of the entries that matter. A block drops them from its ends.
//
// The rule and its bound. Let u = 2⁻⁵³ be the unit roundoff. After a step
// has combined a row v, the entries at either end of its block are dropped
// for as long as the dropped entries together have a 2-norm of at most
// τ·‖v‖, τ = 2⁻⁶³ = u/1024. The step operations act on every column alike:
// if L is the linear map from the rows as they stand after this step to the
// rows at the end, a change e to row p changes final row q by L_qp·e. The
// dense form, computing the same rows, rounds every entry of v it stores, by
// up to u·|v_j| each; that rounding vector, of norm up to u·‖v‖, reaches row
// q as L_qp times it. So what the drop of one row at one step does to any
// final row is at most 1/1024 of what the dense form's worst-case rounding
// of the same row at the same step does, and summed over all drops, the
// final rows differ from the dense form's by at most 1/1024 of the dense
// form's own first-order rounding-error bound (one rounding per stored entry
// per step). The squared norms follow: |‖s‖² − ‖t‖²| ≤ ‖s − t‖·(‖s‖ + ‖t‖).
// Exact zeros at the ends are dropped too and change nothing.
//
// The arithmetic on the kept columns is the dense arithmetic, term for term
// and in the same order; outside a row's block the dense form only ever
// computes 0 − w·0 and 0 + a·0, which give 0 exactly when w and a are finite.
// So where nothing but exact zeros is dropped, which is the rule on grids
// whose rows decay fast (irregular grids in general), every norm and entry
// equals the dense form's bit for bit.
//
// A non-finite weight or update coefficient makes those products NaN, so that
// the dense rows it reaches become non-finite in every column; such a row is
// kept as a mark instead, and its norm and entries are NaN.
//
// A step is one pass over its columns, the union of its rows' blocks, cut
// into stretches over which the same rows are present: column by column, the
// removed row's entry, its square added onto the norm in column order, and
// each neighbour's new entry, written into a new block as wide as the step's
// columns. The rule then trims each new row by where it starts in its block,
// without a copy; the blocks the rows leave are freed at once.
//
// The rule needs a new row's norm only if an end of the row might be small
// enough to drop. Each row carries a bound on its 2-norm, from the bounds of
// the rows it was made of (an entry of the removed row is at most
// |own| + Σ|w_k|·|in_k|, one of a new row |held| + |a|·|d|, but for
// rounding): where both ends' squares exceed τ² times the bound squared, the
// rule keeps the row whole without its norm. Elsewhere it takes the norm as
// it always does, the squares added onto four lanes; a step adds them as it
// makes the rows where the rule needed the norm of any of the step's rows
// before, and otherwise takes them in a pass of their own when needed. Both
// give the same sums, so the same entries are kept.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <span>
#include <utility>
#include <vector>

namespace varkel::transform {

class IntervalRows {
public:
    // Where a row lies in a step's columns, and its values there.
    struct Placed {
        std::size_t begin, end;  // within the step's columns
        const double* values;
    };
    // How the columns are computed: four at a time in the widest vectors the
    // processor has, or in pairs; both give the same bits.
    enum class Lanes { best, pairs };
    // Whether the rule takes a new row's norm only where a bound on it
    // cannot show that the row's ends stay, or for every row; both keep the
    // same entries.
    enum class Weighing { as_needed, always };

    // The n × n identity.
    explicit IntervalRows(std::size_t n, Lanes lanes = Lanes::best,
                          Weighing weighing = Weighing::as_needed);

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

    // Entries held over all rows, now and at most so far.
    std::size_t stored() const { return stored_; }
    std::size_t peak_stored() const { return peak_stored_; }
    // Places the rows' blocks take (their entries and the columns of the
    // step that made each block that the rule dropped), now and at most so
    // far.
    std::size_t held() const { return held_; }
    std::size_t peak_held() const { return peak_held_; }

private:
    // Row q, as a step reads it: columns first … first + size − 1, their
    // values from `values` on. A row no step has touched is the unit row of
    // its own column, without a block: its one value is the constant `one_`.
    // Every other row lives in a block of its own (see Header), or in none
    // once its point has left. |bound| is at least the 2-norm of the row's
    // values, of the row the dense form computes (in which no entry was
    // dropped) and of any rounding of the same operations on the kept
    // entries. Its sign is set where the rule, when it made the row, needed
    // the row's norm to weigh its ends.
    struct Row {
        std::size_t first = 0;
        const double* values = nullptr;
        std::uint32_t size = 0, room = 0;
        float bound = 0.0f;
    };
    // A row's values lie in a block of its own, from place header_places +
    // offset on, in `room` places; its header fills the header_places places
    // just before its first value, so that reading it brings in the values'
    // first line. (Those places belong to the block's leading room or to
    // columns the rule dropped.) A row whose every entry has been dropped, or
    // that a non-finite weight or update coefficient reached, has a block of
    // its header alone. Besides their blocks, which only the live rows hold,
    // the rows take a pointer a point and a bit for whether a step has
    // touched the row.
    struct Header {
        std::size_t first;
        std::uint32_t offset, size, room;
        float bound;
    };
    // Four places, of which the header takes three: the values keep the
    // alignment to 16 bytes that the allocation has, so that a load of four
    // straddles two cache lines no more often than there.
    static constexpr std::size_t header_places = 4;
    static_assert(sizeof(Header) <= header_places * sizeof(double));
    // The room of a row reached by a non-finite weight or update coefficient.
    static constexpr std::uint32_t non_finite = ~std::uint32_t{0};

    static Header header(const double* values)
    {
        Header h;
        std::memcpy(&h, values - header_places, sizeof h);
        return h;
    }
    static void set_header(double* values, const Header& h)
    {
        std::memcpy(values - header_places, &h, sizeof h);
    }
    // Owns a block through its row's first value: the block starts
    // header_places + offset places before it.
    struct FreeBlock {
        void operator()(double* values) const noexcept
        {
            double* const block = values - header_places - header(values).offset;
            delete[] block;
        }
    };
    using Block = std::unique_ptr<double[], FreeBlock>;
    // The block `block` as the owner of the row whose values start at place
    // header_places + offset, its header written.
    static Block own(std::unique_ptr<double[]> block, const Header& h)
    {
        double* const values = block.get() + header_places + h.offset;
        set_header(values, h);
        block.release();
        return Block(values);
    }

    Row row(std::size_t q) const
    {
        if (const double* values = blocks_[q].get()) {
            const Header h = header(values);
            return {h.first, values, h.size, h.room, h.bound};
        }
        if (!touched_[q]) return {q, &one_, 1, 0, 1.0f};
        return {};
    }
    static bool is_non_finite(const Row& row) { return row.room == non_finite; }
    static bool empty(const Row& row) { return row.size == 0 && !is_non_finite(row); }
    static double bound(const Row& row) { return std::fabs(row.bound); }
    static bool weighed(const Row& row) { return std::signbit(row.bound); }
    // Frees row q's block, `was` as row() read it: the row holds nothing
    // from now on (its point has left), or is made again at once.
    void release(std::size_t q, const Row& was);
    // Row q becomes a block of its header alone.
    void hold_header(std::size_t q, const Row& was, std::uint32_t room);
    // Row q becomes the new row computed in `block` over columns first …
    // first + width − 1, with the ends the rule allows dropped; `bound` is
    // at least its 2-norm; `squares`, its four lanes of squares if the step
    // added them (see lane_squares), else null.
    // `block` has header_places places before the row's first column; the
    // row as it was, `was`, is freed.
    void keep(std::size_t q, const Row& was, std::unique_ptr<double[]> block, std::size_t first,
              std::size_t width, double bound, const double* squares);
    // The entries of v, the step's new row, that the rule keeps: [lo, hi).
    // `bound` is at least ‖v‖ and may come back tighter; `weighed` tells
    // whether the rule needed v's norm.
    std::pair<std::size_t, std::size_t> kept_range(const double* v, std::size_t size, double& bound,
                                                   const double* squares, bool& weighed) const;
    // v's squared norm as the rule's budget takes it: the squares added onto
    // four lanes by column, stretch by stretch of the step (cuts_), lane
    // (column mod 4) from the stretch's start, the columns past its last
    // four onto lane 0; then (lane 0 + lane 1) + (lane 2 + lane 3).
    double lane_squares(const double* v) const;

    std::vector<Block> blocks_;
    std::vector<bool> touched_;
    bool quads_, weigh_always_;
    // A step's scratch, sized for the most neighbours and the widest step so far.
    std::vector<Row> step_rows_;  // the removed row, then the neighbours'
    std::vector<Placed> placed_;
    std::vector<double> zeros_;  // a run of zeros for the rows absent from a stretch
    std::vector<std::size_t> cuts_, updated_;
    std::size_t cuts_count_ = 0;
    std::vector<std::unique_ptr<double[]>> new_blocks_;
    std::vector<const double*> present_, terms_, held_rows_;
    std::vector<double*> out_;
    std::vector<double> w_, coeffs_, squares_;
    std::size_t stored_ = 0, peak_stored_ = 0, held_ = 0, peak_held_ = 0;
    double one_ = 1.0;
};

}  // namespace varkel::transform
