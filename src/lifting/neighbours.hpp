// Choosing the neighbours of a removed point.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <span>
#include <vector>

#include "host/host.hpp"
#include "lifting/remaining.hpp"

namespace varkel::lifting {

enum class Selection {
    symmetric,  // up to k points on each side
    closest,    // the k nearest among up to k on each side
};

inline Selection selection_from_flag(int closest)
{
    return closest == 1 ? Selection::closest : Selection::symmetric;
}

// The neighbours chosen for one removal, in ascending grid order.
struct Neighbours {
    std::vector<Point> points;
    std::vector<std::size_t> slots;

    std::size_t size() const { return points.size(); }
    void reserve(std::size_t capacity)
    {
        points.reserve(capacity);
        slots.reserve(capacity);
    }
    void clear()
    {
        points.clear();
        slots.clear();
    }
    void add(Point point, std::size_t slot)
    {
        points.push_back(point);
        slots.push_back(slot);
    }
};

// Reused between steps, so that choosing allocates only while it grows.
struct NeighbourScratch {
    std::vector<std::ptrdiff_t> candidates;
    std::vector<double> distances;
    std::vector<int> order;

    // Room for `count` candidates, so that choosing allocates nothing.
    void reserve(std::size_t count)
    {
        candidates.reserve(count);
        distances.reserve(count);
        order.reserve(count);
    }
};

// Keeps, of the candidate offsets (ascending), all of them (symmetric) or the
// `keep` nearest to the removed point (closest), and writes them to `out` in
// ascending grid order. Nearest is decided by the host's sort of the
// distances, the candidates entering it in ascending order: among equal
// distances the host's sort decides which survive the cut.
template <RemainingList List>
void select_neighbours(const List& list, std::span<const double> x, Point removed,
                       std::span<const std::ptrdiff_t> candidates, Selection selection,
                       std::size_t keep, Neighbours& out, NeighbourScratch& scratch)
{
    out.clear();
    if (selection == Selection::symmetric) {
        for (std::ptrdiff_t offset : candidates) {
            const std::size_t slot = list.slot(offset);
            out.add(list.point(slot), slot);
        }
        return;
    }
    const std::size_t n = candidates.size();
    scratch.distances.resize(n);
    scratch.order.resize(n);
    for (std::size_t c = 0; c < n; ++c) {
        scratch.distances[c] = std::fabs(x[list.point(list.slot(candidates[c]))] - x[removed]);
        scratch.order[c] = static_cast<int>(c);
    }
    host::sort_with_index(scratch.distances, scratch.order);

    const std::size_t kept = std::min(keep, n);
    std::sort(scratch.order.begin(), scratch.order.begin() + static_cast<std::ptrdiff_t>(kept));
    for (std::size_t i = 0; i < kept; ++i) {
        const std::size_t slot = list.slot(candidates[static_cast<std::size_t>(scratch.order[i])]);
        out.add(list.point(slot), slot);
    }
}

// The neighbours of the point at offset 0 of `list`, which holds at least two
// points. At either end of the list the one adjacent point, whatever k and the
// selection. In the middle the candidates are up to k points on each side (a
// short side gives what it has; the other does not make up for it); the
// symmetric selection keeps them all, the closest keeps the k nearest (all
// when fewer are there).
template <RemainingList List>
void choose_neighbours(const List& list, std::span<const double> x, Point removed, std::size_t k,
                       Selection selection, Neighbours& out, NeighbourScratch& scratch)
{
    out.clear();
    if (!list.has(1) || !list.has(-1)) {
        const std::size_t slot = list.slot(list.has(1) ? 1 : -1);
        out.add(list.point(slot), slot);
        return;
    }
    std::size_t left = 0, right = 0;
    while (left < k && list.has(-static_cast<std::ptrdiff_t>(left) - 1)) ++left;
    while (right < k && list.has(static_cast<std::ptrdiff_t>(right) + 1)) ++right;
    if (selection == Selection::symmetric) {
        // Every candidate is kept, in ascending order: no list of them is needed.
        for (auto offset = -static_cast<std::ptrdiff_t>(left); offset < 0; ++offset)
            out.add(list.point(list.slot(offset)), list.slot(offset));
        for (std::ptrdiff_t offset = 1; offset <= static_cast<std::ptrdiff_t>(right); ++offset)
            out.add(list.point(list.slot(offset)), list.slot(offset));
        return;
    }

    auto& candidates = scratch.candidates;
    candidates.clear();
    for (auto offset = -static_cast<std::ptrdiff_t>(left); offset < 0; ++offset)
        candidates.push_back(offset);
    for (std::ptrdiff_t offset = 1; offset <= static_cast<std::ptrdiff_t>(right); ++offset)
        candidates.push_back(offset);
    // min(k, left + right) is min(k, m − 1): a side falls short of k only
    // when it holds every point there is on it.
    select_neighbours(list, x, removed, candidates, selection, std::min(k, left + right), out,
                      scratch);
}

// The neighbours of a point beyond the last of the list's m ≥ 1 points, the
// list's offset 0 lying one past its end: the candidates are up to k points
// on the left only, of which the symmetric selection keeps them all and the
// closest the min(k, m − 1) nearest.
template <RemainingList List>
void choose_neighbours_beyond_end(const List& list, std::span<const double> x, Point removed,
                                  std::size_t k, std::size_t m, Selection selection,
                                  Neighbours& out, NeighbourScratch& scratch)
{
    auto& candidates = scratch.candidates;
    candidates.clear();
    for (auto offset = -static_cast<std::ptrdiff_t>(std::min(k, m)); offset < 0; ++offset)
        candidates.push_back(offset);
    select_neighbours(list, x, removed, candidates, selection, std::min(k, m - 1), out, scratch);
}

}  // namespace varkel::lifting
