// Vector and index utilities, sorts and grid intervals, as the host calls them.
#include <algorithm>

#include "exports/adapter.hpp"
#include "util/array.hpp"
#include "util/sort.hpp"

using namespace varkel;
using exports::count;
using exports::guarded;
using exports::in;
using exports::out;

namespace {

// Runs one search of the table for each element of x, so the work grows with nx times ntable.
// Positions are reported from 1, as the host counts.
template <class T>
void match(const T* x, const T* table, const int* nx, const int* ntable, int* positions)
{
    const auto searched = in(table, count(ntable));
    for (std::size_t i = 0; i < count(nx); ++i)
        positions[i] = static_cast<int>(util::find_first(searched, x[i])) + 1;
}

// Stores an extreme for the host, shifting its position from 0-based to 1-based: an extreme in the
// third element is reported as 3.
template <class T>
void write(const util::Extreme<T>& extreme, T* value, int* position)
{
    *value = extreme.value;
    *position = static_cast<int>(extreme.position) + 1;
}

}  // namespace

// ab receives one value per pair, while total receives the single value the helper returns.
VARKEL_EXPORT void atimesb(double* a, double* b, int* n, double* ab, double* total)
{
    guarded("atimesb", [&] {
        const std::size_t size = count(n);
        *total = util::multiply_elementwise(in(a, size), in(b, size), out(ab, size));
    });
}

// position counts from 1, so 1 removes the first element. n must be at least 1, since y is given n
// - 1 places and that unsigned difference would wrap at zero.
VARKEL_EXPORT void getridd(double* x, int* n, int* position, double* y)
{
    guarded("getridd", [&] {
        const std::size_t size = count(n);
        util::remove_at(in(x, size), static_cast<std::size_t>(*position - 1), out(y, size - 1));
    });
}

// The integer twin of getridd, with the same 1-based position and the same need for n of at least
// 1.
VARKEL_EXPORT void getridi(int* x, int* n, int* position, int* y)
{
    guarded("getridi", [&] {
        const std::size_t size = count(n);
        util::remove_at(in(x, size), static_cast<std::size_t>(*position - 1), out(y, size - 1));
    });
}

// Both inputs share nrow. With 3 rows, 2 columns in a and 1 in b, ab needs room for 9 values.
VARKEL_EXPORT void mycbind(double* a, double* b, int* nrow, int* ncol_a, int* ncol_b, double* ab)
{
    guarded("mycbind", [&] {
        const std::size_t rows = count(nrow), left = count(ncol_a), right = count(ncol_b);
        util::bind_columns(in(a, rows * left), in(b, rows * right), rows, left, right,
                           out(ab, rows * (left + right)));
    });
}

// y must already have room for n values; n = 0 copies nothing.
VARKEL_EXPORT void mycpyd(double* x, int* n, double* y)
{
    guarded("mycpyd", [&] { std::copy_n(x, count(n), y); });
}

VARKEL_EXPORT void mycpyi(int* x, int* n, int* y)
{
    guarded("mycpyi", [&] { std::copy_n(x, count(n), y); });
}

// Only the value 1 selects the identity; any other value leaves the diagonal as the host filled
// it. The diagonal is passed as writable, so it must be an array of n values in either case.
VARKEL_EXPORT void mydiag(double* diagonal, int* n, int* identity, double* matrix)
{
    guarded("mydiag", [&] {
        const std::size_t size = count(n);
        util::diagonal_matrix(out(diagonal, size), *identity == 1, out(matrix, size * size));
    });
}

// positions needs nx places, one for each element of x, whatever the length of the table.
VARKEL_EXPORT void mymatchd(double* x, double* table, int* nx, int* ntable, int* positions)
{
    guarded("mymatchd", [&] { match(x, table, nx, ntable, positions); });
}

VARKEL_EXPORT void mymatchi(int* x, int* table, int* nx, int* ntable, int* positions)
{
    guarded("mymatchi", [&] { match(x, table, nx, ntable, positions); });
}

// The four extreme routines differ only in element type and direction; each hands its result to
// write(), which stores the value and the 1-based position.
VARKEL_EXPORT void mymaxd(double* x, int* n, double* maximum, int* position)
{
    guarded("mymaxd", [&] { write(util::first_max(in(x, count(n))), maximum, position); });
}

VARKEL_EXPORT void mymaxi(int* x, int* n, int* maximum, int* position)
{
    guarded("mymaxi", [&] { write(util::first_max(in(x, count(n))), maximum, position); });
}

VARKEL_EXPORT void mymind(double* x, int* n, double* minimum, int* position)
{
    guarded("mymind", [&] { write(util::first_min(in(x, count(n))), minimum, position); });
}

VARKEL_EXPORT void mymini(int* x, int* n, int* minimum, int* position)
{
    guarded("mymini", [&] { write(util::first_min(in(x, count(n))), minimum, position); });
}

