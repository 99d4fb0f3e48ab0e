#include "denoise/engine.hpp"

#include <algorithm>
#include <bit>
#include <chrono>
#include <cmath>
#include <numeric>
#include <optional>
#include <vector>

#include "denoise/laplace.hpp"
#include "denoise/workers.hpp"
#include "transform/inverse.hpp"

namespace varkel::denoise {

// Group L, the steps with 2^(L−1) < m ≤ 2^L, are the dyadic levels of a
// transform on 2^J points; the coarsest hold too few details for a prior to
// be estimated, hence the pool.
std::vector<Group> detail_groups(std::size_t n, std::size_t steps)
{
    auto level_of = [&](std::size_t step) {  // ⌈log₂ m⌉, m = n − step present
        return static_cast<int>(std::bit_width(n - step - 1));
    };
    std::vector<std::size_t> per_level(static_cast<std::size_t>(level_of(0)) + 1, 0);
    for (std::size_t step = 0; step < steps; ++step) ++per_level[level_of(step)];
    const std::size_t wanted = std::min<std::size_t>(16, steps);
    std::size_t pooled = 1;
    for (std::size_t total = 0; pooled + 1 < per_level.size(); ++pooled) {
        total += per_level[pooled];
        if (total >= wanted) break;
    }
    std::vector<Group> groups;
    for (std::size_t step = 0; step < steps; ++step) {
        const int level = std::max(level_of(step), static_cast<int>(pooled));
        if (groups.empty() || groups.back().level != level) groups.push_back({level, 0});
        ++groups.back().size;
    }
    return groups;
}

namespace {

double median_of(std::vector<double>& v)
{
    const std::size_t n = v.size(), half = n / 2;
    std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(half), v.end());
    const double upper = v[half];
    if (n % 2 == 1) return upper;
    const double lower = *std::max_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(half));
    return static_cast<double>((static_cast<long double>(lower) + upper) / 2);
}

// R's mad(): 1.4826 times the median absolute deviation from the median.
double mad(std::span<const double> z)
{
    std::vector<double> v(z.begin(), z.end());
    const double centre = median_of(v);
    for (double& value : v) value = std::fabs(value - centre);
    return 1.4826 * median_of(v);
}

// One transform through the pipeline: its forward, the standardised details,
// their shrinkage and its inverse, with the scratch it needs kept from
// transform to transform.
class Pipeline {
public:
    Pipeline(const Readings& readings, const Settings& settings)
        : x_(readings.x), y_(readings.y), settings_(settings), n_(readings.x.size()),
          steps_(n_ - settings.n_keep), groups_(detail_groups(n_, steps_)),
          t_max_(std::sqrt(2.0 * std::log(static_cast<double>(n_)))), z_(steps_),
          estimate_(n_), lengths_out_(n_), remaining_out_(n_)
    {
    }

    // The forward transform into `out` (norms zeroed first), the removal
    // order `order` or shortest-first; returns the record's row length.
    std::size_t forward(const transform::Settings& transform, std::span<const std::size_t> order,
                        const transform::ForwardOutputs& out, std::span<double> record) const
    {
        std::ranges::fill(out.norms, 0.0);
        const transform::ForwardResult result =
            transform::forward(x_, y_, settings_.n_keep, transform, order,
                               transform::MatrixMode::row_norms, out);
        const record::Shape shape = result.record.shape();
        result.record.lay_out(record.first(shape.n_lines * shape.row_length));
        return shape.row_length;
    }

    // Every detail over the noise standard deviation of its row.
    void standardise(const transform::ForwardOutputs& t, std::span<const double> record,
                     std::size_t row_length)
    {
        spread_.resize(steps_);
        removed_.resize(steps_);
        for (std::size_t k = 0; k < steps_; ++k) {
            const auto point = static_cast<std::size_t>(record[k * row_length]) - 1;
            removed_[k] = point;
            spread_[k] = std::sqrt(t.norms[point]);
            z_[k] = t.coeffs[point] / spread_[k];
        }
    }

