#include "lifting/predict.hpp"

#include <algorithm>
#include <array>
#include <cmath>

#include "linalg/small_symmetric.hpp"

namespace varkel::lifting {

namespace {

constexpr std::size_t m = linalg::small_order;

// Column functions of one position, in column order: [1,] u, u·u, u³. The
// cube goes through the power function.
template <std::size_t p>
std::array<double, p> columns(double u, bool intercept)
{
    std::array<double, p> row{};
    std::size_t c = 0;
    if (intercept) row[c++] = 1.0;
    if (c < p) row[c++] = u;
    if (c < p) row[c++] = u * u;
    if (c < p) row[c++] = std::pow(u, 3.0);
    return row;
}

// The fit with p columns (p ≤ 4 fixed at compile time, so that the normal
// equations live in registers and small arrays).
template <std::size_t p>
void fit(bool intercept, double centre, double scale, std::span<const double> x, Point removed,
         std::span<const Point> nbrs, std::span<double> weights, std::vector<double>& design)
{
    const std::size_t n = nbrs.size();
    design.resize(n * p);
    linalg::SmallMatrix gram{};
    for (std::size_t j = 0; j < n; ++j) {
        const std::array<double, p> row = columns<p>((x[nbrs[j]] - centre) / scale, intercept);
        std::copy(row.begin(), row.end(), design.begin() + j * p);
        for (std::size_t a = 0; a < p; ++a)
            for (std::size_t b = 0; b < p; ++b) gram[a * m + b] += row[a] * row[b];
    }
    const std::array<double, p> e = columns<p>((x[removed] - centre) / scale, intercept);

    // weights = e·G⁻¹·Xᵀ, formed as g = e·G⁻¹ first so that each weight is
    // one short dot product with its row of the design.
    const linalg::SmallMatrix inverse = linalg::inverse_small_symmetric(gram, p);
    std::array<double, p> g{};
    for (std::size_t a = 0; a < p; ++a)
        for (std::size_t b = 0; b < p; ++b) g[b] += e[a] * inverse[a * m + b];
    for (std::size_t j = 0; j < n; ++j) {
        const double* row = design.data() + j * p;
        double w = 0.0;
        for (std::size_t b = 0; b < p; ++b) w += g[b] * row[b];
        weights[j] = w;
    }
}

}  // namespace

void LocalFit::weights(Fit fit_, std::span<const double> x, Point removed,
                       std::span<const Point> nbrs, std::span<double> weights)
{
    const std::size_t n = nbrs.size();
    if (n == 1) {
        weights[0] = 1.0;
        return;
    }
    const Fit kept = columns_kept(fit_, n);
    const std::size_t p = static_cast<std::size_t>(kept.degree) + (kept.intercept ? 1 : 0);

    const double centre = kept.intercept ? x[removed] : 0.0;
    double scale = 0.0;
    for (Point q : nbrs) scale = std::max(scale, std::fabs(x[q] - centre));

    switch (p) {
    case 1: fit<1>(kept.intercept, centre, scale, x, removed, nbrs, weights, design_); break;
    case 2: fit<2>(kept.intercept, centre, scale, x, removed, nbrs, weights, design_); break;
    case 3: fit<3>(kept.intercept, centre, scale, x, removed, nbrs, weights, design_); break;
    default: fit<4>(kept.intercept, centre, scale, x, removed, nbrs, weights, design_); break;
    }
}

double weighted_sum(std::span<const double> weights, std::span<const Point> nbrs,
                    std::span<const double> coeffs)
{
    double sum = 0.0;
    for (std::size_t j = 0; j < nbrs.size(); ++j) sum += weights[j] * coeffs[nbrs[j]];
    return sum;
}

}  // namespace varkel::lifting
