// The host services of the R package: R's own sorts, console, interrupts and errors.
#include "host/host.hpp"

#define R_NO_REMAP
#include <R.h>
#include <R_ext/Error.h>
#include <R_ext/Print.h>
#include <R_ext/Utils.h>
#include <Rinternals.h>

namespace varkel::host {

namespace {

// R_CheckUserInterrupt jumps to R's top level when the user interrupted.
// Under R_ToplevelExec that jump ends in R_ToplevelExec itself, which then
// answers FALSE, and no C++ frame of ours lies between the two.
void check_interrupt(void*)
{
    R_CheckUserInterrupt();
}

}  // namespace

bool interrupt_requested()
{
    if (const std::atomic<bool>* stop = worker_stop()) return stop->load();
    return R_ToplevelExec(check_interrupt, nullptr) == FALSE;
}

void flush()
{
    R_FlushConsole();
}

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
