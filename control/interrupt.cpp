#include "control/interrupt.h"

#include "util/child_process.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <unistd.h>

namespace keltar {

namespace {

constexpr int STOP_SIGNALS[] = {SIGINT, SIGTERM, SIGHUP};

// The monotonic time of the first stop signal, and whether the outputs are
// still untouched; both shared with the signal handler.
std::atomic<long long> first_signal_ns{0};
std::atomic<bool> in_setup{true};
static_assert(std::atomic<long long>::is_always_lock_free, "the signal handler stores into it");
static_assert(std::atomic<bool>::is_always_lock_free, "the signal handler reads it");

char stdout_buffer[1 << 16];

long long monotonic_ns() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<long long>(ts.tv_sec) * 1'000'000'000LL + ts.tv_nsec;
}

// The end of a run stopped in its set-up, from the handler: children ended
// (gunzip may wait on a file that never comes, with these signals blocked),
// the files the run made removed, the message written past stdio (whose
// lines are all out, standard output being line-buffered until the rays),
// and the status a shell shows for the signal.
[[noreturn]] void end_in_setup(int sig) {
    end_children_now();
    remove_made_outputs();
    static const char int_text[] =
        "  run interrupted by SIGINT during the set-up: no output written\n";
    static const char term_text[] =
        "  run interrupted by SIGTERM during the set-up: no output written\n";
    static const char hup_text[] =
        "  run interrupted by SIGHUP during the set-up: no output written\n";
    const char* text = sig == SIGINT ? int_text : sig == SIGHUP ? hup_text : term_text;
    const size_t len = sig == SIGINT   ? sizeof int_text - 1
                       : sig == SIGHUP ? sizeof hup_text - 1
                                       : sizeof term_text - 1;
    if (::write(STDOUT_FILENO, text, len) < 0) {
    } // nothing more can be done about a standard output that is gone (a closed terminal)
    _exit(128 + sig);
}

// Only async-signal-safe work: the clock, the atomics, unlink, write, kill
// and _exit, and for a deliberate repeat the default action back and the
// signal raised again. The stop signals stay blocked until the handler
// returns; the raised one is then delivered with its default action, and
// the program ends as the signal ends it.
extern "C" void on_stop_signal(int sig) {
    const int saved = errno;
    const long long now = monotonic_ns();
    const int first = stop_signal.load(std::memory_order_relaxed);
    switch (stop_action(in_setup.load(std::memory_order_relaxed), first,
                        first_signal_ns.load(std::memory_order_relaxed), now)) {
    case StopAction::end_setup: end_in_setup(sig);
    case StopAction::stop:
        first_signal_ns.store(now, std::memory_order_relaxed);
        stop_signal.store(sig, std::memory_order_relaxed);
        break;
    case StopAction::same_request: break;
    case StopAction::end_now: {
        struct sigaction dfl {};
        dfl.sa_handler = SIG_DFL;
        sigemptyset(&dfl.sa_mask);
        sigaction(sig, &dfl, nullptr);
        raise(sig);
        break;
    }
    }
    errno = saved;
}

} // namespace

StopAction stop_action(bool setup, int first_signal, long long first_ns, long long now_ns) {
    if (setup) return StopAction::end_setup;
    if (first_signal == 0) return StopAction::stop;
    if (now_ns - first_ns < SAME_REQUEST_NS) return StopAction::same_request;
    return StopAction::end_now;
}

void buffer_stdout_by_lines() {
    setvbuf(stdout, stdout_buffer, _IOLBF, sizeof stdout_buffer);
}

void catch_stop_signals() {
    in_setup.store(true);
    struct sigaction act {};
    act.sa_handler = on_stop_signal;
    sigemptyset(&act.sa_mask);
    for (int s : STOP_SIGNALS) sigaddset(&act.sa_mask, s);
    // Reads and writes in progress go on rather than fail with EINTR: during
    // the set-up the handler itself ends the program, later the driver looks
    // for the request between rays.
    act.sa_flags = SA_RESTART;
    for (int s : STOP_SIGNALS) {
        struct sigaction old {};
        if (sigaction(s, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) continue;
        sigaction(s, &act, nullptr);
    }
}

void begin_tracking() {
    in_setup.store(false);
    // Into a file or pipe, rays may print per-ray messages: fully buffered
    // from here, and flushed by the driver after each fragment (every exit
    // flushes it too). The C library empties the buffer before it takes the
    // new mode; the flush makes that explicit.
    std::fflush(stdout);
    if (!isatty(STDOUT_FILENO)) setvbuf(stdout, stdout_buffer, _IOFBF, sizeof stdout_buffer);
}

} // namespace keltar
