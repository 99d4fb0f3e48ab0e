// The denoising pipeline in the core: the same bits on every number of
// threads, data without noise given back, and the engine's own account of
// its memory. (Its agreement with the R pipeline it replaced is tested from
// R, tests/testthat/test-denoise-engine.R.)
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "denoise/engine.hpp"

namespace {

using namespace varkel;

// Owns the input and the output buffers of one pipeline call. A test may change y or settings
// between construction and run(); each run overwrites the results of the one before, so whatever
// is to be compared must be copied out first.
struct Call {
    std::vector<double> x, y, jitter;
    denoise::Settings settings;
    std::vector<double> fit, main, nearest, coeffs, removed_lengths, lengths, matrix, norms, record;
    std::vector<int> remaining;
    std::vector<denoise::Level> levels = std::vector<denoise::Level>(denoise::max_levels);

    // `orders` must be at least 1, since orders − 1 is unsigned and would wrap at 0. The jitter
    // holds n moves for each order beyond the first: 600 points and 5 orders take 2400.
    Call(std::size_t n, std::size_t orders, bool blend, unsigned seed)
        : x(n), y(n), jitter((orders - 1) * n),
          settings{{transform::Prediction::fixed, {1, true}, lifting::Selection::symmetric, 1,
                    util::Boundary::reflect, {1, 1, 0}},
                   2, blend, denoise::Rule::empirical_bayes,
                   0.0, std::nullopt, std::nullopt, orders}
    {
        std::mt19937_64 random(seed);
        std::normal_distribution<double> gap(1.0, 0.4), noise(0.0, 0.3);
        std::uniform_real_distribution<double> move(-0.45, 0.45);
        double t = 0.0;
        for (std::size_t j = 0; j < n; ++j) {
            x[j] = t;
            // A gap drawn from mean 1 and deviation 0.4 is now and then negative; the absolute
            // value keeps t from stepping back.
            t += std::fabs(gap(random));
        }
        std::shuffle(x.begin(), x.end(), random);
        // Computed from the shuffled x, so each reading stays with its position. The comparison
        // adds a step of height 1 at a third of the grid, x > 200 for n = 600.
        for (std::size_t j = 0; j < n; ++j) y[j] = std::sin(x[j] / 20.0) + (x[j] > n / 3.0) + noise(random);
        for (double& v : jitter) v = move(random);
    }

    // Sizes every buffer from the current settings, so these may change between runs. n_keep must
    // not exceed n, or the unsigned `steps` wraps.
    denoise::Summary run()
    {
        const std::size_t n = x.size(), keep = settings.n_keep, steps = n - keep;
        fit.assign(n, 0.0);
        main.assign(n, 0.0);
        nearest.assign(settings.blend ? n : 0, 0.0);
        coeffs.assign(n, 0.0);
        removed_lengths.assign(steps, 0.0);
        lengths.assign(keep, 0.0);
        remaining.assign(keep, 0);
        matrix.assign(keep * n, 0.0);
        norms.assign(n, 0.0);
        record.assign(steps * denoise::record_row_bound(n, settings.transform), 0.0);
        // Built after the assigns, which may move the vectors' storage.
        const denoise::Outputs out{fit, main, nearest,
                                   {coeffs, removed_lengths, lengths, remaining, matrix, norms},
                                   record, levels};
        return denoise::denoise({x, y, jitter}, settings, out);
    }
};

TEST(Engine, EveryNumberOfThreadsGivesTheSameBits)
{
    for (bool blend : {true, false}) {
        Call call(600, 5, blend, 3);
        const denoise::Summary one = call.run();
        const std::vector<double> fit = call.fit, coeffs = call.coeffs;
        // The results are compared with ==, without tolerance, against the copies from the first
        // run.
        for (std::size_t threads : {2, 3, 8}) {
            call.settings.threads = threads;
            const denoise::Summary s = call.run();
            EXPECT_EQ(call.fit, fit) << threads << " threads, blend " << blend;
            EXPECT_EQ(call.coeffs, coeffs);
            EXPECT_EQ(s.sigma, one.sigma);
            EXPECT_EQ(s.weight, one.weight);
            EXPECT_EQ(s.df_main, one.df_main);
            EXPECT_EQ(s.df_nearest, one.df_nearest);
        }
    }
}

TEST(Engine, ALineComesBackAsItIs)
{
    Call call(400, 3, true, 4);
    for (std::size_t j = 0; j < call.x.size(); ++j) call.y[j] = 1.0 + 0.5 * call.x[j];
    const denoise::Summary s = call.run();
    EXPECT_LT(s.sigma, 1e-12);
    // The tolerance grows with the reading: at y = 201 it is about 2e-8.
    for (std::size_t j = 0; j < call.x.size(); ++j)
        EXPECT_NEAR(call.fit[j], call.y[j], 1e-10 * (1.0 + std::fabs(call.y[j])));
}

TEST(Engine, NoiseIsShrunkAndItsLevelFound)
{
    Call call(2048, 2, true, 5);
    const denoise::Summary s = call.run();
    EXPECT_NEAR(s.sigma, 0.3, 0.03);
    EXPECT_GT(s.n_levels, 3u);
    double before = 0.0, after = 0.0;
    for (std::size_t j = 0; j < call.x.size(); ++j) {
        // The constructor's signal without its noise; the two formulas must change together.
        const double truth = std::sin(call.x[j] / 20.0) + (call.x[j] > 2048 / 3.0);
        before += (call.y[j] - truth) * (call.y[j] - truth);
        after += (call.fit[j] - truth) * (call.fit[j] - truth);
    }
    // Noise of deviation 0.3 gives `before` near 2048 · 0.09 ≈ 184, so `after` must stay below
    // about 37.
    EXPECT_LT(after, 0.2 * before);
    EXPECT_GE(s.weight, 0.0);
    EXPECT_LE(s.weight, 1.0);
}

TEST(Engine, PeakMemoryGrowsWithTheSizeAndTheThreads)
{
    // Serves only for its settings; the pipeline is not run here.
    Call call(10, 5, true, 6);
    denoise::Settings s = call.settings;
    const std::uint64_t small = denoise::peak_bytes(1000, s), large = denoise::peak_bytes(100000, s);
    EXPECT_GT(large, 90 * small);
    s.threads = 4;
    EXPECT_GT(denoise::peak_bytes(100000, s), 3 * large);
    // A call of 10⁷ points with one order: a few hundred bytes a point.
    s.threads = 1;
    s.orders = 1;
    s.blend = false;
    const std::uint64_t huge = denoise::peak_bytes(10000000, s);
    EXPECT_GT(huge, std::uint64_t{100} * 10000000);
    // The bound, 10¹⁰, does not fit in 32 bits, hence the 64-bit factor.
    EXPECT_LT(huge, std::uint64_t{1000} * 10000000);
}

}  // namespace
