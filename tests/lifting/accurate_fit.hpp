// The local fits of the predictors computed independently and more
// precisely: the design of a fit built in long double from the positions,
// in the library's coordinates (centred on the neighbours' midpoint and
// scaled by half their range with a constant term, scaled by the largest
// |position| without), so that its condition estimate is the one the
// adaptive rule reads, then solved by linalg/accurate_least_squares.hpp.
#pragma once

#include <algorithm>
#include <cmath>
#include <vector>

#include "linalg/accurate_least_squares.hpp"

namespace varkel::testing {

// A fit of `degree` (1–3) on the neighbours (0-based indices into x) of the
// removed point r, cut back as the predictors cut back for few neighbours.
inline AccurateWeights accurate_fit(int degree, bool intercept, const std::vector<double>& x,
                                    std::size_t r, const std::vector<std::size_t>& nbrs)
{
    const std::size_t n = nbrs.size();
    if (n == 1) return {{1.0L}, 1.0L};
    const int powers = std::min(degree, static_cast<int>(n) - 1);
    const std::size_t p = static_cast<std::size_t>(powers) + (intercept ? 1 : 0);
    Wide centre = 0, scale = 0;
    if (intercept) {
        Wide lo = x[nbrs[0]], hi = lo;
        for (std::size_t q : nbrs) {
            lo = std::min<Wide>(lo, x[q]);
            hi = std::max<Wide>(hi, x[q]);
        }
        centre = (lo + hi) / 2;
        scale = (hi - lo) / 2;
    } else {
        for (std::size_t q : nbrs)
            scale = std::max<Wide>(scale, std::fabs(static_cast<Wide>(x[q])));
    }
    auto row = [&](double t) {
        const Wide u = (static_cast<Wide>(t) - centre) / scale;
        std::vector<Wide> r_;
        if (intercept) r_.push_back(1);
        for (int d = 1; d <= powers; ++d) r_.push_back(std::pow(u, d));
        return r_;
    };
    std::vector<Wide> design;
    for (std::size_t q : nbrs) {
        const std::vector<Wide> r_ = row(x[q]);
        design.insert(design.end(), r_.begin(), r_.end());
    }
    return accurate_least_squares(design, n, p, row(x[r]));
}

// c(r) − Σ w_j c(n_j) in long double.
inline Wide accurate_detail(const AccurateWeights& fit, const std::vector<double>& c,
                            std::size_t r, const std::vector<std::size_t>& nbrs)
{
    Wide detail = c[r];
    for (std::size_t j = 0; j < nbrs.size(); ++j) detail -= fit.weights[j] * c[nbrs[j]];
    return detail;
}

}  // namespace varkel::testing
