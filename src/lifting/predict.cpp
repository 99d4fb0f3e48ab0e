#include "lifting/predict.hpp"

#include <algorithm>
#include <array>
#include <cmath>

#include "linalg/small_least_squares.hpp"

namespace varkel::lifting {

namespace {

// Column functions of one position, in column order: [1,] u, u·u, u³, the
// first p of them. The cube goes through the power function.
void columns(double u, bool intercept, std::size_t p, double* row)
{
    std::size_t c = 0;
    if (intercept) row[c++] = 1.0;
    if (c < p) row[c++] = u;
    if (c < p) row[c++] = u * u;
    if (c < p) row[c++] = std::pow(u, 3.0);
}

}  // namespace

double LocalFit::weights(Fit fit, std::span<const double> x, Point removed,
                         std::span<const Point> nbrs, std::span<double> weights)
{
    const std::size_t n = nbrs.size();
    if (n == 1) {
        weights[0] = 1.0;
        return 1.0;
    }
    const Fit kept = columns_kept(fit, n);
    const std::size_t p = static_cast<std::size_t>(kept.degree) + (kept.intercept ? 1 : 0);

    // u = (t − centre)·stretch / scale, with stretch 2 and scale the range
    // hi − lo (rather than stretch 1 over half the range, which is the same
    // but for a range of the smallest subnormals, whose half is 0).
    double centre = 0.0, stretch = 1.0, scale = 0.0;
    if (kept.intercept) {
        double lo = x[nbrs[0]], hi = lo;
        for (Point q : nbrs) {
            lo = std::min(lo, x[q]);
            hi = std::max(hi, x[q]);
        }
        scale = hi - lo;
        centre = lo + 0.5 * scale;
        stretch = 2.0;
    } else {
        for (Point q : nbrs) scale = std::max(scale, std::fabs(x[q]));
    }
    auto u = [&](double t) { return stretch * (t - centre) / scale; };

    design_.resize(n * p);
    for (std::size_t j = 0; j < n; ++j)
        columns(u(x[nbrs[j]]), kept.intercept, p, design_.data() + j * p);
    std::array<double, linalg::max_small_columns> e{};
    columns(u(x[removed]), kept.intercept, p, e.data());
    return linalg::least_squares_weights(design_, n, p, std::span<const double>(e).first(p),
                                         weights);
}

double weighted_sum(std::span<const double> weights, std::span<const Point> nbrs,
                    std::span<const double> coeffs)
{
    double sum = 0.0;
    for (std::size_t j = 0; j < nbrs.size(); ++j) sum += weights[j] * coeffs[nbrs[j]];
    return sum;
}

}  // namespace varkel::lifting
