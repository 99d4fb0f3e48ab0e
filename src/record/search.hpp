// How far back the inverse must go to undo every dealing with given points.
#pragma once

#include <cstddef>
#include <span>

#include "record/record.hpp"

namespace varkel::record {

// The number of inverse steps after which every line that removed one of
// `query` (1-based point indices) or used one as a neighbour is undone:
// n_lines + 1 − L* for the earliest such line L*, 0 when there is none.
// removed_order[L − 1] is the point line L removed; a record of no lines is
// not read.
std::size_t steps_to_undo(std::span<const int> removed_order, std::span<const double> lca,
                          Shape shape, std::span<const int> query);

}  // namespace varkel::record
