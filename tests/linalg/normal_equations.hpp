// The weights w = X (XᵀX)⁻¹ e of an n × p design through its normal
// equations, by the exported BLAS and LAPACK building blocks (mmult,
// rmatsolve): the form the local fits took before they were solved by QR,
// exact to κ(XᵀX)·u.
#pragma once

#include <vector>

#include "exports/routines.hpp"

namespace varkel::testing {

inline std::vector<double> normal_equation_weights(std::vector<double> x, int n, int p,
                                                   std::vector<double> e)
{
    std::vector<double> xt(p * n), g(p * p), inverse(p * p), hat(p * n), w(n);
    for (int j = 0; j < n; ++j)
        for (int c = 0; c < p; ++c) xt[c * n + j] = x[j * p + c];
    int one = 1;
    mmult(xt.data(), x.data(), &p, &n, &p, g.data());
    rmatsolve(g.data(), &p, inverse.data());
    mmult(inverse.data(), xt.data(), &p, &p, &n, hat.data());
    mmult(e.data(), hat.data(), &one, &p, &n, w.data());
    return w;
}

}  // namespace varkel::testing
