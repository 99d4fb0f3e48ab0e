// What every exported routine is made of: its declaration, the exception
// barrier, and views of the caller's flat arrays.
#pragma once

#include <algorithm>
#include <cstddef>
#include <exception>
#include <new>
#include <span>
#include <stdexcept>
#include <vector>

#include "exports/routines.hpp"
#include "host/host.hpp"
#include "transform/forward.hpp"

namespace varkel::exports {

// Runs `body` so that nothing it throws reaches the host. A failure is
// reported only after `body`'s frame and everything it owned are gone: the
// R build reports by a longjmp, which must not pass a live destructor.
template <class Body>
void guarded(const char* routine, Body&& body) noexcept
{
    const char* failure = nullptr;
    try {
        body();
    } catch (const host::Interrupted& stopped) {
        failure = stopped.what();
    } catch (const std::bad_alloc&) {
        failure = "cannot allocate the memory this call needs";
    } catch (const std::length_error&) {
        failure = "the arrays this call needs are too large";
    } catch (...) {
        failure = "internal error";
    }
    if (failure != nullptr) host::fail(routine, failure);
}

// A count that crosses the boundary; negative counts are treated as 0.
inline std::size_t count(const int* n)
{
    return *n > 0 ? static_cast<std::size_t>(*n) : 0;
}

// The transform's settings from the flat codes. The scheme code: 1 to 3 the
// fixed fits of that degree, 4 the adaptive order, 5 the adaptive
// neighbourhood, any other no prediction. A constant term is exactly
// intercept 1, closest neighbours exactly closest 1; the codes as passed go
// into the record's lines.
inline transform::Settings transform_settings(int scheme, int intercept, int closest,
                                              std::size_t n_side, int boundary_mode)
{
    const auto prediction = scheme >= 1 && scheme <= 3 ? transform::Prediction::fixed
                            : scheme == 4 ? transform::Prediction::adaptive_order
                            : scheme == 5 ? transform::Prediction::adaptive_neighbourhood
                                          : transform::Prediction::none;
    return {prediction,
            {scheme, intercept == 1},
            lifting::selection_from_flag(closest),
            n_side,
            util::boundary_from_mode(boundary_mode),
            {scheme, intercept, closest}};
}

// The length of a by-point-index array that a call reads: the largest of the
// 1-based point indices it is given. The routines take such arrays without
// their length; their callers guarantee every index is in range.
inline std::size_t point_extent(std::span<const int> indices, int more = 0)
{
    int largest = more;
    for (int i : indices) largest = std::max(largest, i);
    return largest > 0 ? static_cast<std::size_t>(largest) : 0;
}

// 1-based point indices as the core's 0-based points.
inline std::vector<std::size_t> to_points(std::span<const int> indices)
{
    std::vector<std::size_t> points(indices.size());
    for (std::size_t j = 0; j < indices.size(); ++j)
        points[j] = static_cast<std::size_t>(indices[j] - 1);
    return points;
}

template <class T>
std::span<const T> in(const T* p, std::size_t n)
{
    return {p, n};
}

template <class T>
std::span<T> out(T* p, std::size_t n)
{
    return {p, n};
}

}  // namespace varkel::exports
