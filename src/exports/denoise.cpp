// The denoising pipeline, as the host calls it.
#include <algorithm>
#include <optional>
#include <vector>

#include "denoise/engine.hpp"
#include "denoise/smooth.hpp"
#include "denoise/transforms.hpp"
#include "exports/adapter.hpp"
#include "exports/extensions.hpp"
#include "util/sort.hpp"

using namespace varkel;
using exports::count;
using exports::transform_settings;
using exports::guarded;
using exports::in;
using exports::out;

// Views the caller's flat arrays as spans, so the fit, the record of the first transform and the
// norms are written in place. Only the level priors take a detour through a local vector, since
// they come back as structs and leave as four parallel arrays. The memory estimate is settled
// before the work starts, so a refused call has touched nothing but bytes, status and
// memory_limit.
VARKEL_EXPORT void varkel_denoise(double* x, double* y, int* n, int* n_keep, int* scheme,
                                  int* intercept, int* n_side, int* closest, int* boundary_mode,
                                  int* rule, double* threshold, double* rate, double* sigma,
                                  int* orders, double* jitter, int* blend, int* threads,
                                  double* reserve, double* memory_limit,
                                  int* status, double* bytes, double* fit, double* main,
                                  double* nearest, double* summary, int* n_levels, int* level,
                                  int* details, double* weight, double* level_rate,
                                  double* coeffs, double* removed_lengths, double* lengths,
                                  double* lca, int* remaining, int* row_length, double* matrix,
                                  double* norms, double* seconds)
{
    guarded("varkel_denoise", [&] {
        const std::size_t points = count(n), keep = count(n_keep), many = count(orders);
        // The initialisers go by position and must follow the order of the fields in Settings. A
        // rule code other than 2 or 3 selects empirical Bayes. A rate or sigma that is zero,
        // negative or NaN becomes an empty optional, which asks the engine to estimate it.
        const denoise::Settings settings{
            transform_settings(*scheme, *intercept, *closest, count(n_side), *boundary_mode),
            keep,
            *blend == 1,
            *rule == 2   ? denoise::Rule::hard
            : *rule == 3 ? denoise::Rule::soft
                         : denoise::Rule::empirical_bayes,
            *threshold,
            *rate > 0.0 ? std::optional<double>(*rate) : std::nullopt,
            *sigma > 0.0 ? std::optional<double>(*sigma) : std::nullopt,
            many,
            count(threads)};

        // The reserve is built once the call's own memory is released.
        const double needed =
            std::max(static_cast<double>(denoise::peak_bytes(points, settings)), *reserve);
        // Written as a negated comparison so that a NaN limit also falls back to the available
        // memory. The value is stored before the test below, so the caller can report the limit
        // its call was measured against.
        if (!(*memory_limit > 0.0)) *memory_limit = static_cast<double>(host::available_memory());
        *bytes = needed;
        *status = needed > *memory_limit ? 1 : 0;
        // This leaves only the lambda: guarded() sees a normal return and reports no failure, so
        // the caller has to read status to learn that nothing was computed.
        if (*status != 0) return;

        // The subtraction is unsigned and relies on n_keep being at most n; a larger n_keep would
        // wrap to a huge count, and the spans below are sized from it. With n = 100 and n_keep = 2
        // there are 98 steps.
        const std::size_t steps = points - keep;
        std::vector<denoise::Level> levels(denoise::max_levels);
        // The nearest array is viewed only with blending on, and is an empty span otherwise. The
        // lca span takes the widest row a record can have for every step, although the row length
        // in use is known only afterwards: with n = 100, n_keep = 2 and n_side = 2 the bound is
        // 3·4 + 5 = 17, so the caller must provide 98·17 = 1666 values.
        const denoise::Outputs outputs{
            out(fit, points),
            out(main, points),
            out(nearest, settings.blend ? points : 0),
            {out(coeffs, points), out(removed_lengths, steps), out(lengths, keep),
             out(remaining, keep), out(matrix, keep * points), out(norms, points)},
            out(lca, steps * denoise::record_row_bound(points, settings.transform)),
            levels};
        // The first order needs no moves, so four orders on 100 points read 300. The test also
        // keeps many − 1 from wrapping when orders is 0, because this routine does not raise the
        // count to 1.
        const denoise::Readings readings{in(x, points), in(y, points),
                                         in(jitter, many > 1 ? (many - 1) * points : 0)};
        const denoise::Summary s = denoise::denoise(readings, settings, outputs);
        summary[0] = s.sigma;
        summary[1] = s.weight;
        summary[2] = s.df_main;
        summary[3] = s.df_nearest;
        *n_levels = static_cast<int>(s.n_levels);
        // Only the first n_levels entries are filled; the rest of the caller's four arrays keep
        // what they held.
        for (std::size_t g = 0; g < s.n_levels; ++g) {
            level[g] = levels[g].level;
            details[g] = levels[g].details;
            weight[g] = levels[g].weight;
            level_rate[g] = levels[g].rate;
        }
        *row_length = static_cast<int>(s.row_length);
        seconds[0] = s.seconds.orders;
        seconds[1] = s.seconds.forward;
        seconds[2] = s.seconds.shrink;
        seconds[3] = s.seconds.inverse;
    });
}

