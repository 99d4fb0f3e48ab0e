// The host services of the stand-alone library: our own sorts and the
// standard streams.
#include "host/host.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <utility>
#include <vector>

namespace varkel::host {

namespace {

// The ascending order with NaN after every number, as unsigned integers: a
// number's bits with the sign flipped, and all bits flipped for a negative
// one, order as the numbers do; −0 becomes +0, which it equals, and every
// NaN the largest key of all.
std::uint64_t order_key(double value)
{
    constexpr std::uint64_t sign = std::uint64_t{1} << 63;
    if (std::isnan(value)) return ~std::uint64_t{0};
    const auto bits = std::bit_cast<std::uint64_t>(value == 0.0 ? 0.0 : value);
    return (bits & sign) != 0 ? ~bits : bits | sign;
}

struct Entry {
    std::uint64_t key;
    std::uint32_t place;
};

// Stable least-significant-digit radix sort by key, 11 bits a pass; a pass
// whose digit all keys share moves nothing and is skipped, which on a grid's
// positions is usually the top one or two.
void radix_sort(std::vector<Entry>& entries)
{
    constexpr int bits = 11;
    constexpr std::size_t buckets = std::size_t{1} << bits;
    std::vector<Entry> moved(entries.size());
    std::vector<std::size_t> counts(buckets);
    for (int shift = 0; shift < 64; shift += bits) {
        auto digit = [shift](const Entry& e) { return (e.key >> shift) & (buckets - 1); };
        std::ranges::fill(counts, 0);
        for (const Entry& e : entries) ++counts[digit(e)];
        if (counts[digit(entries.front())] == entries.size()) continue;
        std::size_t start = 0;
        for (std::size_t& count : counts) start += std::exchange(count, start);
        for (const Entry& e : entries) moved[counts[digit(e)]++] = e;
        entries.swap(moved);
    }
}

}  // namespace

void sort_with_index(std::span<double> keys, std::span<int> carried)
{
    // Stable: equal keys keep their order, by the original place as the last key.
    const std::size_t n = keys.size();
    std::vector<Entry> entries(n);
    for (std::size_t i = 0; i < n; ++i)
        entries[i] = {order_key(keys[i]), static_cast<std::uint32_t>(i)};
    // Below a few hundred keys the radix passes cost more than comparisons.
    if (n < 512) {
        std::ranges::stable_sort(entries, {}, &Entry::key);
    } else {
        radix_sort(entries);
    }
    const std::vector<double> original(keys.begin(), keys.end());
    const std::vector<int> original_carried(carried.begin(), carried.end());
    for (std::size_t i = 0; i < n; ++i) {
        keys[i] = original[entries[i].place];
        carried[i] = original_carried[entries[i].place];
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

void flush()
{
    std::fflush(stdout);
}

bool interrupt_requested()
{
    if (const std::atomic<bool>* stop = worker_stop()) return stop->load();
    return false;
}

void fail(const char* routine, const char* reason)
{
    std::fprintf(stderr, "varkel: %s: %s\n", routine, reason);
}

}  // namespace varkel::host
