// The host services of the R package: R's own sorts, console and errors.
#include "host/host.hpp"

#include <R_ext/Error.h>
#include <R_ext/Print.h>
#include <R_ext/Utils.h>

namespace varkel::host {

void sort_with_index(std::span<double> keys, std::span<int> carried)
{
    rsort_with_index(keys.data(), carried.data(), static_cast<int>(keys.size()));
}

void sort_ints(std::span<int> values)
{
    R_isort(values.data(), static_cast<int>(values.size()));
}

void print(const char* text)
{
    Rprintf("%s", text);
}

void fail(const char* routine, const char* reason)
{
    Rf_error("varkel: %s: %s", routine, reason);
}

}  // namespace varkel::host
