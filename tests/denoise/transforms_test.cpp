// The candidate transforms under a noise variance per point: with one level
// for every point and one candidate they are the older engine's estimate of
// the same transform and orders at that level, and a second candidate does
// not change the first's. (Their agreement with the R code they replaced is
// tested from R, tests/testthat/test-denoise-transforms.R.)
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "denoise/engine.hpp"
#include "denoise/transforms.hpp"

namespace {

using namespace varkel;

// The transform most tests here run. cubic below differs from it in three numbers and keeps its
// selection and boundary rule, so the pair gives two candidates that compute different things from
// the same points.
const transform::Settings linear{transform::Prediction::fixed, {1, true},
                                 lifting::Selection::symmetric, 1, util::Boundary::reflect,
                                 {1, 1, 0}};
const transform::Settings cubic{transform::Prediction::fixed, {3, true},
                                lifting::Selection::symmetric, 2, util::Boundary::reflect,
                                {3, 1, 0}};

// Synthetic readings for a given seed. jitter holds one run of n values for each order after the
// first, (orders − 1)·n in all: none for one order, 1000 for n = 500 and three orders. orders must
// be at least 1, since orders − 1 is unsigned and would wrap at 0.
struct Data {
    std::vector<double> x, y, jitter;
    Data(std::size_t n, std::size_t orders, unsigned seed) : x(n), y(n), jitter((orders - 1) * n)
    {
        std::mt19937_64 random(seed);
        std::normal_distribution<double> gap(1.0, 0.4), noise(0.0, 0.3);
        std::uniform_real_distribution<double> move(-0.45, 0.45);
        double t = 0.0;
        for (double& v : x) {
            // The position is stored before the step is added, so the first one is 0. The absolute
            // value keeps a rare negative gap from sending the points backwards.
            v = t;
            t += std::fabs(gap(random));
        }
        // The points reach the fit out of order along x. y is computed from x[j] after the
        // shuffle, so each reading still belongs to its position.
        std::shuffle(x.begin(), x.end(), random);
        // A slow sine, a jump of 1 and noise. The comparison counts as 0 or 1: with n = 600,
        // readings at positions above 200 are raised by 1.
        for (std::size_t j = 0; j < n; ++j) y[j] = std::sin(x[j] / 20.0) + (x[j] > n / 3.0) + noise(random);
        for (double& v : jitter) v = move(random);
    }
};

// fits holds n values for each candidate, one candidate after another, and df one value for each
// candidate. coefficients has room for n values however many candidates there are.
struct Fitted {
    std::vector<double> fits, df, coefficients;
};

// Runs the candidates with one noise level for all points: sigma² is written out n times and every
// count is 1. The arrays must have their full size before the call, which fills them in place.
Fitted fit(const Data& d, std::span<const denoise::Candidate> candidates, std::size_t orders,
           double sigma, denoise::Rule rule)
{
    const std::size_t n = d.x.size();
    const std::vector<double> s2(n, sigma * sigma), counts(n, 1.0);
    Fitted out{std::vector<double>(candidates.size() * n), std::vector<double>(candidates.size()),
               std::vector<double>(n)};
    // The call needs somewhere to write its priors, but the tests that use this helper do not look
    // at them.
    std::vector<denoise::LaplacePrior> priors(denoise::max_levels);
    denoise::fit_transforms({d.x, d.y, {}, s2, counts, d.jitter, 2, candidates, orders, rule,
                             1.5, std::nullopt, std::sqrt(2.0 * std::log(static_cast<double>(n)))},
                            {out.fits, out.df, out.coefficients, priors});
    return out;
}

// Both engines get the same readings, jitter, rule and sigma, so that only the way the noise is
// described differs: a variance for each point here, a single sigma there.
TEST(Transforms, OneLevelAndOneCandidateGiveTheOlderEnginesEstimate)
{
    for (denoise::Rule rule : {denoise::Rule::empirical_bayes, denoise::Rule::hard,
                               denoise::Rule::soft}) {
        // With one order the jitter is empty and only the unjittered path is compared; with three,
        // the other two orders have to agree as well.
        for (std::size_t orders : {1, 3}) {
            const Data d(500, orders, 7);
            const std::size_t n = d.x.size(), keep = 2, steps = n - keep;
            const double sigma = 0.3;
            const denoise::Candidate one[] = {{linear, false}};
            const Fitted ours = fit(d, one, orders, sigma, rule);

            denoise::Settings settings{linear, keep, false, rule, 1.5, std::nullopt, sigma, orders};
            // The older engine writes into buffers sized by its caller. With n = 500 and 2 points
            // kept there are 498 steps, and the record needs room for the largest row at each of
            // them.
            std::vector<double> f(n), main(n), coeffs(n), removed_lengths(steps), lengths(keep),
                matrix(keep * n), norms(n), record(steps * denoise::record_row_bound(n, linear));
            std::vector<int> remaining(keep);
            std::vector<denoise::Level> levels(denoise::max_levels);
            const denoise::Summary s = denoise::denoise(
                {d.x, d.y, d.jitter}, settings,
                {f, main, {}, {coeffs, removed_lengths, lengths, remaining, matrix, norms}, record,
                 levels});
            double gap = 0.0;
            // The comparison is with main, not f. Only the largest difference is kept, so a
            // failure reports once and not up to 500 times.
            for (std::size_t j = 0; j < n; ++j) gap = std::max(gap, std::fabs(ours.fits[j] - main[j]));
            EXPECT_LT(gap, 1e-12) << static_cast<int>(rule) << ", " << orders << " orders";
            // There the degrees of freedom count in units of the noise variance.
            EXPECT_NEAR(ours.df[0], sigma * sigma * s.df_main, 1e-10 * n);
            for (std::size_t j = 0; j < n; ++j) EXPECT_NEAR(ours.coefficients[j], coeffs[j], 1e-12);
        }
    }
}

// Equality is exact, with no tolerance: adding a candidate must not change even the rounding of
// the first one's results.
TEST(Transforms, ACandidateIsTheSameBesideOthers)
{
    const Data d(400, 3, 8);
    const std::size_t n = d.x.size();
    const denoise::Candidate alone[] = {{linear, true}};
    const denoise::Candidate both[] = {{linear, true}, {cubic, false}};
    const Fitted one = fit(d, alone, 3, 0.3, denoise::Rule::empirical_bayes);
    const Fitted two = fit(d, both, 3, 0.3, denoise::Rule::empirical_bayes);
    // The first n of the 2n fits belong to the first candidate; the cubic one's follow and are not
    // compared.
    EXPECT_EQ(std::vector<double>(two.fits.begin(), two.fits.begin() + static_cast<std::ptrdiff_t>(n)),
              one.fits);
    EXPECT_EQ(two.df[0], one.df[0]);
    // The coefficients stay those of the first candidate when a second is added, so the order of
    // the candidates matters to a caller who reads them.
    EXPECT_EQ(two.coefficients, one.coefficients);
}

// Fitting one order first and then asking for the rest must end in the same bits as fitting all
// four in one call.
TEST(Transforms, TheFirstOrderGivenGivesTheWholeCallsBits)
{
    const Data d(600, 4, 9);
    const std::size_t n = d.x.size();
    const denoise::Candidate both[] = {{linear, true}, {cubic, false}};
    const std::vector<double> s2(n, 0.09), counts(n, 1.0);
    const double t_max = std::sqrt(2.0 * std::log(static_cast<double>(n)));
    const auto input = [&](std::size_t orders, bool first_given) {
        return denoise::TransformsInput{
            d.x, d.y, {0.25, 0.0, 0.0}, s2, counts, d.jitter, 2, both, orders,
            denoise::Rule::empirical_bayes, 1.5, std::nullopt, t_max, first_given};
    };
    // The results are read from f and priors after the call, so these outputs refer to the
    // caller's vectors and do not hold copies. The vectors must outlive the call and keep their
    // size.
    const auto outputs = [&](Fitted& f, std::vector<denoise::LaplacePrior>& priors) {
        return denoise::TransformsOutputs{f.fits, f.df, f.coefficients, priors};
    };
    Fitted whole{std::vector<double>(2 * n), std::vector<double>(2), std::vector<double>(n)};
    // The copy is taken while whole is still all zeros, so later agreement between the two has to
    // come from the calls.
    Fitted given = whole;
    std::vector<denoise::LaplacePrior> whole_priors(denoise::max_levels),
        given_priors(denoise::max_levels);
    denoise::fit_transforms(input(4, false), outputs(whole, whole_priors));
    denoise::fit_transforms(input(1, false), outputs(given, given_priors));
    // This call goes on from what the one before left in given and given_priors, so the two must
    // run in this order and on the same outputs. The inputs are otherwise the same, the full
    // jitter included.
    denoise::fit_transforms(input(4, true), outputs(given, given_priors));
    EXPECT_EQ(given.fits, whole.fits);
    EXPECT_EQ(given.df, whole.df);
    EXPECT_EQ(given.coefficients, whole.coefficients);
    // Every slot is compared, including any the fit leaves alone; both vectors start out alike.
    for (std::size_t g = 0; g < denoise::max_levels; ++g) {
        EXPECT_EQ(given_priors[g].weight, whole_priors[g].weight) << g;
        EXPECT_EQ(given_priors[g].rate, whole_priors[g].rate) << g;
    }
}

// The line is taken out as the readings less it would be, and one variance
// for all points or no counts for one reading a point give the bits of the
// n values they stand for.
TEST(Transforms, TheLineOneVarianceAndNoCountsStandForTheirArrays)
{
    const Data d(300, 2, 10);
    const std::size_t n = d.x.size();
    // The value at the centre, the slope and the centre: at x = 150 the line is 0.3 + 0.002·50 =
    // 0.4.
    const denoise::TrendLine line{0.3, 0.002, 100.0};
    const std::vector<double> all_s2(n, 0.09), one_s2{0.09}, ones(n, 1.0);
    const double t_max = std::sqrt(2.0 * std::log(static_cast<double>(n)));
    std::vector<double> less_line(n);
    // The results are compared bit for bit, so the grouping matters: the same line multiplied out
    // could round differently and fail the test.
    for (std::size_t j = 0; j < n; ++j) less_line[j] = d.y[j] - (0.3 + 0.002 * (d.x[j] - 100.0));
    const auto run = [&](std::span<const double> y, bool trend, std::span<const double> counts,
                         std::span<const double> s2) {
        // The flag decides whether the line is taken out for this candidate. The line itself is
        // passed on every run, and with trend false it has no effect.
        const denoise::Candidate one[] = {{linear, trend}};
        Fitted f{std::vector<double>(n), std::vector<double>(1), std::vector<double>(n)};
        std::vector<denoise::LaplacePrior> priors(denoise::max_levels);
        denoise::fit_transforms({d.x, y, line, s2, counts, d.jitter, 2, one, 2,
                                 denoise::Rule::empirical_bayes, 1.5, std::nullopt, t_max},
                                {f.fits, f.df, f.coefficients, priors});
        return f;
    };
    const Fitted with_line = run(d.y, true, ones, all_s2);
    const Fitted by_hand = run(less_line, false, ones, all_s2);
    const Fitted no_counts = run(d.y, true, {}, all_s2);
    // Both short forms at once: no counts, and a single variance for all 300 points.
    const Fitted one_variance = run(d.y, true, {}, one_s2);
    // Equal fits also show that the line is not added back: a caller who wants the readings' own
    // level has to add it.
    EXPECT_EQ(with_line.fits, by_hand.fits);
    EXPECT_EQ(with_line.coefficients, by_hand.coefficients);
    EXPECT_EQ(no_counts.fits, with_line.fits);
    EXPECT_EQ(no_counts.df, with_line.df);
    EXPECT_EQ(one_variance.fits, with_line.fits);
    EXPECT_EQ(one_variance.df, with_line.df);
}

// The jobs on 1, 2, 3 and 7 threads give the same bits, whichever finished
// first: on a grid of 1000 points (not a power of two) with repeated
// readings and a noise level that varies along x, with three candidates
// (one on the readings less the line); under the empirical Bayes and the
// soft rule; the whole call and its orders after a given first; and with
// more threads than jobs.
TEST(Transforms, EveryNumberOfThreadsGivesTheSameBits)
{
    const Data d(1000, 5, 11);
    const std::size_t n = d.x.size();
    const transform::Settings nearest{transform::Prediction::fixed, {1, true},
                                      lifting::Selection::closest, 1, util::Boundary::reflect,
                                      {1, 1, 1}};
    const denoise::Candidate three[] = {{linear, true}, {cubic, true}, {nearest, false}};
    std::vector<double> s2(n), counts(n);
    std::mt19937_64 random(12);
    std::uniform_int_distribution<int> readings(1, 3);
    for (std::size_t j = 0; j < n; ++j) {
        counts[j] = readings(random);
        // The noise rises along x, from 0.1 at x = 0 to about 0.5 at the far end. The variance is
        // divided by the count, as for a mean of that many readings: at x = 500 with 2 readings,
        // 0.3² / 2 = 0.045.
        const double sd = 0.1 + 0.4 * d.x[j] / static_cast<double>(n);
        s2[j] = sd * sd / counts[j];
    }
    const double t_max = std::sqrt(2.0 * std::log(static_cast<double>(n)));
    // With three candidates these make 15, 12, 9 and 3 jobs, a given first order taking its three
    // away. The last case has fewer jobs than the 7 threads.
    struct Case {
        denoise::Rule rule;
        std::size_t orders;
        bool first_given;
    } cases[] = {{denoise::Rule::empirical_bayes, 5, false},
                 {denoise::Rule::empirical_bayes, 5, true},
                 {denoise::Rule::soft, 3, false},
                 {denoise::Rule::empirical_bayes, 1, false}};
    for (const Case& c : cases) {
        const auto run = [&](std::size_t threads) {
            // Each run starts from fresh zeroed arrays, so no result can carry over from another
            // number of threads.
            Fitted f{std::vector<double>(3 * n), std::vector<double>(3), std::vector<double>(n)};
            std::vector<denoise::LaplacePrior> priors(denoise::max_levels);
            const auto input = [&](std::size_t orders, bool given) {
                return denoise::TransformsInput{
                    d.x, d.y, {0.5, 0.001, 400.0}, s2, counts, d.jitter, 2, three, orders,
                    c.rule, 1.0, std::nullopt, t_max, given, threads};
            };
            // The first order is also fitted on the number of threads under test, so both stages
            // are covered.
            if (c.first_given)
                denoise::fit_transforms(input(1, false), {f.fits, f.df, f.coefficients, priors});
            denoise::fit_transforms(input(c.orders, c.first_given),
                                    {f.fits, f.df, f.coefficients, priors});
            return std::pair{f, priors};
        };
        // The run on one thread is the reference for the others.
        const auto [one, one_priors] = run(1);
        for (std::size_t threads : {2, 3, 7}) {
            const auto [many, priors] = run(threads);
            const std::string where = std::to_string(threads) + " threads, rule " +
                                      std::to_string(static_cast<int>(c.rule)) + ", " +
                                      std::to_string(c.orders) + " orders";
            EXPECT_EQ(many.fits, one.fits) << where;
            EXPECT_EQ(many.df, one.df) << where;
            EXPECT_EQ(many.coefficients, one.coefficients) << where;
            for (std::size_t g = 0; g < denoise::max_levels; ++g) {
                EXPECT_EQ(priors[g].weight, one_priors[g].weight) << where << ", group " << g;
                EXPECT_EQ(priors[g].rate, one_priors[g].rate) << where << ", group " << g;
            }
        }
    }
}

// The estimate of the memory grows with the workers a call can start, one
// transform's arrays a worker, and no more: more threads than jobs add
// nothing, and one worker's is the estimate as it was.
TEST(Transforms, PeakMemoryGrowsWithTheWorkersUsed)
{
    const std::size_t n = 100000, keep = 2, row = denoise::record_row_bound(n, cubic);
    // The workers are the threads asked for, at most one a job and at least one. Jobs are orders
    // times candidates, less one order if the first is given: 16 threads for (5 − 1)·3 = 12 jobs
    // give 12, and 0 threads still give 1.
    EXPECT_EQ(denoise::transforms_workers(4, 5, 3, false), 4u);
    EXPECT_EQ(denoise::transforms_workers(7, 1, 3, false), 3u);
    EXPECT_EQ(denoise::transforms_workers(16, 5, 3, true), 12u);
    EXPECT_EQ(denoise::transforms_workers(0, 5, 3, false), 1u);
    const std::uint64_t one = denoise::transforms_peak_bytes(n, keep, row, 1);
    EXPECT_EQ(denoise::transforms_peak_bytes(n, keep, row), one);
    const std::uint64_t two = denoise::transforms_peak_bytes(n, keep, row, 2),
                        four = denoise::transforms_peak_bytes(n, keep, row, 4);
    // A worker's share: more than a forward transform's peak, less than the whole.
    const std::uint64_t forward = transform::forward_peak_bytes(
        n, keep, row, transform::MatrixMode::row_norms, true);
    // Going from two to four workers adds two shares, hence the factor 2 on both bounds.
    EXPECT_GT(four - two, 2 * forward);
    EXPECT_LT(four - two, 2 * one);
    EXPECT_LT(two, 2 * one);
}

}  // namespace
