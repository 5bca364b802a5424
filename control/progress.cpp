#include "control/progress.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <unistd.h>

namespace keltar {

namespace {

// At most four redraws a second, and a look at the clock about every 30 ms
// in between, however long a ray takes.
constexpr double REDRAW_SECONDS = 0.25;
constexpr double CHECK_SECONDS = 0.03;
constexpr long STRIDE_MAX = 1L << 24;

struct State {
    bool on = false;
    long total = 0;
    long stride = 1;  // rays between looks at the clock
    long checked = 0; // rays done at the last look
    double start = 0, last_check = 0, last_draw = 0;
    size_t shown = 0; // characters of the line now on the terminal
};
State state;

double now_seconds() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) + 1e-9 * static_cast<double>(ts.tv_nsec);
}

// Whole seconds as "42s", "3m07s" or "2h05m".
void format_duration(char* out, size_t size, double seconds) {
    const long s = static_cast<long>(seconds + 0.5);
    if (s < 60)
        snprintf(out, size, "%lds", s);
    else if (s < 3600)
        snprintf(out, size, "%ldm%02lds", s / 60, s % 60);
    else
        snprintf(out, size, "%ldh%02ldm", s / 3600, (s % 3600) / 60);
}

void put_line(const char* text, size_t len) {
    // the old line is overwritten to its full length
    char line[256];
    const size_t width = std::max(len, state.shown);
    if (width + 2 > sizeof line) return;
    line[0] = '\r';
    std::memcpy(line + 1, text, len);
    std::memset(line + 1 + len, ' ', width - len);
    size_t n = 1 + width;
    if (len == 0) line[n++] = '\r';
    fwrite(line, 1, n, stderr);
    state.shown = len;
}

void draw(long done, double now) {
    const double elapsed = now - state.start;
    const double rate = elapsed > 0 ? static_cast<double>(done) / elapsed : 0;
    char left[32] = "?";
    if (rate > 0)
        format_duration(left, sizeof left, static_cast<double>(state.total - done) / rate);
    char text[200];
    const int n = snprintf(
        text, sizeof text, "  %ld of %ld rays (%.1f %%), %.3g rays/s, %s left", done, state.total,
        state.total > 0 ? 100.0 * static_cast<double>(done) / static_cast<double>(state.total)
                        : 0.0,
        rate, left);
    if (n > 0) put_line(text, std::min(static_cast<size_t>(n), sizeof text - 1));
}

} // namespace

void progress_start(long total) {
    state = State{};
    progress_countdown = LONG_MAX;
    if (!isatty(STDERR_FILENO)) return;
    state.on = true;
    state.total = total;
    state.start = state.last_check = state.last_draw = now_seconds();
    progress_countdown = 1;
}

void progress_tick(long done) {
    if (!state.on) {
        progress_countdown = LONG_MAX;
        return;
    }
    const double now = now_seconds();
    // as many rays until the next look as took CHECK_SECONDS lately; growing
    // at most twofold, so that a few fast rays do not set a stride for hours
    const double since = now - state.last_check;
    const double rays = static_cast<double>(done - state.checked);
    const double ideal = since > 0 ? rays * CHECK_SECONDS / since : 2.0 * state.stride;
    state.stride = std::clamp(static_cast<long>(std::min(ideal, double(STRIDE_MAX))), 1L,
                              std::min(2 * state.stride, STRIDE_MAX));
    state.last_check = now;
    state.checked = done;
    progress_countdown = state.stride;
    if (now - state.last_draw < REDRAW_SECONDS) return;
    state.last_draw = now;
    draw(done, now);
}

void progress_clear() {
    if (state.shown > 0) put_line("", 0);
    // a new fragment may track at another speed: look at the clock soon
    if (state.on) {
        state.stride = 1;
        progress_countdown = 1;
    }
}

void progress_stop() {
    progress_clear();
    state.on = false;
    progress_countdown = LONG_MAX;
}

} // namespace keltar
