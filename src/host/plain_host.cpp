// The host services of the stand-alone library: our own sorts and the
// standard streams.
#include "host/host.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdio>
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
    // Stable: equal keys keep their order, by the original place as the last key.
    struct Entry {
        double key;
        std::size_t place;
        int carried;
    };
    std::vector<Entry> entries(keys.size());
    for (std::size_t i = 0; i < keys.size(); ++i) entries[i] = {keys[i], i, carried[i]};
    std::ranges::sort(entries, [](const Entry& a, const Entry& b) {
        if (nan_last_less(a.key, b.key)) return true;
        if (nan_last_less(b.key, a.key)) return false;
        return a.place < b.place;
    });
    for (std::size_t i = 0; i < keys.size(); ++i) {
        keys[i] = entries[i].key;
        carried[i] = entries[i].carried;
    }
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