// The column count stands between the two row counts, unlike in mycbind, where the shared count
// comes first. Stacking 2 rows on 1 with 3 columns fills 9 values.
VARKEL_EXPORT void myrbind(double* a, double* b, int* nrow_a, int* ncol, int* nrow_b, double* ab)
{
    guarded("myrbind", [&] {
        const std::size_t top = count(nrow_a), width = count(ncol), bottom = count(nrow_b);
        util::bind_rows(in(a, top * width), in(b, bottom * width), out(ab, (top + bottom) * width));
    });
}

// The result is one row and one column larger than a: a 2 by 3 input of 6 values needs room for 3
// by 4, or 12.
VARKEL_EXPORT void aug(double* a, int* nrow, int* ncol, double* augmented)
{
    const std::size_t rows = count(nrow), columns = count(ncol);
    guarded("aug", [&] {
        util::augment(in(a, rows * columns), rows, columns,
                      out(augmented, (rows + 1) * (columns + 1)));
    });
}

// The result goes to a separate array of the same length n; x is only read.
VARKEL_EXPORT void myrevd(double* x, int* n, double* y)
{
    guarded("myrevd", [&] { util::reverse_copy(in(x, count(n)), out(y, count(n))); });
}

VARKEL_EXPORT void myrevi(int* x, int* n, int* y)
{
    guarded("myrevi", [&] { util::reverse_copy(in(x, count(n)), out(y, count(n))); });
}

// nrow and ncol describe the input. A 2 by 3 matrix comes back as 3 by 2, so the value count stays
// at 6.
VARKEL_EXPORT void myt(double* a, int* nrow, int* ncol, double* transposed)
{
    guarded("myt", [&] {
        const std::size_t rows = count(nrow), columns = count(ncol);
        util::transpose(in(a, rows * columns), rows, columns, out(transposed, rows * columns));
    });
}

// value points to the one number searched for, not to an array; the index found is shifted by 1
// for the host.
VARKEL_EXPORT void mywhichd(double* x, int* n, double* value, int* position)
{
    guarded("mywhichd",
            [&] { *position = static_cast<int>(util::find_first(in(x, count(n)), *value)) + 1; });
}

VARKEL_EXPORT void mywhichi(int* x, int* n, int* value, int* position)
{
    guarded("mywhichi",
            [&] { *position = static_cast<int>(util::find_first(in(x, count(n)), *value)) + 1; });
}

// points needs one place more than gaps: 4 gaps give 5 points.
VARKEL_EXPORT void pts(double* gaps, double* start, int* n, double* points)
{
    guarded("pts",
            [&] { util::running_sums(in(gaps, count(n)), *start, out(points, count(n) + 1)); });
}

// row counts from 1, and a must have at least one row because the output size uses rows - 1.
// Deleting from a 3 by 2 matrix leaves 4 values.
VARKEL_EXPORT void delrow(double* a, int* nrow, int* ncol, int* row, double* reduced)
{
    const std::size_t rows = count(nrow), columns = count(ncol);
    guarded("delrow", [&] {
        util::delete_row(in(a, rows * columns), rows, columns, static_cast<std::size_t>(*row - 1),
                         out(reduced, (rows - 1) * columns));
    });
}

// sorted and order each need n places. Zero in increasing asks for descending order and any other
// value for ascending, a looser test than the identity flag of mydiag.
VARKEL_EXPORT void mysortd(double* x, int* n, double* sorted, int* order, int* increasing)
{
    const std::size_t size = count(n);
    guarded("mysortd", [&] {
        util::sort_with_order(in(x, size), out(sorted, size), out(order, size), *increasing != 0);
    });
}

VARKEL_EXPORT void mysorti(int* x, int* n, int* sorted, int* order, int* increasing)
{
    const std::size_t size = count(n);
    guarded("mysorti", [&] {
        util::sort_with_order(in(x, size), out(sorted, size), out(order, size), *increasing != 0);
    });
}

// Takes the same arguments as mysorti but calls the stable sort, in which equal values keep their
// input order. Use this one where the order of ties matters.
VARKEL_EXPORT void mysorti2(int* x, int* n, int* sorted, int* order, int* increasing)
{
    const std::size_t size = count(n);
    guarded("mysorti2", [&] {
        util::sort_with_order_stable(in(x, size), out(sorted, size), out(order, size),
                                     *increasing != 0);
    });
}

// n points are bounded by n + 1 ends, so 4 points need room for 5. The integer mode is translated
// before the helper sees it.
VARKEL_EXPORT void intervals(double* x, int* boundary_mode, int* n, double* ends)
{
    const std::size_t size = count(n);
    guarded("intervals", [&] {
        util::interval_ends(in(x, size), util::boundary_from_mode(*boundary_mode),
                            out(ends, size + 1));
    });
}
