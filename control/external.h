// User functions from shared libraries: the "call" keyword loads a library
// and looks a function up while the input is read; the element it makes
// (code 28) hands every ray that reaches it to that function.
//
// A user function has C linkage and the form
//   int f(double* in, double* out, double* opt_par, char* opt_lst);
// in and out hold particle-vector entries 1 to 14 (x, x', y, y', energy,
// time, mass, atomic number, bound electrons, weight, range, time of flight,
// energy deposit, rigidity) as in[0] to in[13]; a negative result loses the ray.
#pragma once

#include "core/keltar.h"

#include <cstdio>

namespace keltar {

struct ExternalState {
    s_ext_function p_ext_function[MAX_EXTERNAL + 1]; // records 0 .. 98 are used
    int ext_function_num = 0;                        // records loaded so far
    // The driver's buffers of the code-28 element, shared by every external
    // function. The output buffer is never cleared (zeros before the first
    // call): a function that leaves an entry alone passes on the value of
    // the previous call of any external function.
    double d_teilchen_in[14] = {};
    double d_teilchen_out[14] = {};
};
inline ExternalState external;

// The input reader's start: forgets all records (libraries stay loaded) and
// opens the system library "libm.so", ignoring a failure.
void external_reader_start();

// --- reading "call" ----------------------------------------------------------------

// Line reading as the input reader does it: get_line(line, n, fp) returns the
// next non-comment line with control characters blanked, nullptr at end of
// file; getparam(line, arg) splits it in place into at most 80 fields.
using LineReader = char* (*)(char* line, int n, FILE* fp);
using LineSplitter = int (*)(char* line, char** arg);

// What read_call tells the keyword loop.
enum class CallRead {
    element, // element i_element is complete (code 28): advance the index
    refused, // 100th "call": message printed, its two lines skipped, no element
    eof,     // end of file in the option lines: the reading ends; element
             // i_element keeps code 28 with the options read so far (a refused
             // "call" made no element)
};

// The "call" keyword. arg/n_fields: the split keyword line (arg[0] "call",
// arg[1] the library, arg[2] the function). Reads the two option lines from
// `in` with read_line (limit 255) and split. A missing library or function
// name, a library that cannot be loaded or a function it lacks print their
// messages and end the program with exit code -71.
CallRead read_call(char** arg, int n_fields, int i_element, Slots* d_data, int* i_data, FILE* in,
                   LineReader read_line, LineSplitter split);

// The steps of read_call, for a reader that reads the lines itself.
// load_external: loads library/function into the next record and returns its
// index, or -1 (message printed) when 99 are loaded already; exits with -71
// on a missing name, library or function.
int load_external(const char* library, const char* name);
// Option line 1: fields 1 to 15 (atof) replace the first option numbers.
void set_external_numbers(int index, char** fields, int n_fields);
// Option line 2: the line as read, cut to 119 characters.
void set_external_text(int index, const char* line);

// --- the code-28 element -------------------------------------------------------------

// Calls the function of record slot 1 of element i_element with entries 1 to
// 14 of d_teilchen. Returns 0 when the function accepted the ray (entries 1
// to 14 replaced by its output), 1 when it returned a negative status (ray
// lost, vector unchanged), 2 when slot 1 names no loaded record (fatal; the
// message "error: the external function of element %d is not loaded" is printed).
int run_external(int i_element, const Slots* d_data, double* d_teilchen);

// Whether slot 1 of element i_element names a loaded record; prints the
// message of run_external when it does not.
bool external_loaded(int i_element, const Slots* d_data);

} // namespace keltar
