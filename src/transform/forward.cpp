#include "transform/forward.hpp"

#include <algorithm>
#include <array>
#include <type_traits>
#include <utility>
#include <vector>

#include "host/host.hpp"
#include "lifting/adaptive.hpp"
#include "lifting/line_fits.hpp"
#include "lifting/neighbours.hpp"
#include "lifting/predict.hpp"
#include "lifting/update.hpp"
#include "transform/matrix_tracker.hpp"
#include "transform/next_point.hpp"
#include "transform/remaining_grid.hpp"

namespace varkel::transform {

namespace {

using lifting::Point;

// What one step works with, sized once per call for the most neighbours a
// step can have, so that the steps allocate nothing. The step's weights and
// update coefficients are computed in their places in the step's line of
// the record.
struct StepState {
    StepState(std::size_t reach, std::size_t most_nbrs) : window(reach), nbr_ranks(most_nbrs)
    {
        nbrs.reserve(most_nbrs);
        neighbourhood_weights.reserve(most_nbrs);
        neighbour_scratch.reserve(2 * reach);
        adaptive_scratch.reserve(most_nbrs);
    }

    Window window;
    lifting::LocalFit local_fit;
    lifting::NeighbourScratch neighbour_scratch;
    lifting::AdaptiveScratch adaptive_scratch;
    lifting::Neighbours nbrs;                   // places in the window
    std::vector<double> neighbourhood_weights;  // the adaptive neighbourhood's
    std::span<double> line, weights, update_coeffs;
    std::vector<std::size_t> nbr_ranks;  // the first nbrs.size() hold the neighbours' ranks
    // The window's counts the symmetric selection in nbrs was made for; none
    // while something else chose nbrs.
    std::pair<std::size_t, std::size_t> symmetric_shape{no_rank, no_rank};
};

// The symmetric selection of lifting::choose_neighbours read off the
// window's counts: up to k points on each side, in ascending grid order, or
// the one adjacent point when the removed point is first or last. The
// window's slots are its points, so the selection depends on the two counts
// alone: `shape` holds those `out` was made for, and when they are the same
// again (nearly every step) `out` is left as it is.
void symmetric_neighbours(const Window& window, std::size_t k, lifting::Neighbours& out,
                          std::pair<std::size_t, std::size_t>& shape)
{
    const std::size_t left = std::min(k, window.left()), right = std::min(k, window.right());
    if (shape.first == left && shape.second == right) return;
    shape = {left, right};
    const std::size_t n = left == 0 || right == 0 ? 1 : left + right;
    if (out.size() != n) {
        out.points.resize(n);
        out.slots.resize(n);
    }
    std::size_t* const points = out.points.data();
    std::size_t* const slots = out.slots.data();
    if (n == 1) {
        points[0] = slots[0] = 1;  // slot(1) with nothing on the left, slot(−1) with nothing on the right
        return;
    }
    for (std::size_t j = 0; j < left; ++j) points[j] = slots[j] = left - j;
    for (std::size_t j = 0; j < right; ++j) points[left + j] = slots[left + j] = window.left() + 1 + j;
}

// One lifting step on `list`, whose offset 0 is the removed point r: the
// neighbours, the prediction (its weights in ws.weights, the detail in
// c(r)) and the update. Returns the codes its line records.
Codes lift(Window& list, const Settings& settings, std::span<const double> x,
           std::span<double> coeffs, Point r, std::size_t m, StepState& ws,
           record::Builder& record)
{
    const auto place_line = [&] {
        const std::size_t n = ws.nbrs.size();
        ws.line = record.add_line(n);
        ws.weights = record::weights_of(ws.line, n);
        ws.update_coeffs = record::update_coeffs_of(ws.line, n);
    };
    Codes used = settings.codes;
    if (settings.prediction == Prediction::adaptive_neighbourhood) {
        ws.symmetric_shape = {no_rank, no_rank};
        const lifting::Neighbourhood chosen = lifting::choose_neighbourhood(
            list, ws.local_fit, x, coeffs, r, settings.n_side, m, ws.nbrs,
            ws.neighbourhood_weights, ws.neighbour_scratch, ws.adaptive_scratch);
        used = {chosen.fit.degree, chosen.fit.intercept ? 1 : 0,
                chosen.selection == lifting::Selection::closest ? 1 : 0};
        place_line();
        std::copy_n(ws.neighbourhood_weights.begin(), ws.nbrs.size(), ws.weights.begin());
    } else {
        if (settings.selection == lifting::Selection::symmetric) {
            symmetric_neighbours(list, settings.n_side, ws.nbrs, ws.symmetric_shape);
        } else {
            ws.symmetric_shape = {no_rank, no_rank};
            lifting::choose_neighbours(list, x, r, settings.n_side, settings.selection, ws.nbrs,
                                       ws.neighbour_scratch);
        }
        place_line();
        if (settings.prediction == Prediction::fixed) {
            ws.local_fit.weights(settings.fit, x, r, ws.nbrs.points, ws.weights);
        } else if (settings.prediction == Prediction::adaptive_order) {
            const lifting::Fit fit = lifting::choose_fit(ws.local_fit, x, coeffs, r, ws.nbrs.points,
                                                         ws.weights, ws.adaptive_scratch);
            used.scheme = fit.degree;
            used.intercept = fit.intercept ? 1 : 0;
        } else {
            std::ranges::fill(ws.weights, 0.0);
        }
    }
    if (settings.prediction != Prediction::none)
        coeffs[r] = coeffs[r] - lifting::weighted_sum(ws.weights, ws.nbrs.points, coeffs);
    lifting::update(list, ws.nbrs, ws.weights, coeffs, r, ws.update_coeffs);
    return used;
}

// ---- The removals -----------------------------------------------------------

class Removals {
public:
    Removals(const Settings& settings, RemainingGrid& grid,
             std::span<const std::size_t> point_of_rank, const ForwardOutputs& out,
             ForwardResult& result)
        : settings_(settings),
          grid_(grid),
          point_of_rank_(point_of_rank),
          out_(out),
          result_(result),
          // Neighbour selection looks at most n_side points to either side,
          // the adaptive neighbourhood at most 2·n_side; an end step at one.
          reach_(std::min(
              grid.size() - 1,
              std::max<std::size_t>(1, settings.prediction == Prediction::adaptive_neighbourhood
                                           ? 2 * settings.n_side
                                           : settings.n_side))),
          most_nbrs_(std::min(grid.size() - 1, 2 * settings.n_side)),
          ws_(reach_, most_nbrs_)
    {
    }

