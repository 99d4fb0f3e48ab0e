// The host services of the stand-alone library: our own sorts and the
// standard streams.
#include "host/host.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <tuple>
#include <utility>
#include <vector>

namespace varkel::host {

namespace {

// Ascending, with NaN after every number.
bool nan_last_less(double a, double b)
{
    if (std::isnan(a)) return false;
    if (std::isnan(b)) return true;
    return a < b;
}

}  // namespace

void sort_with_index(std::span<double> keys, std::span<int> carried)
{
    std::vector<std::pair<double, int>> pairs(keys.size());
    for (std::size_t i = 0; i < keys.size(); ++i) pairs[i] = {keys[i], carried[i]};
    std::ranges::stable_sort(pairs, nan_last_less, &std::pair<double, int>::first);
    for (std::size_t i = 0; i < keys.size(); ++i) std::tie(keys[i], carried[i]) = pairs[i];
}

void sort_ints(std::span<int> values)
{
    std::ranges::sort(values);
}

void print(const char* text)
{
    std::fputs(text, stdout);
}

void fail(const char* routine, const char* reason)
{
    std::fprintf(stderr, "varkel: %s: %s\n", routine, reason);
}

}  // namespace varkel::host
