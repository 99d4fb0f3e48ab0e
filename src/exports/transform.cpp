// The forward, prescribed-order and inverse transforms, as the host calls
// them, and the memory a host weighs before calling them.
#include <algorithm>
#include <vector>

#include "exports/adapter.hpp"
#include "exports/extensions.hpp"
#include "host/host.hpp"
#include "transform/forward.hpp"
#include "transform/inverse.hpp"
#include "util/sort.hpp"

using namespace varkel;
using exports::count;
using exports::transform_settings;
using exports::guarded;
using exports::in;
using exports::out;

namespace {

// The arguments fwtnp and fwtnpperm share, in fwtnp's order.
struct ForwardArguments {
    // The struct keeps the host's pointers, not copies, so writing through a field changes the
    // host's own argument.
    double* x;
    double* y;
    int* n_keep;
    // Read as a setting and, once a step was taken, overwritten with the value in the result;
    // closest is treated likewise.
    int* intercept;
    int* boundary_mode;
    int* n_side;
    int* closest;
    int* scheme;
    int* n;
    double* coeffs;
    double* removed_lengths;
    double* lengths;
    // Its length, lines times row length, is known only after the transform has run.
    double* lca;
    int* remaining;
    int* row_length;
    int* track_matrix;
    // Takes n * n values in full mode, n_keep * n in row_norms mode and none otherwise.
    double* matrix;
    int* norm_mode;
    double* norms;
};

// The matrix mode of fwtnp's track_matrix and norm_mode.
transform::MatrixMode matrix_mode(int track_matrix, int norm_mode)
{
    // track_matrix is tested first, so norm_mode counts only when tracking is on: (1, 1) gives
    // row_norms, (1, 0) gives full and (0, 1) gives none.
    return track_matrix != 1 ? transform::MatrixMode::none
           : norm_mode == 1  ? transform::MatrixMode::row_norms
                             : transform::MatrixMode::full;
}

transform::Settings settings_of(const ForwardArguments& a)
{
    // The order here is that of transform_settings, not of fwtnp: scheme comes first and
    // boundary_mode last.
    return transform_settings(*a.scheme, *a.intercept, *a.closest, count(a.n_side),
                              *a.boundary_mode);
}

// The shared body of fwtnp and fwtnpperm. A null removed_order leaves `order` empty; otherwise it
// must hold at least n - n_keep positions, counted from 1.
void forward(const ForwardArguments& a, const int* removed_order)
{
    // Sizes are unsigned, so the subtraction is guarded: n = 10 and keep = 2 give 8 steps, while
    // keep = 12 gives 0 instead of wrapping round.
    const std::size_t n = count(a.n), keep = count(a.n_keep);
    const std::size_t steps = keep < n ? n - keep : 0;
    const transform::Settings settings = settings_of(a);
    const transform::MatrixMode mode = matrix_mode(*a.track_matrix, *a.norm_mode);
    // With n = 10 and keep = 2 this is 100 values in full mode, 20 in row_norms mode and 0 without
    // a matrix.
    const std::size_t matrix_size = mode == transform::MatrixMode::full        ? n * n
                                    : mode == transform::MatrixMode::row_norms ? keep * n
                                                                               : 0;
    // The host counts positions from 1 and the transform from 0, so {3, 1} becomes {2, 0}. Entries
    // beyond the number of steps are not read.
    std::vector<std::size_t> order;
    if (removed_order != nullptr) {
        order.resize(steps);
        for (std::size_t i = 0; i < steps; ++i)
            order[i] = static_cast<std::size_t>(removed_order[i] - 1);
    }
    // Nothing is copied back for these arrays afterwards, so the sizes must match what the host
    // allocated. lca goes without a size because its shape is not settled yet.
    const transform::ForwardOutputs outputs{
        out(a.coeffs, n),
        out(a.removed_lengths, steps),
        out(a.lengths, n),
        out(a.remaining, n),
        out(a.matrix, matrix_size),
        out(a.norms, mode == transform::MatrixMode::row_norms ? n : 0),
        a.lca};

    const transform::ForwardResult result =
        transform::forward(in(a.x, n), in(a.y, n), keep, settings, order, mode, outputs);
    // Without a step there is no record to lay out, and the host's row_length, intercept and
    // closest keep the values they came with.
    if (!result.stepped) return;
    const record::Shape shape = result.record.shape();
    // The host's lca must have room for the whole rectangle: 8 lines of length 11 take 88 values.
    // The row length is handed back because the host needs it to read the lines, and invtnp takes
    // it as an argument.
    result.record.lay_out(out(a.lca, shape.n_lines * shape.row_length));
    *a.row_length = static_cast<int>(shape.row_length);
    *a.intercept = result.intercept;
    *a.closest = result.closest;
}

}  // namespace

