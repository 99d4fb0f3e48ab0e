// The transforms composed literally from the exported building blocks, step
// by step, each building block called as the transforms are defined to call
// it: the oracle the library's transforms are compared with, output for
// output.
#pragma once

#include <vector>

namespace varkel::testing {

struct ForwardCall {
    std::vector<double> x, y;
    int n_keep = 1, intercept = 1, boundary = 0, n_side = 1, closest = 0, scheme = 1;
    int track_matrix = 0, norm_mode = 0;
    std::vector<double> norms;  // passed in (row-norm mode); zeros when empty
    std::vector<int> order;     // removal order for the prescribed-order transform
};

struct ForwardResult {
    std::vector<double> coeffs, removed_lengths, lengths, lca, matrix, norms;
    std::vector<int> remaining;
    int row_length = 0, intercept = 0, closest = 0;
};

// The library's fwtnp (or fwtnpperm when call.order is not empty).
ForwardResult library_forward(const ForwardCall& call);
// The same by the literal composition.
ForwardResult reference_forward(const ForwardCall& call);

struct InverseResult {
    std::vector<double> coeffs, lengths;
    std::vector<int> remaining;
    int n_remaining = 0;
};

// invtnp undoing n_steps of the forward result.
InverseResult library_inverse(const ForwardCall& call, const ForwardResult& forward, int n_steps);
InverseResult reference_inverse(const ForwardCall& call, const ForwardResult& forward,
                                int n_steps);

// transmatdual by the literal composition: amatdual for every line, aug, mmult.
std::vector<double> reference_dual(const ForwardCall& call, const ForwardResult& forward);

// The removed point of every line of a forward result (1-based).
std::vector<int> removal_order(const ForwardResult& forward);

}  // namespace varkel::testing
