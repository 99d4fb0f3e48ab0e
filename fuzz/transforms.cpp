// Fuzz harness: the forward transforms, fwtnp (shortest interval first) and
// fwtnpperm (an order of the caller's), with no matrix, the full matrix and
// the row norms, and the inverse transform undoing them, on grids, values and
// settings within the callers' limits.
//
// Whatever the numbers:
//  - tracking the matrix, in either mode, leaves the transform as it is, and
//    the record takes exactly (n − n_keep) × row_length entries;
//  - each call gives bit for bit what the literal composition of the exported
//    building blocks gives (tests/transform/reference.cpp), the full matrix
//    included; the row norms and the row-norm matrix too, but for the entries
//    row-norm mode drops, and finite where the literal ones are;
//  - fwtnpperm given fwtnp's removal order repeats fwtnp exactly;
//  - undoing every step puts all points back in grid order, and undoing some
//    steps and then the rest is undoing them all at once.
// With moderate finite data and fits whose weights and update coefficients
// stay bounded (support/sound.hpp; positions may repeat):
//  - the inverse restores the data and the initial interval lengths;
//  - the full matrix times the data gives the coefficients;
//  - the row norms are the squared norms of the full matrix's rows, and the
//    row-norm matrix holds the full rows of the remaining points, up to the
//    entries it drops; with the literal composition they agree to a few units
//    in the last place. (A dropped entry changes the result by a thousandth of
//    what the dense form's own rounding of the same row may change it; with
//    weights or update coefficients of 10¹⁶, rows of 10¹⁵ cancel down to rows
//    of 1, and both rounding and drops reach the result at 10⁻⁸ of it.)
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "exports/routines.hpp"
#include "fuzz/forward_call.hpp"
#include "fuzz/harness.hpp"
#include "transform/reference.hpp"

using namespace varkel::fuzz;
using varkel::testing::ForwardCall;
using varkel::testing::ForwardResult;
using varkel::testing::InverseResult;

namespace {

// The outputs every matrix mode shares.
void expect_same_transform(const ForwardResult& a, const ForwardResult& b, const char* what)
{
    check(same(a.coeffs, b.coeffs), "%s: coefficients differ", what);
    check(same(a.removed_lengths, b.removed_lengths), "%s: removed lengths differ", what);
    check(same(a.lengths, b.lengths), "%s: lengths differ", what);
    check(same(a.lca, b.lca), "%s: records differ", what);
    check(a.remaining == b.remaining, "%s: remaining lists differ", what);
    check(a.row_length == b.row_length, "%s: row lengths differ", what);
    check(a.intercept == b.intercept && a.closest == b.closest, "%s: flags differ", what);
}

// Equal bit for bit where finite. Where a non-finite weight or update
// coefficient reaches a row, the dense arithmetic mixes NaN and infinities
// in it while the sparse rows of row-norm mode mark it NaN throughout.
bool same_where_finite(const std::vector<double>& a, const std::vector<double>& b)
{
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (!same(a[i], b[i]) && (std::isfinite(a[i]) || std::isfinite(b[i]))) return false;
    return true;
}

// Equal where finite, or within a few units in the last place of the largest
// entry of its row of `width` entries: row-norm mode drops the entries at its
// rows' ends that are below a thousandth of their row's rounding, which the
// dense form keeps.
bool close_where_finite(const std::vector<double>& a, const std::vector<double>& b,
                        std::size_t width)
{
    if (a.size() != b.size()) return false;
    for (std::size_t row = 0; row + width <= a.size(); row += width) {
        double scale = 0.0;
        for (std::size_t i = row; i < row + width; ++i)
            scale = std::max({scale, std::fabs(a[i]), std::fabs(b[i])});
        for (std::size_t i = row; i < row + width; ++i) {
            if (same(a[i], b[i]) || (!std::isfinite(a[i]) && !std::isfinite(b[i]))) continue;
            if (!(std::fabs(a[i] - b[i]) <= 0x1p-48 * scale)) return false;
        }
    }
    return true;
}

// Whether two results are finite at the same places.
bool finite_alike(const std::vector<double>& a, const std::vector<double>& b)
{
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::isfinite(a[i]) != std::isfinite(b[i])) return false;
    return true;
}

// Row-norm mode against another call of it (exact), against the dense form
// (close), or against the dense form of unbounded fits (finite alike).
enum class Against { itself, dense, dense_unbounded };

