#include "control/interrupt.h"

#include <cerrno>
#include <csignal>

namespace keltar {

namespace {

constexpr int STOP_SIGNALS[] = {SIGINT, SIGTERM};

// Only async-signal-safe work: the flag, and the default action back for
// both signals, so that a second one ends the program without waiting for
// the ray in hand.
extern "C" void on_stop_signal(int sig) {
    const int saved = errno;
    int none = 0;
    stop_signal.compare_exchange_strong(none, sig, std::memory_order_relaxed);
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    for (int s : STOP_SIGNALS) sigaction(s, &dfl, nullptr);
    errno = saved;
}

} // namespace

void catch_stop_signals() {
    struct sigaction act {};
    act.sa_handler = on_stop_signal;
    sigemptyset(&act.sa_mask);
    for (int s : STOP_SIGNALS) sigaddset(&act.sa_mask, s);
    // reads and writes in progress go on rather than fail with EINTR
    act.sa_flags = SA_RESTART;
    for (int s : STOP_SIGNALS) {
        struct sigaction old {};
        if (sigaction(s, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) continue;
        sigaction(s, &act, nullptr);
    }
}

} // namespace keltar
