// The dual transform matrix and the insertion-step search, as the host calls them.
#include <algorithm>
#include <charconv>

#include "exports/adapter.hpp"
#include "exports/extensions.hpp"
#include "host/host.hpp"
#include "host/progress.hpp"
#include "record/search.hpp"
#include "transform/dual.hpp"

using namespace varkel;
using exports::count;
using exports::guarded;
using exports::in;
using exports::out;

// Builds the square matrix of a single step, numbered from 1. The caller allocates step_matrix, so
// its side must agree with the size worked out here.
VARKEL_EXPORT void amatdual(int* line_no, int* remaining, int* removed_order, int* nbrs,
                            double* weights, double* update_coeffs, int* n_keep, int* n_lines,
                            int* n_nbrs, double* step_matrix)
{
    guarded("amatdual", [&] {
        const std::size_t m = count(n_keep), lines = count(n_lines), line = count(line_no),
                          n = count(n_nbrs);
        const std::size_t size = m + lines - line + 1;
        transform::step_matrix({in(remaining, m), in(removed_order, lines)}, line, in(nbrs, n),
                               in(weights, n), in(update_coeffs, n), out(step_matrix, size * size));
    });
}

VARKEL_EXPORT void transmatdual(double* lca, int* remaining, int* n_lines, int* n_keep,
                                int* row_length, double* dual_matrix, int* removed_order)
{
    guarded("transmatdual", [&] {
        const std::size_t m = count(n_keep), lines = count(n_lines), length = count(row_length);
        const std::size_t total = m + lines;
        auto progress = [](std::size_t step) {
            // Two characters of prefix, at most 20 digits of a 64-bit step, a newline and the
            // terminator make 24, which fits in 32. The limit given to to_chars holds back the
            // last two bytes, as it writes no terminator itself. Step 12 prints as j:12 and a
            // newline.
            char text[32] = "j:";
            char* end = std::to_chars(text + 2, text + sizeof text - 2, step).ptr;
            end[0] = '\n';
            end[1] = '\0';
            host::print(text);
        };
        transform::dual_matrix(in(lca, lines * length), {lines, length},
                               {in(remaining, m), in(removed_order, lines)},
                               out(dual_matrix, total * total), progress);
    });
}

VARKEL_EXPORT void varkel_transmatdual(double* lca, int* remaining, int* n_lines, int* n_keep,
                                       int* row_length, double* dual_matrix, int* removed_order,
                                       int* progress)
{
    guarded("varkel_transmatdual", [&] {
        const std::size_t m = count(n_keep), lines = count(n_lines), length = count(row_length);
        const std::size_t total = m + lines;
        const transform::DualOrder order{in(remaining, m), in(removed_order, lines)};
        const auto matrix = out(dual_matrix, total * total);
        // Any value but 1 runs silently with an empty callback, and the return comes before a bar
        // is constructed, so nothing reaches the host's output.
        if (*progress != 1) {
            transform::dual_matrix(in(lca, lines * length), {lines, length}, order, matrix,
                                   [](std::size_t) {});
            return;
        }
        // Step i of the record's `lines` is about to start: i − 1 are done.
        host::ProgressBar bar(lines);
        bar.update(0);
        // Steps count from 1, so step − 1 starts at 0 and does not wrap.
        transform::dual_matrix(in(lca, lines * length), {lines, length}, order, matrix,
                               [&bar](std::size_t step) { bar.update(step - 1); });
        // The callback speaks before each step, so with 8 lines its last report is 7; the end has
        // to be signalled separately once the matrix is complete.
        bar.finish();
    });
}

// Sizes cross as doubles because the integers here are 32-bit: a single 50000 by 50000 matrix of
// doubles already takes 2e10 bytes. A negative held counts as 0.
VARKEL_EXPORT void varkel_dual_bytes(int* total, double* held, double* bytes, double* available)
{
    guarded("varkel_dual_bytes", [&] {
        *bytes = std::max(*held, 0.0) +
                 static_cast<double>(transform::dual_peak_bytes(count(total)));
        *available = static_cast<double>(host::available_memory());
    });
}

VARKEL_EXPORT void findadds(int* removed_order, int* n_lines, double* lca, int* row_length,
                            int* query, int* n_query, int* n_adds)
{
    guarded("findadds", [&] {
        // These two counts give both the length of the lca span and the shape handed to the
        // search, and the two must agree for its rows to be found.
        const std::size_t lines = count(n_lines), length = count(row_length);
        *n_adds = static_cast<int>(record::steps_to_undo(in(removed_order, lines),
                                                         in(lca, lines * length), {lines, length},
                                                         in(query, count(n_query))));
    });
}
