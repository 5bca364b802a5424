// The progress of a run on standard error, shown only when standard error
// is a terminal: rays done of all, rate and time left, redrawn in place a
// few times a second. Nothing of it reaches a file.
#pragma once

#include <climits>

namespace keltar {

// Rays until the clock is looked at again; never reaches 0 when no
// progress is shown.
inline long progress_countdown = LONG_MAX;

// Starts the display for a run of total rays, when standard error is a terminal.
void progress_start(long total);

// Looks at the clock and redraws when it is time; done is the rays finished.
void progress_tick(long done);

// Once a ray, with the rays finished so far: a decrement and a compare, the
// clock only every so many rays.
inline void progress_ray(long done) {
    if (--progress_countdown <= 0) progress_tick(done);
}

// Erases the progress line, so that standard output goes on at the start of
// a clean line; the next tick draws it again.
void progress_clear();

// Erases the line for good: no more ticks.
void progress_stop();

} // namespace keltar
