#include "transform/inverse.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <type_traits>
#include <vector>

#include "host/host.hpp"
#include "lifting/line_fits.hpp"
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

// The points by grid rank and the ranks the list spans. The list only grows,
// so a point goes back first (last) exactly when its rank is below (above)
// every rank present.
struct List {
    PointState* points;
    std::size_t lowest, highest;

    bool at_end(std::size_t rank) const { return rank < lowest || rank > highest; }
    void insert(std::size_t rank, double length)
    {
        points[rank].present = true;
        points[rank].length = length;
        lowest = std::min(lowest, rank);
        highest = std::max(highest, rank);
    }
};

// A count known at compile time.
template <std::size_t N>
using Fixed = std::integral_constant<std::size_t, N>;

// Neighbour counts up to this have steps of their own, with their loops
// unrolled and their values in registers.
constexpr std::size_t most_fixed_nbrs = 6;

// Calls f with n as a Fixed count where first ≤ n ≤ last, else with n as it is.
template <std::size_t first, std::size_t last, class F>
[[gnu::always_inline]] inline void with_fixed(std::size_t n, F&& f)
{
    if constexpr (first > last) {
        f(n);
    } else if (n == first) {
        f(Fixed<first>{});
    } else {
        with_fixed<first + 1, last>(n, f);
    }
}

// One step's points, copied out: the neighbours at 0 … N − 1 and the removed
// point at N. The lifting step runs on these few values, whatever the size
// of the grid, and they are copied back when it is done. The arrays are
// std::arrays of their own for a count fixed at compile time (each small
// enough for the compiler to keep in registers), else vectors sized once
// for the most neighbours a line of the record can name.
template <class Array>
struct Frame {
    Array& x;       // N + 1
    Array& values;  // N + 1
    struct Lengths {
        Array& of;  // N
        double& length(std::size_t slot) { return of[slot]; }
    } lengths;
    Array& weights;        // N
    Array& update_coeffs;  // N
};

// The frame's first n neighbours as the lifting step reads them: point and
// slot j are j. With a fixed count its size is a constant.
template <class Count>
struct FrameNeighbours {
    struct Identity {
        lifting::Point operator[](std::size_t j) const { return j; }
    };
    Count n;
    Identity points{}, slots{};
    std::size_t size() const { return n; }
};

// The frame's arrays for the steps with more than most_fixed_nbrs neighbours.
struct LargeFrame {
    explicit LargeFrame(std::size_t most_nbrs)
        : x(most_nbrs + 1), values(most_nbrs + 1), lengths(most_nbrs), weights(most_nbrs),
          update_coeffs(most_nbrs)
    {
    }
    Frame<std::vector<double>> frame() { return {x, values, {lengths}, weights, update_coeffs}; }

    std::vector<double> x, values, lengths, weights, update_coeffs;
};

// 0, 1, …: neighbour j of a frame is its point j.
constexpr std::array<lifting::Point, lifting::detail::line_fit_rows> first_points = [] {
    std::array<lifting::Point, lifting::detail::line_fit_rows> p{};
    for (std::size_t j = 0; j < p.size(); ++j) p[j] = j;
    return p;
}();

// The prediction weights of a step again from the grid: the lines inline,
// every other fit by LocalFit.
class Weights {
public:
    explicit Weights(std::size_t most_nbrs)
        : places_(most_nbrs), x_(most_nbrs + 1), weights_(most_nbrs)
    {
        for (std::size_t j = 0; j < most_nbrs; ++j) places_[j] = j;
    }

    // The n weights of `fit` on the frame's positions x (n + 1 of them, the
    // removed point's last), whose points are those of `ranks` (the removed
    // point's first).
    template <class Array, class Count>
    [[gnu::always_inline]] void operator()(lifting::Fit fit, const Array& x, Count n,
                                           const PointState* points, const std::uint32_t* ranks,
                                           Array& weights)
    {
        if (lifting::columns_kept(fit, n).degree == 1 && n <= lifting::detail::line_fit_rows) {
            lifting::line_fit_weights(fit.intercept, x, n, first_points.data(), n, weights.data());
            return;
        }
        // The positions gathered again, so that the frame's of a fixed count
        // stay in registers on the steps that do not come here.
        local(fit, n, points, ranks);
        for (std::size_t j = 0; j < n; ++j) weights[j] = weights_[j];
    }

private:
    lifting::LocalFit fit_;
    std::vector<lifting::Point> places_;  // 0, 1, …
    std::vector<double> x_, weights_;