    double estimate_sigma() const
    {
        return mad(std::span<const double>(z_).first(std::max<std::size_t>(2, steps_ / 2)));
    }

    // Shrinks the standardised details at noise level sigma and writes them
    // back into `coeffs`; returns the degrees of freedom of the estimate.
    // With `levels`, the priors of the levels go there.
    double shrink(double sigma, std::span<double> coeffs, std::span<Level> levels,
                  std::size_t* n_levels)
    {
        double df = static_cast<double>(settings_.n_keep);
        if (!(sigma > 0.0)) {
            for (std::size_t k = 0; k < steps_; ++k) coeffs[removed_[k]] = z_[k] * spread_[k];
            return df + static_cast<double>(steps_);
        }
        for (double& z : z_) z /= sigma;
        const double t = settings_.threshold;
        switch (settings_.rule) {
        case Rule::hard:
            for (double& z : z_) {
                const bool kept = std::fabs(z) > t;
                df += kept;
                z = kept ? z : 0.0;
            }
            break;
        case Rule::soft:
            for (double& z : z_) {
                const double a = std::fabs(z);
                df += a > t;
                z = a > t ? std::copysign(a - t, z) : 0.0;
            }
            break;
        case Rule::empirical_bayes: {
            std::size_t start = 0, g = 0;
            for (const Group& group : groups_) {
                const auto z = std::span<double>(z_).subspan(start, group.size);
                x_abs_.resize(group.size);
                for (std::size_t i = 0; i < group.size; ++i) x_abs_[i] = std::fabs(z[i]);
                const LaplacePrior prior = fit_.prior(x_abs_, t_max_, settings_.rate);
                df += fit_.shrink(z, prior, z);
                if (!levels.empty() && g < levels.size()) {
                    levels[g] = {group.level, static_cast<int>(group.size), prior.weight,
                                 prior.rate};
                    *n_levels = g + 1;
                }
                start += group.size;
                ++g;
            }
            break;
        }
        }
        for (std::size_t k = 0; k < steps_; ++k)
            coeffs[removed_[k]] = z_[k] * sigma * spread_[k];
        return df;
    }

    // The inverse of the shrunk coefficients of a transform, added onto `sum`.
    void add_inverse(const transform::ForwardOutputs& t, std::span<const double> record,
                     std::size_t row_length, std::span<double> sum)
    {
        std::ranges::copy(t.coeffs, estimate_.begin());
        const std::size_t keep = settings_.n_keep;
        const transform::Lifted lifted{x_,
                                       t.lengths.first(keep),
                                       t.removed_lengths,
                                       t.remaining.first(keep),
                                       record.first(steps_ * row_length),
                                       {steps_, row_length}};
        transform::inverse(lifted, estimate_, steps_, remaining_out_, lengths_out_);
        for (std::size_t j = 0; j < n_; ++j) sum[j] += estimate_[j];
    }

    std::size_t steps() const { return steps_; }

private:
    std::span<const double> x_, y_;
    const Settings& settings_;
    std::size_t n_, steps_;
    std::vector<Group> groups_;
    double t_max_;
    std::vector<double> z_, spread_, x_abs_, estimate_, lengths_out_;
    std::vector<std::size_t> removed_;
    std::vector<int> remaining_out_;
    LaplaceFit fit_;
};

}  // namespace

