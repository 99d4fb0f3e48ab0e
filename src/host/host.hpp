// The services varkel takes from the program that loads it.
//
// This header is the whole contract between the numerical core and its host.
// Two implementations exist: r_host.cpp, compiled into the R package, hands
// every service to R itself; plain_host.cpp, compiled into the stand-alone
// library, supplies its own. Nothing else in the library knows which one it
// was built with.
#pragma once

#include <atomic>
#include <cstddef>
#include <exception>
#include <cstdint>
#include <span>

namespace varkel::host {

// Sorts `keys` ascending in place and applies the same rearrangement to
// `carried`, which has the same length. The order among equal keys and the
// place of NaN keys are the host's: R's shell sort is not stable; the plain
// build's sort is stable and puts NaN keys last.
void sort_with_index(std::span<double> keys, std::span<int> carried);

// Sorts `values` ascending in place.
void sort_ints(std::span<int> values);

// Writes text where the host's users read it: the R console, or standard output.
void print(const char* text);

// Makes what print() wrote so far appear now (a progress bar redrawn in place).
void flush();

// Whether the host's user has asked the running call to stop: R's interrupt
// (Ctrl-C, or Esc in a GUI) in the R build; never in the plain build. In the R
// build the check runs R's own, which may jump; the jump ends inside this
// function, so no C++ frame is passed over, and the interrupt is consumed: the
// caller must leave and report it.
bool interrupt_requested();

// A thread that works for a call on behalf of the thread that made it holds
// a WorkerScope while it works: only the calling thread may ask the host
// (R's interpreter runs on it alone), so on the worker interrupt_requested()
// answers whether `stop` is set, never asking the host, and the calling
// thread asks for it while it waits (denoise/workers.hpp). Scopes nest; the
// innermost one answers.
class WorkerScope {
public:
    explicit WorkerScope(const std::atomic<bool>& stop) noexcept;
    ~WorkerScope();
    WorkerScope(const WorkerScope&) = delete;
    WorkerScope& operator=(const WorkerScope&) = delete;

private:
    const std::atomic<bool>* outer_;
};

// The flag of this thread's innermost WorkerScope; null on a thread without one.
const std::atomic<bool>* worker_stop() noexcept;

// What a long loop throws when the user asked it to stop. It leaves as an
// allocation failure leaves: every frame unwinds and releases what it holds,
// and the routine's barrier reports it once nothing is left.
struct Interrupted : std::exception {
    const char* what() const noexcept override { return "interrupted by the user"; }
};

// A long loop calls this once per round, numbered from 0; one round in
// `interval` asks the host, so that the question costs nothing beside the
// rounds' work. Throws Interrupted when the user asked to stop.
inline void poll_interrupt(std::size_t round, std::size_t interval = 1024)
{
    if (round % interval == interval - 1 && interrupt_requested()) throw Interrupted{};
}

// Reports that `routine` could not complete (`reason` says why) after the
// routine has released everything it held. In the R build this raises an
// ordinary R error and does not return; in the plain build it writes one line
// to standard error and returns.
void fail(const char* routine, const char* reason);

// The memory a call can still take, in bytes: the system's available memory
// (MemAvailable on Linux), or the largest value when it cannot be read.
// Shared by both builds (memory.cpp).
std::uint64_t available_memory();

// Gives the allocator's free pages back to the system (glibc's malloc_trim;
// nothing elsewhere): what a large call freed in the middle of the heap
// otherwise stays resident while its next arrays are mapped afresh.
void release_free_memory();

}  // namespace varkel::host
