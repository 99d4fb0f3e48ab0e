#include "transform/inverse.hpp"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <vector>

#include "host/host.hpp"
#include "lifting/predict.hpp"
#include "lifting/update.hpp"
#include "util/large_allocator.hpp"
#include "util/sort.hpp"

namespace varkel::transform {

namespace {

// What the inverse keeps of a grid point, by grid rank: all that a step reads
// or writes of it in one place, two points to a cache line.
struct PointState {
    double x;
    double value;
    double length;
    bool present;
};

// One step's points, copied out: the neighbours at 0 … N − 1 and the removed
// point at N. The lifting step runs on these few values, whatever the size
// of the grid, and they are copied back when it is done. Sized once for the
// most neighbours a line of the record can name.
struct Frame {
    explicit Frame(std::size_t most_nbrs)
        : x(most_nbrs + 1), values(most_nbrs + 1), lengths(most_nbrs), places(most_nbrs),
          weights(most_nbrs), update_coeffs(most_nbrs)
    {
        for (std::size_t j = 0; j < most_nbrs; ++j) places[j] = j;
    }

    std::vector<double> x, values, lengths;
    std::vector<std::size_t> places;  // 0, 1, …: neighbour j is point and slot j
    std::vector<double> weights, update_coeffs;

    double& length(std::size_t slot) { return lengths[slot]; }
};

// The first n neighbours of a frame, as the lifting step reads them.
struct FrameNeighbours {
    std::span<const lifting::Point> points;
    std::span<const std::size_t> slots;
    std::size_t size() const { return points.size(); }
};

// The fit a line's step predicted with, from the scheme and intercept codes
// it records: schemes 1 to 3 are the fits of that degree (the adaptive
// schemes record the fit they chose), any other code had no prediction.
std::optional<lifting::Fit> fit_of(const record::Line& line)
{
    const int scheme = line.scheme();
    if (scheme < 1 || scheme > 3) return std::nullopt;
    return lifting::Fit{scheme, line.intercept() == 1};
}

// Steps ahead whose points are asked for: enough for the trips to memory of
// several steps to overlap, few enough that what arrives is still in cache.
constexpr std::size_t prefetch_distance = 8;

}  // namespace

void inverse(const Lifted& lifted, std::span<double> coeffs, std::size_t n_steps,
             std::span<int> remaining_out, std::span<double> lengths_out)
{
    const std::size_t m0 = lifted.remaining.size(), total = lifted.x.size();
    if (n_steps == 0) {
        std::ranges::copy(lifted.remaining, remaining_out.begin());
        std::ranges::copy(lifted.lengths, lengths_out.begin());
        return;
    }

    // The grid order of all points, by the sort the forward transform ordered
    // its list with, so that equal positions fall the same way.
    const util::Order point_of_rank = util::ascending_order(lifted.x);
    util::UnfilledVector<std::uint32_t> rank_of_point(total);
    util::UnfilledVector<PointState> points(total);
    for (std::size_t j = 0; j < total; ++j) {
        rank_of_point[point_of_rank[j]] = static_cast<std::uint32_t>(j);
        points[j] = {lifted.x[point_of_rank[j]], coeffs[point_of_rank[j]], 0.0, false};
    }
    auto rank_of = [&](int point) {
        return static_cast<std::size_t>(rank_of_point[static_cast<std::size_t>(point - 1)]);
    };

    // The ranks each step reaches, its removed point's first, looked up in one
    // pass before the steps: the lookups land anywhere in the grid but need
    // not wait for one another, and each step then knows where the next one's
    // points lie and asks for them ahead. Every step has room for the most
    // neighbours a line can name, the room it does not use holding its
    // removed point's rank again, so that step s's ranks start at s·stride.
    const std::size_t most_nbrs =
        lifted.shape.row_length >= 5 ? (lifted.shape.row_length - 5) / 3 : 0;
    const std::size_t stride = most_nbrs + 1;
    util::UnfilledVector<std::uint32_t> step_ranks(n_steps * stride);
    for (std::size_t step = 0; step < n_steps; ++step) {
        host::poll_interrupt(step);
        const record::Line line(lifted.lca, lifted.shape.row_length,
                                lifted.shape.n_lines - 1 - step);
        const std::size_t n = line.n_nbrs();
        std::uint32_t* ranks = step_ranks.data() + step * stride;
        ranks[0] = static_cast<std::uint32_t>(rank_of(line.removed()));
        for (std::size_t j = 0; j < n; ++j)
            ranks[1 + j] = static_cast<std::uint32_t>(rank_of(line.nbr(j)));
        for (std::size_t j = n + 1; j < stride; ++j) ranks[j] = ranks[0];
    }

    // The list only grows, so a point goes back first (last) exactly when its
    // rank is below (above) every rank present.
    std::size_t lowest = total, highest = 0;
    auto insert = [&](std::size_t rank, double length) {
        points[rank].present = true;
        points[rank].length = length;
        lowest = std::min(lowest, rank);
        highest = std::max(highest, rank);
    };
    for (std::size_t j = 0; j < m0; ++j) insert(rank_of(lifted.remaining[j]), lifted.lengths[j]);

    lifting::LocalFit local_fit;
    Frame frame(most_nbrs);
    for (std::size_t step = 0; step < n_steps; ++step) {
        host::poll_interrupt(step);
        const std::size_t index = lifted.shape.n_lines - 1 - step;
        const record::Line line(lifted.lca, lifted.shape.row_length, index);
        const std::uint32_t* ranks = step_ranks.data() + step * stride;
        if (step + prefetch_distance < n_steps) {
            const std::uint32_t* ahead = ranks + prefetch_distance * stride;
            for (std::size_t k = 0; k < stride; ++k) __builtin_prefetch(points.data() + ahead[k]);
        }
        const std::size_t r = ranks[0];
        const std::size_t n = line.n_nbrs();

        for (std::size_t j = 0; j < n; ++j) {
            const PointState& point = points[ranks[j + 1]];
            frame.x[j] = point.x;
            frame.values[j] = point.value;
            frame.lengths[j] = point.length;
        }
        frame.x[n] = points[r].x;
        frame.values[n] = points[r].value;
        const FrameNeighbours nbrs{std::span(frame.places).first(n),
                                   std::span(frame.places).first(n)};
        const std::span<double> weights = std::span(frame.weights).first(n);

        // The weights again from the grid.
        const std::optional<lifting::Fit> fit = fit_of(line);
        const bool predicted = fit.has_value();
        if (predicted && n > 0) {
            local_fit.weights(*fit, std::span(frame.x).first(n + 1), n, nbrs.points, weights);
        } else {
            std::ranges::fill(weights, 0.0);
        }

        const bool end_step = r < lowest || r > highest;
        const double detail = frame.values[n];
        lifting::undo_update(frame, end_step, nbrs, weights, frame.values, n,
                             lifted.removed_lengths[index], std::span(frame.update_coeffs).first(n));
        // An end step puts back the weight-1 prediction of its one neighbour;
        // a step that predicted nothing gets nothing back.
        if (!predicted) frame.values[n] = detail;

        for (std::size_t j = 0; j < n; ++j) {
            points[ranks[j + 1]].value = frame.values[j];
            points[ranks[j + 1]].length = frame.lengths[j];
        }
        points[r].value = frame.values[n];
        insert(r, lifted.removed_lengths[index]);
    }

    for (std::size_t j = 0; j < total; ++j) coeffs[point_of_rank[j]] = points[j].value;
    std::size_t p = 0;
    for (std::size_t rank = 0; rank < total; ++rank) {
        if (!points[rank].present) continue;
        remaining_out[p] = static_cast<int>(point_of_rank[rank]) + 1;
        lengths_out[p] = points[rank].length;
        ++p;
    }
}

}  // namespace varkel::transform
