#include "transform/forward.hpp"

#include <algorithm>
#include <optional>
#include <vector>

#include "lifting/adaptive.hpp"
#include "lifting/neighbours.hpp"
#include "lifting/predict.hpp"
#include "lifting/update.hpp"
#include "transform/remaining_grid.hpp"
#include "transform/row_norms.hpp"
#include "transform/shortest.hpp"

namespace varkel::transform {

namespace {

using lifting::Point;

// Scratch of the lifting step, reused from step to step.
struct StepWorkspace {
    lifting::LocalFit local_fit;
    lifting::NeighbourScratch neighbour_scratch;
    lifting::AdaptiveScratch adaptive_scratch;
    lifting::Neighbours nbrs;
    std::vector<double> weights;
    std::vector<double> update_coeffs;
    std::vector<int> line_nbrs;
};

// The scheme, intercept and closest flag a step used, as its line records them.
struct Used {
    int scheme, intercept, closest;
};

// One lifting step on `list`, whose offset 0 is the removed point r: the
// neighbours, the prediction (its weights in ws.weights, the detail in
// c(r)) and the update.
template <lifting::RemainingList List>
Used lift(List& list, const Settings& settings, std::span<const double> x,
          std::span<double> coeffs, Point r, std::size_t m, StepWorkspace& ws)
{
    Used used{settings.scheme, settings.intercept, settings.closest};
    if (settings.scheme == 5) {
        const lifting::Neighbourhood chosen = lifting::choose_neighbourhood(
            list, ws.local_fit, x, coeffs, r, settings.n_side, m, ws.nbrs, ws.weights,
            ws.neighbour_scratch, ws.adaptive_scratch);
        used = {chosen.fit.degree, chosen.fit.intercept ? 1 : 0,
                chosen.selection == lifting::Selection::closest ? 1 : 0};
    } else {
        lifting::choose_neighbours(list, x, r, settings.n_side,
                                   lifting::selection_from_flag(settings.closest), ws.nbrs,
                                   ws.neighbour_scratch);
        ws.weights.assign(ws.nbrs.size(), 0.0);
        if (settings.scheme >= 1 && settings.scheme <= 3) {
            ws.local_fit.weights({settings.scheme, settings.intercept == 1}, x, r, ws.nbrs.points,
                                 ws.weights);
        } else if (settings.scheme == 4) {
            const lifting::Fit fit = lifting::choose_fit(ws.local_fit, x, coeffs, r, ws.nbrs.points,
                                                         ws.weights, ws.adaptive_scratch);
            used.scheme = fit.degree;
            used.intercept = fit.intercept ? 1 : 0;
        }
    }
    if (settings.scheme >= 1 && settings.scheme <= 5)
        coeffs[r] = coeffs[r] - lifting::weighted_sum(ws.weights, ws.nbrs.points, coeffs);
    ws.update_coeffs.resize(ws.nbrs.size());
    lifting::update(list, ws.nbrs, ws.weights, coeffs, r, ws.update_coeffs);
    return used;
}

// Interval lengths of the sorted grid.
std::vector<double> interval_lengths(std::span<const double> sorted, util::Boundary boundary)
{
    const std::size_t n = sorted.size();
    std::vector<double> ends(n + 1), lengths(n);
    util::interval_ends_of_sorted(sorted, boundary, ends);
    for (std::size_t j = 0; j < n; ++j) lengths[j] = ends[j + 1] - ends[j];
    return lengths;
}

// The full transform matrix, rows and columns by point index, in the
// caller's array: the step's row operations, column by column in effect.
void apply_full(std::span<double> matrix, std::size_t n, Point r, std::span<const Point> nbrs,
                std::span<const double> weights, std::span<const double> update_coeffs)
{
    const std::span<double> removed_row = matrix.subspan(r * n, n);
    for (std::size_t k = 0; k < nbrs.size(); ++k) {
        const std::span<const double> nbr_row = matrix.subspan(nbrs[k] * n, n);
        for (std::size_t j = 0; j < n; ++j)
            removed_row[j] = removed_row[j] - weights[k] * nbr_row[j];
    }
    for (std::size_t k = 0; k < nbrs.size(); ++k) {
        const std::span<double> nbr_row = matrix.subspan(nbrs[k] * n, n);
        for (std::size_t j = 0; j < n; ++j)
            nbr_row[j] = nbr_row[j] + update_coeffs[k] * removed_row[j];
    }
}

}  // namespace

ForwardResult forward(std::span<const double> x, std::span<const double> y, std::size_t n_keep,
                      const Settings& settings, std::span<const std::size_t> order,
                      MatrixMode matrix_mode, const ForwardOutputs& out)
{
    const std::size_t n = x.size();
    ForwardResult result{false, {}, settings.intercept, settings.closest};

    // The transform works in grid order: rank j is the j-th point of the sorted grid.
    const std::vector<std::size_t> point_of_rank = util::ascending_order(x);
    std::vector<double> sorted(n), values(n);
    for (std::size_t j = 0; j < n; ++j) {
        sorted[j] = x[point_of_rank[j]];
        values[j] = y[point_of_rank[j]];
    }
    const std::vector<double> lengths = interval_lengths(sorted, settings.boundary);
    auto point_index = [&](std::size_t rank) { return static_cast<int>(point_of_rank[rank]) + 1; };
    std::ranges::copy(y, out.coeffs.begin());
    if (n_keep >= n) {
        for (std::size_t j = 0; j < n; ++j) {
            out.remaining[j] = point_index(j);
            out.lengths[j] = lengths[j];
        }
        return result;
    }
    result.stepped = true;

    RemainingGrid grid(sorted, values, lengths);
    std::optional<detail::ShortestFirst> shortest;
    std::vector<std::size_t> rank_of_point;
    if (order.empty()) {
        shortest.emplace(lengths);
    } else {
        rank_of_point.resize(n);
        for (std::size_t j = 0; j < n; ++j) rank_of_point[point_of_rank[j]] = j;
    }

    std::optional<IntervalRows> rows;
    if (matrix_mode == MatrixMode::full) {
        std::ranges::fill(out.matrix.first(n * n), 0.0);
        for (std::size_t q = 0; q < n; ++q) out.matrix[q * (n + 1)] = 1.0;
    } else if (matrix_mode == MatrixMode::row_norms) {
        rows.emplace(n);
    }

    // Neighbour selection looks at most n_side points to either side, the
    // adaptive neighbourhood at most 2·n_side; an end step at one.
    const std::size_t reach = std::max<std::size_t>(
        1, settings.scheme == 5 ? 2 * settings.n_side : settings.n_side);
    StepWorkspace ws;
    Window window;
    std::vector<std::size_t> nbr_ranks;
    std::vector<Point> matrix_rows;
    result.record.reserve(n - n_keep, 2 * settings.n_side);

    // A chosen point lies anywhere in the grid, and on a large grid each
    // place a step first touches costs a trip to memory. So the next point is
    // chosen as soon as the step has updated the lengths, and its cache lines
    // are asked for then, to arrive while the step's bookkeeping runs; and the
    // likely choice after it is asked for too, a whole step ahead.
    const std::size_t steps = n - n_keep;
    auto choose = [&](std::size_t step) {
        if (!shortest) {
            if (step + 1 < steps) grid.prefetch(rank_of_point[order[step + 1]]);
            return rank_of_point[order[step]];
        }
        const std::size_t r = shortest->next(grid);
        grid.prefetch_neighbours(r);
        for (std::size_t q : {r, shortest->likely_next()}) {
            if (q == no_rank) continue;
            grid.prefetch(q);
            shortest->prefetch(q);
        }
        return r;
    };
    for (std::size_t step = 0, r = choose(0); step < steps; ++step) {
        const std::size_t m = grid.size();
        window.gather(grid, r, reach);
        const Used used = lift(window, settings, window.x(), window.coeffs(), 0, m, ws);
        window.scatter(grid);
        out.removed_lengths[step] = grid.length(r);

        // The list's m-th entry is never written again once the list is one
        // shorter: it keeps what the last entry held at this step.
        out.remaining[m - 1] = point_index(grid.last());
        out.lengths[m - 1] = grid.length(grid.last());

        nbr_ranks.resize(ws.nbrs.size());
        for (std::size_t j = 0; j < ws.nbrs.size(); ++j)
            nbr_ranks[j] = window.rank(ws.nbrs.slots[j]);

        // Only the neighbours' lengths change: spread by the weights in the
        // middle, whole to the one adjacent neighbour at an end.
        if (shortest) {
            shortest->remove(r);
            for (std::size_t q : nbr_ranks) shortest->changed(q, grid.length(q));
        }
        grid.remove(r);
        const std::size_t removed = r;
        if (step + 1 < steps) r = choose(step + 1);

        // The line names ranks (1-based), which become point indices as the
        // record is laid out: lookups that need not wait for one another.
        ws.line_nbrs.resize(nbr_ranks.size());
        for (std::size_t j = 0; j < nbr_ranks.size(); ++j)
            ws.line_nbrs[j] = static_cast<int>(nbr_ranks[j]) + 1;
        result.record.append({static_cast<int>(removed) + 1, ws.line_nbrs, ws.update_coeffs,
                              ws.weights, used.scheme, used.intercept, used.closest});
        if (settings.scheme == 4 || settings.scheme == 5) result.intercept = used.intercept;
        if (settings.scheme == 5) result.closest = used.closest;

        if (matrix_mode == MatrixMode::full) {
            matrix_rows.resize(nbr_ranks.size());
            for (std::size_t j = 0; j < nbr_ranks.size(); ++j)
                matrix_rows[j] = point_of_rank[nbr_ranks[j]];
            apply_full(out.matrix, n, point_of_rank[removed], matrix_rows, ws.weights,
                       ws.update_coeffs);
        } else if (rows) {
            const Point q = point_of_rank[removed];
            out.norms[q] =
                rows->remove(removed, nbr_ranks, ws.weights, ws.update_coeffs, out.norms[q]);
        }
    }

    std::vector<int> point_of_stand_in(n);
    for (std::size_t j = 0; j < n; ++j) point_of_stand_in[j] = point_index(j);
    result.record.renumber(std::move(point_of_stand_in));
    for (std::size_t j = 0; j < n; ++j) out.coeffs[point_of_rank[j]] = grid.coeff(j);
    std::size_t p = 0;
    for (std::size_t rank = grid.first(); rank != no_rank; rank = grid.next(rank), ++p) {
        const Point q = point_of_rank[rank];
        out.remaining[p] = point_index(rank);
        out.lengths[p] = grid.length(rank);
        if (rows) {
            out.norms[q] = rows->add_squared_norm(rank, out.norms[q]);
            rows->write_dense(rank, out.matrix.subspan(p * n, n));
        }
    }
    return result;
}

}  // namespace varkel::transform
