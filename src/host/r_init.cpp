// The R package's registration of its native routines, from the one list of
// exports/table.hpp: R then checks the number of arguments of every .C call,
// and their types (every argument of every routine is a real or an integer
// array), and finds the routines by the registered names only.
#include <array>
#include <cstddef>

#include "exports/table.hpp"

#define R_NO_REMAP
#include <R_ext/Rdynload.h>
#include <Rinternals.h>

extern "C" __attribute__((visibility("default"))) void R_init_varkel(DllInfo* dll)
{
    using varkel::exports::ArgType;
    const auto routines = varkel::exports::routines();
    constexpr std::size_t count = std::tuple_size_v<decltype(routines)>;
    // R copies the names and the types as it registers them.
    std::array<std::array<R_NativePrimitiveArgType, varkel::exports::max_args>, count> types{};
    std::array<R_CMethodDef, count + 1> table{};
    for (std::size_t k = 0; k < count; ++k) {
        const auto& routine = routines[k];
        for (std::size_t j = 0; j < routine.n_args; ++j)
            types[k][j] = routine.args[j] == ArgType::real ? REALSXP : INTSXP;
        table[k] = {routine.name, reinterpret_cast<DL_FUNC>(routine.address),
                    static_cast<int>(routine.n_args), types[k].data()};
    }
    table[count] = {nullptr, nullptr, 0, nullptr};
    R_registerRoutines(dll, table.data(), nullptr, nullptr, nullptr);
    R_useDynamicSymbols(dll, FALSE);
}
