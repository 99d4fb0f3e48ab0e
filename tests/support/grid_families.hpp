// Families of grids whose spacing ranges from constant to random, for the
// row-norm tests and benchmark: the shortest-first order sweeps a grid of
// constant or slowly changing spacing from one end, level by level, and takes
// a random grid all over the place. Sorted, from fixed seeds.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <random>
#include <string>
#include <vector>

namespace varkel::testing {

enum class Family {
    even,         // 1, 2, …, n
    jittered,     // i + a tenth of a unit at random
    uniform,      // n sorted uniform draws on [0, n)
    irregular,    // gaps uniform on 0.2 to 1.2
    squares,      // i²
    geometric,    // 1.0001^i
    alternating,  // gaps 1, 3, 1, 3, …
    clustered,    // clumps of five, 10⁻³ apart, with wide gaps between them
    rounded,      // readings rounded to a lattice and collapsed: its sites, with holes
};

inline const Family all_families[] = {Family::even,      Family::jittered,    Family::uniform,
                                      Family::irregular, Family::squares,     Family::geometric,
                                      Family::alternating, Family::clustered, Family::rounded};

inline std::string name(Family family)
{
    switch (family) {
    case Family::even: return "even";
    case Family::jittered: return "jittered";
    case Family::uniform: return "uniform";
    case Family::irregular: return "irregular";
    case Family::squares: return "squares";
    case Family::geometric: return "geometric";
    case Family::alternating: return "alternating";
    case Family::clustered: return "clustered";
    case Family::rounded: return "rounded";
    }
    return "?";
}

inline std::vector<double> make_family_grid(Family family, std::size_t n, unsigned seed = 1)
{
    std::mt19937_64 random(seed);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    std::vector<double> x(n);
    double t = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const double k = static_cast<double>(i + 1);
        switch (family) {
        case Family::even: x[i] = k; break;
        case Family::jittered: x[i] = k + 0.1 * (unit(random) - 0.5); break;
        case Family::uniform: x[i] = unit(random) * static_cast<double>(n); break;
        case Family::irregular: x[i] = t += 0.2 + unit(random); break;
        case Family::squares: x[i] = k * k; break;
        case Family::geometric: x[i] = std::pow(1.0001, k); break;
        case Family::alternating: x[i] = t += (i % 2 == 0 ? 1.0 : 3.0); break;
        case Family::clustered: x[i] = t += (i % 5 == 0 ? 5.0 + 5 * unit(random) : 1e-3); break;
        case Family::rounded: x[i] = t += (unit(random) < 0.2 ? 2.0 : 1.0); break;
        }
    }
    std::sort(x.begin(), x.end());
    return x;
}

}  // namespace varkel::testing
