#include "lifting/predict.hpp"

#include <algorithm>
#include <cmath>

#include "linalg/products.hpp"
#include "linalg/symmetric.hpp"

namespace varkel::lifting {

namespace {

// Column functions of one position, in column order: [1,] u, u·u, u³. The
// cube goes through the power function.
void columns(double u, bool intercept, int powers, std::span<double> row)
{
    std::size_t c = 0;
    if (intercept) row[c++] = 1.0;
    if (powers >= 1) row[c++] = u;
    if (powers >= 2) row[c++] = u * u;
    if (powers >= 3) row[c++] = std::pow(u, 3.0);
}

}  // namespace

void LocalFit::weights(Fit fit, std::span<const double> x, Point removed,
                       std::span<const Point> nbrs, std::span<double> weights)
{
    const std::size_t n = nbrs.size();
    if (n == 1) {
        weights[0] = 1.0;
        return;
    }
    const int powers = columns_kept(fit, n).degree;
    const std::size_t p = static_cast<std::size_t>(powers) + (fit.intercept ? 1 : 0);

    const double centre = fit.intercept ? x[removed] : 0.0;
    double scale = 0.0;
    for (Point q : nbrs) scale = std::max(scale, std::fabs(x[q] - centre));

    design_.resize(n * p);
    evaluation_.resize(p);
    for (std::size_t j = 0; j < n; ++j)
        columns((x[nbrs[j]] - centre) / scale, fit.intercept, powers,
                std::span(design_).subspan(j * p, p));
    columns((x[removed] - centre) / scale, fit.intercept, powers, evaluation_);

    // G = XᵀX, H = G⁻¹Xᵀ, weights = e·H.
    transposed_.resize(p * n);
    gram_.resize(p * p);
    inverse_.resize(p * p);
    hat_.resize(p * n);
    for (std::size_t j = 0; j < n; ++j)
        for (std::size_t c = 0; c < p; ++c) transposed_[c * n + j] = design_[j * p + c];
    linalg::multiply(transposed_, design_, {p, n, p}, gram_);
    linalg::inverse_symmetric(gram_, p, inverse_);
    linalg::multiply(inverse_, transposed_, {p, p, n}, hat_);
    linalg::multiply(evaluation_, hat_, {1, p, n}, weights);
}

double weighted_sum(std::span<const double> weights, std::span<const Point> nbrs,
                    std::span<const double> coeffs)
{
    double sum = 0.0;
    for (std::size_t j = 0; j < nbrs.size(); ++j) sum += weights[j] * coeffs[nbrs[j]];
    return sum;
}

}  // namespace varkel::lifting
