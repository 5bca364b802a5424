// Stopping a run from outside: SIGINT (Ctrl-C) or SIGTERM (a batch system)
// asks the driver to stop after the ray in hand and end the run whole; a
// second signal ends the program at once.
#pragma once

#include <atomic>

namespace keltar {

// The number of the first stop signal received, 0 while none came. Set only
// by the signal handler; the ray loop reads it once a ray.
inline std::atomic<int> stop_signal{0};
static_assert(std::atomic<int>::is_always_lock_free, "the signal handler stores into it");

inline int stop_requested() {
    return stop_signal.load(std::memory_order_relaxed);
}

// Installs the handler for SIGINT and SIGTERM. A signal the program was
// started with ignored (a background job of a shell without job control)
// stays ignored.
void catch_stop_signals();

} // namespace keltar