// The scheme, the rule and the thresholds are not asked for, so the answer cannot depend on them.
// The reserve competes with the engine's peak instead of adding to it, as the two are not held at
// once: held 1000, peak 5000 and reserve 8000 give 9000 bytes.
VARKEL_EXPORT void varkel_denoise_bytes(int* n, int* n_keep, int* n_side, int* blend, int* orders,
                                        int* threads, double* held, double* reserve,
                                        double* bytes, double* available)
{
    guarded("varkel_denoise_bytes", [&] {
        denoise::Settings settings{};
        settings.transform.n_side = count(n_side);
        settings.n_keep = count(n_keep);
        settings.blend = *blend == 1;
        settings.orders = std::max<std::size_t>(count(orders), 1);
        settings.threads = count(threads);
        *bytes = std::max(*held, 0.0) +
                 std::max(static_cast<double>(denoise::peak_bytes(count(n), settings)), *reserve);
        *available = static_cast<double>(host::available_memory());
    });
}

// Makes no memory check of its own; a caller that wants one asks varkel_denoise_transforms_bytes
// first. The estimates lie candidate after candidate in fits, so with n = 100 the third
// candidate's begin at index 200.
VARKEL_EXPORT void varkel_denoise_transforms(
    double* x, double* y, double* line, double* s2, int* n_s2, double* counts, int* n_counts,
    int* n, int* n_keep,
    int* boundary_mode, int* n_candidates, int* scheme, int* intercept, int* n_side,
    int* closest, int* trend, int* orders, int* first_given, double* jitter, int* threads, int* rule,
    double* threshold, double* rate, double* t_max, double* fits, double* df, double* coeffs,
    int* n_groups, double* weight, double* level_rate)
{
    guarded("varkel_denoise_transforms", [&] {
        // At least one order, so that many − 1 in the length of the jitter span below cannot wrap.
        const std::size_t points = count(n), many = std::max<std::size_t>(count(orders), 1);
        const std::size_t k = count(n_candidates);
        // The input holds only a span of these, so the vector has to live until fit_transforms
        // returns.
        std::vector<denoise::Candidate> candidates;
        candidates.reserve(k);
        for (std::size_t c = 0; c < k; ++c)
            candidates.push_back({transform_settings(scheme[c], intercept[c], closest[c],
                                                     count(n_side + c), *boundary_mode),
                                  trend[c] == 1});
        const denoise::Rule chosen = *rule == 2   ? denoise::Rule::hard
                                     : *rule == 3 ? denoise::Rule::soft
                                                  : denoise::Rule::empirical_bayes;
        // One variance stays a span of length 1, which the fit reads as every point's; any other
        // n_s2 is taken to mean n values. first_given is dropped when there is a single order,
        // since no later order would be left to make.
        const denoise::TransformsInput input{
            in(x, points), in(y, points), {line[0], line[1], line[2]},
            in(s2, *n_s2 == 1 ? 1 : points), in(counts, *n_counts == 0 ? 0 : points),
            in(jitter, (many - 1) * points), count(n_keep), candidates, many, chosen, *threshold,
            *rate > 0.0 ? std::optional<double>(*rate) : std::nullopt, *t_max,
            *first_given == 1 && many > 1, std::max<std::size_t>(count(threads), 1)};
        const std::size_t room = count(n_groups);
        std::vector<denoise::LaplacePrior> priors(room);
        denoise::fit_transforms(input, {out(fits, k * points), out(df, k), out(coeffs, points),
                                        priors});
        // With the first order given, the caller's weight and level_rate already hold the priors
        // of the earlier call. The local priors were never loaded from them, so copying back here
        // could overwrite good values.
        if (input.first_given) return;
        for (std::size_t g = 0; g < room; ++g) {
            weight[g] = priors[g].weight;
            level_rate[g] = priors[g].rate;
        }
    });
}

// Passing false for the first order being given counts the most jobs, so the estimate also covers
// a call that skips that order. With 8 threads, 3 orders and 2 candidates there are 6 jobs and at
// most 6 workers, against 4 when the first is given.
VARKEL_EXPORT void varkel_denoise_transforms_bytes(int* n, int* n_keep, int* n_side,
                                                   int* n_candidates, int* orders, int* threads,
                                                   double* held, double* bytes,
                                                   double* available)
{
    guarded("varkel_denoise_transforms_bytes", [&] {
        const std::size_t points = count(n);
        transform::Settings settings{};
        settings.n_side = count(n_side);
        const std::size_t workers = denoise::transforms_workers(
            count(threads), std::max<std::size_t>(count(orders), 1),
            std::max<std::size_t>(count(n_candidates), 1), false);
        *bytes = std::max(*held, 0.0) +
                 static_cast<double>(denoise::transforms_peak_bytes(
                     points, count(n_keep), denoise::record_row_bound(points, settings), workers));
        *available = static_cast<double>(host::available_memory());
    });
}

VARKEL_EXPORT void varkel_denoise_smooth(double* x, double* y, double* v, double* counts, int* n,
                                         int* most, double* fit, double* df, int* n_nodes,
                                         double* nodes, double* values, double* lambda)
{
    guarded("varkel_denoise_smooth", [&] {
        // The node arrays are sized by the same rule the fit uses, min(n, most): 50 points with
        // most = 200 need room for 50 nodes.
        const std::size_t points = count(n), room = denoise::smooth_nodes(points, count(most));
        const denoise::SmoothResult r = denoise::smooth_fit(
            {in(x, points), in(y, points), in(v, points), in(counts, points), count(most)},
            {out(fit, points), out(nodes, room), out(values, room)});
        *df = r.df;
        *n_nodes = static_cast<int>(r.nodes);
        *lambda = r.lambda;
    });
}

VARKEL_EXPORT void varkel_denoise_smooth_bytes(int* n, int* most, double* held, double* bytes,
                                               double* available)
{
    guarded("varkel_denoise_smooth_bytes", [&] {
        *bytes = std::max(*held, 0.0) +
                 static_cast<double>(denoise::smooth_peak_bytes(count(n), count(most)));
        *available = static_cast<double>(host::available_memory());
    });
}