VARKEL_EXPORT void fwtnp(double* x, double* y, int* n_keep, int* intercept, int* boundary_mode,
                         int* n_side, int* closest, int* scheme, int* n, double* coeffs,
                         double* removed_lengths, double* lengths, double* lca, int* remaining,
                         int* row_length, int* track_matrix, double* matrix, int* norm_mode,
                         double* norms)
{
    guarded("fwtnp", [&] {
        // The braces fill ForwardArguments by position. Many neighbours share a pointer type, so a
        // swapped pair would still compile.
        forward({x, y, n_keep, intercept, boundary_mode, n_side, closest, scheme, n, coeffs,
                 removed_lengths, lengths, lca, remaining, row_length, track_matrix, matrix,
                 norm_mode, norms},
                nullptr);
    });
}

// removed_order stands between row_length and track_matrix in this signature but is no field of
// ForwardArguments, so it is passed on separately.
VARKEL_EXPORT void fwtnpperm(double* x, double* y, int* n_keep, int* intercept, int* boundary_mode,
                             int* n_side, int* closest, int* scheme, int* n, double* coeffs,
                             double* removed_lengths, double* lengths, double* lca, int* remaining,
                             int* row_length, int* removed_order, int* track_matrix,
                             double* matrix, int* norm_mode, double* norms)
{
    guarded("fwtnpperm", [&] {
        forward({x, y, n_keep, intercept, boundary_mode, n_side, closest, scheme, n, coeffs,
                 removed_lengths, lengths, lca, remaining, row_length, track_matrix, matrix,
                 norm_mode, norms},
                removed_order);
    });
}

// Puts n_steps points back into a transform that has n_remaining left. n_remaining is both read
// and rewritten, so a later call with the same variable starts from the new count.
VARKEL_EXPORT void invtnp(double* x, double* coeffs, double* lengths_in, double* removed_lengths,
                          int* remaining_in, double* lca, int* n_steps, int* n_remaining,
                          int* n_lines, int* row_length, int* remaining_out, double* lengths_out)
{
    guarded("invtnp", [&] {
        const std::size_t m0 = count(n_remaining), lines = count(n_lines),
                          length = count(row_length), steps = count(n_steps);
        // One record line stands for one removed point: 2 remaining and 8 lines make 10 points.
        // The coefficient array spans all 10 even when fewer steps are undone.
        const std::size_t total = m0 + lines;
        const transform::Lifted lifted{in(x, total),        in(lengths_in, m0),
                                       in(removed_lengths, lines), in(remaining_in, m0),
                                       in(lca, lines * length), {lines, length}};
        // The outgoing lists grow with the steps undone: from 2 remaining points, 3 steps give 5
        // entries each.
        transform::inverse(lifted, out(coeffs, total), steps, out(remaining_out, m0 + steps),
                           out(lengths_out, m0 + steps));
        *n_remaining = static_cast<int>(m0 + steps);
    });
}

// Byte counts travel as doubles because an int ends just below 2 GiB. A negative `held` counts as
// zero.
VARKEL_EXPORT void varkel_forward_bytes(int* n, int* n_keep, int* n_side, int* track_matrix,
                                        int* norm_mode, double* held, double* bytes,
                                        double* available)
{
    guarded("varkel_forward_bytes", [&] {
        const std::size_t points = count(n), side = count(n_side);
        const transform::MatrixMode mode = matrix_mode(*track_matrix, *norm_mode);
        // Bounds the row length by the neighbours a point can have: side = 4 with 100 points gives
        // 3 * 8 + 5 = 29, with 5 points 3 * 4 + 5 = 17. The test for zero points keeps the
        // unsigned points - 1 from wrapping.
        const std::size_t row_bound = 3 * std::min(2 * side, points > 0 ? points - 1 : 0) + 5;
        *bytes = std::max(*held, 0.0) +
                 static_cast<double>(transform::forward_peak_bytes(points, count(n_keep),
                                                                   row_bound, mode, false));
        *available = static_cast<double>(host::available_memory());
    });
}
