#include "transform/inverse.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <type_traits>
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

// A count known at compile time, or the same count at run time.
template <std::size_t N>
using Fixed = std::integral_constant<std::size_t, N>;

// One step's points, copied out: the neighbours at 0 … N − 1 and the removed
// point at N. The lifting step runs on these few values, whatever the size
// of the grid, and they are copied back when it is done. `Room` fixes the
// most neighbours at compile time, so that the step's loops unroll into
// registers; or is 0 for a frame sized at run time, once, for the most
// neighbours a line of the record can name.
template <std::size_t Room>
struct Frame {
    std::array<double, Room + 1> x, values;
    std::array<double, Room> lengths, weights, update_coeffs;
    static constexpr std::array<lifting::Point, Room> places = [] {
        std::array<lifting::Point, Room> p{};
        for (std::size_t j = 0; j < Room; ++j) p[j] = j;
        return p;
    }();

    double& length(std::size_t slot) { return lengths[slot]; }
};

template <>
struct Frame<0> {
    explicit Frame(std::size_t most_nbrs)
        : x(most_nbrs + 1), values(most_nbrs + 1), lengths(most_nbrs), places(most_nbrs),
          weights(most_nbrs), update_coeffs(most_nbrs)
    {
        for (std::size_t j = 0; j < most_nbrs; ++j) places[j] = j;
    }

    std::vector<double> x, values, lengths;
    std::vector<lifting::Point> places;  // 0, 1, …: neighbour j is point and slot j
    std::vector<double> weights, update_coeffs;

    double& length(std::size_t slot) { return lengths[slot]; }
};

// The first n neighbours of a frame, as the lifting step reads them: point
// and slot j are j. With a fixed count its size is a constant.
template <class Count>
struct FrameNeighbours {
    struct Identity {
        lifting::Point operator[](std::size_t j) const { return j; }
    };
    Count n;
    Identity points{}, slots{};
    std::size_t size() const { return n; }
};

// The fit a line's step predicted with, from its scheme and intercept codes:
// schemes 1 to 3 are the fits of that degree (the adaptive schemes record the
// fit they chose), any other code had no prediction.
std::optional<lifting::Fit> fit_of(int scheme, int intercept)
{
    if (scheme < 1 || scheme > 3) return std::nullopt;
    return lifting::Fit{scheme, intercept == 1};
}

// Steps ahead whose points are asked for: enough for the trips to memory of
// several steps to overlap, few enough that what arrives is still in cache.
constexpr std::size_t prefetch_distance = 8;

// Neighbour counts up to this have steps of their own, unrolled.
constexpr std::size_t most_fixed_nbrs = 6;

// Calls f with n as a Fixed count where 1 ≤ n ≤ most_fixed_nbrs, else with
// n as it is.
template <class F>
[[gnu::always_inline]] inline void with_count(std::size_t n, F&& f)
{
    switch (n) {
    case 1: f(Fixed<1>{}); return;
    case 2: f(Fixed<2>{}); return;
    case 3: f(Fixed<3>{}); return;
    case 4: f(Fixed<4>{}); return;
    case 5: f(Fixed<5>{}); return;
    case 6: f(Fixed<6>{}); return;
    default: f(n); return;
    }
}

// The room of a frame for a count: its own for a fixed one, else 0 (sized
// at run time).
template <class Count>
constexpr std::size_t room_of()
{
    if constexpr (std::is_same_v<Count, std::size_t>) {
        return 0;
    } else {
        return Count::value;
    }
}

