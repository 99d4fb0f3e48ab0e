/*
 * Builds the matrix product behind the dual transform by updating sparse columns, and can also
 * write out a single step's matrix in dense form. dual_matrix first gets each point's place in the
 * coefficient order, sets the leading columns to the identity, then applies one step per record
 * line with r rising by one, and finally writes the dense result. Steps must come in that order,
 * because each one reads columns finished earlier and creates column r. The scratch arrays are
 * reused between steps, so each scatter is paired with a clear that returns them to zero.
 */
#include "transform/dual.hpp"

#include <algorithm>
#include <cmath>

#include "util/array.hpp"

namespace varkel::transform {

namespace detail {

std::vector<std::size_t> places_in_order(const DualOrder& order, std::size_t unlisted)
{
    std::size_t largest = 0;
    for (int q : order.remaining) largest = std::max<std::size_t>(largest, q > 0 ? q : 0);
    for (int q : order.removed_order) largest = std::max<std::size_t>(largest, q > 0 ? q : 0);
    std::vector<std::size_t> place(largest + 1, unlisted);
    std::size_t next = 0;
    auto list = [&](int q) {
        // The first listing of a point wins, yet the counter advances for repeats and non-positive
        // indices too, so places remain list positions. With remaining {3, 5} and removed_order
        // {2, 4}, points 3, 5, 4, 2 get places 0, 1, 2, 3.
        if (q > 0 && place[static_cast<std::size_t>(q)] == unlisted)
            place[static_cast<std::size_t>(q)] = next;
        ++next;
    };
    for (int q : order.remaining) list(q);
    for (auto q = order.removed_order.rbegin(); q != order.removed_order.rend(); ++q) list(*q);
    return place;
}

SparseColumns::SparseColumns(std::size_t total)
    : columns_(total), v_(total), stamp_(total), scattered_(total)
{
}

void SparseColumns::identity(std::size_t c)
{
    for (std::size_t q = 0; q < c; ++q) columns_[q].assign(1, {static_cast<std::uint32_t>(q), 1.0});
}

void SparseColumns::reach_all(std::size_t r)
{
    for (std::uint32_t row = 0; row <= r; ++row) reach(row);
}

// With D = [1], r = 1, neighbour column 0, u = 0.5 and w = 1, v is 0.5 in row 0 and 1 in row 1,
// and column 0 becomes 0.5 and −1.
void SparseColumns::step(std::size_t r, std::span<const std::size_t> columns,
                         std::span<const double> weights, std::span<const double> update_coeffs)
{
    // Stamps start at 0, so the count must rise before the first reach, or rows would pass for
    // already listed.
    ++step_count_;
    listed_.clear();
    reach(static_cast<std::uint32_t>(r));
    v_[r] = 1.0;
    for (std::size_t j = 0; j < columns.size(); ++j) {
        const double u = update_coeffs[j];
        // With u infinite or NaN, u·0 is NaN: every row takes part, as in the dense product.
        if (!std::isfinite(u)) reach_all(r);
        // Column r is not stored until the step ends, so v itself takes its place, including what
        // earlier neighbours added.
        if (columns[j] == r) {
            for (std::uint32_t row : listed_) v_[row] += u * v_[row];
        } else if (!std::isfinite(u)) {
            scatter(columns_[columns[j]]);
            for (std::uint32_t row = 0; row <= r; ++row) v_[row] += u * scattered_[row];
            clear_scattered(columns_[columns[j]]);
        } else {
            for (const Entry& e : columns_[columns[j]]) {
                // Reached even when u is 0: a row missing from the list would be lost when the
                // column is rebuilt below.
                reach(e.row);
                v_[e.row] += u * e.value;
            }
        }
    }

    // v's rows include every row of the neighbours' columns, so each of
    // those becomes a column over v's rows.
    for (std::size_t k = 0; k < columns.size(); ++k) {
        const double w = weights[k];
        if (!std::isfinite(w)) reach_all(r);
        if (columns[k] == r) {
            for (std::uint32_t row : listed_) v_[row] -= w * v_[row];
            continue;
        }
        std::vector<Entry>& column = columns_[columns[k]];
        // The column is rebuilt in the order of listed_, which may differ from its own, so its old
        // values are saved by row first.
        scatter(column);
        column.resize(listed_.size());
        for (std::size_t i = 0; i < listed_.size(); ++i) {
            const std::uint32_t row = listed_[i];
            column[i] = {row, scattered_[row] - w * v_[row]};
        }
        // The rebuilt column covers its former rows as well, so clearing by it leaves no old value
        // behind.
        clear_scattered(column);
    }

    std::vector<Entry>& added = columns_[r];
    added.resize(listed_.size());
    for (std::size_t i = 0; i < listed_.size(); ++i) added[i] = {listed_[i], v_[listed_[i]]};
}

void SparseColumns::write(std::span<double> dual) const
{
    // The entries row by row (a counting sort by row), so that the dense
    // matrix is written once, in order.
    const std::size_t total = columns_.size();
    // Row a's entries end up at start[a] up to start[a + 1]: rows holding 2, 0 and 1 entries give
    // 0, 2, 2, 3.
    std::vector<std::size_t> start(total + 1, 0);
    for (const auto& column : columns_)
        for (const Entry& e : column) ++start[e.row + 1];
    for (std::size_t a = 0; a < total; ++a) start[a + 1] += start[a];
    struct InRow {
        std::uint32_t column;
        double value;
    };
    std::vector<InRow> by_row(start[total]);
    std::vector<std::size_t> next(start.begin(), start.end() - 1);
    for (std::size_t q = 0; q < total; ++q)
        for (const Entry& e : columns_[q])
            by_row[next[e.row]++] = {static_cast<std::uint32_t>(q), e.value};
    for (std::size_t a = 0; a < total; ++a) {
        const std::span<double> row = dual.subspan(a * total, total);
        std::ranges::fill(row, 0.0);
        for (std::size_t i = start[a]; i < start[a + 1]; ++i)
            row[by_row[i].column] = by_row[i].value;
    }
}

}  // namespace detail

void step_matrix(const DualOrder& order, std::size_t line, std::span<const int> nbrs,
                 std::span<const double> weights, std::span<const double> update_coeffs,
                 std::span<double> matrix)
{
    const std::size_t lines = order.removed_order.size();
    const std::size_t c = order.remaining.size() + lines - line, size = c + 1;

    // The level's points: the final remaining ones, then the removals after line L, last first.
    std::vector<int> level(order.remaining.begin(), order.remaining.end());
    for (std::size_t k = lines; k > line; --k) level.push_back(order.removed_order[k - 1]);
    std::vector<std::size_t> p(nbrs.size());
    for (std::size_t j = 0; j < nbrs.size(); ++j)
        p[j] = util::find_first(std::span<const int>(level), nbrs[j]);

    std::ranges::fill(matrix.first(size * size), 0.0);
    for (std::size_t q = 0; q < c; ++q) matrix[q * size + q] = 1.0;
    for (std::size_t j = 0; j < nbrs.size(); ++j) matrix[p[j] * size + c] = update_coeffs[j];
    for (std::size_t j = 0; j < nbrs.size(); ++j)
        for (std::size_t k = 0; k < nbrs.size(); ++k)
            matrix[p[j] * size + p[k]] = -update_coeffs[j] * weights[k];
    // The products above overwrote the identity's diagonal at the neighbours, so the 1 is added
    // back afterwards.
    for (std::size_t j = 0; j < nbrs.size(); ++j) matrix[p[j] * size + p[j]] += 1.0;
    for (std::size_t k = 0; k < nbrs.size(); ++k) matrix[c * size + p[k]] = -weights[k];
    matrix[c * size + c] = 1.0;
}

}  // namespace varkel::transform