std::vector<std::size_t> jittered_order(std::span<const double> x, std::span<const double> jitter,
                                        std::size_t n_keep, const transform::Settings& settings,
                                        TransformArrays& scratch)
{
    const std::size_t n = x.size(), steps = n - n_keep;
    std::vector<std::size_t> rank(n);
    std::iota(rank.begin(), rank.end(), std::size_t{0});
    std::ranges::sort(rank, [&](std::size_t a, std::size_t b) { return x[a] < x[b]; });
    std::vector<double> moved(x.begin(), x.end());
    for (std::size_t j = 0; j < n; ++j) {
        const double before = j > 0 ? x[rank[j]] - x[rank[j - 1]] : x[rank[1]] - x[rank[0]];
        const double after = j + 1 < n ? x[rank[j + 1]] - x[rank[j]] : before;
        moved[rank[j]] = x[rank[j]] + jitter[j] * std::min(before, after);
    }
    rank = {};
    const std::vector<double> zeros(n, 0.0);
    const transform::ForwardOutputs out{scratch.coeffs,    scratch.removed_lengths,
                                        scratch.lengths,   scratch.remaining,
                                        scratch.matrix,    {}};
    const transform::ForwardResult result =
        transform::forward(moved, zeros, n_keep, settings, {}, transform::MatrixMode::none, out);
    const record::Shape shape = result.record.shape();
    // Laid out in an array of its own, made once the forward's arrays are
    // gone, when `scratch` has no record.
    std::vector<double> own;
    std::span<double> record = std::span<double>(scratch.record);
    if (record.size() < shape.n_lines * shape.row_length) {
        own.resize(shape.n_lines * shape.row_length);
        record = own;
    }
    record = record.first(shape.n_lines * shape.row_length);
    result.record.lay_out(record);
    std::vector<std::size_t> order(steps);
    for (std::size_t k = 0; k < steps; ++k)
        order[k] = static_cast<std::size_t>(record[k * shape.row_length]) - 1;
    return order;
}

namespace {

// Adds the seconds since the last call onto `stage`.
class Stopwatch {
public:
    void charge(double& stage)
    {
        const auto now = std::chrono::steady_clock::now();
        stage += std::chrono::duration<double>(now - last_).count();
        last_ = now;
    }

private:
    std::chrono::steady_clock::time_point last_ = std::chrono::steady_clock::now();
};

transform::Settings nearest_of(const transform::Settings& main)
{
    // One neighbour gives every scheme the same prediction, the neighbour's value.
    return {transform::Prediction::fixed, {1, true}, lifting::Selection::closest, 1, main.boundary,
            {1, 1, 1}};
}

// The weight on the nearest-neighbour estimate g that minimises Stein's
// unbiased risk estimate of the blend (1 − b)·f + b·g,
//   |y − f − b(g − f)|² + 2σ²((1 − b)·df_f + b·df_g) − nσ²,
// a quadratic in b, clamped to [0, 1]. Without noise both estimates are the
// data up to rounding, and rounding is all that would choose b.
double blend_weight(std::span<const double> y, std::span<const double> f,
                    std::span<const double> g, double df_f, double df_g, double sigma)
{
    long double spread = 0.0L, along = 0.0L;
    for (std::size_t j = 0; j < y.size(); ++j) {
        const double u = g[j] - f[j];
        spread += static_cast<long double>(u * u);
        along += static_cast<long double>((y[j] - f[j]) * u);
    }
    if (sigma == 0.0 || spread == 0.0L) return 0.0;
    const double b = (static_cast<double>(along) - sigma * sigma * (df_g - df_f)) /
                     static_cast<double>(spread);
    return std::min(1.0, std::max(0.0, b));
}

}  // namespace

std::size_t record_row_bound(std::size_t n, const transform::Settings& settings)
{
    return 3 * std::min(2 * settings.n_side, n - 1) + 5;
}