    std::size_t most_nbrs() const { return most_nbrs_; }

    // Removes `steps` points in the order `source` gives, the matrix
    // following in `tracker`, and writes what remains.
    template <NextPoint Source, MatrixTracker Tracker>
    void run(std::size_t steps, Source& source, Tracker& tracker)
    {
        if (out_.record != nullptr) {
            result_.record.write_into(out_.record, steps, most_nbrs_);
        } else {
            result_.record.reserve(steps, most_nbrs_);
        }
        // A fixed fit that keeps a line on 2·n_side neighbours (any fit on two).
        const bool lines = settings_.prediction == Prediction::fixed &&
                           settings_.selection == lifting::Selection::symmetric &&
                           settings_.n_side <= 3 &&
                           lifting::columns_kept(settings_.fit, 2 * settings_.n_side).degree == 1;
        if (lines && settings_.n_side == 1) {
            remove_all<1>(steps, source, tracker);
        } else if (lines && settings_.n_side == 2) {
            remove_all<2>(steps, source, tracker);
        } else if (lines && settings_.n_side == 3) {
            remove_all<3>(steps, source, tracker);
        } else {
            remove_all<0>(steps, source, tracker);
        }
        finish(tracker);
    }

private:
    // The steps. With K > 0 (a fixed line on the K points to either side),
    // a step that has K points on both sides of the removed one takes
    // line_step; any other, the general one.
    template <std::size_t K, class Source, class Tracker>
    void remove_all(std::size_t steps, Source& source, Tracker& tracker)
    {
        for (std::size_t step = 0, r = source.next(0); step < steps; ++step) {
            host::poll_interrupt(step);
            if constexpr (K > 0) {
                std::array<std::size_t, 2 * K> ranks;
                if (full_sides<K>(r, ranks, source.may_change())) {
                    r = line_step<K>(step, steps, r, ranks, source, tracker);
                    continue;
                }
            }
            r = general_step(step, steps, r, source, tracker);
        }
    }