    [[gnu::noinline]] void local(lifting::Fit fit, std::size_t n, const PointState* points,
                                 const std::uint32_t* ranks)
    {
        for (std::size_t j = 0; j < n; ++j) x_[j] = points[ranks[j + 1]].x;
        x_[n] = points[ranks[0]].x;
        fit_.weights(fit, std::span(x_).first(n + 1), n, std::span(places_).first(n),
                     std::span(weights_).first(n));
    }
};

// The fit a line's step predicted with, from its scheme and intercept codes:
// schemes 1 to 3 are the fits of that degree (the adaptive schemes record the
// fit they chose), any other code had no prediction.
std::optional<lifting::Fit> fit_of(int scheme, int intercept)
{
    if (scheme < 1 || scheme > 3) return std::nullopt;
    return lifting::Fit{scheme, intercept == 1};
}

// Undoes one step, whose n neighbours' ranks follow its removed point's in
// `ranks`, in `frame`, which has room for them.
template <class Count, class Array>
[[gnu::always_inline]] inline void undo_step(List& list, const std::uint32_t* ranks, Count n,
                                             const std::optional<lifting::Fit>& fit,
                                             double removed_length, Frame<Array> frame,
                                             Weights& weights_of)
{
    const std::size_t r = ranks[0];
    for (std::size_t j = 0; j < n; ++j) {
        const PointState& point = list.points[ranks[j + 1]];
        frame.x[j] = point.x;
        frame.values[j] = point.value;
        frame.lengths.of[j] = point.length;
    }
    frame.x[n] = list.points[r].x;
    frame.values[n] = list.points[r].value;

    // The weights again from the grid; an end step does not read them.
    const bool end_step = list.at_end(r);
    if (!fit || n == 0) {
        std::fill_n(frame.weights.begin(), n, 0.0);
    } else if (!end_step) {
        weights_of(*fit, frame.x, n, list.points, ranks, frame.weights);
    }

    const double detail = frame.values[n];
    lifting::undo_update(frame.lengths, end_step, FrameNeighbours<Count>{n},
                         std::span(frame.weights).first(n), std::span(frame.values), n,
                         removed_length, std::span(frame.update_coeffs).first(n));
    // An end step puts back the weight-1 prediction of its one neighbour;
    // a step that predicted nothing gets nothing back.
    if (!fit) frame.values[n] = detail;

    for (std::size_t j = 0; j < n; ++j) {
        PointState& point = list.points[ranks[j + 1]];
        point.value = frame.values[j];
        point.length = frame.lengths.of[j];
    }
    list.points[r].value = frame.values[n];
    list.insert(r, removed_length);
}

// Steps ahead whose points are asked for: enough for the trips to memory of
// several steps to overlap, few enough that what arrives is still in cache.
constexpr std::size_t prefetch_distance = 8;

// Calls f for each step in turn, asking between rounds of steps whether to
// stop, as host::poll_interrupt does.
constexpr std::size_t step_round = 1024;
template <class F>
[[gnu::always_inline]] inline void for_each_step(std::size_t n_steps, F&& f)
{
    for (std::size_t start = 0; start < n_steps; start += step_round) {
        const std::size_t end = std::min(n_steps, start + step_round);
        for (std::size_t step = start; step < end; ++step) f(step);
        if (end - start == step_round) host::poll_interrupt(end - 1, step_round);
    }
}

// The ranks each step reaches, looked up in one pass before the steps: the
// lookups land anywhere in the grid but need not wait for one another, and
// each step then knows where the next one's points lie and asks for them
// ahead. Step s's ranks are at s·stride, stride being one more than the most
// neighbours a line can name: its removed point's, its neighbours', and its
// removed point's again in the room its line does not use.
template <class Stride>
void look_up_ranks(const Lifted& lifted, std::size_t n_steps, Stride stride,
                   const std::uint32_t* rank_of_point, std::uint32_t* step_ranks)
{
    const std::size_t row_length = lifted.shape.row_length;
    for_each_step(n_steps, [&](std::size_t step) {
        const double* line = lifted.lca.data() + (lifted.shape.n_lines - 1 - step) * row_length;
        const std::size_t n = static_cast<std::size_t>(record::stored_int(line[1]));
        const auto rank = [&](std::size_t field) {
            return rank_of_point[static_cast<std::size_t>(record::stored_int(line[field]) - 1)];
        };
        std::uint32_t* ranks = step_ranks + step * stride;
        ranks[0] = rank(0);
        if (n + 1 == stride) {
            for (std::size_t j = 0; j + 1 < stride; ++j) ranks[1 + j] = rank(2 + j);
        } else {
            for (std::size_t j = 0; j < n; ++j) ranks[1 + j] = rank(2 + j);
            for (std::size_t j = n + 1; j < stride; ++j) ranks[j] = ranks[0];
        }
    });
}

