#include "util/sort.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <numeric>
#include <utility>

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

// The ascending order of keys that are all distinct numbers is the one
// permutation that sorts them, whichever sort finds it: the host's sort
// decides only where keys are equal or NaN. So a sort of our own may find
// it, and hands the keys to the host's sort when it meets a NaN or two equal
// keys (−0 and +0 among them).

// A number's bits as an unsigned integer that orders as the numbers do: the
// sign flipped, and every bit flipped for a negative number; −0 becomes +0.
std::uint64_t order_key(double value)
{
    constexpr std::uint64_t sign = std::uint64_t{1} << 63;
    const auto bits = std::bit_cast<std::uint64_t>(value + 0.0);
    return (bits & sign) != 0 ? ~bits : bits | sign;
}

// The number whose order_key is `key` (+0 for the key of ±0).
double from_order_key(std::uint64_t key)
{
    constexpr std::uint64_t sign = std::uint64_t{1} << 63;
    return std::bit_cast<double>((key & sign) != 0 ? key ^ sign : ~key);
}

struct Keyed {
    std::uint64_t key;
    std::uint64_t place;
};

// Least-significant-digit radix sort by key, 13 bits a pass, the counts of
// every pass taken in one read; a pass whose digit every key shares moves
// nothing and is skipped (on a grid's positions often the top one).
void radix_sort(UnfilledVector<Keyed>& entries, UnfilledVector<Keyed>& moved)
{
    constexpr int bits = 13, passes = (64 + bits - 1) / bits;
    constexpr std::size_t buckets = std::size_t{1} << bits;
    std::vector<std::uint32_t> counts(passes * buckets);
    for (const Keyed& e : entries)
        for (int p = 0; p < passes; ++p) ++counts[p * buckets + ((e.key >> (p * bits)) & (buckets - 1))];
    const std::size_t n = entries.size();
    for (int p = 0; p < passes; ++p) {
        std::uint32_t* count = counts.data() + p * buckets;
        const int shift = p * bits;
        if (count[(entries.front().key >> shift) & (buckets - 1)] == n) continue;
        std::uint32_t start = 0;
        for (std::size_t b = 0; b < buckets; ++b) start += std::exchange(count[b], start);
        for (const Keyed& e : entries) moved[count[(e.key >> shift) & (buckets - 1)]++] = e;
        entries.swap(moved);
    }
}

// What spread_order found.
enum class Spread { bunched, tied, sorted };

