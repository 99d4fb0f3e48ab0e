// Building, appending and reading lines of the lifting record, as the host calls them.
#include "record/record.hpp"
#include "exports/adapter.hpp"

using namespace varkel;
using exports::count;
using exports::guarded;
using exports::in;
using exports::out;

namespace {

// A record passed with its line count and row length.
std::span<const double> record_of(const double* lca, std::size_t n_lines, std::size_t row_length)
{
    // Lines lie one after another with equal row length, so a record of the first few lines is
    // simply a prefix of the array.
    return in(lca, n_lines * row_length);
}

// Writes one integer field of every line.
template <auto field>
void read_all(const double* lca, const int* n_lines, const int* row_length, int* values)
{
    const std::size_t lines = count(n_lines), length = count(row_length);
    const auto record = record_of(lca, lines, length);
    // Builds a view of line k and calls the accessor given as template argument, so one loop
    // serves scheme, intercept and closest.
    for (std::size_t k = 0; k < lines; ++k) values[k] = (record::Line(record, length, k).*field)();
}

// Writes one block of the line `line_no`.
template <class T, auto field>
void read_block(const double* lca, const int* row_length, const int* line_no, T* values)
{
    // line_no is 1-based and must be at least 1, as it is turned into a 0-based index here.
    const std::size_t length = count(row_length), index = count(line_no) - 1;
    const record::Line line(record_of(lca, index + 1, length), length, index);
    // The number of values written is the neighbour count stored in the line itself, so the host's
    // array must be at least that long.
    for (std::size_t j = 0; j < line.n_nbrs(); ++j) values[j] = (line.*field)(j);
}

}  // namespace

VARKEL_EXPORT void makelcaline(int* removed, int* n_nbrs, int* nbrs, double* update_coeffs,
                               double* weights, int* scheme, int* intercept, int* closest,
                               double* line)
{
    guarded("makelcaline", [&] {
        const std::size_t n = count(n_nbrs);
        // All three blocks hold n entries, and with the five single fields the line has 3n + 5;
        // two neighbours give 11.
        record::write_line({*removed, in(nbrs, n), in(update_coeffs, n), in(weights, n), *scheme,
                            *intercept, *closest},
                           out(line, record::line_length(n)));
    });
}

VARKEL_EXPORT void updatelca(double* lca, int* n_lines, int* row_length, double* line,
                             double* new_lca)
{
    guarded("updatelca", [&] {
        // Takes the old sizes before n_lines and row_length are overwritten with those of the
        // result.
        const record::Shape shape{count(n_lines), count(row_length)};
        // The line's length is not passed but derived from its second entry, the neighbour count
        // stored as a double.
        const std::size_t length =
            record::line_length(static_cast<std::size_t>(record::stored_int(line[1])));
        // All rows share one length, so a longer line widens the whole record. Two lines of length
        // 8 and a new one of length 11 need 3 · 11 = 33 entries.
        const std::size_t enlarged = (shape.n_lines + 1) * std::max(shape.row_length, length);
        // The new sizes go back through n_lines and row_length, and the host must use them with
        // new_lca from then on, as the old ones may no longer fit.
        const record::Shape grown =
            record::append_line(record_of(lca, shape.n_lines, shape.row_length), shape,
                                in(line, length), out(new_lca, enlarged));
        *n_lines = static_cast<int>(grown.n_lines);
        *row_length = static_cast<int>(grown.row_length);
    });
}

VARKEL_EXPORT void schfromlca(double* lca, int* n_lines, int* row_length, int* schemes)
{
    guarded("schfromlca",
            [&] { read_all<&record::Line::scheme>(lca, n_lines, row_length, schemes); });
}

VARKEL_EXPORT void interfromlca(double* lca, int* n_lines, int* row_length, int* intercepts)
{
    guarded("interfromlca",
            [&] { read_all<&record::Line::intercept>(lca, n_lines, row_length, intercepts); });
}

VARKEL_EXPORT void clofromlca(double* lca, int* n_lines, int* row_length, int* closest_flags)
{
    guarded("clofromlca",
            [&] { read_all<&record::Line::closest>(lca, n_lines, row_length, closest_flags); });
}

// Reads integers out of a record of doubles, hence the int block type; the coefficient and weight
// readers below use double.
VARKEL_EXPORT void nbrsfromlca(double* lca, int* row_length, int* line_no, int* nbrs)
{
    guarded("nbrsfromlca",
            [&] { read_block<int, &record::Line::nbr>(lca, row_length, line_no, nbrs); });
}

VARKEL_EXPORT void afromlca(double* lca, int* row_length, int* line_no, double* update_coeffs)
{
    guarded("afromlca", [&] {
        read_block<double, &record::Line::update_coeff>(lca, row_length, line_no, update_coeffs);
    });
}

VARKEL_EXPORT void wfromlca(double* lca, int* row_length, int* line_no, double* weights)
{
    guarded("wfromlca",
            [&] { read_block<double, &record::Line::weight>(lca, row_length, line_no, weights); });
}
