// The variances of the coefficients under independent noise, carried as
// covariances from step to step, against the transform matrix: its squared
// row norms (unit noise) and its squares weighted by the noise variances.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "denoise/covariances.hpp"
#include "record/record.hpp"
#include "support/grid_families.hpp"
#include "transform/reference.hpp"

namespace {

using namespace varkel::testing;

struct Case {
    Family family;
    int scheme, n_side, intercept;
};

void PrintTo(const Case& c, std::ostream* os)
{
    *os << name(c.family) << " scheme " << c.scheme << " side " << c.n_side << " intercept "
        << c.intercept;
}

std::vector<Case> all_cases()
{
    std::vector<Case> cases;
    for (Family family : all_families)
        for (int scheme = 1; scheme <= 5; ++scheme)
            cases.push_back({family, scheme, 1 + scheme % 2, scheme == 3 ? 0 : 1});
    return cases;
}

ForwardCall call_on(const Case& c, std::size_t n)
{
    ForwardCall call;
    call.x = make_family_grid(c.family, n);
    call.y.assign(n, 0.0);
    call.n_keep = 2;
    call.scheme = c.scheme;
    call.n_side = c.n_side;
    call.intercept = c.intercept;
    return call;
}

// The variances of every coefficient after the steps of a forward result.
std::vector<double> replayed_variances(const ForwardResult& f, std::span<const double> noise,
                                       std::size_t* peak = nullptr)
{
    varkel::denoise::NoiseCovariances covariances(noise);
    const std::size_t n = noise.size(), steps = f.removed_lengths.size();
    const auto row_length = static_cast<std::size_t>(f.row_length);
    std::vector<double> variances(n);
    std::vector<std::size_t> nbrs;
    std::vector<double> weights, update_coeffs;
    for (std::size_t i = 0; i < steps; ++i) {
        const varkel::record::Line line(f.lca, row_length, i);
        const std::size_t count = line.n_nbrs();
        nbrs.resize(count);
        weights.resize(count);
        update_coeffs.resize(count);
        for (std::size_t k = 0; k < count; ++k) {
            nbrs[k] = static_cast<std::size_t>(line.nbr(k) - 1);
            weights[k] = line.weight(k);
            update_coeffs[k] = line.update_coeff(k);
        }
        const auto r = static_cast<std::size_t>(line.removed() - 1);
        variances[r] = covariances.remove(r, nbrs, weights, update_coeffs);
    }
    for (std::size_t p = 0; p < f.remaining.size() - steps; ++p) {
        const auto q = static_cast<std::size_t>(f.remaining[p] - 1);
        variances[q] = covariances.variance(q);
    }
    if (peak) *peak = covariances.peak_partners();
    return variances;
}

class Variances : public ::testing::TestWithParam<Case> {};

// Unit noise: the squared row norms of the transform matrix, as row-norm
// mode adds them up. The covariances reach a detail's variance as a
// difference of terms of its points' size, hence the tolerance.
TEST_P(Variances, UnderUnitNoiseAreTheSquaredRowNorms)
{
    const std::size_t n = 800;
    ForwardCall c = call_on(GetParam(), n);
    c.track_matrix = 1;
    c.norm_mode = 1;
    c.norms.assign(n, 0.0);
    const ForwardResult f = library_forward(c);
    const std::vector<double> unit(n, 1.0);
    const std::vector<double> variances = replayed_variances(f, unit);
    for (std::size_t q = 0; q < n; ++q)
        EXPECT_NEAR(variances[q], f.norms[q], 1e-12 * f.norms[q]) << "point " << q + 1;
}

// Noise whose variance changes along the grid: Σ_j M_qj² s_j² from the full
// matrix.
TEST_P(Variances, FollowTheNoiseVariancesOfTheReadings)
{
    const std::size_t n = 400;
    ForwardCall c = call_on(GetParam(), n);
    c.track_matrix = 1;
    const ForwardResult f = library_forward(c);
    std::vector<double> noise(n);
    for (std::size_t j = 0; j < n; ++j) noise[j] = 0.01 + std::pow(static_cast<double>(j) / n, 2);
    const std::vector<double> variances = replayed_variances(f, noise);
    for (std::size_t q = 0; q < n; ++q) {
        double expected = 0.0;
        for (std::size_t j = 0; j < n; ++j) expected += f.matrix[q * n + j] * f.matrix[q * n + j] * noise[j];
        EXPECT_NEAR(variances[q], expected, 1e-12 * expected) << "point " << q + 1;
    }
}

INSTANTIATE_TEST_SUITE_P(GridFamilies, Variances, ::testing::ValuesIn(all_cases()));

// The tails of the sweeps on an evenly spaced grid would give every
// coefficient a partner in every point swept before it; with the small ones
// dropped each keeps a few dozen.
TEST(VarianceStorage, StaysLinearOnAnEvenlySpacedGrid)
{
    const std::size_t n = 20000;
    const ForwardResult f = library_forward(call_on({Family::even, 1, 1, 1}, n));
    std::size_t peak = 0;
    replayed_variances(f, std::vector<double>(n, 1.0), &peak);
    EXPECT_LE(peak, 40 * n);
}

}  // namespace