// The ascending order of keys that are all finite numbers, lowest `lo` and
// highest `hi` (lo < hi, hi − lo finite), found by spreading them over
// buckets of equal width in value, b = ⌊(t − lo)·(buckets / (hi − lo))⌋: the
// subtraction and the product are each rounded, but rounding never reverses
// an order, so a key's bucket never falls below that of a smaller key, and
// sorting each bucket by value sorts the whole. On a grid's positions most
// buckets hold one key or two. Writes `order`, and `sorted` where it is not
// empty (the keys themselves, −0 kept), and returns Spread::sorted when the
// keys are distinct, Spread::tied when two are equal (−0 and +0 among
// them), `order` and `sorted` then unspecified; and Spread::bunched,
// writing nothing, where one bucket would hold more than an eighth of them
// (keys bunched at a few places among far-flung ones), which the radix
// passes take better, as they take keys too close for the buckets' width.
Spread spread_order(std::span<const double> keys, double lo, double hi,
                    std::span<std::size_t> order, std::span<double> sorted)
{
    const std::size_t n = keys.size(), buckets = n;
    const double per_unit = static_cast<double>(buckets) / (hi - lo);
    if (!std::isfinite(per_unit)) return Spread::bunched;  // keys within a few subnormals
    const auto bucket = [lo, per_unit, last = buckets - 1](double t) {
        // Through a signed integer, one conversion: the product is below 2⁶³.
        return std::min(static_cast<std::size_t>(static_cast<std::int64_t>((t - lo) * per_unit)),
                        last);
    };
    UnfilledVector<std::uint32_t> starts(buckets + 1);
    std::fill(starts.begin(), starts.end(), 0);
    for (std::size_t i = 0; i < n; ++i) ++starts[bucket(keys[i]) + 1];
    std::uint32_t fullest = 0;
    for (std::size_t b = 1; b <= buckets; ++b) {
        fullest = std::max(fullest, starts[b]);
        starts[b] += starts[b - 1];
    }
    if (fullest > n / 8) return Spread::bunched;
    struct Placed {
        double value;
        std::size_t place;
    };
    UnfilledVector<Placed> entries(n);
    for (std::size_t i = 0; i < n; ++i) entries[starts[bucket(keys[i])]++] = {keys[i], i};
    // starts[b] is now the end of bucket b. Every key of a bucket is below
    // every key of the buckets after it, so that an insertion sort of the
    // whole moves each entry within its bucket only: where no bucket holds
    // more than 16, the whole is sorted so, without a pass over the buckets.
    const auto by_value = [](const Placed& a, const Placed& b) { return a.value < b.value; };
    const auto insertion_sort = [&entries](std::size_t begin, std::size_t end) {
        for (std::size_t i = begin + 1; i < end; ++i) {
            const Placed e = entries[i];
            std::size_t j = i;
            for (; j > begin && e.value < entries[j - 1].value; --j) entries[j] = entries[j - 1];
            entries[j] = e;
        }
    };
    if (fullest <= 16) {
        insertion_sort(0, n);
    } else {
        std::size_t begin = 0;
        for (std::size_t b = 0; b < buckets; ++b) {
            const std::size_t end = starts[b];
            if (end - begin > 16) {
                std::sort(entries.begin() + static_cast<std::ptrdiff_t>(begin),
                          entries.begin() + static_cast<std::ptrdiff_t>(end), by_value);
            } else {
                insertion_sort(begin, end);
            }
            begin = end;
        }
    }
    // Two equal keys are neighbours in the sorted entries, and are looked
    // for in the pass that writes the order.
    bool distinct = true;
    order[0] = entries[0].place;
    if (sorted.empty()) {
        for (std::size_t j = 1; j < n; ++j) {
            distinct = distinct && entries[j].value != entries[j - 1].value;
            order[j] = entries[j].place;
        }
    } else {
        sorted[0] = entries[0].value;
        for (std::size_t j = 1; j < n; ++j) {
            distinct = distinct && entries[j].value != entries[j - 1].value;
            order[j] = entries[j].place;
            sorted[j] = entries[j].value;
        }
    }
    return distinct ? Spread::sorted : Spread::tied;
}

// Writes the ascending order of `keys` to `order`, and the keys in that
// order to `sorted` where it is not empty, and returns true when the keys
// are distinct numbers; else returns false, `order` and `sorted` unspecified.
bool distinct_ascending_order(std::span<const double> keys, std::span<std::size_t> order,
                              std::span<double> sorted)
{
    const std::size_t n = keys.size();
    // Keys already in strictly ascending order (a grid passed sorted) are
    // their own order: the sort is skipped.
    bool ascending = true;
    for (std::size_t i = 0; i < n; ++i) {
        if (std::isnan(keys[i])) return false;
        ascending = ascending && (i == 0 || keys[i - 1] < keys[i]);
        if (!ascending) break;
        order[i] = i;
    }
    if (ascending) {
        if (!sorted.empty()) std::ranges::copy(keys, sorted.begin());
        return true;
    }
    double lo = keys[0], hi = keys[0];
    for (std::size_t i = 0; i < n; ++i) {
        if (std::isnan(keys[i])) return false;
        lo = std::min(lo, keys[i]);
        hi = std::max(hi, keys[i]);
    }
    // Below a few hundred keys the radix passes cost more than comparisons.
    // Above, finite keys are spread by value where they are spread well,
    // else sorted by radix passes.
    if (n >= 512 && lo < hi && std::isfinite(hi - lo)) {
        const Spread spread = spread_order(keys, lo, hi, order, sorted);
        if (spread != Spread::bunched) return spread == Spread::sorted;
    }
    UnfilledVector<Keyed> entries(n);
    for (std::size_t i = 0; i < n; ++i) entries[i] = {order_key(keys[i]), i};
    if (n < 512) {
        std::ranges::sort(entries, {}, &Keyed::key);
    } else {
        UnfilledVector<Keyed> moved(n);
        radix_sort(entries, moved);
    }
    // Two equal keys are neighbours in the sorted entries, and are looked
    // for in the pass that writes the order.
    bool distinct = true;
    if (sorted.empty()) {
        order[0] = entries[0].place;
        for (std::size_t j = 1; j < n; ++j) {
            distinct = distinct && entries[j].key != entries[j - 1].key;
            order[j] = entries[j].place;
        }
        return distinct;
    }
    // The keys come back from their integers, in the order's pass, but for
    // the one that orders as 0, read from the input, which holds −0 or +0.
    order[0] = entries[0].place;
    sorted[0] = from_order_key(entries[0].key);
    for (std::size_t j = 1; j < n; ++j) {
        distinct = distinct && entries[j].key != entries[j - 1].key;
        order[j] = entries[j].place;
        sorted[j] = from_order_key(entries[j].key);
    }
    if (!distinct) return false;
    const auto zero = std::ranges::lower_bound(entries, order_key(0.0), {}, &Keyed::key);
    if (zero != entries.end() && zero->key == order_key(0.0))
        sorted[static_cast<std::size_t>(zero - entries.begin())] = keys[zero->place];
    return true;
}

}  // namespace

