#include "util/sort.hpp"

#include <algorithm>
#include <numeric>

#include "host/host.hpp"

namespace varkel::util {

namespace {

// Writes sorted values and the 1-based order from an ascending result,
// reversed when descending.
template <class T>
void write_sorted(std::span<const T> ascending_values, std::span<const std::size_t> ascending_order,
                  std::span<T> sorted, std::span<int> order, bool increasing)
{
    const std::size_t n = ascending_values.size();
    for (std::size_t j = 0; j < n; ++j) {
        const std::size_t from = increasing ? j : n - 1 - j;
        sorted[j] = ascending_values[from];
        order[j] = static_cast<int>(ascending_order[from]) + 1;
    }
}

}  // namespace

std::vector<std::size_t> ascending_order(std::span<const double> keys)
{
    std::vector<double> sorted_keys(keys.begin(), keys.end());
    std::vector<int> carried(keys.size());
    std::iota(carried.begin(), carried.end(), 0);
    host::sort_with_index(sorted_keys, carried);
    return {carried.begin(), carried.end()};
}

void sort_with_order(std::span<const double> x, std::span<double> sorted, std::span<int> order,
                     bool increasing)
{
    const std::vector<std::size_t> ascending = ascending_order(x);
    std::vector<double> values(x.size());
    for (std::size_t j = 0; j < x.size(); ++j) values[j] = x[ascending[j]];
    write_sorted<double>(values, ascending, sorted, order, increasing);
}

void sort_with_order(std::span<const int> x, std::span<int> sorted, std::span<int> order,
                     bool increasing)
{
    const std::vector<double> keys(x.begin(), x.end());
    const std::vector<std::size_t> ascending = ascending_order(keys);
    std::vector<int> values(x.begin(), x.end());
    host::sort_ints(values);
    write_sorted<int>(values, ascending, sorted, order, increasing);
}

void sort_with_order_stable(std::span<const int> x, std::span<int> sorted, std::span<int> order,
                            bool increasing)
{
    std::vector<std::size_t> ascending(x.size());
    std::iota(ascending.begin(), ascending.end(), std::size_t{0});
    // Repeatedly taking the first minimum of what is left gives exactly the
    // stable ascending order; a stable sort reaches it in n log n.
    std::ranges::stable_sort(ascending, {}, [&](std::size_t i) { return x[i]; });
    std::vector<int> values(x.size());
    for (std::size_t j = 0; j < x.size(); ++j) values[j] = x[ascending[j]];
    write_sorted<int>(values, ascending, sorted, order, increasing);
}

Boundary boundary_from_mode(int mode)
{
    switch (mode) {
        case 0:
            return Boundary::reflect;
        case 1:
            return Boundary::ends;
        default:
            return Boundary::none;
    }
}

void interval_ends(std::span<const double> x, Boundary boundary, std::span<double> ends)
{
    const std::vector<std::size_t> order = ascending_order(x);
    std::vector<double> sorted(x.size());
    for (std::size_t j = 0; j < x.size(); ++j) sorted[j] = x[order[j]];
    interval_ends_of_sorted(sorted, boundary, ends);
}

void interval_ends_of_sorted(std::span<const double> s, Boundary boundary, std::span<double> ends)
{
    const std::size_t n = s.size();
    // (3·s0 − s1)·0.5, not s0 − (s1 − s0)/2: the order of operations is part of
    // the interval lengths' bits, which later steps compare for the shortest.
    if (boundary == Boundary::reflect) {
        ends[0] = (3.0 * s[0] - s[1]) * 0.5;
        ends[n] = (3.0 * s[n - 1] - s[n - 2]) * 0.5;
    } else if (boundary == Boundary::ends) {
        ends[0] = s[0];
        ends[n] = s[n - 1];
    }
    for (std::size_t i = 0; i + 1 < n; ++i) ends[i + 1] = (s[i] + s[i + 1]) * 0.5;
}

}  // namespace varkel::util
