#include "denoise/transforms.hpp"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <stdexcept>
#include <utility>
#include <vector>

#include "denoise/workers.hpp"
#include "host/host.hpp"
#include "transform/inverse.hpp"


namespace varkel::denoise {

namespace {

// Means of a per-point value over the reach of detail rows, in rank of
// position: the running sums of the values sorted by position, accumulated
// in extended precision. One value stands for every point's, unstored.
class WindowMeans {
public:
    WindowMeans(std::span<const double> v, std::span<const std::size_t> by_rank)
        : sorted_(v.size() == 1 ? 0 : v.size()), total_(by_rank.size() + 1, 0.0),
          every_(v.size() == 1 ? v[0] : 0.0)
    {
        if (v.empty()) return;
        long double sum = 0.0L;
        for (std::size_t j = 0; j < by_rank.size(); ++j) {
            double value = every_;
            if (!sorted_.empty()) value = sorted_[j] = v[by_rank[j]];
            sum += value;
            total_[j + 1] = static_cast<double>(sum);
        }
    }

    // The mean over the row of the point of rank r (0-based) reaching h a side.
    double operator()(std::size_t r, std::size_t h) const
    {
        const std::size_t n = total_.size() - 1;
        if (h == 1) {
            const double left = r > 0 ? 1.0 : 0.0, right = r + 1 < n ? 1.0 : 0.0;
            const double sides =
                (r > 0 ? at(r - 1) : 0.0) * left + (r + 1 < n ? at(r + 1) : 0.0) * right;
            return (at(r) + 0.25 * sides) / (1.0 + 0.25 * (left + right));
        }
        const std::size_t lo = r > h ? r - h : 0, hi = std::min(r + h, n - 1);
        return (total_[hi + 1] - total_[lo]) / static_cast<double>(hi - lo + 1);
    }

private:
    double at(std::size_t rank) const { return sorted_.empty() ? every_ : sorted_[rank]; }

