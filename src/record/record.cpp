#include "record/record.hpp"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <type_traits>

#include "util/array.hpp"

namespace varkel::record {

void write_line(const LineFields& fields, std::span<double> line)
{
    const std::size_t n = fields.nbrs.size();
    write_line_around(
        line, fields.removed, n, [&](std::size_t i) { return fields.nbrs[i]; }, fields.scheme,
        fields.intercept, fields.closest);
    std::ranges::copy(fields.update_coeffs.first(n), update_coeffs_of(line, n).begin());
    std::ranges::copy(fields.weights.first(n), weights_of(line, n).begin());
}

Shape append_line(std::span<const double> record, Shape shape, std::span<const double> line,
                  std::span<double> enlarged)
{
    const std::size_t length = line_length(static_cast<std::size_t>(stored_int(line[1])));
    if (shape.n_lines * shape.row_length == 0) {
        std::copy_n(line.begin(), length, enlarged.begin());
        return {1, length};
    }
    // The existing lines widened with zero columns, then the new line as one
    // more row, each built apart from the caller's arrays.
    const std::size_t row_length = std::max(shape.row_length, length);
    const std::size_t existing = shape.n_lines * row_length;
    std::vector<double> widened(existing);
    const std::vector<double> zeros(shape.n_lines * (row_length - shape.row_length));
    util::bind_columns(record, zeros, shape.n_lines, shape.row_length,
                       row_length - shape.row_length, widened);
    std::vector<double> last_row(row_length);
    std::copy_n(line.begin(), length, last_row.begin());
    util::bind_rows(widened, last_row, enlarged);
    return {shape.n_lines + 1, row_length};
}

void Builder::restride(std::size_t line_capacity, std::size_t stride)
{
    if (line_capacity <= line_capacity_ && stride <= stride_) return;
    auto lines = std::make_unique_for_overwrite<double[]>(line_capacity * stride);
    for (std::size_t k = 0; k < n_lines_; ++k) {
        const double* from = lines_.get() + k * stride_;
        std::copy_n(from, line_length(static_cast<std::size_t>(stored_int(from[1]))),
                    lines.get() + k * stride);
    }
    lines_ = std::move(lines);
    line_capacity_ = line_capacity;
    stride_ = stride;
}

std::span<double> Builder::own_line(std::size_t length)
{
    if (destination_ != nullptr && (length > stride_ || n_lines_ >= destination_lines_)) {
        // A line longer than any foreseen, or more lines: every line leaves
        // the caller's record for storage here.
        const std::size_t stride = std::max(length, stride_);
        auto lines = std::make_unique_for_overwrite<double[]>(
            std::max(destination_lines_, n_lines_ + 1) * stride);
        std::size_t next_own = 0;
        for (std::size_t k = 0; k < n_lines_; ++k) {
            const bool own = next_own < own_.size() && own_[next_own] == k;
            next_own += own ? 1 : 0;
            const double* from = (own ? lines_.get() : destination_) + k * stride_;
            std::copy_n(from, line_length(static_cast<std::size_t>(stored_int(from[1]))),
                        lines.get() + k * stride);
        }
        lines_ = std::move(lines);
        line_capacity_ = std::max(destination_lines_, n_lines_ + 1);
        stride_ = stride;
        destination_ = nullptr;
        own_.clear();
    }
    if (destination_ != nullptr) {
        own_.push_back(n_lines_);
        if (line_capacity_ == 0) {
            line_capacity_ = std::max(destination_lines_, n_lines_ + 1);
            lines_ = std::make_unique_for_overwrite<double[]>(line_capacity_ * stride_);
        }
    } else if (length > stride_ || n_lines_ == line_capacity_) {
        restride(std::max(2 * line_capacity_, n_lines_ + 1), std::max(length, stride_));
    }
    return {lines_.get() + n_lines_++ * stride_, length};
}

void Builder::to_stored_numbers()
{
    // Through a 32-bit signed integer, a conversion the compiler does two at
    // a time: a point index is below 2³¹ − 1.
    for (std::uint64_t& entry : point_of_)
        entry =
            std::bit_cast<std::uint64_t>(static_cast<double>(static_cast<std::int32_t>(entry) + 1));
}

void Builder::lay_out(std::span<double> record) const
{
    if (destination_ != nullptr) {
        // In place, line by line in ascending order: a row never starts
        // after its line (row_length_ ≤ stride_), and ends before the next
        // line starts, so each line is read before anything overwrites it.
        const bool renumber = !point_of_.empty();
        const std::uint64_t* point_of = point_of_.data();
        const auto point = [point_of](double stored) {
            return std::bit_cast<double>(
                point_of[static_cast<std::size_t>(stored_int(stored) - 1)]);
        };
        const std::size_t row_length = row_length_, stride = stride_;
        if (renumber && own_.empty() && row_length == stride && record.data() == destination_) {
            // Every line already in its row (the common case): only the
            // points named and any zeros after a short line are written.
            // The neighbours named with their count fixed for up to six, one
            // lookup after another: a loop of unknown count is compiled into
            // packed conversions and lookups a lane at a time, which cost more.
            const auto name = [&point](double* entries, auto count) {
                for (std::size_t j = 0; j < count; ++j) entries[j] = point(entries[j]);
            };
            double* line = record.data();
            for (std::size_t k = 0; k < n_lines_; ++k, line += stride) {
                const std::size_t n = static_cast<std::size_t>(stored_int(line[1]));
                line[0] = point(line[0]);
                switch (n) {
                case 1: name(line + 2, std::integral_constant<std::size_t, 1>{}); break;
                case 2: name(line + 2, std::integral_constant<std::size_t, 2>{}); break;
                case 3: name(line + 2, std::integral_constant<std::size_t, 3>{}); break;
                case 4: name(line + 2, std::integral_constant<std::size_t, 4>{}); break;
                case 5: name(line + 2, std::integral_constant<std::size_t, 5>{}); break;
                case 6: name(line + 2, std::integral_constant<std::size_t, 6>{}); break;
                default: name(line + 2, n); break;
                }
                for (std::size_t j = line_length(n); j < row_length; ++j) line[j] = 0.0;
            }
            return;
        }
        std::size_t next_own = 0;
        for (std::size_t k = 0; k < n_lines_; ++k) {
            const bool own = next_own < own_.size() && own_[next_own] == k;
            next_own += own ? 1 : 0;
            const double* line = (own ? lines_.get() : destination_) + k * stride;
            double* row = record.data() + k * row_length;
            const std::size_t n = static_cast<std::size_t>(stored_int(line[1]));
            const std::size_t length = line_length(n);
            if (renumber) {
                row[0] = point(line[0]);
                row[1] = line[1];
                for (std::size_t j = 2; j < n + 2; ++j) row[j] = point(line[j]);
            } else if (row != line) {
                for (std::size_t j = 0; j < n + 2; ++j) row[j] = line[j];
            }
            if (row != line)
                for (std::size_t j = n + 2; j < length; ++j) row[j] = line[j];
            for (std::size_t j = length; j < row_length; ++j) row[j] = 0.0;
        }
        return;
    }
    double* row = record.data();
    const double* line = lines_.get();
    for (std::size_t k = 0; k < n_lines_; ++k, row += row_length_, line += stride_) {
        const std::size_t n = static_cast<std::size_t>(stored_int(line[1]));
        const std::size_t length = line_length(n);
        if (point_of_.empty()) {
            std::copy_n(line, length, row);
        } else {
            const auto point = [&](double stored) {
                return std::bit_cast<double>(
                    point_of_[static_cast<std::size_t>(stored_int(stored) - 1)]);
            };
            row[0] = point(line[0]);
            row[1] = line[1];
            for (std::size_t j = 2; j < n + 2; ++j) row[j] = point(line[j]);
            std::copy(line + n + 2, line + length, row + n + 2);
        }
        std::fill(row + length, row + row_length_, 0.0);
    }
}

}  // namespace varkel::record
