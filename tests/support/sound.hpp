// Whether a forward transform's call is sound enough for its numerical
// properties to be checked (the inverse restores the data, the matrix times
// the data gives the coefficients): shared by the tests and the fuzz
// harnesses, so that both skip for the same reason.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

#include "transform/reference.hpp"

namespace varkel::testing {

inline bool all_finite(const std::vector<double>& v)
{
    return std::all_of(v.begin(), v.end(), [](double e) { return std::isfinite(e); });
}

// Finite and below 10^100 in magnitude.
inline bool moderate(const std::vector<double>& v)
{
    return std::all_of(v.begin(), v.end(), [](double e) { return std::fabs(e) < 1e100; });
}

inline double largest_magnitude(const std::vector<double>& v)
{
    double m = 0;
    for (double e : v) m = std::max(m, std::fabs(e));
    return m;
}

// Data of moderate size (below 10^100, so that no product of it with
// bounded factors overflows), finite coefficients, and every step's weights
// and update coefficients finite and at most `bound` in magnitude: the
// conditions under which the transform's arithmetic stays well within double
// precision. Positions may repeat: a fit on neighbours at one position has
// non-finite weights, and a zero length next to a lone neighbour an infinite
// update coefficient, which the bound rules out, while a step clear of both
// is as sound as any other.
inline bool sound(const ForwardCall& c, const ForwardResult& f, double bound)
{
    if (!moderate(c.x) || !moderate(c.y)) return false;
    if (!all_finite(f.coeffs)) return false;
    for (std::size_t k = 0; k < f.removed_lengths.size(); ++k) {
        const double* line = f.lca.data() + k * static_cast<std::size_t>(f.row_length);
        const std::size_t n = static_cast<std::size_t>(line[1]);
        for (std::size_t j = 0; j < 2 * n; ++j)
            if (!(std::fabs(line[n + 2 + j]) <= bound)) return false;
    }
    return true;
}

}  // namespace varkel::testing