    // One step as every setting takes it, on the window; returns the next
    // point to remove (once there is a next step).
    template <class Source, class Tracker>
    std::size_t general_step(std::size_t step, std::size_t steps, std::size_t r, Source& source,
                             Tracker& tracker)
    {
        const std::size_t m = grid_.size();
        const Codes used = lift_at(r, m, source);
        keep_lengths(step, r, m);
        const std::span<const std::size_t> nbr_ranks =
            std::span(ws_.nbr_ranks).first(ws_.nbrs.size());
        source.removing(r, nbr_ranks);
        grid_.remove(r);
        const std::size_t next = step + 1 < steps ? source.next(step + 1) : r;
        append_line(r, used);
        tracker.step(r, nbr_ranks, ws_.weights, ws_.update_coeffs);
        return next;
    }

    // The ranks of the K points on either side of r, in grid order, each
    // told to `also` as it is met; false where a side has fewer.
    template <std::size_t K, class Also>
    [[gnu::always_inline]] bool full_sides(std::size_t r, std::array<std::size_t, 2 * K>& ranks,
                                           Also also) const
    {
        std::size_t q = r;
        for (std::size_t j = 0; j < K; ++j) {
            q = grid_.previous(q);
            if (q == no_rank) return false;
            also(q);
            ranks[K - 1 - j] = q;
        }
        q = r;
        for (std::size_t j = 0; j < K; ++j) {
            q = grid_.next(q);
            if (q == no_rank) return false;
            also(q);
            ranks[K + j] = q;
        }
        return true;
    }

