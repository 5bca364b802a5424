// Elements the run driver executes itself: shift, loop and endloop, the
// choice of the expected-value point and of the decay flag inside a loop,
// histogram filling, user functions and equilibrium charge states. Each takes
// the element index e and exactly the driver state it needs; none of them
// allocates, opens files or formats text except its error messages.
#pragma once

#include "core/keltar.h"

namespace keltar {

constexpr int MAX_LOOPS = 20; // room of the loop store; only one loop can be open

// Loop state of one ray. The ray start empties it (loop_pos = 0); a loop
// element opens a loop, the endloop element of its last pass closes it.
struct LoopState {
    int loop_pos = 0;                  // open loops, 0 or 1 (nesting is refused)
    int loop_variable[MAX_LOOPS] = {}; // passes left: N in the first pass, 1 in the last
    int loop_info[MAX_LOOPS][10] = {}; // [0] index of the loop element, [1] pass count N
};

// Code 5: adds the element's offsets to x, y, x', y' and the time of flight.
void inline_shift(int e, const Slots* d_data, double* d_teilchen);

// The refusals of loop and endloop by the loop state alone: a loop while
// one is open (-46) and an endloop while none is (-47). Each prints its
// message and returns its code, or returns 0. Shared by the handlers below
// and the walk that makes them before the first ray (control/run_checks.h).
int refuse_nested_loop(const LoopState& loop);
int refuse_unopened_endloop(const LoopState& loop);

// Code 26: opens a loop of slot 1 passes. Returns 0, or -46 (message printed)
// when a loop is already open.
int inline_loop(int e, const Slots* d_data, LoopState& loop);

// Code 27: ends one pass. Sets i_element to the loop element when another
// pass follows (the driver's usual step then runs the element after it).
// Returns 0, or -47 (message printed) when no loop is open.
int inline_endloop(LoopState& loop, int& i_element);

// Code 15: the expected-value points this element feeds for the current ray,
// stored in point[], and their number (0 in a middle pass of a loop or for a
// point the reader did not number). Inside a loop the first pass feeds slot 1
// and the last pass slot 2; a loop of one pass is both, so it feeds both
// points and neither of them stays empty. Outside a loop it also sets i_ewakt.
int inline_expected_points(int e, const Slots* d_data, const LoopState& loop, int& i_ewakt,
                           int point[2]);

// The refusal of histogram element e that names an entry outside 1 to 14:
// prints it and returns -36, or returns 0.
int refuse_histogram_entries(int e, const Slots* d_data);

// Code 16: fills histogram slot 10 with the ray, weight entry 10 * d_v_gs1 /
// l_beam. Returns 0, or -36 (message printed) for an entry outside 1 to 14.
int inline_histogram(int e, const Slots* d_data, const double* d_teilchen, double d_v_gs1,
                     long l_beam);

// Code 28: hands the ray to the user function of record slot 1. A negative
// status of the function loses the ray (b_exist = 0, vector unchanged).
// Returns 0, or -20 when slot 1 names no loaded function (message printed).
int inline_call(int e, const Slots* d_data, double* d_teilchen, int& b_exist);

// Code 29: the flag handed to the decay element: 1 outside a loop; inside
// one, 1 when slot 9 names no pass (|slot 9| < 0.5) or names the current one.
int inline_decay_flag(int e, const Slots* d_data, const LoopState& loop);

// Code 31: draws a new number of bound electrons (entry 9). Mode 1 (slot 1):
// normal charge of mean slot 2 and deviation slot 3; mode 2: the equilibrium
// charge after a medium of atomic number slot 2. A ray whose energy is
// negative or whose atomic number is not positive is lost in mode 2. Other
// modes change nothing.
void inline_equilibrium_charge(int e, const Slots* d_data, double* d_teilchen, int& b_exist);

} // namespace keltar
