// The forward lifting transform.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "lifting/neighbours.hpp"
#include "lifting/predict.hpp"
#include "record/record.hpp"
#include "util/sort.hpp"

namespace varkel::transform {

// How a step predicts the removed point.
enum class Prediction {
    fixed,                   // the fit of Settings::fit on the chosen neighbours
    adaptive_order,          // the best of the six fits on the chosen neighbours
    adaptive_neighbourhood,  // the best neighbourhood, each with its best fit
    none,                    // no prediction: weights 0, the coefficient kept
};

// The scheme, intercept and closest codes a line records for a step that
// made no choice of its own: the caller's, as passed.
struct Codes {
    int scheme, intercept, closest;
};

struct Settings {
    Prediction prediction;
    lifting::Fit fit;               // fixed prediction only
    lifting::Selection selection;   // all but the adaptive neighbourhood, which chooses its own
    std::size_t n_side;
    util::Boundary boundary;
    Codes codes;
};

enum class MatrixMode { none, full, row_norms };

// The caller's arrays (point indices 1-based in `remaining`).
struct ForwardOutputs {
    std::span<double> coeffs;           // n, by point index; may be the values y themselves
    std::span<double> removed_lengths;  // n − n_keep, by step
    std::span<double> lengths;          // n, in remaining-list order, then left-over entries
    std::span<int> remaining;           // n, in grid order, then left-over entries
    std::span<double> matrix;           // full: n·n; row norms: n_keep·n or empty; else unused
    std::span<double> norms;            // row norms only: n, by point index, added onto
    // When set, the record's lines are written straight into this array,
    // which has room for (n − n_keep) × the final row length, and the
    // record is laid out there.
    double* record = nullptr;
};

// What a forward transform leaves besides the arrays.
struct ForwardResult {
    bool stepped;            // false when n_keep ≥ n: nothing below was set
    record::Builder record;  // one line per step, to be laid out with its row length
    int intercept;           // the codes the last step used, as the caller's
    int closest;             // intercept and closest arguments report them
};

// Removes n − n_keep points of the grid x (n points, any order) with values
// y: always the point with the shortest interval, leftmost among equals, or,
// when `order` is not empty, the points of `order` (0-based point indices) in
// turn. Every step chooses the neighbours, replaces the coefficient by the
// prediction error, hands the interval on and updates the neighbours, and
// records a line; the transform matrix receives the same row operations.
//
// Steps without prediction record the scheme code as passed, so that the
// inverse restores such steps.
ForwardResult forward(std::span<const double> x, std::span<const double> y, std::size_t n_keep,
                      const Settings& settings, std::span<const std::size_t> order,
                      MatrixMode matrix_mode, const ForwardOutputs& out);

// The most memory forward() takes besides the caller's arrays, from the sizes
// alone (`row_bound` the longest line the record may have): the sorted grid
// with its ranks and lengths, the remaining list, the queue and a step's
// scratch, within 320 bytes a point; and the record's lines where the
// forward keeps them itself (`own_record`, laid out once it is done) and in
// row-norm mode the rows' headers and entries, which the dropping rule keeps
// to a few dozen a row: within 16 bytes a step and entry of the record's
// line (measured: 575 bytes a point in all with rows of 17 entries and the
// record kept; 460 on evenly spaced grids of 10⁶ points with two
// neighbours a side and the record in the caller's array).
std::uint64_t forward_peak_bytes(std::size_t n, std::size_t n_keep, std::size_t row_bound,
                                 MatrixMode mode, bool own_record);

}  // namespace varkel::transform