std::uint64_t peak_bytes(std::size_t n, const Settings& settings)
{
    const std::uint64_t m = n, keep = settings.n_keep, steps = n - settings.n_keep;
    std::uint64_t row = record_row_bound(n, settings.transform);
    if (settings.blend)
        row = std::max<std::uint64_t>(row, record_row_bound(n, nearest_of(settings.transform)));
    // A pipeline: the standardised details with their spreads and points,
    // the inverse's outputs, and the prior fit's scratch for the largest
    // level (at most half the details, the finest).
    const std::uint64_t pipeline = 8 * 3 * steps + 8 * 2 * m + 4 * m +
                                   LaplaceFit::scratch_bytes(steps / 2 + 16);
    // A forward transform in row-norm mode holds the record being built (a
    // line of `row` reals and its start per step) and lays it out, the sorted
    // grid with its ranks, the remaining list and the shortest-first queue,
    // and the rows' headers and entries, which the dropping rule keeps to a
    // few dozen per row: 160 bytes a point bound what the benchmark's grids
    // need, with room. The inverse needs less than the forward.
    const std::uint64_t forward = 8 * steps * (row + 1) + 160 * m;
    // A worker: a transform's arrays (coefficients, lengths, norms, the kept
    // rows, the record), its two estimates, a removal order and the jittered
    // grid it comes from.
    const std::uint64_t arrays = 8 * (5 * m + keep * m + steps * row) + 4 * m;
    const std::size_t jobs = settings.orders - (settings.blend ? 0 : 1);
    const std::uint64_t workers = std::min(std::max<std::size_t>(settings.threads, 1), jobs);
    const std::uint64_t worker =
        pipeline + forward + arrays + 8 * steps + 8 * 3 * m + (workers > 1 ? 8 * 2 * m : 0);
    // The first transform's lists at full length.
    return std::max(pipeline + forward + 12 * m, workers * worker);
}

namespace {

// The transforms after the first, as jobs: job 0 is the nearest-neighbour
// transform in the first order (with the blend), job k ≥ 1 the main and the
// nearest-neighbour transform in order k + 1. A worker takes the next job,
// computes its estimates into arrays of its own, and adds them onto the
// sums when every earlier job has added its own: the sums are made in job
// order whatever the number of workers, so that every thread count gives
// the same bits.
class Jobs {
public:
    Jobs(const Readings& readings, const Settings& settings, const Outputs& out, double sigma)
        : readings_(readings), settings_(settings), out_(out), sigma_(sigma),
          count_(settings.orders - (settings.blend ? 0 : 1))
    {
    }

    std::size_t count() const { return count_; }

    // Runs every job on `threads` workers.
    void run(std::size_t threads)
    {
        Workers workers(count_);
        // With one worker the jobs come in order anyway: its estimates go
        // onto the sums at once, without arrays of its own.
        alone_ = threads <= 1;
        workers.run(threads, [this](Workers& w) { work(w); });
    }

    double df_main() const { return df_main_; }
    double df_nearest() const { return df_nearest_; }
    const StageSeconds& seconds() const { return seconds_; }

private:
    void work(Workers& workers)
    {
        const std::size_t n = readings_.x.size(), keep = settings_.n_keep;
        const transform::Settings nearest = nearest_of(settings_.transform);
        const std::size_t row_bound =
            std::max(record_row_bound(n, settings_.transform),
                     settings_.blend ? record_row_bound(n, nearest) : std::size_t{0});
        Pipeline pipeline(readings_, settings_);
        TransformArrays arrays(n, keep, n - keep, row_bound);
        std::vector<double> main(alone_ ? 0 : n), near(settings_.blend && !alone_ ? n : 0);
        StageSeconds seconds;
        Stopwatch clock;
        auto one = [&](const transform::Settings& transform, std::span<const std::size_t> order,
                       std::vector<double>& own, std::span<double> sum) {
            const transform::ForwardOutputs t = arrays.outputs();
            const std::size_t row_length = pipeline.forward(transform, order, t, arrays.record);
            clock.charge(seconds.forward);
            pipeline.standardise(t, arrays.record, row_length);
            const double df = pipeline.shrink(sigma_, t.coeffs, {}, nullptr);
            clock.charge(seconds.shrink);
            std::span<double> estimate = sum;
            if (!alone_) {
                std::ranges::fill(own, 0.0);
                estimate = own;
            }
            pipeline.add_inverse(t, arrays.record, row_length, estimate);
            clock.charge(seconds.inverse);
            return df;
        };
        while (const std::optional<std::size_t> job = workers.take()) {
            // With the blend job k is order k; without it, order k + 1.
            const std::size_t k = settings_.blend ? *job : *job + 1;
            double df_main = 0.0, df_nearest = 0.0;
            std::vector<std::size_t> order;
            if (k > 0) {
                order = jittered_order(readings_.x, readings_.jitter.subspan((k - 1) * n, n), keep,
                                       settings_.transform, arrays);
                clock.charge(seconds.orders);
                df_main = one(settings_.transform, order, main, out_.main);
            }
            if (settings_.blend) df_nearest = one(nearest, order, near, out_.nearest);

            workers.when([&] { return added_ == *job; }, [&] {
                if (k > 0) {
                    for (std::size_t j = 0; j < main.size(); ++j) out_.main[j] += main[j];
                    df_main_ += df_main;
                }
                if (settings_.blend) {
                    for (std::size_t j = 0; j < near.size(); ++j) out_.nearest[j] += near[j];
                    df_nearest_ += df_nearest;
                }
                ++added_;
            });
        }
        workers.when([] { return true; }, [&] {
            seconds_.orders += seconds.orders;
            seconds_.forward += seconds.forward;
            seconds_.shrink += seconds.shrink;
            seconds_.inverse += seconds.inverse;
        });
    }

