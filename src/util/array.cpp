/*
 * Helpers for flat arrays and for matrices stored row after row, writing their results into spans
 * the caller has already sized. Lengths come from the arguments and are not checked, so a span
 * that is too short is read or written past its end. The functions share no state; `augment` is
 * built from the two bind functions, and it and `delete_row` finish in a temporary before they
 * write their output.
 */
#include "util/array.hpp"

#include <algorithm>
#include <vector>

namespace varkel::util {

double multiply_elementwise(std::span<const double> a, std::span<const double> b,
                            std::span<double> ab)
{
    double total = 0.0;
    for (std::size_t i = 0; i < ab.size(); ++i) {
        ab[i] = a[i] * b[i];
        total += ab[i];
    }
    return total;
}

// Writing in place, with y over x, works: each element lands at or before the index it is read
// from.
template <class T>
void remove_at(std::span<const T> x, std::size_t position, std::span<T> y)
{
    for (std::size_t i = 0; i < position; ++i) y[i] = x[i];
    for (std::size_t i = position + 1; i < x.size(); ++i) y[i - 1] = x[i];
}

// A result equal to x.size() means not found; a NaN value is never found, as it equals nothing.
template <class T>
std::size_t find_first(std::span<const T> x, T value)
{
    for (std::size_t i = 0; i < x.size(); ++i)
        if (x[i] == value) return i;
    return x.size();
}

template <class T>
Extreme<T> first_max(std::span<const T> x)
{
    Extreme<T> best{x[0], 0};
    // The negated comparison is true when either side is NaN, so a NaN takes the lead and then
    // loses it to whatever follows: {3, NaN, 1} gives 1 at index 2. Equal values keep the earlier
    // index. x must not be empty.
    for (std::size_t i = 1; i < x.size(); ++i)
        if (!(best.value >= x[i])) best = {x[i], i};
    return best;
}

template <class T>
Extreme<T> first_min(std::span<const T> x)
{
    Extreme<T> best{x[0], 0};
    for (std::size_t i = 1; i < x.size(); ++i)
        if (!(x[i] >= best.value)) best = {x[i], i};
    return best;
}

// The template bodies are visible only here, so another element type needs its own line to link.
template void remove_at(std::span<const double>, std::size_t, std::span<double>);
template void remove_at(std::span<const int>, std::size_t, std::span<int>);
template std::size_t find_first(std::span<const double>, double);
template std::size_t find_first(std::span<const int>, int);
template Extreme<double> first_max(std::span<const double>);
template Extreme<int> first_max(std::span<const int>);
template Extreme<double> first_min(std::span<const double>);
template Extreme<int> first_min(std::span<const int>);

void bind_columns(std::span<const double> a, std::span<const double> b, std::size_t nrow,
                  std::size_t ncol_a, std::size_t ncol_b, std::span<double> ab)
{
    auto out = ab.begin();
    for (std::size_t i = 0; i < nrow; ++i) {
        out = std::copy_n(a.begin() + i * ncol_a, ncol_a, out);
        out = std::copy_n(b.begin() + i * ncol_b, ncol_b, out);
    }
}

void bind_rows(std::span<const double> a, std::span<const double> b, std::span<double> ab)
{
    std::ranges::copy(b, std::ranges::copy(a, ab.begin()).out);
}

void augment(std::span<const double> a, std::size_t nrow, std::size_t ncol,
             std::span<double> augmented)
{
    std::vector<double> widened(nrow * (ncol + 1));
    const std::vector<double> zero_column(nrow);
    bind_columns(a, zero_column, nrow, ncol, 1, widened);
    const std::vector<double> zero_row(ncol + 1);
    bind_rows(widened, zero_row, augmented);
}

// For 2 rows of 3, a[2] (row 0, column 2) goes to transposed[2 * 2 + 0], index 4. The two spans
// must not overlap.
void transpose(std::span<const double> a, std::size_t nrow, std::size_t ncol,
               std::span<double> transposed)
{
    for (std::size_t i = 0; i < ncol; ++i)
        for (std::size_t j = 0; j < nrow; ++j) transposed[i * nrow + j] = a[j * ncol + i];
}

// With `identity` set, the caller's diagonal is overwritten with ones too.
void diagonal_matrix(std::span<double> diagonal, bool identity, std::span<double> matrix)
{
    const std::size_t n = diagonal.size();
    if (identity) std::ranges::fill(diagonal, 1.0);
    std::ranges::fill(matrix.first(n * n), 0.0);
    for (std::size_t i = 0; i < n; ++i) matrix[i * (n + 1)] = diagonal[i];
}

// points holds one more element than gaps: gaps {2, 3} from 1 give 1, 3, 6.
void running_sums(std::span<const double> gaps, double start, std::span<double> points)
{
    points[0] = start;
    for (std::size_t k = 0; k < gaps.size(); ++k) points[k + 1] = points[k] + gaps[k];
}

template <class T>
void reverse_copy(std::span<const T> x, std::span<T> y)
{
    std::ranges::reverse_copy(x, y.begin());
}

template void reverse_copy(std::span<const double>, std::span<double>);
template void reverse_copy(std::span<const int>, std::span<int>);

void delete_row(std::span<const double> a, std::size_t nrow, std::size_t ncol, std::size_t row,
                std::span<double> reduced)
{
    // Needs row < nrow; with nrow 0 the unsigned subtraction would wrap. The temporary lets
    // `reduced` overlap `a`.
    std::vector<double> kept((nrow - 1) * ncol);
    std::copy_n(a.begin(), row * ncol, kept.begin());
    std::copy(a.begin() + (row + 1) * ncol, a.begin() + nrow * ncol, kept.begin() + row * ncol);
    std::ranges::copy(kept, reduced.begin());
}

}  // namespace varkel::util
