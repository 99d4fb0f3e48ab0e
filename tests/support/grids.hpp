// Grids and data for the tests, from fixed seeds so that a failure repeats.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <random>
#include <string>
#include <vector>

namespace varkel::testing {

enum class GridKind {
    sorted,     // increasing, irregular gaps
    unsorted,   // the same points in a random order
    repeated,   // some positions occur more than once
    clustered,  // dense clumps with wide gaps between them
    far,        // around 10^6 with unit-sized gaps
    thousand,   // around 10^3
    tiny,       // spacings near 10^-6
};

inline const GridKind all_grid_kinds[] = {GridKind::sorted, GridKind::unsorted,  GridKind::repeated,
                                          GridKind::clustered, GridKind::far, GridKind::thousand,
                                          GridKind::tiny};

inline std::string name(GridKind kind)
{
    switch (kind) {
    case GridKind::sorted: return "sorted";
    case GridKind::unsorted: return "unsorted";
    case GridKind::repeated: return "repeated";
    case GridKind::clustered: return "clustered";
    case GridKind::far: return "far";
    case GridKind::thousand: return "thousand";
    case GridKind::tiny: return "tiny";
    }
    return "?";
}

// n grid positions of the given kind; every kind but `sorted` comes in a random order.
inline std::vector<double> make_grid(GridKind kind, std::size_t n, unsigned seed)
{
    std::mt19937_64 random(seed);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    std::vector<double> x(n);
    double t = 0;
    for (std::size_t i = 0; i < n; ++i) {
        double gap = 0.2 + unit(random);
        if (kind == GridKind::clustered)
            gap = (i % 5 == 0) ? 5.0 + 5 * unit(random) : 0.01 * unit(random) + 1e-3;
        t += gap;
        x[i] = t;
    }
    switch (kind) {
    case GridKind::far: for (double& v : x) v += 1e6; break;
    case GridKind::thousand: for (double& v : x) v += 1e3; break;
    case GridKind::tiny: for (double& v : x) v *= 1e-6; break;
    case GridKind::repeated:
        for (std::size_t i = 1; i < n; i += 3) x[i] = x[i - 1];
        break;
    default: break;
    }
    if (kind != GridKind::sorted) std::shuffle(x.begin(), x.end(), random);
    return x;
}

// n positions graded toward 0, ((i + 1 + v_i/2)/n)⁴ with v_i uniform on
// [0, 1): spacings grow from about n⁻⁴ to 4/n across the grid. In a random order.
inline std::vector<double> make_graded_grid(std::size_t n, unsigned seed)
{
    std::mt19937_64 random(seed);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    std::vector<double> x(n);
    for (std::size_t i = 0; i < n; ++i) {
        const double t = (static_cast<double>(i) + 1 + 0.5 * unit(random)) / static_cast<double>(n);
        x[i] = t * t * t * t;
    }
    std::shuffle(x.begin(), x.end(), random);
    return x;
}

// Values with some structure and some noise.
inline std::vector<double> make_values(const std::vector<double>& x, unsigned seed)
{
    std::mt19937_64 random(seed);
    std::normal_distribution<double> noise(0.0, 0.3);
    const auto [lo, hi] = std::minmax_element(x.begin(), x.end());
    const double span = *hi - *lo > 0 ? *hi - *lo : 1.0;
    std::vector<double> y(x.size());
    for (std::size_t i = 0; i < x.size(); ++i) {
        const double u = (x[i] - *lo) / span;
        y[i] = std::sin(6 * u) + 2 * u * u + noise(random);
    }
    return y;
}

// The largest |v| of a vector, at least 1: the scale relative tolerances refer to.
inline double scale_of(const std::vector<double>& v)
{
    double s = 1.0;
    for (double e : v) s = std::max(s, std::fabs(e));
    return s;
}

}  // namespace varkel::testing
