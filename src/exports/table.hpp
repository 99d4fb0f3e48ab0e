// The one list of the routines varkel exports: the 54 of routines.hpp and
// those of extensions.hpp. Each entry names a routine once; its argument count
// and argument types are read off its declaration, so they cannot differ
// from it. The R package registers the routines from this list
// (host/r_init.cpp); the check of the plain library's symbol table
// (tests/exports/check_symbols.cmake) and of the README's table of routines
// read the same entries.
#pragma once

#include <array>
#include <cstddef>

#include "exports/extensions.hpp"
#include "exports/routines.hpp"

namespace varkel::exports {

enum class ArgType : unsigned char { real, integer };

template <class T>
struct ArgTypeOf;
template <>
struct ArgTypeOf<double*> {
    static constexpr ArgType value = ArgType::real;
};
template <>
struct ArgTypeOf<int*> {
    static constexpr ArgType value = ArgType::integer;
};

inline constexpr std::size_t max_args = 64;  // .C passes at most 65

struct Routine {
    const char* name;
    void (*address)();  // to be called only as the routine's own type
    std::size_t n_args;
    std::array<ArgType, max_args> args;  // the first n_args are the routine's
};

template <class... Args>
Routine describe(const char* name, void (*routine)(Args...))
{
    static_assert(sizeof...(Args) <= max_args);
    return {name, reinterpret_cast<void (*)()>(routine), sizeof...(Args),
            {ArgTypeOf<Args>::value...}};
}

// One entry: the routine's name as written, and the routine.
#define VARKEL_ROUTINE(name) ::varkel::exports::describe(#name, &name)

// Built on each call: the library keeps nothing between calls.
inline auto routines()
{
    return std::array{
        // Vector and index utilities
        VARKEL_ROUTINE(atimesb),
        VARKEL_ROUTINE(getridd),
        VARKEL_ROUTINE(getridi),
        VARKEL_ROUTINE(mycbind),
        VARKEL_ROUTINE(mycpyd),
        VARKEL_ROUTINE(mycpyi),
        VARKEL_ROUTINE(mydiag),
        VARKEL_ROUTINE(mymatchd),
        VARKEL_ROUTINE(mymatchi),
        VARKEL_ROUTINE(mymaxd),
        VARKEL_ROUTINE(mymaxi),
        VARKEL_ROUTINE(mymind),
        VARKEL_ROUTINE(mymini),
        VARKEL_ROUTINE(myrbind),
        VARKEL_ROUTINE(aug),
        VARKEL_ROUTINE(myrevd),
        VARKEL_ROUTINE(myrevi),
        VARKEL_ROUTINE(myt),
        VARKEL_ROUTINE(mywhichd),
        VARKEL_ROUTINE(mywhichi),
        VARKEL_ROUTINE(pts),
        VARKEL_ROUTINE(delrow),
        // Sorting and grid intervals
        VARKEL_ROUTINE(mysortd),
        VARKEL_ROUTINE(mysorti),
        VARKEL_ROUTINE(mysorti2),
        VARKEL_ROUTINE(intervals),
        // Matrix products
        VARKEL_ROUTINE(mmult),
        VARKEL_ROUTINE(mmult2),
        VARKEL_ROUTINE(mmult3),
        // Symmetric eigen-decomposition and inverse
        VARKEL_ROUTINE(mysvd),
        VARKEL_ROUTINE(rmatsolve),
        // Neighbour selection
        VARKEL_ROUTINE(getnbrs),
        VARKEL_ROUTINE(getnbrs2),
        // Predictors
        VARKEL_ROUTINE(linearpred),
        VARKEL_ROUTINE(quadpred),
        VARKEL_ROUTINE(cubicpred),
        VARKEL_ROUTINE(adaptpred),
        VARKEL_ROUTINE(adaptneigh),
        // Update and its inverse
        VARKEL_ROUTINE(pointsupdate),
        VARKEL_ROUTINE(undopointsupdate),
        // Lifting record
        VARKEL_ROUTINE(makelcaline),
        VARKEL_ROUTINE(updatelca),
        VARKEL_ROUTINE(schfromlca),
        VARKEL_ROUTINE(interfromlca),
        VARKEL_ROUTINE(clofromlca),
        VARKEL_ROUTINE(nbrsfromlca),
        VARKEL_ROUTINE(afromlca),
        VARKEL_ROUTINE(wfromlca),
        // Transforms
        VARKEL_ROUTINE(fwtnp),
        VARKEL_ROUTINE(fwtnpperm),
        VARKEL_ROUTINE(invtnp),
        // Dual transform matrix
        VARKEL_ROUTINE(amatdual),
        VARKEL_ROUTINE(transmatdual),
        // Insertion-step search
        VARKEL_ROUTINE(findadds),
        // Routines of our own
        VARKEL_ROUTINE(varkel_transmatdual),
        VARKEL_ROUTINE(varkel_forward_bytes),
        VARKEL_ROUTINE(varkel_dual_bytes),
        VARKEL_ROUTINE(varkel_denoise),
        VARKEL_ROUTINE(varkel_denoise_bytes),
        VARKEL_ROUTINE(varkel_denoise_transforms),
        VARKEL_ROUTINE(varkel_denoise_transforms_bytes),
        VARKEL_ROUTINE(varkel_denoise_smooth),
        VARKEL_ROUTINE(varkel_denoise_smooth_bytes),
    };
}

#undef VARKEL_ROUTINE

}  // namespace varkel::exports
