// A forward transform's arguments from the fuzzer's bytes, within the
// callers' limits: n ≥ 1 (n ≥ 2 with boundary mode 0), 1 ≤ n_keep ≤ n,
// n_side ≥ 1, boundary mode 0 or 1, scheme 1 to 5, flags of any value, and
// for the prescribed order n − n_keep distinct points.
#pragma once

#include <cmath>
#include <cstddef>

#include "fuzz/harness.hpp"
#include "transform/reference.hpp"

namespace varkel::fuzz {

inline testing::ForwardCall forward_call(Bytes& in, std::size_t largest_n)
{
    testing::ForwardCall c;
    const std::size_t n = in.ConsumeIntegralInRange<std::size_t>(1, largest_n);
    c.boundary = n >= 2 ? in.ConsumeIntegralInRange(0, 1) : 1;
    c.scheme = in.ConsumeIntegralInRange(1, 5);
    c.intercept = flag(in);
    c.closest = flag(in);
    c.n_side = in.ConsumeIntegralInRange(1, 6);
    c.n_keep = in.ConsumeIntegralInRange(1, static_cast<int>(n));
    const bool prescribed = in.ConsumeBool();
    c.x = grid(in, n);
    c.y = values(in, c.x);
    if (prescribed) {
        c.order = distinct_points(in, n, n - static_cast<std::size_t>(c.n_keep));
        if (c.order.empty()) c.order = {1};  // nothing is removed, and the order is not read
    }
    return c;
}

using testing::sound;

}  // namespace varkel::fuzz
