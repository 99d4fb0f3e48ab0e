#include "transform/inverse.hpp"

#include <algorithm>
#include <vector>

#include "lifting/predict.hpp"
#include "lifting/update.hpp"
#include "util/sort.hpp"

namespace varkel::transform {

namespace {

// Interval lengths by grid rank; a rank is a slot of the lifting step.
struct LengthsByRank {
    std::vector<double> lengths;
    double& length(std::size_t rank) { return lengths[rank]; }
};

}  // namespace

void inverse(const Lifted& lifted, std::span<double> coeffs, std::size_t n_steps,
             std::span<int> remaining_out, std::span<double> lengths_out)
{
    const std::size_t m0 = lifted.remaining.size(), total = lifted.x.size();
    if (n_steps == 0) {
        std::ranges::copy(lifted.remaining, remaining_out.begin());
        std::ranges::copy(lifted.lengths, lengths_out.begin());
        return;
    }

    // The grid order of all points, by the sort the forward transform ordered
    // its list with, so that equal positions fall the same way. The steps run
    // in grid order (slots and points are ranks), where a step's points lie
    // close together in memory.
    const std::vector<std::size_t> point_of_rank = util::ascending_order(lifted.x);
    std::vector<std::size_t> rank_of_point(total);
    std::vector<double> grid(total), values(total);
    for (std::size_t j = 0; j < total; ++j) {
        rank_of_point[point_of_rank[j]] = j;
        grid[j] = lifted.x[point_of_rank[j]];
        values[j] = coeffs[point_of_rank[j]];
    }
    auto rank_of = [&](int point) { return rank_of_point[static_cast<std::size_t>(point - 1)]; };

    LengthsByRank by_rank{std::vector<double>(total)};
    std::vector<char> present(total, 0);
    // The list only grows, so a point goes back first (last) exactly when its
    // rank is below (above) every rank present.
    std::size_t lowest = total, highest = 0;
    auto insert = [&](std::size_t rank, double length) {
        present[rank] = 1;
        by_rank.lengths[rank] = length;
        lowest = std::min(lowest, rank);
        highest = std::max(highest, rank);
    };
    for (std::size_t j = 0; j < m0; ++j) insert(rank_of(lifted.remaining[j]), lifted.lengths[j]);

    lifting::LocalFit local_fit;
    lifting::Neighbours nbrs;
    std::vector<double> weights, update_coeffs;
    for (std::size_t step = 0; step < n_steps; ++step) {
        const std::size_t index = lifted.shape.n_lines - 1 - step;
        const record::Line line(lifted.lca, lifted.shape.row_length, index);
        const std::size_t r = rank_of(line.removed());
        const std::size_t n = line.n_nbrs();
        nbrs.clear();
        for (std::size_t j = 0; j < n; ++j) {
            const std::size_t q = rank_of(line.nbr(j));
            nbrs.add(q, q);
        }

        // The weights again from the grid; a line of any other scheme had no prediction.
        const int scheme = line.scheme();
        const bool predicted = scheme >= 1 && scheme <= 3;
        weights.assign(n, 0.0);
        if (predicted && n > 0)
            local_fit.weights({scheme, line.intercept() == 1}, grid, r, nbrs.points, weights);

        const bool end_step = r < lowest || r > highest;
        const double detail = values[r];
        update_coeffs.resize(n);
        lifting::undo_update(by_rank, end_step, nbrs, weights, values, r,
                             lifted.removed_lengths[index], update_coeffs);
        // An end step puts back the weight-1 prediction of its one neighbour;
        // a step that predicted nothing gets nothing back.
        if (!predicted) values[r] = detail;
        insert(r, lifted.removed_lengths[index]);
    }

    for (std::size_t j = 0; j < total; ++j) coeffs[point_of_rank[j]] = values[j];
    std::size_t p = 0;
    for (std::size_t rank = 0; rank < total; ++rank) {
        if (!present[rank]) continue;
        remaining_out[p] = static_cast<int>(point_of_rank[rank]) + 1;
        lengths_out[p] = by_rank.lengths[rank];
        ++p;
    }
}

}  // namespace varkel::transform