void expect_same_call(const ForwardResult& a, const ForwardResult& b, bool row_norms,
                      const char* what, Against against = Against::itself)
{
    expect_same_transform(a, b, what);
    if (row_norms && against == Against::dense_unbounded) {
        check(finite_alike(a.matrix, b.matrix), "%s: row-norm matrices differ", what);
        check(finite_alike(a.norms, b.norms), "%s: norms differ", what);
    } else if (row_norms && against == Against::dense) {
        check(close_where_finite(a.matrix, b.matrix, a.coeffs.size()),
              "%s: row-norm matrices differ", what);
        check(close_where_finite(a.norms, b.norms, 1), "%s: norms differ", what);
    } else if (row_norms) {
        check(same_where_finite(a.matrix, b.matrix), "%s: row-norm matrices differ", what);
        check(same_where_finite(a.norms, b.norms), "%s: norms differ", what);
    } else {
        check(same(a.matrix, b.matrix), "%s: matrices differ", what);
        check(same(a.norms, b.norms), "%s: norms differ", what);
    }
}

// The record takes (n − n_keep) × row_length entries of the caller's lca,
// which the caller sizes for 6·n_side + 5 reals a line: nothing after them is
// written. (library_forward drops that tail, so the call is made here.)
void check_record_extent(ForwardCall c)
{
    const double unwritten = -0.125;
    int n = static_cast<int>(c.x.size()), row_length = -1;
    const std::size_t steps = c.x.size() - static_cast<std::size_t>(c.n_keep);
    std::vector<double> coeffs(c.x.size()), removed_lengths(steps), lengths(c.x.size()),
        lca(steps * static_cast<std::size_t>(6 * c.n_side + 5), unwritten), matrix(1), norms(1);
    std::vector<int> remaining(c.x.size());
    int track_matrix = 0, norm_mode = 0;
    if (c.order.empty()) {
        fwtnp(c.x.data(), c.y.data(), &c.n_keep, &c.intercept, &c.boundary, &c.n_side, &c.closest,
              &c.scheme, &n, coeffs.data(), removed_lengths.data(), lengths.data(), lca.data(),
              remaining.data(), &row_length, &track_matrix, matrix.data(), &norm_mode,
              norms.data());
    } else {
        fwtnpperm(c.x.data(), c.y.data(), &c.n_keep, &c.intercept, &c.boundary, &c.n_side,
                  &c.closest, &c.scheme, &n, coeffs.data(), removed_lengths.data(), lengths.data(),
                  lca.data(), remaining.data(), &row_length, c.order.data(), &track_matrix,
                  matrix.data(), &norm_mode, norms.data());
    }
    if (steps == 0) {
        check(row_length == -1, "no step, yet row_length was written");
        return;
    }
    const std::size_t used = steps * static_cast<std::size_t>(row_length);
    check(row_length >= 5 && used <= lca.size(), "row length %d", row_length);
    for (std::size_t i = used; i < lca.size(); ++i)
        check(lca[i] == unwritten, "record entry %zu written past the %zu lines", i, steps);
}

void check_inverse(const ForwardCall& c, const ForwardResult& f, const ForwardResult& start,
                   bool sound_fits)
{
    const int lines = static_cast<int>(f.removed_lengths.size());
    const InverseResult all = library_inverse(c, f, lines);
    check(all.n_remaining == static_cast<int>(c.x.size()), "inverse: %d points back of %zu",
          all.n_remaining, c.x.size());
    check(all.remaining == start.remaining, "inverse: the points are not back in grid order");

    for (int steps : {0, lines / 2, lines}) {
        const InverseResult a = steps == lines ? all : library_inverse(c, f, steps);
        const InverseResult b = varkel::testing::reference_inverse(c, f, steps);
        check(same(a.coeffs, b.coeffs) && same(a.lengths, b.lengths) &&
                  a.remaining == b.remaining && a.n_remaining == b.n_remaining,
              "inverse of %d steps differs from the literal composition", steps);
    }

    // Undoing k steps, then the rest from the level reached.
    const int k = lines / 3;
    const InverseResult part = library_inverse(c, f, k);
    ForwardResult level = f;
    level.coeffs = part.coeffs;
    level.removed_lengths.resize(lines - k);
    level.lca.resize(static_cast<std::size_t>(lines - k) * f.row_length);
    level.lengths = part.lengths;
    level.remaining = part.remaining;
    ForwardCall at_level = c;
    at_level.n_keep = part.n_remaining;
    const InverseResult rest = library_inverse(at_level, level, lines - k);
    check(same(rest.coeffs, all.coeffs) && same(rest.lengths, all.lengths) &&
              rest.remaining == all.remaining,
          "inverse: %d steps and then %d differ from all at once", k, lines - k);

    if (!sound_fits) return;
    const double scale = std::max({1.0, largest_magnitude(c.y), largest_magnitude(f.coeffs)});
    const double tolerance = 1e-9 * static_cast<double>(c.x.size()) * scale;
    for (std::size_t i = 0; i < c.y.size(); ++i)
        check(std::fabs(all.coeffs[i] - c.y[i]) <= tolerance,
              "inverse: value %zu comes back as %.17g instead of %.17g", i + 1, all.coeffs[i],
              c.y[i]);
    const double length_scale = largest_magnitude(start.lengths);
    for (std::size_t i = 0; i < start.lengths.size(); ++i)
        check(std::fabs(all.lengths[i] - start.lengths[i]) <=
                  1e-9 * static_cast<double>(c.x.size()) * length_scale,
              "inverse: length %zu comes back as %.17g instead of %.17g", i + 1, all.lengths[i],
              start.lengths[i]);
}