// Undoes the steps, the last line of the record first. `step_ranks` has
// room for prefetch_distance steps past the last, which ask for any point
// in the grid: no step checks how far ahead it looks.
template <class Stride>
[[gnu::flatten]] void undo_steps(const Lifted& lifted, std::size_t n_steps, Stride stride,
                                 const std::uint32_t* step_ranks, List& list_io,
                                 Weights& weights_of, LargeFrame& large)
{
    List list = list_io;
    const std::size_t row_length = lifted.shape.row_length;
    // In rounds, as for_each_step does, but written out: the flattening
    // would not reach into the steps through that lambda.
    for (std::size_t start = 0; start < n_steps; start += step_round) {
        const std::size_t end = std::min(n_steps, start + step_round);
        for (std::size_t step = start; step < end; ++step) {
            const std::uint32_t* ranks = step_ranks + step * stride;
            const std::uint32_t* ahead = ranks + prefetch_distance * stride;
            for (std::size_t k = 0; k < stride; ++k) __builtin_prefetch(list.points + ahead[k]);

            const std::size_t index = lifted.shape.n_lines - 1 - step;
            const double* line = lifted.lca.data() + index * row_length;
            const std::size_t n = static_cast<std::size_t>(record::stored_int(line[1]));
            const std::optional<lifting::Fit> fit =
                fit_of(record::stored_int(line[3 * n + 2]), record::stored_int(line[3 * n + 3]));
            const double removed_length = lifted.removed_lengths[index];
            with_fixed<1, most_fixed_nbrs>(fit ? n : 0, [&](auto count) {
                if constexpr (std::is_same_v<decltype(count), std::size_t>) {
                    undo_step(list, ranks, n, fit, removed_length, large.frame(), weights_of);
                } else {
                    using Array = std::array<double, decltype(count)::value + 1>;
                    Array x, values, lengths, weights, update_coeffs;
                    undo_step(list, ranks, count, fit, removed_length,
                              Frame<Array>{x, values, {lengths}, weights, update_coeffs},
                              weights_of);
                }
            });
        }
        if (end - start == step_round) host::poll_interrupt(end - 1, step_round);
    }
    list_io = list;
}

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
        const std::size_t point = point_of_rank[j];
        rank_of_point[point] = static_cast<std::uint32_t>(j);
        points[j] = {lifted.x[point], coeffs[point], 0.0, false};
    }
    List list{points.data(), total, 0};
    for (std::size_t j = 0; j < m0; ++j)
        list.insert(rank_of_point[static_cast<std::size_t>(lifted.remaining[j] - 1)],
                    lifted.lengths[j]);

    const std::size_t most_nbrs =
        lifted.shape.row_length >= 5 ? (lifted.shape.row_length - 5) / 3 : 0;
    const std::size_t stride = most_nbrs + 1;
    util::UnfilledVector<std::uint32_t> step_ranks((n_steps + prefetch_distance) * stride);
    std::fill(step_ranks.begin() + static_cast<std::ptrdiff_t>(n_steps * stride), step_ranks.end(),
              0u);
    Weights weights_of(most_nbrs);
    LargeFrame large(most_nbrs);
    // The stride fixed where a line names at most most_fixed_nbrs neighbours.
    with_fixed<2, most_fixed_nbrs + 1>(stride, [&](auto fixed_stride) {
        look_up_ranks(lifted, n_steps, fixed_stride, rank_of_point.data(), step_ranks.data());
        undo_steps(lifted, n_steps, fixed_stride, step_ranks.data(), list, weights_of, large);
    });

    std::size_t p = 0;
    for (std::size_t rank = 0; rank < total; ++rank) {
        const PointState& point = points[rank];
        const std::size_t index = point_of_rank[rank];
        coeffs[index] = point.value;
        if (!point.present) continue;
        remaining_out[p] = static_cast<int>(index) + 1;
        lengths_out[p] = point.length;
        ++p;
    }
}

}  // namespace varkel::transform