    std::vector<double> sorted_, total_;
    double every_;
};

// Gives the heap's free pages back to the system on many points: what a
// forward transform freed stays in the middle of the allocator's heap,
// resident, and the next one's largest arrays are mapped afresh.
void release_free_heap(std::size_t n)
{
    if (n >= 524288) host::release_free_memory();
}

}  // namespace

std::size_t transforms_workers(std::size_t threads, std::size_t orders, std::size_t candidates,
                               bool first_given)
{
    return Workers::used(threads, (orders - (first_given && orders > 1 ? 1 : 0)) * candidates);
}

std::uint64_t transforms_peak_bytes(std::size_t n, std::size_t n_keep, std::size_t row_bound,
                                    std::size_t workers)
{
    const std::uint64_t m = n, steps = n - n_keep, row = row_bound;
    const std::uint64_t many = std::max<std::size_t>(workers, 1);
    // Through the loop, shared by the workers: the ranks, the two window
    // means with their running sums.
    const std::uint64_t shared = 4 * m + 8 * 4 * m;
    // The removal orders: one at a time on one worker; on several, each
    // worker's own and the next order's, made while the last of the one
    // before is still in use.
    const std::uint64_t orders = 8 * m * (many == 1 ? 1 : many + 1);
    // Per worker, through the loop: the forward's outputs but the kept rows.
    const std::uint64_t held = 8 * 4 * m + 4 * m;
    // A forward transform in row-norm mode that keeps its own record; with
    // the jittered grid and its zero readings while a removal order is made.
    const std::uint64_t forward =
        transform::forward_peak_bytes(n, n_keep, row_bound, transform::MatrixMode::row_norms,
                                      true) +
        8 * 2 * m;
    // After it: the laid-out record, per detail its point, spread,
    // standardised value and slope and the prior fit's scratch for the
    // largest level (at most half the details, the finest); the inverse's
    // estimate and outputs. The estimate waits for its turn to be added
    // with less than that.
    const std::uint64_t after = 8 * steps * row + 8 * 4 * steps +
                                LaplaceFit::scratch_bytes(steps / 2 + 16) + 8 * 2 * m + 4 * m;
    return shared + orders + many * (held + std::max(forward, after));
}

namespace {

// A removal order of the jittered grids, made by the worker that takes its
// order's first job and read by the jobs of every candidate in that order,
// then released. Guarded by the workers' lock but for `steps`, which is
// written once before `made` and only read after.
struct SharedOrder {
    std::vector<std::size_t> steps;
    bool claimed = false, made = false;
    std::size_t done = 0;  // the forward transforms that read it and are done
};

}  // namespace

void fit_transforms(const TransformsInput& in, const TransformsOutputs& out)
{
    const std::size_t n = in.x.size(), keep = in.n_keep, steps = n - keep;
    const std::size_t count = in.candidates.size();
    if (count == 0 || out.fits.size() != count * n || out.df.size() != count)
        throw std::invalid_argument("fit_transforms: outputs of the wrong size");
    const std::vector<Group> groups = detail_groups(n, steps);
    if (in.rule == Rule::empirical_bayes && out.priors.size() < groups.size())
        throw std::invalid_argument("fit_transforms: too little room for the priors");

    // Only what every transform needs lives through the loop: the ranks, the
    // two window means and each worker's forward outputs. The laid-out record
    // and the arrays of the shrinkage and of the inverse are made after each
    // forward, whose own arrays are gone by then, and released before the
    // next: the peak is one forward's a worker. (n is below 2^31: the ranks
    // fit in 32 bits.)
    std::vector<std::uint32_t> rank(n);
    // With one reading at every point the two are one.
    const bool single = std::ranges::all_of(in.counts, [](double c) { return c == 1.0; });
    double level_mean = 0.0;
    const std::pair<WindowMeans, WindowMeans> means = [&] {
        std::vector<std::size_t> by_rank(n);
        std::iota(by_rank.begin(), by_rank.end(), std::size_t{0});
        std::ranges::sort(by_rank, [&](std::size_t a, std::size_t b) { return in.x[a] < in.x[b]; });
        for (std::size_t j = 0; j < n; ++j) rank[by_rank[j]] = static_cast<std::uint32_t>(j);
        std::vector<double> level(single ? 0 : n);
        long double level_sum = 0.0L;
        const bool one_level = in.s2.size() == 1;
        for (std::size_t j = 0; j < n; ++j) {
            const double s2 = in.s2[one_level ? 0 : j];
            const double v = single ? s2 : s2 * in.counts[j];
            if (!single) level[j] = v;
            level_sum += v;
        }
        level_mean = static_cast<double>(level_sum / static_cast<long double>(n));
        return std::pair<WindowMeans, WindowMeans>{WindowMeans(in.s2, by_rank),
                                                   WindowMeans(level, by_rank)};
    }();
    // (References, not a structured binding: clang before 16 cannot capture
    // one in a lambda.)
    const WindowMeans& noise = means.first;
    const WindowMeans& weighted = single ? means.first : means.second;
    const bool noisy_anywhere = std::ranges::any_of(in.s2, [](double v) { return v > 0.0; });

    if (!in.first_given) {
        std::ranges::fill(out.fits, 0.0);
        std::ranges::fill(out.df, 0.0);
    }
    // Job j is candidate j mod count in order first + j / count: the jobs of
    // an order come together, so that its removal order is made once and
    // soon released. Each candidate's estimates and degrees of freedom are
    // added onto its sums in order, whichever job finished first: `added`
    // holds the orders each candidate has added.
    const std::size_t first = in.first_given ? 1 : 0, jobs = (in.orders - first) * count;
    std::vector<SharedOrder> shared(in.orders);
    std::vector<std::size_t> added(count, first);
    Workers workers(jobs);

    // The removal order of order o ≥ 1, made by the first job of that order
    // to ask and waited for by the others.
    auto removal_order = [&](Workers& w, std::size_t o, TransformArrays& arrays) {
        SharedOrder& order = shared[o];
        bool make = false;
        w.when([] { return true; }, [&] { make = !std::exchange(order.claimed, true); });
        if (make) {
            std::vector<std::size_t> made = jittered_order(
                in.x, in.jitter.subspan((o - 1) * n, n), keep, in.candidates[0].transform, arrays);
            w.when([] { return true; }, [&] {
                order.steps = std::move(made);
                order.made = true;
            });
        } else {
            w.when([&] { return order.made; }, [] {});
        }
        return std::span<const std::size_t>(order.steps);
    };
    // Its last reader releases it.
    auto done_with = [&](Workers& w, std::size_t o) {
        std::vector<std::size_t> released;
        w.when([] { return true; }, [&] {
            if (++shared[o].done == count) released = std::move(shared[o].steps);
        });
    };

    // One job on a worker, with the worker's arrays.
    auto one = [&](Workers& w, std::size_t job, TransformArrays& arrays) {
        const std::size_t o = first + job / count, c = job % count;
        const bool first_job = o == 0 && c == 0;
        const Candidate& candidate = in.candidates[c];
        const std::span<const std::size_t> order =
            o > 0 ? removal_order(w, o, arrays) : std::span<const std::size_t>{};
        const transform::ForwardOutputs t = arrays.outputs();
        std::ranges::fill(t.norms, 0.0);
        // The readings less the line go in where the coefficients come
        // out: the forward reads its values before it writes any.
        std::span<const double> values = in.y;
        if (candidate.trend) {
            for (std::size_t j = 0; j < n; ++j) t.coeffs[j] = in.y[j] - in.line.at(in.x[j]);
            values = t.coeffs;
        }
        // The forward's own record lives only until it is laid out.
        std::vector<double> laid_out;
        const std::size_t row_length = [&] {
            const transform::ForwardResult result = transform::forward(
                in.x, values, keep, candidate.transform, order,
                transform::MatrixMode::row_norms, t);
            const std::size_t length = result.record.shape().row_length;
            laid_out.resize(steps * length);
            result.record.lay_out(laid_out);
            return length;
        }();
        if (o > 0) done_with(w, o);
        release_free_heap(n);
        const std::span<const double> record(laid_out);

        double df = static_cast<double>(keep) * level_mean;
        {
            std::vector<double> spread(steps), z(steps), slope(steps);
            std::vector<std::size_t> removed(steps);
            for (std::size_t k = 0; k < steps; ++k) {
                const auto point = static_cast<std::size_t>(record[k * row_length]) - 1;
                const std::size_t reach = std::max<std::size_t>(1, n / (n - k));
                removed[k] = point;
                spread[k] = std::sqrt(t.norms[point] * noise(rank[point], reach));
                z[k] = spread[k] > 0.0 ? t.coeffs[point] / spread[k] : 0.0;
            }
            if (!noisy_anywhere) {
                std::ranges::fill(slope, 1.0);
            } else if (in.rule == Rule::empirical_bayes) {
                // The fit's scratch, as large as the finest level, is
                // gone before the next forward transform.
                std::vector<double> x_abs;
                LaplaceFit fit;
                std::size_t start = 0, g = 0;
                for (const Group& group : groups) {
                    const auto part = std::span<double>(z).subspan(start, group.size);
                    x_abs.resize(group.size);
                    for (std::size_t i = 0; i < group.size; ++i) x_abs[i] = std::fabs(part[i]);
                    const LaplacePrior prior = fit.prior(x_abs, in.t_max, in.rate);
                    fit.shrink(part, prior, part,
                               std::span<double>(slope).subspan(start, group.size));
                    if (first_job) out.priors[g] = prior;
                    start += group.size;
                    ++g;
                }
            } else {
                const double threshold = in.threshold;
                for (std::size_t k = 0; k < steps; ++k) {
                    const double a = std::fabs(z[k]);
                    slope[k] = a > threshold ? 1.0 : 0.0;
                    z[k] = a <= threshold          ? 0.0
                           : in.rule == Rule::hard ? z[k]
                                                   : std::copysign(a - threshold, z[k]);
                }
            }
            for (std::size_t k = 0; k < steps; ++k) {
                const std::size_t point = removed[k];
                if (spread[k] > 0.0) t.coeffs[point] = z[k] * spread[k];
                df += slope[k] * weighted(rank[point], std::max<std::size_t>(1, n / (n - k)));
            }
        }
        if (first_job) std::ranges::copy(t.coeffs, out.coefficients.begin());

        std::vector<double> estimate(t.coeffs.begin(), t.coeffs.end());
        {
            std::vector<double> lengths_out(n);
            std::vector<int> remaining_out(n);
            const transform::Lifted lifted{in.x,
                                           t.lengths.first(keep),
                                           t.removed_lengths,
                                           t.remaining.first(keep),
                                           record,
                                           {steps, row_length}};
            transform::inverse(lifted, estimate, steps, remaining_out, lengths_out);
        }
        laid_out = {};
        w.when([&] { return added[c] == o; }, [&] {
            const auto sum = out.fits.subspan(c * n, n);
            for (std::size_t j = 0; j < n; ++j) sum[j] += estimate[j];
            out.df[c] += df;
            ++added[c];
        });
    };
    workers.run(transforms_workers(in.threads, in.orders, count, in.first_given), [&](Workers& w) {
        TransformArrays arrays(n, keep, steps, 0, false);
        while (const std::optional<std::size_t> job = w.take()) one(w, *job, arrays);
    });
    const auto orders = static_cast<double>(in.orders);
    for (double& v : out.fits) v /= orders;
    for (double& v : out.df) v /= orders;
}

}  // namespace varkel::denoise
