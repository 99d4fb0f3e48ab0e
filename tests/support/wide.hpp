// Long double as the tests' wider type, and whether it is wider where the
// tests run.
#pragma once

#include <limits>

namespace varkel::testing {

using Wide = long double;

// Whether Wide carries its digits here: Valgrind, for one, computes long
// double in double precision whatever the type says.
inline bool wide_is_wider()
{
    if (std::numeric_limits<Wide>::digits < 64) return false;
    volatile Wide one = 1;
    return one + std::numeric_limits<Wide>::epsilon() != one;
}

}  // namespace varkel::testing
