// Stopping a run from outside: SIGINT (Ctrl-C), SIGTERM (a batch system, a
// wrapper) or SIGHUP (the terminal closed, the ssh connection lost). What a stop request does
// depends on whether the program can still end safely where it is, not on which signal it is:
//
// - During the set-up nothing has been written yet, so a request ends the
//   program at once, wherever it waits or loops (a read that never returns,
//   a child such as gunzip, a long file): the files this run made are
//   removed again and every earlier output stays as it was.
// - From the moment the outputs are emptied (the last step before the first
//   ray), a request stops the run after the ray in hand and the outputs are
//   written for the rays done.
//
// One request may reach the program more than once and as different
// signals: Ctrl-C reaches the whole foreground group, and wrappers pass it
// on to their child as SIGTERM (`timeout`, a script's trap, a Python
// wrapper's terminate()). So every stop signal within SAME_REQUEST_NS of the
// first is that same request. A signal after that is a deliberate repeat and
// ends the program at once, as the signal's default action does, in every
// phase: the user can always end the program, at the cost of the outputs
// not yet whole.
#pragma once

#include "core/output_files.h"

#include <atomic>

namespace keltar {

// The number of the first stop signal received, 0 while none came. Set only
// by the signal handler; the driver reads it at its checkpoints.
inline std::atomic<int> stop_signal{0};
static_assert(std::atomic<int>::is_always_lock_free, "the signal handler stores into it");

inline int stop_requested() {
    return stop_signal.load(std::memory_order_relaxed);
}

// How long stop signals after the first count as the same request. Wrappers
// pass a signal on within microseconds to a quarter of a second; a user who
// presses Ctrl-C again because the run does not end waits longer than this.
constexpr long long SAME_REQUEST_NS = 1'000'000'000;

// What a stop signal does, given what came before.
enum class StopAction {
    end_setup,    // during the set-up: the program ends at once, leaving no trace
    stop,         // the first request: the run stops at the driver's next checkpoint
    same_request, // the first request passed on once more: nothing more
    end_now,      // a deliberate repeat: the program ends at once
};

// The decision of the handler, apart so that it can be tested: setup
// whether the outputs are still untouched, first_signal the first stop
// signal (0 none) and first_ns the monotonic time it came.
StopAction stop_action(bool setup, int first_signal, long long first_ns, long long now_ns);

// Standard output line by line until the rays begin, so that a run ended
// during the set-up loses none of its lines: the first thing main does.
void buffer_stdout_by_lines();

// Installs the handler for SIGINT, SIGTERM and SIGHUP, in the set-up phase.
// A signal the program was started with ignored (a background job of a
// shell without job control, SIGHUP under nohup) stays ignored.
void catch_stop_signals();

// The outputs are about to be emptied: from here a stop request lets the
// run end whole. Called with the stop signals held (StopSignalsHeld), so
// that no request falls between the first output emptied and this.
// Standard output into a file or pipe is then fully buffered: rays may
// print per-ray messages.
void begin_tracking();

} // namespace keltar
