#include "record/search.hpp"

#include <algorithm>
#include <vector>

namespace varkel::record {

std::size_t steps_to_undo(std::span<const int> removed_order, std::span<const double> lca,
                          Shape shape, std::span<const int> query)
{
    std::vector<int> asked(query.begin(), query.end());
    std::ranges::sort(asked);
    auto is_asked = [&](int point) { return std::ranges::binary_search(asked, point); };

    // Lines are undone from the last backwards, so the earliest line that
    // deals with any of the points decides.
    for (std::size_t index = 0; index < shape.n_lines; ++index) {
        bool deals = is_asked(removed_order[index]);
        const Line line(lca, shape.row_length, index);
        for (std::size_t j = 0; j < line.n_nbrs() && !deals; ++j) deals = is_asked(line.nbr(j));
        if (deals) return shape.n_lines - index;
    }
    return 0;
}

}  // namespace varkel::record
