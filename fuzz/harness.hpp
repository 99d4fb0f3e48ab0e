// What the fuzz harnesses share: turning the fuzzer's bytes into grids,
// values and flags that keep the callers' limits, comparing results bit for
// bit, and deciding from the data whether a fit is sound enough for its
// numerical properties to be checked.
#pragma once

#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <numeric>
#include <string>
#include <vector>

#include "exports/routines.hpp"
#include "support/sound.hpp"

namespace varkel::fuzz {

using Bytes = FuzzedDataProvider;

// A property that does not hold: the message goes to standard error and the
// run stops, so that libFuzzer keeps the input that broke it.
template <class... Args>
void check(bool holds, const char* format, Args... args)
{
    if (holds) return;
    std::fputs("property violated: ", stderr);
    if constexpr (sizeof...(Args) == 0)
        std::fputs(format, stderr);
    else
        std::fprintf(stderr, format, args...);
    std::fputs("\n", stderr);
    std::abort();
}

// A flag as callers pass it: on only when it equals 1.
inline int flag(Bytes& in)
{
    return in.PickValueInArray({0, 1, 1, 2, -1});
}

inline const double nan = std::numeric_limits<double>::quiet_NaN();
inline const double inf = std::numeric_limits<double>::infinity();

// A value that keeps no limit but being a double: NaN, infinities, signed
// zeros, the extremes of the range, subnormals, or any finite value.
inline double wild(Bytes& in)
{
    switch (in.ConsumeIntegralInRange(0, 8)) {
        case 0:
            return nan;
        case 1:
            return inf;
        case 2:
            return -inf;
        case 3:
            return -0.0;
        case 4:
            return std::numeric_limits<double>::max();
        case 5:
            return std::numeric_limits<double>::denorm_min();
        case 6:
            return in.ConsumeIntegralInRange(-3, 3);
        default:
            return in.ConsumeFloatingPoint<double>();
    }
}

// n grid positions in the caller's order. Most kinds are irregular grids of
// the sorts the library meets (spread, clustered, far from 0, tiny spacings),
// passed in a shuffled order; one puts points on a coarse lattice, so that
// positions repeat; two take any finite doubles, or any doubles at all.
inline std::vector<double> grid(Bytes& in, std::size_t n)
{
    std::vector<double> x(n);
    const int kind = in.ConsumeIntegralInRange(0, 7);
    if (kind == 0) {
        for (double& v : x) v = in.ConsumeIntegralInRange(-12, 12);
        return x;
    }
    if (kind == 6) {
        for (double& v : x) v = in.ConsumeFloatingPoint<double>();
        return x;
    }
    if (kind == 7) {
        for (double& v : x) v = wild(in);
        return x;
    }
    double t = in.ConsumeIntegralInRange(-64, 64) / 4.0;
    for (std::size_t i = 0; i < n; ++i) {
        const unsigned byte = in.ConsumeIntegral<unsigned char>();
        double gap = 0.05 + byte / 32.0;
        if (kind == 2) gap = byte % 4 == 0 ? 2.0 + byte / 16.0 : 1e-4 * (1 + byte % 16);
        t += gap;
        x[i] = t;
    }
    for (double& v : x) {
        if (kind == 3) v += 1e6;
        if (kind == 4) v *= 1e-6;
        if (kind == 5) v += 1e3;
    }
    for (std::size_t i = n; i > 1; --i)
        std::swap(x[i - 1], x[in.ConsumeIntegralInRange<std::size_t>(0, i - 1)]);
    return x;
}

// Values at the grid points: a polynomial of degree up to 3 (which the
// fits reproduce), a smooth curve with noise, any finite values, or wild ones.
inline std::vector<double> values(Bytes& in, const std::vector<double>& x)
{
    std::vector<double> y(x.size());
    const int kind = in.ConsumeIntegralInRange(0, 3);
    if (kind == 0) {
        double c[4];
        for (double& v : c) v = in.ConsumeIntegralInRange(-4, 4);
        for (std::size_t i = 0; i < x.size(); ++i)
            y[i] = c[0] + x[i] * (c[1] + x[i] * (c[2] + x[i] * c[3]));
    } else if (kind == 1) {
        for (std::size_t i = 0; i < x.size(); ++i)
            y[i] = std::sin(x[i]) + in.ConsumeIntegralInRange(-100, 100) / 50.0;
    } else if (kind == 2) {
        for (double& v : y) v = in.ConsumeFloatingPoint<double>();
    } else {
        for (double& v : y) v = wild(in);
    }
    return y;
}

// The first `count` entries of a permutation of 1 … n taken from the bytes.
inline std::vector<int> distinct_points(Bytes& in, std::size_t n, std::size_t count)
{
    std::vector<int> points(n);
    std::iota(points.begin(), points.end(), 1);
    for (std::size_t i = 0; i < count; ++i)
        std::swap(points[i], points[in.ConsumeIntegralInRange<std::size_t>(i, n - 1)]);
    points.resize(count);
    return points;
}

// The points ordered by their positions as the library orders a remaining
// list: by its own ascending sort, ties and NaNs placed as that sort places them.
inline std::vector<int> in_library_order(const std::vector<double>& x,
                                         const std::vector<int>& points)
{
    std::vector<double> keys(points.size()), sorted(points.size());
    for (std::size_t j = 0; j < points.size(); ++j) keys[j] = x[points[j] - 1];
    std::vector<int> order(points.size());
    int m = static_cast<int>(points.size()), ascending = 1;
    mysortd(keys.data(), &m, sorted.data(), order.data(), &ascending);
    std::vector<int> list(points.size());
    for (std::size_t j = 0; j < list.size(); ++j) list[j] = points[order[j] - 1];
    return list;
}

using testing::all_finite;
using testing::largest_magnitude;
using testing::moderate;

// Equal bit for bit, where two NaNs are equal whatever their payloads.
inline bool same(double a, double b)
{
    return std::memcmp(&a, &b, sizeof a) == 0 || (std::isnan(a) && std::isnan(b));
}

inline bool same(const std::vector<double>& a, const std::vector<double>& b)
{
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (!same(a[i], b[i])) return false;
    return true;
}

// The condition number of a small symmetric positive semi-definite matrix
// (p ≤ 4, row-major), by cyclic Jacobi rotations: the ratio of its largest
// to its smallest eigenvalue, infinite when the smallest is not positive.
inline double condition(std::vector<double> a, std::size_t p)
{
    for (int sweep = 0; sweep < 50; ++sweep) {
        double off = 0;
        for (std::size_t i = 0; i < p; ++i)
            for (std::size_t j = i + 1; j < p; ++j) off += a[i * p + j] * a[i * p + j];
        if (!(off > 1e-300)) break;
        for (std::size_t i = 0; i < p; ++i) {
            for (std::size_t j = i + 1; j < p; ++j) {
                const double aij = a[i * p + j];
                if (aij == 0) continue;
                const double theta = (a[j * p + j] - a[i * p + i]) / (2 * aij);
                const double t =
                    (theta >= 0 ? 1 : -1) / (std::fabs(theta) + std::sqrt(theta * theta + 1));
                const double c = 1 / std::sqrt(t * t + 1), s = t * c;
                for (std::size_t k = 0; k < p; ++k) {
                    const double aki = a[k * p + i], akj = a[k * p + j];
                    a[k * p + i] = c * aki - s * akj;
                    a[k * p + j] = s * aki + c * akj;
                }
                for (std::size_t k = 0; k < p; ++k) {
                    const double aik = a[i * p + k], ajk = a[j * p + k];
                    a[i * p + k] = c * aik - s * ajk;
                    a[j * p + k] = s * aik + c * ajk;
                }
            }
        }
    }
    double lo = inf, hi = 0;
    for (std::size_t i = 0; i < p; ++i) {
        lo = std::min(lo, a[i * p + i]);
        hi = std::max(hi, a[i * p + i]);
    }
    return lo > 0 && std::isfinite(hi) ? hi / lo : inf;
}

}  // namespace varkel::fuzz
