/*
 * Runs the library's whole transforms and, beside them, rebuilds the same results one removal at a
 * time from its smaller exported routines, so that tests can compare the two. A forward run leaves
 * coefficients, lengths and a record with one line per removal; the inverse and dual functions
 * read that record, so a forward result must exist first. A line holds the removed point, its
 * neighbour count n, n neighbours, n update coefficients, n weights and three settings, padded to
 * a common row length. Point numbers and positions are 1-based as the routines expect, hence the -
 * 1 at each array access.
 */
#include "transform/reference.hpp"

#include <algorithm>

#include "exports/routines.hpp"

namespace varkel::testing {

namespace {

using Predictor = void (*)(int*, double*, double*, int*, int*, int*, int*, double*, int*);
// Indexed by scheme - 1, for schemes 1 to 3.
const Predictor fixed_predictors[] = {linearpred, quadpred, cubicpred};

// The matrix argument's length: n·n in full mode, n_keep·n in row-norm mode,
// one unread entry when no matrix is asked for.
std::size_t matrix_size(const ForwardCall& c)
{
    // For 6 points with 2 kept: 36 entries in full mode, 12 in row-norm mode, 1 without a matrix.
    const std::size_t n = c.x.size();
    if (c.track_matrix != 1) return 1;
    return c.norm_mode == 1 ? static_cast<std::size_t>(c.n_keep) * n : n * n;
}

}  // namespace

// Calls the library's complete forward transform, with its own removal order when `order` is empty
// and with the given one otherwise. Buffers the tests may inspect for stray writes, the record and
// the matrix, start at -1.
ForwardResult library_forward(const ForwardCall& call)
{
    // The routines take non-const pointers, so they get a copy and the caller's ForwardCall stays
    // as it was.
    ForwardCall c = call;
    int n = static_cast<int>(c.x.size()), steps = n - c.n_keep;
    ForwardResult r;
    r.coeffs.assign(n, 0);
    r.removed_lengths.assign(std::max(steps, 0), 0);
    r.lengths.assign(n, 0);
    r.remaining.assign(n, 0);
    // Room for the widest possible lines: up to 2 * n_side neighbours take 3 * 2 * n_side + 5
    // entries, 17 for n_side = 2. The max keeps the size from going negative when n_keep exceeds
    // n.
    r.lca.assign(std::max(steps, 0) * (6 * c.n_side + 5), -1.0);
    r.matrix.assign(matrix_size(c), -1.0);
    r.norms = c.norms.empty() ? std::vector<double>(n, 0.0) : c.norms;
    r.row_length = 0;
    r.intercept = c.intercept;
    r.closest = c.closest;
    if (c.order.empty()) {
        fwtnp(c.x.data(), c.y.data(), &c.n_keep, &r.intercept, &c.boundary, &c.n_side, &r.closest,
              &c.scheme, &n, r.coeffs.data(), r.removed_lengths.data(), r.lengths.data(),
              r.lca.data(), r.remaining.data(), &r.row_length, &c.track_matrix, r.matrix.data(),
              &c.norm_mode, r.norms.data());
    } else {
        fwtnpperm(c.x.data(), c.y.data(), &c.n_keep, &r.intercept, &c.boundary, &c.n_side,
                  &r.closest, &c.scheme, &n, r.coeffs.data(), r.removed_lengths.data(),
                  r.lengths.data(), r.lca.data(), r.remaining.data(), &r.row_length,
                  c.order.data(), &c.track_matrix, r.matrix.data(), &c.norm_mode, r.norms.data());
    }
    // The call reports the row length it used, and the lines lie packed at that stride, so cutting
    // the tail leaves exactly the record.
    r.lca.resize(std::max(steps, 0) * r.row_length);
    return r;
}

// Performs the forward transform step by step: pick a point, find neighbours, predict, update,
// record the line, update the matrix, then drop the point. `lengths` and `remaining` stay parallel
// throughout, entry p of both describing the same point.
ForwardResult reference_forward(const ForwardCall& call)
{
    ForwardCall c = call;
    int n = static_cast<int>(c.x.size());
    ForwardResult r;
    r.intercept = c.intercept;
    r.closest = c.closest;
    r.norms = c.norms.empty() ? std::vector<double>(n, 0.0) : c.norms;
    const bool track = c.track_matrix == 1, row_norms = track && c.norm_mode == 1;

    // Set-up.
    std::vector<double> grid = c.x, ends(n + 1), sorted(n);
    // n points have n + 1 interval ends; each length is the difference of two consecutive ends, in
    // ascending order of position like `remaining` after the sort.
    intervals(grid.data(), &c.boundary, &n, ends.data());
    r.lengths.resize(n);
    for (int k = 0; k < n; ++k) r.lengths[k] = ends[k + 1] - ends[k];
    std::vector<double> m;
    if (track) {
        int identity = 1;
        std::vector<double> ones(n);
        m.resize(n * n);
        mydiag(ones.data(), &n, &identity, m.data());
    }
    r.remaining.resize(n);
    int ascending = 1;
    mysortd(grid.data(), &n, sorted.data(), r.remaining.data(), &ascending);
    r.coeffs = c.y;
    const int steps = n - c.n_keep;
    // Nothing is removed, so the result is the set-up alone. The matrix gets the same -1 fill that
    // library_forward starts from.
    if (steps <= 0) {
        r.matrix.assign(matrix_size(c), -1.0);  // untouched
        return r;
    }
    r.removed_lengths.resize(steps);

    // Removal loop.
    int n_lines = 0, row_length = 0;
    for (int i = 1; i <= steps; ++i) {
        // The points present before this removal: with n = 6 and n_keep = 2, the four steps see 6,
        // 5, 4 and 3.
        int n_remaining = n - i + 1, removed;
        // Without a given order the point with the shortest interval goes next; p is its position
        // among the remaining points, not its number.
        if (c.order.empty()) {
            double shortest;
            int p;
            mymind(r.lengths.data(), &n_remaining, &shortest, &p);
            removed = r.remaining[p - 1];
        } else {
            removed = c.order[i - 1];
        }

        const int k2 = 2 * c.n_side;
        std::vector<int> nbrs(k2), nbr_pos(k2);
        std::vector<double> weights(k2);
        int n_nbrs = 0, used = c.scheme, apply = 1;
        // Scheme 5 selects its own neighbours: adaptneigh fills nbrs, nbr_pos and n_nbrs itself.
        if (c.scheme != 5)
            getnbrs(grid.data(), &removed, r.remaining.data(), &n_remaining, &c.n_side, &r.closest,
                    nbrs.data(), nbr_pos.data(), &n_nbrs);
        if (c.scheme >= 1 && c.scheme <= 3) {
            fixed_predictors[c.scheme - 1](r.remaining.data(), grid.data(), r.coeffs.data(),
                                           nbrs.data(), &removed, &r.intercept, &n_nbrs,
                                           weights.data(), &apply);
        } else if (c.scheme == 4) {
            // Schemes 4 and 5 report the scheme they settled on in `used`. That value goes into
            // the record, where the inverse looks for a predictor from 1 to 3.
            adaptpred(r.remaining.data(), grid.data(), r.coeffs.data(), nbrs.data(), &removed,
                      &r.intercept, &n_nbrs, weights.data(), &used, &apply);
        } else if (c.scheme == 5) {
            adaptneigh(r.remaining.data(), grid.data(), r.coeffs.data(), nbrs.data(), &removed,
                       &r.intercept, &n_nbrs, weights.data(), &used, &r.closest, nbr_pos.data(),
                       &c.n_side, &n_remaining, &apply);
        }

        std::vector<double> update_coeffs(std::max(n_nbrs, 1));
        // pointsupdate sets this to the removed point's position among the remaining ones. It is
        // needed even with a given order, where no position was looked up before.
        int pos = 0;
        pointsupdate(grid.data(), r.coeffs.data(), &n_nbrs, nbr_pos.data(), &removed,
                     r.remaining.data(), weights.data(), r.lengths.data(), &n_remaining,
                     update_coeffs.data(), &pos);
        // This must be read before getridd drops the entry below.
        r.removed_lengths[i - 1] = r.lengths[pos - 1];

        std::vector<double> line(3 * n_nbrs + 5);
        makelcaline(&removed, &n_nbrs, nbrs.data(), update_coeffs.data(), weights.data(), &used,
                    &r.intercept, &r.closest, line.data());
        // The old record is still being read, so the new one needs its own buffer: i rows of the
        // wider of the old row length and this line. A line with 1 neighbour takes 8 entries and
        // one with 2 takes 11, so a second row then needs 2 * 11 = 22.
        std::vector<double> grown(i * std::max(row_length, 3 * n_nbrs + 5));
        updatelca(r.lca.data(), &n_lines, &row_length, line.data(), grown.data());
        r.lca.assign(grown.begin(), grown.begin() + n_lines * row_length);

        if (track) {
            // In full mode a row belongs to a point number for good. In row-norm mode rows of
            // removed points are deleted, so a row is found by position among the remaining
            // points.
            const int row_r = row_norms ? pos - 1 : removed - 1;
            for (int j = 0; j < n; ++j) {
                // The removed point's entry must be finished before the neighbours use it. With
                // weights 1/2 and update coefficients 1/6 on an identity matrix, the removed row
                // becomes -1/2, -1/2, 1, and a neighbour's own entry 1 - 1/12 = 11/12. Columns do
                // not mix, so one can be completed at a time.
                for (int k = 0; k < n_nbrs; ++k) {
                    const int row_a = row_norms ? nbr_pos[k] - 1 : nbrs[k] - 1;
                    m[row_r * n + j] = m[row_r * n + j] - weights[k] * m[row_a * n + j];
                }
                for (int k = 0; k < n_nbrs; ++k) {
                    const int row_a = row_norms ? nbr_pos[k] - 1 : nbrs[k] - 1;
                    m[row_a * n + j] = m[row_a * n + j] + update_coeffs[k] * m[row_r * n + j];
                }
                // The removed point's row is final now and about to be deleted, so its sum of
                // squares is taken here, on top of the starting value.
                if (row_norms) r.norms[removed - 1] += m[row_r * n + j] * m[row_r * n + j];
            }
            if (row_norms) {
                delrow(m.data(), &n_remaining, &n, &pos, m.data());
                m.resize((n_remaining - 1) * n);
            }
        }
        // The same position leaves both arrays, which keeps them parallel. This comes last because
        // pos and nbr_pos refer to the arrays before the removal.
        getridd(r.lengths.data(), &n_remaining, &pos, r.lengths.data());
        getridi(r.remaining.data(), &n_remaining, &pos, r.remaining.data());
    }
    r.row_length = row_length;

    // Finish.
    if (track) {
        // Kept points never had their rows deleted in the loop, so their norms are added here,
        // from row p for the p-th remaining point.
        if (row_norms)
            for (int p = 0; p < c.n_keep; ++p)
                for (int j = 0; j < n; ++j)
                    r.norms[r.remaining[p] - 1] += m[p * n + j] * m[p * n + j];
        r.matrix = m;
    }
    if (!track) r.matrix.assign(matrix_size(c), -1.0);
    return r;
}

// Undoes the last n_steps removals with the library's inverse. `n_remaining` goes in as n_keep and
// is updated by the call; the output arrays have room for n_keep + n_steps points.
InverseResult library_inverse(const ForwardCall& call, const ForwardResult& f, int n_steps)
{
    std::vector<double> x = call.x, removed_lengths = f.removed_lengths, lca = f.lca;
    std::vector<double> lengths_in(f.lengths.begin(), f.lengths.begin() + call.n_keep);
    std::vector<int> remaining_in(f.remaining.begin(), f.remaining.begin() + call.n_keep);
    InverseResult r{f.coeffs, std::vector<double>(call.n_keep + n_steps),
                    std::vector<int>(call.n_keep + n_steps), call.n_keep};
    int n_lines = static_cast<int>(f.removed_lengths.size()), row_length = f.row_length;
    invtnp(x.data(), r.coeffs.data(), lengths_in.data(), removed_lengths.data(),
           remaining_in.data(), lca.data(), &n_steps, &r.n_remaining, &n_lines, &row_length,
           r.remaining.data(), r.lengths.data());
    return r;
}

// Undoes removals one at a time, from the last record line backwards, since each line's neighbours
// and lengths refer to the points present when it was written.
InverseResult reference_inverse(const ForwardCall& call, const ForwardResult& f, int n_steps)
{
    std::vector<double> x = call.x, lca = f.lca;
    int n_lines = static_cast<int>(f.removed_lengths.size()), row_length = f.row_length;
    int m = call.n_keep, total = m + n_lines, ascending = 1;
    InverseResult r;
    r.coeffs = f.coeffs;
    r.remaining.assign(f.remaining.begin(), f.remaining.begin() + m);
    r.lengths.assign(f.lengths.begin(), f.lengths.begin() + m);

    std::vector<double> sorted(total);
    std::vector<int> grid_order(total), schemes(n_lines), intercepts(n_lines);
    // The order of all points, removed ones included, by position; it decides where each returning
    // point belongs.
    mysortd(x.data(), &total, sorted.data(), grid_order.data(), &ascending);
    schfromlca(lca.data(), &n_lines, &row_length, schemes.data());
    interfromlca(lca.data(), &n_lines, &row_length, intercepts.data());

    for (int i = 1; i <= n_steps; ++i) {
        int line_no = n_lines - i + 1;
        const double* line = lca.data() + (line_no - 1) * row_length;
        int removed = static_cast<int>(line[0]), n_nbrs = static_cast<int>(line[1]);
        double removed_length = f.removed_lengths[line_no - 1];
        std::vector<int> nbrs(std::max(n_nbrs, 1)), nbr_pos(std::max(n_nbrs, 1));
        nbrsfromlca(lca.data(), &row_length, &line_no, nbrs.data());
        mymatchi(nbrs.data(), r.remaining.data(), &n_nbrs, &m, nbr_pos.data());

        // Finds the insertion position j by rank in the full grid order, so equal positions cause
        // no ambiguity. For grid order 1 to 5, remaining 1, 2, 4, 5 and removed 3, the ranks are
        // 1, 2, 4, 5, 3; sorting them gives the order 1, 2, 5, 3, 4, and the appended entry,
        // number 5, sits third, so j = 3.
        std::vector<int> grown = r.remaining;
        grown.push_back(removed);
        int m1 = m + 1;
        std::vector<int> ranks(m1), sorted_ranks(m1), order(m1);
        mymatchi(grown.data(), grid_order.data(), &m1, &total, ranks.data());
        mysorti(ranks.data(), &m1, sorted_ranks.data(), order.data(), &ascending);
        int j = static_cast<int>(std::find(order.begin(), order.end(), m1) - order.begin()) + 1;

        std::vector<double> weights(std::max(n_nbrs, 1), 0.0), update_coeffs(std::max(n_nbrs, 1));
        const int scheme = schemes[line_no - 1];
        // The forward run passes 1; here the call serves to recompute the weights from the
        // neighbours.
        int apply = 0;
        if (scheme >= 1 && scheme <= 3)
            fixed_predictors[scheme - 1](r.remaining.data(), x.data(), r.coeffs.data(),
                                         nbrs.data(), &removed, &intercepts[line_no - 1], &n_nbrs,
                                         weights.data(), &apply);
        // Saved first because undopointsupdate also works on the removed point's coefficient.
        const double detail = r.coeffs[removed - 1];
        undopointsupdate(r.coeffs.data(), nbrs.data(), nbr_pos.data(), &removed, &j, &m,
                         weights.data(), r.lengths.data(), &removed_length, update_coeffs.data(),
                         &n_nbrs);
        // A line of another scheme ran no predictor forward, and gets none back.
        if (scheme < 1 || scheme > 3) r.coeffs[removed - 1] = detail;

        // Inserting waits until the update is undone, because nbr_pos counts positions without the
        // returning point. Both arrays take the entry at the same index.
        r.remaining.insert(r.remaining.begin() + (j - 1), removed);
        r.lengths.insert(r.lengths.begin() + (j - 1), removed_length);
        ++m;
    }
    r.n_remaining = m;
    return r;
}

// Multiplies the step matrices of all record lines into the dual matrix. The record needs at least
// one line, since the product starts from the last one.
std::vector<double> reference_dual(const ForwardCall& call, const ForwardResult& f)
{
    int n_lines = static_cast<int>(f.removed_lengths.size()), m = call.n_keep;
    std::vector<int> remaining(f.remaining.begin(), f.remaining.begin() + m);
    std::vector<int> order = removal_order(f);
    auto step = [&](int line_no) {
        const double* line = f.lca.data() + (line_no - 1) * f.row_length;
        int n = static_cast<int>(line[1]);
        std::vector<int> nbrs(std::max(n, 1));
        for (int j = 0; j < n; ++j) nbrs[j] = static_cast<int>(line[2 + j]);
        // Update coefficients come before weights in a line, while amatdual takes the weights
        // first.
        std::vector<double> a(line + 2 + n, line + 2 + 2 * n),
            w(line + 2 + 2 * n, line + 2 + 3 * n);
        a.resize(std::max(n, 1));
        w.resize(std::max(n, 1));
        const int size = m + n_lines - line_no + 1;
        std::vector<double> matrix(size * size);
        amatdual(&line_no, remaining.data(), order.data(), nbrs.data(), w.data(), a.data(), &m,
                 &n_lines, &n, matrix.data());
        return matrix;
    };
    std::vector<double> dual = step(n_lines);
    for (int i = 2; i <= n_lines; ++i) {
        int a = m + i, smaller = a - 1;
        std::vector<double> extended(a * a);
        aug(dual.data(), &smaller, &smaller, extended.data());
        // The point that joins at this level is untouched by later removals, so its new row and
        // column need a 1 in the corner.
        extended[a * a - 1] = 1.0;
        std::vector<double> s = step(n_lines - i + 1);
        dual.assign(a * a, 0.0);
        // The earlier removal acts on the data first, so its step matrix stands on the right.
        mmult(extended.data(), s.data(), &a, &a, &a, dual.data());
    }
    return dual;
}

// The removed point is the first entry of each line, and lines are stored from first removal to
// last.
std::vector<int> removal_order(const ForwardResult& f)
{
    std::vector<int> order;
    for (std::size_t k = 0; k < f.removed_lengths.size(); ++k)
        order.push_back(static_cast<int>(f.lca[k * f.row_length]));
    return order;
}

}  // namespace varkel::testing
