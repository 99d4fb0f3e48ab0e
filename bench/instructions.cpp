// One call of one transform on a shuffled jittered grid, for counting its
// instructions under callgrind (scripts/bench): the call to count is the
// only call of its exported routine in the run, so that
// `--toggle-collect=<routine>` counts it and nothing else.
//
//   instructions ROUTINE N      ROUTINE: scheme1 | scheme4 | scheme5 | row_norms | inverse
//
// Two neighbours a side, a constant term, two points kept.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "exports/routines.hpp"
#include "support/grid_families.hpp"
#include "transform/reference.hpp"

namespace {

using varkel::testing::ForwardCall;

ForwardCall jittered_call(std::size_t n)
{
    std::mt19937_64 random(n);
    std::normal_distribution<double> noise(0.0, 0.1);
    const std::vector<double> sorted =
        varkel::testing::make_family_grid(varkel::testing::Family::jittered, n, 7);
    std::vector<std::size_t> place(n);
    std::iota(place.begin(), place.end(), 0);
    std::shuffle(place.begin(), place.end(), random);
    ForwardCall c;
    c.x.resize(n);
    c.y.resize(n);
    for (std::size_t i = 0; i < n; ++i) {
        c.x[place[i]] = sorted[i];
        c.y[place[i]] = std::sin(sorted[i] / 50) + noise(random);
    }
    c.n_keep = 2;
    c.n_side = 2;
    c.intercept = 1;
    return c;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fputs("usage: instructions scheme1|scheme4|scheme5|row_norms|inverse N\n", stderr);
        return 2;
    }
    const std::string routine = argv[1];
    const auto n = static_cast<std::size_t>(std::strtoull(argv[2], nullptr, 10));
    ForwardCall c = jittered_call(n);
    if (routine == "scheme4") c.scheme = 4;
    if (routine == "scheme5") c.scheme = 5;
    if (routine == "row_norms") c.track_matrix = c.norm_mode = 1;
    if (routine != "inverse") {
        const auto f = varkel::testing::library_forward(c);
        std::printf("%s n %zu: %zu lines\n", routine.c_str(), n, f.removed_lengths.size());
        return 0;
    }
    const auto f = varkel::testing::library_forward(c);
    std::vector<double> x = c.x, lca = f.lca, removed_lengths = f.removed_lengths,
                        coeffs = f.coeffs, lengths_out(n);
    std::vector<double> lengths_in(f.lengths.begin(), f.lengths.begin() + c.n_keep);
    std::vector<int> remaining_in(f.remaining.begin(), f.remaining.begin() + c.n_keep),
        remaining_out(n);
    int steps = static_cast<int>(n) - c.n_keep, lines = steps, row_length = f.row_length,
        m = c.n_keep;
    invtnp(x.data(), coeffs.data(), lengths_in.data(), removed_lengths.data(), remaining_in.data(),
           lca.data(), &steps, &m, &lines, &row_length, remaining_out.data(), lengths_out.data());
    std::printf("inverse n %zu: %d points\n", n, m);
    return 0;
}