void check_matrices(const ForwardCall& c, const ForwardResult& full, const ForwardResult& rows,
                    const ForwardResult& start)
{
    const std::size_t n = c.x.size();
    for (std::size_t i = 0; i < n; ++i) {
        double product = 0, magnitude = std::fabs(full.coeffs[i]), squared = 0;
        for (std::size_t j = 0; j < n; ++j) {
            const double m = full.matrix[i * n + j];
            product += m * c.y[j];
            magnitude = std::max(magnitude, std::fabs(m * c.y[j]));
            squared += m * m;
        }
        check(std::fabs(product - full.coeffs[i]) <=
                  1e-9 * static_cast<double>(n) * std::max(1.0, magnitude),
              "full matrix: row %zu times the data is %.17g, the coefficient %.17g", i + 1, product,
              full.coeffs[i]);
        const double norm = rows.norms[i] - c.norms[i];
        check(std::fabs(norm - squared) <= 1e-10 * static_cast<double>(n) * std::max(1.0, squared),
              "row norms: %.17g for point %zu, the full row's squared norm %.17g", norm, i + 1,
              squared);
    }
    // Row-norm columns are the points in grid order at the start; the rows
    // may differ in the entries that row-norm mode drops.
    for (int p = 0; p < c.n_keep; ++p) {
        const std::size_t q = static_cast<std::size_t>(rows.remaining[p] - 1);
        double scale = 0.0;
        for (std::size_t point = 0; point < n; ++point)
            scale = std::max(scale, std::fabs(full.matrix[q * n + point]));
        for (std::size_t col = 0; col < n; ++col) {
            const std::size_t point = static_cast<std::size_t>(start.remaining[col] - 1);
            const double a = rows.matrix[p * n + col], b = full.matrix[q * n + point];
            check(same(a, b) || std::fabs(a - b) <= 0x1p-48 * scale,
                  "row-norm matrix: row %d column %zu differs from the full matrix", p + 1,
                  col + 1);
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    Bytes in(data, size);
    const ForwardCall c = forward_call(in, 200);
    const std::size_t n = c.x.size();

    ForwardCall plain = c, full = c, rows = c;
    plain.track_matrix = in.PickValueInArray({0, 2, -1});
    full.track_matrix = 1;
    full.norm_mode = in.PickValueInArray({0, 2, -1});
    rows.track_matrix = 1;
    rows.norm_mode = 1;
    rows.norms.resize(n);
    for (std::size_t i = 0; i < n; ++i) rows.norms[i] = 0.25 * static_cast<double>(i % 4);

    const ForwardResult f = library_forward(plain);
    const ForwardResult f_full = library_forward(full);
    const ForwardResult f_rows = library_forward(rows);
    const bool sound_fits = sound(c, f, 64.0);
    expect_same_transform(f, f_full, "full matrix against no matrix");
    expect_same_transform(f, f_rows, "row norms against no matrix");
    expect_same_call(f_full, varkel::testing::reference_forward(full), false, "full matrix");
    expect_same_call(f_rows, varkel::testing::reference_forward(rows), true, "row norms",
                     sound_fits ? Against::dense : Against::dense_unbounded);

    if (c.order.empty() && f.removed_lengths.size() > 0) {
        for (ForwardCall again : {full, rows}) {
            again.order = varkel::testing::removal_order(f);
            const bool row_norms = again.norm_mode == 1;
            expect_same_call(library_forward(again), row_norms ? f_rows : f_full, row_norms,
                             "fwtnpperm in fwtnp's order");
        }
    }

    check_record_extent(plain);

    // The set-up alone: the grid order and the initial interval lengths.
    ForwardCall keep_all = plain;
    keep_all.n_keep = static_cast<int>(n);
    keep_all.order.clear();
    const ForwardResult start = library_forward(keep_all);

    check_inverse(c, f, start, sound_fits);
    if (sound_fits && !f.removed_lengths.empty()) check_matrices(rows, f_full, f_rows, start);
    return 0;
}