// The inverse's state between steps, and the steps.
class Undo {
public:
    Undo(const Lifted& lifted, std::span<double> coeffs, std::size_t n_steps)
        : lifted_(lifted),
          n_steps_(n_steps),
          most_nbrs_(lifted.shape.row_length >= 5 ? (lifted.shape.row_length - 5) / 3 : 0),
          stride_(most_nbrs_ + 1),
          // The grid order of all points, by the sort the forward transform
          // ordered its list with, so that equal positions fall the same way.
          point_of_rank_(util::ascending_order(lifted.x)),
          rank_of_point_(lifted.x.size()),
          points_(lifted.x.size()),
          // Room for prefetch_distance steps past the last, which ask for
          // point 0's rank: no step needs to check how far ahead it looks.
          step_ranks_((n_steps + prefetch_distance) * stride_),
          lowest_(lifted.x.size()),
          frame_(most_nbrs_)
    {
        const std::size_t total = lifted.x.size();
        for (std::size_t j = 0; j < total; ++j) {
            const std::size_t point = point_of_rank_[j];
            rank_of_point_[point] = static_cast<std::uint32_t>(j);
            points_[j] = {lifted.x[point], coeffs[point], 0.0, false};
        }
        for (std::size_t j = 0; j < lifted.remaining.size(); ++j)
            insert(rank_of(lifted.remaining[j]), lifted.lengths[j]);
        std::fill(step_ranks_.begin() + static_cast<std::ptrdiff_t>(n_steps * stride_),
                  step_ranks_.end(), 0u);
    }

    // Every step, with the stride of the step ranks fixed at compile time
    // where the record names up to most_fixed_nbrs neighbours a line.
    void run()
    {
        switch (stride_) {
        case 2: run(Fixed<2>{}); return;
        case 3: run(Fixed<3>{}); return;
        case 4: run(Fixed<4>{}); return;
        case 5: run(Fixed<5>{}); return;
        case 6: run(Fixed<6>{}); return;
        case 7: run(Fixed<7>{}); return;
        default: run(stride_); return;
        }
    }

    // Writes the coefficients by point index, and the points present with
    // their lengths in grid order.
    void write(std::span<double> coeffs, std::span<int> remaining_out,
               std::span<double> lengths_out) const
    {
        std::size_t p = 0;
        for (std::size_t rank = 0; rank < points_.size(); ++rank) {
            const PointState& point = points_[rank];
            const std::size_t index = point_of_rank_[rank];
            coeffs[index] = point.value;
            if (!point.present) continue;
            remaining_out[p] = static_cast<int>(index) + 1;
            lengths_out[p] = point.length;
            ++p;
        }
    }

private:
    const Lifted& lifted_;
    const std::size_t n_steps_, most_nbrs_, stride_;
    const util::Order point_of_rank_;
    util::UnfilledVector<std::uint32_t> rank_of_point_;
    util::UnfilledVector<PointState> points_;
    // Step s's ranks at s·stride: its removed point's, then its neighbours',
    // then its removed point's again in the room its line does not use.
    util::UnfilledVector<std::uint32_t> step_ranks_;
    // The list only grows, so a point goes back first (last) exactly when its
    // rank is below (above) every rank present.
    std::size_t lowest_, highest_ = 0;
    lifting::LocalFit local_fit_;
    Frame<0> frame_;

    std::size_t rank_of(int point) const
    {
        return static_cast<std::size_t>(rank_of_point_[static_cast<std::size_t>(point - 1)]);
    }

    void insert(std::size_t rank, double length)
    {
        points_[rank].present = true;
        points_[rank].length = length;
        lowest_ = std::min(lowest_, rank);
        highest_ = std::max(highest_, rank);
    }

    const double* line_of(std::size_t step) const
    {
        return lifted_.lca.data() + (lifted_.shape.n_lines - 1 - step) * lifted_.shape.row_length;
    }

    template <class Stride>
    void run(Stride stride)
    {
        look_up_ranks(stride);
        // The steps in rounds of 1024, asking between rounds whether to stop.
        constexpr std::size_t round = 1024;
        for (std::size_t start = 0; start < n_steps_; start += round) {
            const std::size_t end = std::min(n_steps_, start + round);
            for (std::size_t step = start; step < end; ++step) undo_step(step, stride);
            if (end - start == round) host::poll_interrupt(end - 1, round);
        }
    }