Order ascending_order(std::span<const double> keys)
{
    return ascending_order(keys, {});
}

Order ascending_order(std::span<const double> keys, std::span<double> sorted)
{
    Order order(keys.size());
    if (distinct_ascending_order(keys, order, sorted)) return order;
    std::vector<double> sorted_keys(keys.begin(), keys.end());
    std::vector<int> carried(keys.size());
    std::iota(carried.begin(), carried.end(), 0);
    host::sort_with_index(sorted_keys, carried);
    std::ranges::copy(carried, order.begin());
    if (!sorted.empty())
        for (std::size_t j = 0; j < keys.size(); ++j) sorted[j] = keys[order[j]];
    return order;
}

void sort_with_order(std::span<const double> x, std::span<double> sorted, std::span<int> order,
                     bool increasing)
{
    const Order ascending = ascending_order(x);
    std::vector<double> values(x.size());
    for (std::size_t j = 0; j < x.size(); ++j) values[j] = x[ascending[j]];
    write_sorted<double>(values, ascending, sorted, order, increasing);
}

void sort_with_order(std::span<const int> x, std::span<int> sorted, std::span<int> order,
                     bool increasing)
{
    const std::vector<double> keys(x.begin(), x.end());
    const Order ascending = ascending_order(keys);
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
    const Order order = ascending_order(x);
    std::vector<double> sorted(x.size());
    for (std::size_t j = 0; j < x.size(); ++j) sorted[j] = x[order[j]];
    interval_ends_of_sorted(sorted, boundary, ends);
}

namespace {

// (3·s0 − s1)·0.5, not s0 − (s1 − s0)/2: the order of operations is part of
// the interval lengths' bits, which later steps compare for the shortest.
double reflected_end(double end, double inner)
{
    return (3.0 * end - inner) * 0.5;
}

double midpoint(double a, double b)
{
    return (a + b) * 0.5;
}

}  // namespace

void interval_ends_of_sorted(std::span<const double> s, Boundary boundary, std::span<double> ends)
{
    const std::size_t n = s.size();
    if (boundary == Boundary::reflect) {
        ends[0] = reflected_end(s[0], s[1]);
        ends[n] = reflected_end(s[n - 1], s[n - 2]);
    } else if (boundary == Boundary::ends) {
        ends[0] = s[0];
        ends[n] = s[n - 1];
    }
    for (std::size_t i = 0; i + 1 < n; ++i) ends[i + 1] = midpoint(s[i], s[i + 1]);
}

void interval_lengths_of_sorted(std::span<const double> s, Boundary boundary,
                                std::span<double> lengths)
{
    const std::size_t n = s.size();
    double first = 0.0, last = 0.0;
    if (n < 2) {
        // One point: its interval ends at the point on both sides (a NaN or
        // infinite position gives NaN), or at the 0 that Boundary::none leaves;
        // there is no interval to reflect.
        if (n == 1) lengths[0] = boundary == Boundary::ends ? s[0] - s[0] : 0.0;
        return;
    }
    if (boundary == Boundary::reflect) {
        first = reflected_end(s[0], s[1]);
        last = reflected_end(s[n - 1], s[n - 2]);
    } else if (boundary == Boundary::ends) {
        first = s[0];
        last = s[n - 1];
    }
    double left = first;
    for (std::size_t i = 0; i + 1 < n; ++i) {
        const double right = midpoint(s[i], s[i + 1]);
        lengths[i] = right - left;
        left = right;
    }
    lengths[n - 1] = last - left;
}

}  // namespace varkel::util
