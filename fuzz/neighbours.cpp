// Fuzz harness: the neighbour choosers getnbrs and getnbrs2, on remaining
// lists of at least two points in ascending grid order, any neighbour count
// k ≥ 0 and any closest flag, with the removed point in the list or (the case
// where the two differ) missing from it.
//
// Each answer is checked against the choice worked out here from the list:
// the adjacent point at either end; in the middle up to k candidates on each
// side, all of them (symmetric) or the min(k, m − 1) nearest (closest, ties
// and NaN distances ordered as the plain build's stable sort leaves them,
// NaN last), in ascending position order; for a missing point, position 2
// (getnbrs) or the candidates at the end of the list (getnbrs2). Nothing past
// the N entries of the outputs is written.
#include <cstdint>
#include <vector>

#include "exports/routines.hpp"
#include "fuzz/harness.hpp"

using namespace varkel::fuzz;

namespace {

using Chooser = void (*)(double*, int*, int*, int*, int*, int*, int*, int*, int*);

constexpr int untouched = -424242;

std::vector<int> expected_positions(const std::vector<double>& x, int removed,
                                    const std::vector<int>& list, int k, int closest,
                                    bool beyond_end)
{
    const int m = static_cast<int>(list.size());
    int p = m + 1;
    for (int j = 0; j < m; ++j)
        if (list[j] == removed) {
            p = j + 1;
            break;
        }
    if (p == m) return {m - 1};
    if (p == 1 || (p > m && !beyond_end)) return {2};

    std::vector<int> candidates;
    if (p > m) {
        for (int q = m - std::min(k, m) + 1; q <= m; ++q) candidates.push_back(q);
    } else {
        for (int q = p - std::min(k, p - 1); q < p; ++q) candidates.push_back(q);
        for (int q = p + 1; q <= p + std::min(k, m - p); ++q) candidates.push_back(q);
    }
    if (closest != 1) return candidates;

    auto distance = [&](int q) { return std::fabs(x[list[q - 1] - 1] - x[removed - 1]); };
    std::stable_sort(candidates.begin(), candidates.end(), [&](int a, int b) {
        const double da = distance(a), db = distance(b);
        if (std::isnan(da)) return false;
        if (std::isnan(db)) return true;
        return da < db;
    });
    candidates.resize(std::min<std::size_t>(candidates.size(), std::min(k, m - 1)));
    std::sort(candidates.begin(), candidates.end());
    return candidates;
}

void check_chooser(const char* name, Chooser choose, bool beyond_end, std::vector<double> x,
                   int removed, std::vector<int> list, int k, int closest)
{
    const std::vector<double> x_before = x;
    const std::vector<int> list_before = list;
    int m = static_cast<int>(list.size()), n_side = k, flag_in = closest, n_nbrs = untouched;
    const std::size_t bound = static_cast<std::size_t>(std::max(1, closest == 1 ? k : 2 * k));
    std::vector<int> nbrs(bound, untouched), nbr_pos(bound, untouched);
    choose(x.data(), &removed, list.data(), &m, &n_side, &flag_in, nbrs.data(), nbr_pos.data(),
           &n_nbrs);

    const std::vector<int> expected = expected_positions(x, removed, list, k, closest, beyond_end);
    check(n_nbrs == static_cast<int>(expected.size()), "%s: %d neighbours, expected %zu", name,
          n_nbrs, expected.size());
    for (std::size_t j = 0; j < expected.size(); ++j) {
        check(nbr_pos[j] == expected[j], "%s: neighbour %zu at position %d, expected %d", name,
              j + 1, nbr_pos[j], expected[j]);
        check(nbrs[j] == list[expected[j] - 1], "%s: neighbour %zu is point %d, not the one at %d",
              name, j + 1, nbrs[j], expected[j]);
    }
    for (std::size_t j = expected.size(); j < bound; ++j)
        check(nbrs[j] == untouched && nbr_pos[j] == untouched, "%s: entry %zu written past N", name,
              j + 1);
    check(same(x, x_before) && list == list_before && m == static_cast<int>(list.size()) &&
              n_side == k && flag_in == closest,
          "%s: an input changed", name);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    Bytes in(data, size);
    const std::size_t total = in.ConsumeIntegralInRange<std::size_t>(2, 64);
    const std::vector<double> x = grid(in, total);

    // A list of at least two points, in the library's ascending order.
    const std::vector<int> points =
        distinct_points(in, total, in.ConsumeIntegralInRange<std::size_t>(2, total));
    const std::vector<int> list = in_library_order(x, points);

    int removed = list[in.ConsumeIntegralInRange<std::size_t>(0, list.size() - 1)];
    if (list.size() < total && in.ConsumeBool()) {
        std::vector<int> absent;
        for (int q = 1; q <= static_cast<int>(total); ++q)
            if (std::find(list.begin(), list.end(), q) == list.end()) absent.push_back(q);
        removed = absent[in.ConsumeIntegralInRange<std::size_t>(0, absent.size() - 1)];
    }
    const int k = in.ConsumeIntegralInRange(0, 9);
    const int closest = flag(in);

    check_chooser("getnbrs", getnbrs, false, x, removed, list, k, closest);
    check_chooser("getnbrs2", getnbrs2, true, x, removed, list, k, closest);
    return 0;
}