    const Readings& readings_;
    const Settings& settings_;
    const Outputs& out_;
    double sigma_;
    std::size_t count_;
    bool alone_ = true;
    // Guarded by the workers' lock.
    std::size_t added_ = 0;
    double df_main_ = 0.0, df_nearest_ = 0.0;
    StageSeconds seconds_;
};

}  // namespace

Summary denoise(const Readings& readings, const Settings& settings, const Outputs& out)
{
    Summary summary;
    StageSeconds& seconds = summary.seconds;
    Stopwatch clock;
    std::ranges::fill(out.main, 0.0);
    if (settings.blend) std::ranges::fill(out.nearest, 0.0);

    // The first order of the main transform, into the caller's arrays: its
    // details give the noise level, its levels the priors reported.
    double df_main = 0.0;
    {
        // The forward fills its lists at full length; the caller keeps the
        // points that remain.
        const std::size_t n = readings.x.size(), keep = settings.n_keep;
        std::vector<double> lengths(n);
        std::vector<int> remaining(n);
        transform::ForwardOutputs first = out.first;
        first.lengths = lengths;
        first.remaining = remaining;
        Pipeline pipeline(readings, settings);
        summary.row_length = pipeline.forward(settings.transform, {}, first, out.record);
        clock.charge(seconds.forward);
        std::copy_n(lengths.begin(), keep, out.first.lengths.begin());
        std::copy_n(remaining.begin(), keep, out.first.remaining.begin());
        pipeline.standardise(first, out.record, summary.row_length);
        summary.sigma = settings.sigma ? *settings.sigma : pipeline.estimate_sigma();
        const bool report = settings.rule == Rule::empirical_bayes && summary.sigma > 0.0;
        df_main = pipeline.shrink(summary.sigma, first.coeffs,
                                  report ? out.levels : std::span<Level>{}, &summary.n_levels);
        clock.charge(seconds.shrink);
        pipeline.add_inverse(first, out.record, summary.row_length, out.main);
        clock.charge(seconds.inverse);
    }

    Jobs jobs(readings, settings, out, summary.sigma);
    if (jobs.count() > 0) jobs.run(Workers::used(settings.threads, jobs.count()));
    df_main += jobs.df_main();
    seconds.orders += jobs.seconds().orders;
    seconds.forward += jobs.seconds().forward;
    seconds.shrink += jobs.seconds().shrink;
    seconds.inverse += jobs.seconds().inverse;

    const auto orders = static_cast<double>(settings.orders);
    const std::size_t n = readings.x.size();
    for (double& v : out.main) v /= orders;
    summary.df_main = df_main / orders;
    if (settings.blend) {
        for (double& v : out.nearest) v /= orders;
        summary.df_nearest = jobs.df_nearest() / orders;
        summary.weight = blend_weight(readings.y, out.main, out.nearest, summary.df_main,
                                      summary.df_nearest, summary.sigma);
    }
    for (std::size_t j = 0; j < n; ++j)
        out.fit[j] = summary.weight > 0.0
                         ? out.main[j] + summary.weight * (out.nearest[j] - out.main[j])
                         : out.main[j];
    return summary;
}

}  // namespace varkel::denoise
