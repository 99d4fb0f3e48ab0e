#include "record/record.hpp"

#include <algorithm>

#include "util/array.hpp"

namespace varkel::record {

void write_line(const LineFields& fields, std::span<double> line)
{
    const std::size_t n = fields.nbrs.size();
    line[0] = fields.removed;
    line[1] = static_cast<double>(n);
    for (std::size_t i = 0; i < n; ++i) {
        line[2 + i] = fields.nbrs[i];
        line[n + 2 + i] = fields.update_coeffs[i];
        line[2 * n + 2 + i] = fields.weights[i];
    }
    line[3 * n + 2] = fields.scheme;
    line[3 * n + 3] = fields.intercept;
    line[3 * n + 4] = fields.closest;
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

void Builder::grow(std::size_t capacity)
{
    if (capacity <= capacity_) return;
    auto lines = std::make_unique_for_overwrite<double[]>(capacity);
    std::copy_n(lines_.get(), size_, lines.get());
    lines_ = std::move(lines);
    capacity_ = capacity;
}

void Builder::append(const LineFields& fields)
{
    const std::size_t length = line_length(fields.nbrs.size());
    if (size_ + length > capacity_) grow(std::max(2 * capacity_, size_ + length));
    starts_.push_back(size_);
    write_line(fields, std::span(lines_.get() + size_, length));
    size_ += length;
    row_length_ = std::max(row_length_, length);
}

void Builder::lay_out(std::span<double> record) const
{
    const auto point = [&](double stored) {
        if (point_of_.empty()) return stored;
        return static_cast<double>(point_of_[static_cast<std::size_t>(stored_int(stored) - 1)] + 1);
    };
    for (std::size_t k = 0; k < starts_.size(); ++k) {
        const std::size_t end = k + 1 < starts_.size() ? starts_[k + 1] : size_;
        const std::span<const double> line(lines_.get() + starts_[k], end - starts_[k]);
        const auto row = record.subspan(k * row_length_, row_length_);
        const std::size_t n_points = 2 + static_cast<std::size_t>(stored_int(line[1]));
        row[0] = point(line[0]);
        row[1] = line[1];
        for (std::size_t j = 2; j < n_points; ++j) row[j] = point(line[j]);
        const auto written = std::ranges::copy(line.subspan(n_points), row.begin() + n_points).out;
        std::fill(written, row.end(), 0.0);
    }
}

}  // namespace varkel::record
