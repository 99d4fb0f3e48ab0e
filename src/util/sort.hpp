// Sorts with their order permutation, and the interval end points of a grid.
#pragma once

#include <cstddef>
#include <span>
#include <vector>

#include "util/large_allocator.hpp"

namespace varkel::util {

// The permutation that sorts `keys` ascending with the host's sort: entry j is
// the 0-based index of the j-th smallest key. Equal keys (and NaN keys) fall
// where the host's sort puts them; every caller that must agree with another
// on a grid order takes it from here.
using Order = UnfilledVector<std::size_t>;
Order ascending_order(std::span<const double> keys);

// The same, and the keys in that order written to `sorted` (as many as the
// keys, or empty for none): sorted[j] = keys[order[j]].
Order ascending_order(std::span<const double> keys, std::span<double> sorted);

// Sorted values and 1-based order permutation of reals (sorted[j] = x[order[j] − 1]).
// Descending output is the ascending output read backwards.
void sort_with_order(std::span<const double> x, std::span<double> sorted, std::span<int> order,
                     bool increasing);

// The same for integers: the order from the host's real sort of the converted
// keys, the values from the host's integer sort (two sorts of the same keys).
void sort_with_order(std::span<const int> x, std::span<int> sorted, std::span<int> order,
                     bool increasing);

// The same for integers by a stable sort of our own, independent of the host:
// equal values keep their input order (and come out reversed when descending).
void sort_with_order_stable(std::span<const int> x, std::span<int> sorted, std::span<int> order,
                            bool increasing);

enum class Boundary {
    reflect,  // the end intervals reach half the end gap beyond the extreme points
    ends,     // the end intervals stop at the extreme points
    none,     // the outer end points are left as they are
};

Boundary boundary_from_mode(int mode);

// The n + 1 interval end points of the grid x (n points, any order), in
// ascending grid order: midpoints between sorted neighbours inside, the two
// outer ones by `boundary`.
void interval_ends(std::span<const double> x, Boundary boundary, std::span<double> ends);

// The same for a grid already sorted ascending.
void interval_ends_of_sorted(std::span<const double> sorted, Boundary boundary,
                             std::span<double> ends);

// The n interval lengths ends[j + 1] − ends[j] of a sorted grid of n ≥ 2
// points, the ends as interval_ends_of_sorted sets them and an outer end that
// Boundary::none leaves as it is taken as 0.
void interval_lengths_of_sorted(std::span<const double> sorted, Boundary boundary,
                                std::span<double> lengths);

}  // namespace varkel::util
