// The lifting record: one line of reals per removal step, in a flat
// row-major array with a common row length and zero fill.
//
// A step that used N neighbours is described by 3N + 5 reals:
//
//   0            removed point (1-based point index)
//   1            N
//   2 … N+1      neighbours (1-based point indices, in the step's order)
//   N+2 … 2N+1   update coefficients, one per neighbour
//   2N+2 … 3N+1  prediction weights, one per neighbour
//   3N+2         regression order used: 1, 2 or 3
//   3N+3         intercept flag used (1 = with a constant term)
//   3N+4         closest flag used (1 = closest neighbours)
//
// Integers are stored as exact reals and read back by truncation toward
// zero. Line k starts at (k − 1)·row_length; the row length is that of the
// longest line, and shorter lines are followed by zeros, which no reader
// relies on: every reader finds a line's fields from its own N. The layout is
// the format scripts keep between calls, so none of it may change.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <utility>
#include <vector>

#include "util/large_allocator.hpp"

namespace varkel::record {

constexpr std::size_t line_length(std::size_t n_nbrs)
{
    return 3 * n_nbrs + 5;
}

// An integer field as stored.
inline int stored_int(double value)
{
    return static_cast<int>(value);
}

// The fields of one line as they are stored (point indices 1-based).
struct LineFields {
    int removed;
    std::span<const int> nbrs;
    std::span<const double> update_coeffs;
    std::span<const double> weights;
    int scheme;
    int intercept;
    int closest;
};

// The places of a line's update coefficients and weights, for a step that
// computes them in place.
inline std::span<double> update_coeffs_of(std::span<double> line, std::size_t n_nbrs)
{
    return line.subspan(n_nbrs + 2, n_nbrs);
}
inline std::span<double> weights_of(std::span<double> line, std::size_t n_nbrs)
{
    return line.subspan(2 * n_nbrs + 2, n_nbrs);
}

// Writes the entries of a line of n neighbours but its update coefficients
// and weights: the removed point, N, the neighbours nbr(0) … nbr(n − 1)
// (1-based point indices) and the codes.
template <class Nbr>
void write_line_around(std::span<double> line, int removed, std::size_t n, Nbr nbr, int scheme,
                       int intercept, int closest)
{
    double* entry = line.data();
    entry[0] = removed;
    entry[1] = static_cast<double>(n);
    for (std::size_t i = 0; i < n; ++i) entry[2 + i] = static_cast<int>(nbr(i));
    entry[3 * n + 2] = scheme;
    entry[3 * n + 3] = intercept;
    entry[3 * n + 4] = closest;
}

// Writes the line_length(nbrs.size()) entries of one line, and nothing else.
void write_line(const LineFields& fields, std::span<double> line);

// A line of a flat record, read in place.
class Line {
public:
    // Line `index` (0-based) of a record with the given row length.
    Line(std::span<const double> record, std::size_t row_length, std::size_t index)
        : line_(record.subspan(index * row_length))
    {
    }

    int removed() const { return stored_int(line_[0]); }
    std::size_t n_nbrs() const { return static_cast<std::size_t>(stored_int(line_[1])); }
    int nbr(std::size_t j) const { return stored_int(line_[2 + j]); }
    double update_coeff(std::size_t j) const { return line_[n_nbrs() + 2 + j]; }
    double weight(std::size_t j) const { return line_[2 * n_nbrs() + 2 + j]; }
    int scheme() const { return stored_int(line_[3 * n_nbrs() + 2]); }
    int intercept() const { return stored_int(line_[3 * n_nbrs() + 3]); }
    int closest() const { return stored_int(line_[3 * n_nbrs() + 4]); }

private:
    std::span<const double> line_;
};

struct Shape {
    std::size_t n_lines;
    std::size_t row_length;
};

// Appends `line` to the record of the given shape, writing the enlarged
// record into `enlarged` ((n_lines + 1)·max(row_length, line length) reals)
// and returning its shape. A record with n_lines·row_length = 0 counts as
// empty: it is not read, and the line alone becomes the record. Otherwise
// every line is laid out again with zeros up to the new row length.
Shape append_line(std::span<const double> record, Shape shape, std::span<const double> line,
                  std::span<double> enlarged);

// Collects the lines of a record as the steps produce them, in time linear
// in the record's size, and lays the record out once at the end. Line k lies
// at k·stride, the stride being the longest line foreseen, so that appending
// moves nothing: each line is written once, in place, into storage that is
// never filled before. That storage is the caller's record itself where the
// caller names it (write_into), else the builder's own.
class Builder {
public:
    // Room for `lines` lines of at most `n_nbrs` neighbours each.
    void reserve(std::size_t lines, std::size_t n_nbrs)
    {
        restride(std::max(lines, line_capacity_), std::max(line_length(n_nbrs), stride_));
    }
    // The lines go straight into `record`, which has room for `lines` lines
    // of the final row length, the longest line's, and is laid out there
    // (lay_out with the same array) by moving each line to its row. Line k
    // goes to k·stride while that ends within `lines` rows of the longest
    // line so far, which the final row length cannot undercut; else, and for
    // a line longer than the stride, into the builder's own storage.
    void write_into(double* record, std::size_t lines, std::size_t n_nbrs)
    {
        destination_ = record;
        destination_lines_ = lines;
        stride_ = std::max(line_length(n_nbrs), stride_);
    }
    // The place of the next line, of n_nbrs neighbours: its line_length(n_nbrs)
    // entries are the caller's to write (write_line), before the record is laid out.
    std::span<double> add_line(std::size_t n_nbrs)
    {
        const std::size_t length = line_length(n_nbrs);
        row_length_ = std::max(row_length_, length);
        if (destination_ != nullptr && length <= stride_ &&
            (n_lines_ + 1) * stride_ <= destination_lines_ * row_length_)
            return {destination_ + n_lines_++ * stride_, length};
        return own_line(length);
    }
    void append(const LineFields& fields) { write_line(fields, add_line(fields.nbrs.size())); }
    Shape shape() const { return {n_lines_, row_length_}; }
    // The lines name points by stand-ins, 1 … point_of.size(): stand-in q is
    // the 0-based point point_of[q − 1], and the record is laid out with those.
    void renumber(util::UnfilledVector<std::size_t> point_of)
    {
        point_of_ = std::move(point_of);
        to_stored_numbers();
    }
    void renumber(std::span<const std::size_t> point_of)
    {
        point_of_.assign(point_of.begin(), point_of.end());
        to_stored_numbers();
    }
    // Writes n_lines × row_length reals: every line followed by zeros. After
    // write_into, `record` is the array named there.
    void lay_out(std::span<double> record) const;

private:
    std::span<double> own_line(std::size_t length);
    // point_of_[q] becomes the bits of the real a line stores for stand-in
    // q + 1, point_of[q] + 1, so that the layout reads each in one load.
    void to_stored_numbers();
    void restride(std::size_t line_capacity, std::size_t stride);

    std::unique_ptr<double[]> lines_;  // line k at k·stride_, for the lines held here
    std::size_t n_lines_ = 0, line_capacity_ = 0, stride_ = 0;
    std::size_t row_length_ = 0;
    double* destination_ = nullptr;  // the caller's record, or none
    std::size_t destination_lines_ = 0;
    std::vector<std::size_t> own_;  // after write_into, the lines held here, ascending
    // By stand-in (0-based), the bits of the real that names its point; empty
    // while the lines name points themselves.
    util::UnfilledVector<std::uint64_t> point_of_;
};

}  // namespace varkel::record
