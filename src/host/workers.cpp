// The worker threads' answer to interrupt_requested(), shared by both builds.
#include "host/host.hpp"

namespace varkel::host {

namespace {

// Per thread, not shared: each worker sees only its own scope.
thread_local const std::atomic<bool>* current_stop = nullptr;

}  // namespace

WorkerScope::WorkerScope(const std::atomic<bool>& stop) noexcept : outer_(current_stop)
{
    current_stop = &stop;
}

WorkerScope::~WorkerScope()
{
    current_stop = outer_;
}

const std::atomic<bool>* worker_stop() noexcept
{
    return current_stop;
}

}  // namespace varkel::host
