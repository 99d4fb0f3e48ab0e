// The forward transform's matrix, as its steps' row operations build it:
// none, the full matrix, or row-norm mode.
#pragma once

#include <algorithm>
#include <cstddef>
#include <span>
#include <vector>

#include "transform/row_norms.hpp"

namespace varkel::transform {

// Receives every step's row operations, by grid rank (the removed rank, its
// neighbours', the weights and the update coefficients), and at the end the
// remaining points, by rank and place in the list.
template <class Tracker>
concept MatrixTracker = requires(Tracker& tracker, std::size_t rank,
                                 std::span<const std::size_t> nbr_ranks,
                                 std::span<const double> values) {
    tracker.step(rank, nbr_ranks, values, values);
    tracker.remaining(rank, rank);
};

struct NoMatrix {
    void step(std::size_t, std::span<const std::size_t>, std::span<const double>,
              std::span<const double>)
    {
    }
    void remaining(std::size_t, std::size_t) {}
};

// Rows and columns by point index, in the caller's n × n array.
class FullMatrix {
public:
    FullMatrix(std::span<double> matrix, std::span<const std::size_t> point_of_rank,
               std::size_t most_nbrs)
        : matrix_(matrix), point_of_rank_(point_of_rank), n_(point_of_rank.size())
    {
        std::ranges::fill(matrix_.first(n_ * n_), 0.0);
        for (std::size_t q = 0; q < n_; ++q) matrix_[q * (n_ + 1)] = 1.0;
        nbr_rows_.reserve(most_nbrs);
    }

    // The step's row operations, column by column in effect.
    void step(std::size_t removed, std::span<const std::size_t> nbr_ranks,
              std::span<const double> weights, std::span<const double> update_coeffs)
    {
        nbr_rows_.resize(nbr_ranks.size());
        for (std::size_t k = 0; k < nbr_ranks.size(); ++k)
            nbr_rows_[k] = matrix_.subspan(point_of_rank_[nbr_ranks[k]] * n_, n_);
        const std::span<double> removed_row = matrix_.subspan(point_of_rank_[removed] * n_, n_);
        for (std::size_t k = 0; k < nbr_rows_.size(); ++k)
            for (std::size_t j = 0; j < n_; ++j)
                removed_row[j] = removed_row[j] - weights[k] * nbr_rows_[k][j];
        for (std::size_t k = 0; k < nbr_rows_.size(); ++k)
            for (std::size_t j = 0; j < n_; ++j)
                nbr_rows_[k][j] = nbr_rows_[k][j] + update_coeffs[k] * removed_row[j];
    }
    void remaining(std::size_t, std::size_t) {}

private:
    std::span<double> matrix_;
    std::span<const std::size_t> point_of_rank_;
    std::size_t n_;
    std::vector<std::span<double>> nbr_rows_;
};

// The rows of the remaining points by grid rank, their squared norms added
// onto the caller's `norms` (by point index) as they leave, and the rows of
// the points that remain written out in list order at the end (unless the
// caller's `matrix` is empty: the norms alone).
class RowNormMatrix {
public:
    RowNormMatrix(std::span<double> matrix, std::span<double> norms,
                  std::span<const std::size_t> point_of_rank)
        : rows_(point_of_rank.size()), matrix_(matrix), norms_(norms), point_of_rank_(point_of_rank)
    {
    }

    void step(std::size_t removed, std::span<const std::size_t> nbr_ranks,
              std::span<const double> weights, std::span<const double> update_coeffs)
    {
        double& norm = norms_[point_of_rank_[removed]];
        norm = rows_.remove(removed, nbr_ranks, weights, update_coeffs, norm);
    }

    void remaining(std::size_t rank, std::size_t place)
    {
        double& norm = norms_[point_of_rank_[rank]];
        norm = rows_.add_squared_norm(rank, norm);
        const std::size_t n = point_of_rank_.size();
        if (!matrix_.empty()) rows_.write_dense(rank, matrix_.subspan(place * n, n));
    }

private:
    IntervalRows rows_;
    std::span<double> matrix_, norms_;
    std::span<const std::size_t> point_of_rank_;
};

}  // namespace varkel::transform
