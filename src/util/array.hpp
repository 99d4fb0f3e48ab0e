// Array primitives on plain spans.
//
// Positions here are 0-based; a search that finds nothing answers with the
// length of the searched span (one past the last element). The exported
// routines add 1 at the boundary. Matrices are row-major: element (i, j) of
// an r × c matrix is entry i·c + j.
#pragma once

#include <cstddef>
#include <span>

namespace varkel::util {

// ab[i] = a[i]·b[i]; returns the sum of the products, added in index order.
double multiply_elementwise(std::span<const double> a, std::span<const double> b,
                            std::span<double> ab);

// y (x.size() − 1 entries) = x without entry `position`. Copies from the
// front, so y may be the same memory as x.
template <class T>
void remove_at(std::span<const T> x, std::size_t position, std::span<T> y);

// Position of the first entry equal to `value`, else x.size(). Equality is
// IEEE-754 equality for reals: NaN is never found, and −0.0 finds +0.0.
template <class T>
std::size_t find_first(std::span<const T> x, T value);

template <class T>
struct Extreme {
    T value;
    std::size_t position;
};

// The first largest (smallest) entry of a non-empty span. A later entry
// replaces the best so far unless the best is ≥ (≤) it; an unordered
// comparison therefore replaces, so a NaN always becomes the best and is
// displaced by whatever follows it.
template <class T>
Extreme<T> first_max(std::span<const T> x);
template <class T>
Extreme<T> first_min(std::span<const T> x);

// ab (nrow × (ncol_a + ncol_b)) = a (nrow × ncol_a) and b (nrow × ncol_b) side by side.
void bind_columns(std::span<const double> a, std::span<const double> b, std::size_t nrow,
                  std::size_t ncol_a, std::size_t ncol_b, std::span<double> ab);

// ab = the rows of a, then the rows of b (both with the same row length).
void bind_rows(std::span<const double> a, std::span<const double> b, std::span<double> ab);

// augmented ((nrow + 1) × (ncol + 1)) = a with a zero column on the right and a
// zero row below. Built apart, so `augmented` may overlap `a`.
void augment(std::span<const double> a, std::size_t nrow, std::size_t ncol,
             std::span<double> augmented);

// transposed (ncol × nrow) = the transpose of a (nrow × ncol).
void transpose(std::span<const double> a, std::size_t nrow, std::size_t ncol,
               std::span<double> transposed);

// matrix (n × n) = diag(diagonal); with `identity`, `diagonal` is first set to ones.
void diagonal_matrix(std::span<double> diagonal, bool identity, std::span<double> matrix);

// points[0] = start, points[k + 1] = points[k] + gaps[k]; points has gaps.size() + 1 entries.
void running_sums(std::span<const double> gaps, double start, std::span<double> points);

// y[i] = x[n − 1 − i], for reals and integers; a copy, so every bit is kept.
template <class T>
void reverse_copy(std::span<const T> x, std::span<T> y);

// reduced ((nrow − 1) × ncol) = a (nrow × ncol) without row `row`. Built apart,
// so `reduced` may be the same memory as `a`.
void delete_row(std::span<const double> a, std::size_t nrow, std::size_t ncol, std::size_t row,
                std::span<double> reduced);

}  // namespace varkel::util