    // The step of a fixed line on the K points to either side of r (`ranks`),
    // on copies of their values in registers: the general step's arithmetic,
    // operation for operation (LocalFit::weights' line, lifting::weighted_sum,
    // lifting::update's middle step), without its window and dispatch.
    template <std::size_t K, class Source, class Tracker>
    [[gnu::always_inline]] std::size_t line_step(std::size_t step, std::size_t steps, std::size_t r,
                                                 const std::array<std::size_t, 2 * K>& ranks,
                                                 Source& source, Tracker& tracker)
    {
        constexpr std::size_t n = 2 * K;
        const std::size_t m = grid_.size();
        // t[0] the removed point's position, t[1 + j] neighbour j's.
        std::array<double, n + 1> t;
        std::array<double, n> c, length, u, w, a;
        constexpr auto places = [] {
            std::array<lifting::Point, n> p{};
            for (std::size_t j = 0; j < n; ++j) p[j] = j + 1;
            return p;
        }();
        t[0] = grid_.x(r);
        for (std::size_t j = 0; j < n; ++j) {
            t[1 + j] = grid_.x(ranks[j]);
            c[j] = grid_.coeff(ranks[j]);
            length[j] = grid_.length(ranks[j]);
        }
        const double u0 = lifting::detail::scaled_positions(
            t, 0, places.data(), std::integral_constant<std::size_t, n>{}, settings_.fit.intercept,
            u.data());
        if (settings_.fit.intercept) {
            lifting::detail::line_weights_alone(u.data(), n, u0, w.data());
        } else {
            lifting::detail::origin_line_weights(u.data(), n, u0, w.data());
        }
        double sum = 0.0;
        for (std::size_t j = 0; j < n; ++j) sum += w[j] * c[j];
        const double detail = grid_.coeff(r) - sum;
        const double removed_length = grid_.length(r);
        double sum_of_squares = 0.0;
        for (std::size_t j = 0; j < n; ++j) {
            length[j] = removed_length * w[j] + length[j];
            sum_of_squares += length[j] * length[j];
        }
        if (!lifting::shares_of_scaled_lengths(
                removed_length, n, [&](std::size_t j) { return length[j]; }, sum_of_squares, a))
            for (std::size_t j = 0; j < n; ++j) a[j] = removed_length * length[j] / sum_of_squares;
        for (std::size_t j = 0; j < n; ++j) c[j] = a[j] * detail + c[j];
        grid_.coeff(r) = detail;
        for (std::size_t j = 0; j < n; ++j) {
            grid_.coeff(ranks[j]) = c[j];
            grid_.length(ranks[j]) = length[j];
        }

        keep_lengths(step, r, m);
        source.removing(r, ranks, length);
        grid_.remove(r);
        const std::size_t next = step + 1 < steps ? source.next(step + 1) : r;

        const std::span<double> line = result_.record.add_line(n);
        const std::span<double> weights = record::weights_of(line, n);
        const std::span<double> update_coeffs = record::update_coeffs_of(line, n);
        record::write_line_around(
            line, static_cast<int>(r) + 1, n,
            [&ranks](std::size_t j) { return static_cast<int>(ranks[j]) + 1; },
            settings_.codes.scheme, settings_.codes.intercept, settings_.codes.closest);
        std::ranges::copy(a, update_coeffs.begin());
        std::ranges::copy(w, weights.begin());
        tracker.step(r, ranks, weights, update_coeffs);
        return next;
    }

    // The step on a window of the grid around rank r; the neighbours' ranks in ws_.nbr_ranks.
    template <class Source>
    Codes lift_at(std::size_t r, std::size_t m, Source& source)
    {
        Window& window = ws_.window;
        window.gather(grid_, r, reach_, source.may_change());
        const Codes used =
            lift(window, settings_, window.x(), window.coeffs(), 0, m, ws_, result_.record);
        window.scatter(grid_, ws_.nbrs.slots);
        const std::size_t n = ws_.nbrs.size();
        const std::size_t* slots = ws_.nbrs.slots.data();
        std::size_t* ranks = ws_.nbr_ranks.data();
        for (std::size_t j = 0; j < n; ++j) ranks[j] = window.rank(slots[j]);
        return used;
    }

    // The removed length, and the list's m-th entries, which are never
    // written again once the list is one shorter: they keep what the last
    // entry held at this step.
    [[gnu::always_inline]] void keep_lengths(std::size_t step, std::size_t r, std::size_t m)
    {
        out_.removed_lengths[step] = grid_.length(r);
        out_.remaining[m - 1] = point_index(grid_.last());
        out_.lengths[m - 1] = grid_.length(grid_.last());
    }

    // The line names ranks (1-based), which become point indices as the
    // record is laid out: lookups that need not wait for one another (named
    // as each line is written, the lookups save 45 instructions a point but
    // on a large grid hold up the steps, 7 to 11 % slower at n = 10⁶).
    void append_line(std::size_t removed, const Codes& used)
    {
        const std::size_t* ranks = ws_.nbr_ranks.data();
        record::write_line_around(
            ws_.line, static_cast<int>(removed) + 1, ws_.nbrs.size(),
            [ranks](std::size_t j) { return static_cast<int>(ranks[j]) + 1; }, used.scheme,
            used.intercept, used.closest);
        if (settings_.prediction == Prediction::adaptive_order ||
            settings_.prediction == Prediction::adaptive_neighbourhood)
            result_.intercept = used.intercept;
        if (settings_.prediction == Prediction::adaptive_neighbourhood)
            result_.closest = used.closest;
    }