    // The ranks each step reaches, looked up in one pass before the steps:
    // the lookups land anywhere in the grid but need not wait for one
    // another, and each step then knows where the next one's points lie and
    // asks for them ahead.
    template <class Stride>
    void look_up_ranks(Stride stride)
    {
        for (std::size_t step = 0; step < n_steps_; ++step) {
            host::poll_interrupt(step);
            const double* line = line_of(step);
            const std::size_t n = static_cast<std::size_t>(record::stored_int(line[1]));
            std::uint32_t* ranks = step_ranks_.data() + step * stride;
            const auto rank = [&](std::size_t field) {
                return static_cast<std::uint32_t>(rank_of(record::stored_int(line[field])));
            };
            ranks[0] = rank(0);
            if (n + 1 == stride) {
                for (std::size_t j = 0; j + 1 < stride; ++j) ranks[1 + j] = rank(2 + j);
            } else {
                for (std::size_t j = 0; j < n; ++j) ranks[1 + j] = rank(2 + j);
                for (std::size_t j = n + 1; j < stride; ++j) ranks[j] = ranks[0];
            }
        }
    }

    template <class Stride>
    [[gnu::always_inline]] inline void undo_step(std::size_t step, Stride stride)
    {
        const std::uint32_t* ranks = step_ranks_.data() + step * stride;
        const std::uint32_t* ahead = ranks + prefetch_distance * stride;
        for (std::size_t k = 0; k < stride; ++k) __builtin_prefetch(points_.data() + ahead[k]);

        const std::size_t index = lifted_.shape.n_lines - 1 - step;
        const double* line = line_of(step);
        const std::size_t n = static_cast<std::size_t>(record::stored_int(line[1]));
        const std::optional<lifting::Fit> fit =
            fit_of(record::stored_int(line[3 * n + 2]), record::stored_int(line[3 * n + 3]));
        if (fit && n > 0) {
            with_count(n, [&](auto count) {
                if constexpr (std::is_same_v<decltype(count), std::size_t>) {
                    undo_step(ranks, count, fit, lifted_.removed_lengths[index], frame_);
                } else {
                    Frame<decltype(count)::value> frame;
                    undo_step(ranks, count, fit, lifted_.removed_lengths[index], frame);
                }
            });
        } else {
            undo_step(ranks, n, fit, lifted_.removed_lengths[index], frame_);
        }
    }

    // Step `ranks` on its n neighbours, in `frame`, which has room for them.
    template <class Count, class StepFrame>
    [[gnu::flatten]] void undo_step(const std::uint32_t* ranks, Count n,
                                                 const std::optional<lifting::Fit>& fit,
                                                 double removed_length, StepFrame& frame)
    {
        const std::size_t r = ranks[0];
        for (std::size_t j = 0; j < n; ++j) {
            const PointState& point = points_[ranks[j + 1]];
            frame.x[j] = point.x;
            frame.values[j] = point.value;
            frame.lengths[j] = point.length;
        }
        frame.x[n] = points_[r].x;
        frame.values[n] = points_[r].value;
        const FrameNeighbours<Count> nbrs{n};
        const std::span<double> weights = std::span(frame.weights).first(n);

        // The weights again from the grid; an end step does not read them.
        const bool end_step = r < lowest_ || r > highest_;
        if (fit && n > 0) {
            if (!end_step)
                local_fit_.weights(*fit, std::span(frame.x).first(n + 1), n,
                                   std::span(frame.places).first(n), weights);
        } else {
            std::ranges::fill(weights, 0.0);
        }

        const double detail = frame.values[n];
        lifting::undo_update(frame, end_step, nbrs, weights, std::span(frame.values), n,
                             removed_length, std::span(frame.update_coeffs).first(n));
        // An end step puts back the weight-1 prediction of its one neighbour;
        // a step that predicted nothing gets nothing back.
        if (!fit) frame.values[n] = detail;

        for (std::size_t j = 0; j < n; ++j) {
            points_[ranks[j + 1]].value = frame.values[j];
            points_[ranks[j + 1]].length = frame.lengths[j];
        }
        points_[r].value = frame.values[n];
        insert(r, removed_length);
    }
};

}  // namespace

void inverse(const Lifted& lifted, std::span<double> coeffs, std::size_t n_steps,
             std::span<int> remaining_out, std::span<double> lengths_out)
{
    if (n_steps == 0) {
        std::ranges::copy(lifted.remaining, remaining_out.begin());
        std::ranges::copy(lifted.lengths, lengths_out.begin());
        return;
    }
    Undo undo(lifted, coeffs, n_steps);
    undo.run();
    undo.write(coeffs, remaining_out, lengths_out);
}

}  // namespace varkel::transform
