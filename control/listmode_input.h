// List-mode input: rays taken from the ASCII list-mode file of an earlier run
// (plain, or gzip-compressed and read through gunzip) instead of a beam
// element. The settings come from the run's accepted read element
// (read_settings.read_filename, read_file_format, read_file_isave,
// read_file_fragment).
//
// A data line matches when its save-point number is read_file_isave and,
// unless read_file_fragment is negative, its fragment index is
// read_file_fragment. The stream stays open for the whole run and is
// reopened from its first line each time its end is reached.
#pragma once

#include "core/keltar.h"
#include "util/child_process.h"

#include <string>

namespace keltar {

// listmode_read's result when a line with too few fields ends the current
// fragment's rays (ListInputState::fragment_ends_why says why).
constexpr int LISTMODE_FRAGMENT_ENDS = 1;
// listmode_read's result when the file can give no more rays, being cut (a
// last line without its line end, a compressed stream gunzip finds cut) or
// unreadable: the failure stands in run.failed_output (-28), and the run
// ends with the rays before this one.
constexpr int LISTMODE_RUN_ENDS = 2;

struct ListInputState {
    FILE* fp = nullptr; // the file (format 5) or the pipe from gunzip (format 6)
    ChildPipe gz;
    char line[LINE_LEN] = {}; // the line being split
    char copy[LINE_LEN] = {}; // the last line read, unsplit, for messages
    char* arg[MAX_FIELDS] = {};
    std::string fragment_ends_why; // the short line that ended the last fragment early
};
inline ListInputState listinput;

// Set-up, before the first set-up pass, when read_settings.read_file_format is 5 or
// 6: opens the file, takes the beam mass and atomic number from its pair
// line (pair read_file_fragment, or pair 0 for any fragment) and the beam
// energy from the first matching record. Returns 0, or -11 after its
// messages. The stream stays where the search stopped.
int listmode_input_setup(double* d_ab, int* i_zb, double* d_ebeam);

// The read element for ray l_run: entries 1 to 12 of the particle vector
// from the next matching record. Returns 0; LISTMODE_FRAGMENT_ENDS after its
// message for a line with fewer than 14 fields (the driver ends the current
// fragment's rays at once); LISTMODE_RUN_ENDS when the file is found cut or
// cannot be read on (a last line without its line end is never taken for a
// record); -28 when the file cannot be reopened or read after reopening.
int listmode_read(double* d_teilchen, long l_run);

// Closes the input stream (waiting for gunzip). Safe to call more than once.
void listmode_input_close();

} // namespace keltar