    template <class Tracker>
    void finish(Tracker& tracker)
    {
        for (std::size_t j = 0; j < point_of_rank_.size(); ++j)
            out_.coeffs[point_of_rank_[j]] = grid_.coeff(j);
        std::size_t p = 0;
        for (std::size_t rank = grid_.first(); rank != no_rank; rank = grid_.next(rank), ++p) {
            out_.remaining[p] = point_index(rank);
            out_.lengths[p] = grid_.length(rank);
            tracker.remaining(rank, p);
        }
    }

    int point_index(std::size_t rank) const { return static_cast<int>(point_of_rank_[rank]) + 1; }

    const Settings& settings_;
    RemainingGrid& grid_;
    std::span<const std::size_t> point_of_rank_;
    const ForwardOutputs& out_;
    ForwardResult& result_;
    std::size_t reach_, most_nbrs_;
    StepState ws_;
};

// Interval lengths of the sorted grid.
util::UnfilledVector<double> interval_lengths(std::span<const double> sorted,
                                              util::Boundary boundary)
{
    const std::size_t n = sorted.size();
    util::UnfilledVector<double> lengths(n);
    util::interval_lengths_of_sorted(sorted, boundary, lengths);
    return lengths;
}

}  // namespace

ForwardResult forward(std::span<const double> x, std::span<const double> y, std::size_t n_keep,
                      const Settings& settings, std::span<const std::size_t> order,
                      MatrixMode matrix_mode, const ForwardOutputs& out)
{
    const std::size_t n = x.size();
    ForwardResult result{false, {}, settings.codes.intercept, settings.codes.closest};

    // The transform works in grid order: rank j is the j-th point of the sorted grid.
    util::UnfilledVector<double> sorted(n);
    util::Order point_of_rank = util::ascending_order(x, sorted);
    const util::UnfilledVector<double> lengths = interval_lengths(sorted, settings.boundary);
    if (n_keep >= n) {
        if (y.data() != out.coeffs.data()) std::ranges::copy(y, out.coeffs.begin());
        for (std::size_t j = 0; j < n; ++j) {
            out.remaining[j] = static_cast<int>(point_of_rank[j]) + 1;
            out.lengths[j] = lengths[j];
        }
        return result;
    }
    result.stepped = true;

    RemainingGrid grid(sorted, y, point_of_rank, lengths);
    Removals removals(settings, grid, point_of_rank, out, result);
    auto track = [&](auto& source) {
        const std::size_t steps = n - n_keep;
        if (matrix_mode == MatrixMode::full) {
            FullMatrix tracker(out.matrix, point_of_rank, removals.most_nbrs());
            removals.run(steps, source, tracker);
        } else if (matrix_mode == MatrixMode::row_norms) {
            RowNormMatrix tracker(out.matrix, out.norms, point_of_rank);
            removals.run(steps, source, tracker);
        } else {
            NoMatrix tracker;
            removals.run(steps, source, tracker);
        }
    };
    if (order.empty()) {
        ShortestFirstOrder source(lengths, grid);
        track(source);
    } else {
        PrescribedOrder source(order, point_of_rank, grid);
        track(source);
    }
    result.record.renumber(std::move(point_of_rank));
    return result;
}

std::uint64_t forward_peak_bytes(std::size_t n, std::size_t n_keep, std::size_t row_bound,
                                 MatrixMode mode, bool own_record)
{
    const std::uint64_t m = n, steps = n > n_keep ? n - n_keep : 0, row = row_bound;
    const bool lines = own_record || mode == MatrixMode::row_norms;
    return 320 * m + (lines ? 16 * steps * (row + 1) : 0);
}

}  // namespace varkel::transform

