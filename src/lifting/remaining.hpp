// The remaining list as the lifting step sees it.
//
// A lifting step looks at the list around the point it removes: the points at
// offsets −1, −2, … to its left and +1, +2, … to its right, in grid order. It
// reaches each of them through a slot, the list's own handle for the point
// (a position in an array, a grid rank in a linked list), which gives the
// point's index and its interval length. Neighbour selection, prediction and
// update are written once against this interface and run on every list
// structure the transforms use.
#pragma once

#include <concepts>
#include <cstddef>
#include <span>

namespace varkel::lifting {

// A 0-based point index: the place of a grid point in the caller's order.
using Point = std::size_t;

template <class List>
concept RemainingList = requires(List& list, const List& view, std::ptrdiff_t offset,
                                 std::size_t slot) {
    { view.has(offset) } -> std::convertible_to<bool>;  // a point lies at this offset
    { view.slot(offset) } -> std::convertible_to<std::size_t>;
    { view.point(slot) } -> std::convertible_to<Point>;
    { list.length(slot) } -> std::same_as<double&>;  // its interval length
};

// The remaining list as the exported routines hold it: 1-based point indices
// in an int array, lengths in a parallel real array, and the removed point at
// 0-based position `removed_position`. Slots are 0-based positions.
class ArrayList {
public:
    ArrayList(std::span<const int> remaining, std::span<double> lengths,
              std::size_t removed_position)
        : remaining_(remaining), lengths_(lengths), removed_position_(removed_position)
    {
    }

    bool has(std::ptrdiff_t offset) const
    {
        const auto position = static_cast<std::ptrdiff_t>(removed_position_) + offset;
        return position >= 0 && position < static_cast<std::ptrdiff_t>(remaining_.size());
    }
    std::size_t slot(std::ptrdiff_t offset) const
    {
        return static_cast<std::size_t>(static_cast<std::ptrdiff_t>(removed_position_) + offset);
    }
    Point point(std::size_t slot) const { return static_cast<Point>(remaining_[slot] - 1); }
    double& length(std::size_t slot) { return lengths_[slot]; }

private:
    std::span<const int> remaining_;
    std::span<double> lengths_;
    std::size_t removed_position_;
};

}  // namespace varkel::lifting
