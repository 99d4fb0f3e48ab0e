// Fuzz harness: the dual transform matrix (transmatdual) and the
// insertion-step search (findadds), on records made by a forward transform
// within the callers' limits, and on sets of asked points.
//
// Whatever the numbers, findadds answers n_lines + 1 − L for the earliest
// line L that removed one of the asked points or used one as a neighbour, and
// 0 when no line did. With moderate finite data and bounded weights and
// update coefficients (support/sound.hpp), the dual matrix is the forward
// transform's full matrix with rows and columns in coefficient order (the
// final remaining points, then the removed ones from the last removal back),
// so that it takes the data in that order to the coefficients in that order,
// and it agrees with the product of the step matrices of amatdual.
#include <cstdint>
#include <cstdio>
#include <vector>

#include "exports/routines.hpp"
#include "fuzz/forward_call.hpp"
#include "fuzz/harness.hpp"
#include "transform/reference.hpp"

using namespace varkel::fuzz;
using varkel::testing::ForwardCall;
using varkel::testing::ForwardResult;

namespace {

int adds_by_the_record(const ForwardResult& f, const std::vector<int>& order,
                       const std::vector<int>& query)
{
    const int lines = static_cast<int>(order.size());
    auto asked = [&](int point) {
        return std::find(query.begin(), query.end(), point) != query.end();
    };
    for (int line = 1; line <= lines; ++line) {
        const double* fields = f.lca.data() + static_cast<std::size_t>(line - 1) * f.row_length;
        bool deals = asked(order[line - 1]);
        for (int j = 0; j < static_cast<int>(fields[1]); ++j)
            deals = deals || asked(static_cast<int>(fields[2 + j]));
        if (deals) return lines + 1 - line;
    }
    return 0;
}

void check_findadds(Bytes& in, const ForwardResult& f, std::size_t total)
{
    std::vector<int> order = varkel::testing::removal_order(f);
    std::vector<int> query(in.ConsumeIntegralInRange<std::size_t>(1, 6));
    for (int& q : query) q = in.ConsumeIntegralInRange<int>(1, static_cast<int>(total));
    std::vector<double> lca = f.lca;
    int n_lines = static_cast<int>(order.size()), row_length = f.row_length;
    int n_query = static_cast<int>(query.size()), n_adds = -1;
    findadds(order.data(), &n_lines, lca.data(), &row_length, query.data(), &n_query, &n_adds);
    const int expected = adds_by_the_record(f, order, query);
    check(n_adds == expected, "findadds answers %d, the record %d", n_adds, expected);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // transmatdual's progress lines.
    return std::freopen("/dev/null", "w", stdout) != nullptr ? 0 : 1;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    Bytes in(data, size);
    ForwardCall c = forward_call(in, 96);
    c.track_matrix = 1;
    const ForwardResult f = varkel::testing::library_forward(c);
    const std::size_t total = c.x.size();
    check_findadds(in, f, total);

    const std::vector<int> order = varkel::testing::removal_order(f);
    if (order.empty()) return 0;  // transmatdual needs a line
    std::vector<double> lca = f.lca;
    std::vector<int> remaining(f.remaining.begin(), f.remaining.begin() + c.n_keep);
    std::vector<int> removed_order = order;
    int n_lines = static_cast<int>(order.size()), n_keep = c.n_keep, row_length = f.row_length;
    std::vector<double> dual(total * total);
    transmatdual(lca.data(), remaining.data(), &n_lines, &n_keep, &row_length, dual.data(),
                 removed_order.data());
    check(same(lca, f.lca) && removed_order == order &&
              std::equal(remaining.begin(), remaining.end(), f.remaining.begin()),
          "transmatdual changed an input");

    if (!sound(c, f, 64.0)) return 0;
    // Coefficient order: entry a is point place[a] (0-based).
    std::vector<std::size_t> place;
    for (int q : remaining) place.push_back(static_cast<std::size_t>(q - 1));
    for (auto q = order.rbegin(); q != order.rend(); ++q)
        place.push_back(static_cast<std::size_t>(*q - 1));
    const double scale = std::max(1.0, largest_magnitude(f.matrix));
    const double tolerance = 1e-9 * static_cast<double>(total) * scale;
    for (std::size_t a = 0; a < total; ++a) {
        double product = 0, magnitude = std::fabs(f.coeffs[place[a]]);
        for (std::size_t b = 0; b < total; ++b) {
            const double d = dual[a * total + b];
            check(std::fabs(d - f.matrix[place[a] * total + place[b]]) <= tolerance,
                  "dual entry (%zu, %zu) is %.17g, the full matrix's %.17g", a + 1, b + 1, d,
                  f.matrix[place[a] * total + place[b]]);
            product += d * c.y[place[b]];
            magnitude = std::max(magnitude, std::fabs(d * c.y[place[b]]));
        }
        check(std::fabs(product - f.coeffs[place[a]]) <=
                  1e-9 * static_cast<double>(total) * std::max(1.0, magnitude),
              "dual row %zu times the data is %.17g, the coefficient %.17g", a + 1, product,
              f.coeffs[place[a]]);
    }
    const std::vector<double> composed = varkel::testing::reference_dual(c, f);
    for (std::size_t i = 0; i < composed.size(); ++i)
        check(std::fabs(composed[i] - dual[i]) <= tolerance,
              "dual entry %zu is %.17g, the product of the step matrices %.17g", i, dual[i],
              composed[i]);
    return 0;
}
