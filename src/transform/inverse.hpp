// The inverse lifting transform.
#pragma once

#include <cstddef>
#include <span>

#include "record/record.hpp"

namespace varkel::transform {

// The state a forward transform ended in, with its record.
struct Lifted {
    std::span<const double> x;                // T grid positions by point index
    std::span<const double> lengths;          // m0 interval lengths, in remaining-list order
    std::span<const double> removed_lengths;  // one per line
    std::span<const int> remaining;           // m0 point indices (1-based), in grid order
    std::span<const double> lca;              // the record
    record::Shape shape;                      // its line count and row length
};

// Undoes the last n_steps lines of the record, the last first: each removed
// point gets its prediction back and its neighbours lose the update, and it
// returns to the list at its place in grid order. `coeffs` (T, by point
// index) is changed in place; remaining_out and lengths_out receive the
// m0 + n_steps points then present, in grid order, and their lengths.
void inverse(const Lifted& lifted, std::span<double> coeffs, std::size_t n_steps,
             std::span<int> remaining_out, std::span<double> lengths_out);

}  // namespace varkel::transform
