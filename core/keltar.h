// Shared types, limits and run-wide switches of KELTAR.
//
// Every subsystem includes this header. Arrays keep the program's 1-based
// indexing (entry 0 unused unless said otherwise) so that code and physics
// notes read alike.
#pragma once

#include <cstdio>
#include <string>

namespace keltar {

// --- particle vector ----------------------------------------------------------
// d_teilchen[15]: one ray's state. Entry 0 holds no quantity but is still
// tested for non-numbers by the driver.
enum Particle : int {
    P_X = 1,      // horizontal position, cm
    P_XP = 2,     // horizontal angle, mrad
    P_Y = 3,      // vertical position, cm
    P_YP = 4,     // vertical angle, mrad
    P_E = 5,      // kinetic energy per atomic mass unit, MeV/u
    P_T = 6,      // time, us
    P_M = 7,      // mass, u
    P_Z = 8,      // atomic number
    P_ELEC = 9,   // number of bound electrons
    P_W = 10,     // statistical weight
    P_RANGE = 11, // range in a stopper, mg/cm2
    P_TOF = 12,   // time of flight, us
    P_DE = 13,    // energy deposit, MeV
    P_BRHO = 14,  // magnetic rigidity, Tm (written only by user functions)
};
constexpr int N_PARTICLE = 15;
constexpr double NOT_SET = -1000.0;

// --- limits -------------------------------------------------------------------
constexpr int MAX_ELEMENTS = 1499; // beam-line elements besides the end element
constexpr int ELEMENT_ROWS = 1501; // i_data / d_data rows 0..1500
constexpr int N_SLOTS = 81;        // parameter slots 0..80 (0 unused)
constexpr int MATRIX_SLOTS = 401;  // c_mem / p_matrix 0..400 (0 unused)
constexpr int MAX_MATRIX_ELEMENTS = 399;
constexpr int FRAGMENT_ROWS = 501; // fragment list 0..500
constexpr int MAX_FRAGMENTS = 500;
constexpr int MAX_EW_POINTS = 500; // expected-value points
constexpr int MAX_SAVE_POINTS = 20;
constexpr int MAX_CHARGE_STATES = 76;
constexpr int MAX_EXTERNAL = 99;
constexpr int LINE_LEN = 255;       // ordinary input line buffer
constexpr int LONG_LINE_LEN = 2048; // probability line of a charge-state element
constexpr int MAX_FIELDS = 80;
constexpr long DEFAULT_RAYS = 10000000;
constexpr int DEFAULT_SEED = 4895785;

// The program's version, in the results-file header and `keltar --version`.
constexpr char KELTAR_VERSION[] = "4.0";

// --- physical constants ---------------------------------------------------------
constexpr double AMU = 931.4940428;         // MeV
constexpr double AMU2 = 1862.9880856;       // 2 * AMU
constexpr double BRHO_FACTOR = 3.1071306;   // Tm per (MeV/c) / (u * charge) scale
constexpr double C_LIGHT = 29979245800.0;   // cm/s
constexpr double AVOGADRO_B = 0.000602214;  // for cross sections in barn
constexpr double AVOGADRO_MB = 6.022045e-7; // for cross sections in millibarn

// Element parameter rows: d_data[e][slot], slot 1..80.
using Slots = double[N_SLOTS];

// --- transfer matrix ------------------------------------------------------------
// Six output rows (x, a, y, b, p, l) of monomial coefficients; see optics/.
struct s_matrix {
    double* d_simatrix[7] = {}; // rows 1..6, each matrix_size + 1 doubles, index 0 unused
    double d_length = 0.0;      // cm
    int icode = 0;              // 1 ZEPH, 2 TRANSPORT, 3 BENDAX, 4 QAMTO
    int order = 0;              // 1..5
};

// --- old mass list ----------------------------------------------------------------
struct s_elmnt {
    s_elmnt* p_nxt = nullptr;
    int z = 0;
    int a_1st = 0;
    int no_ncl = 0;
    double* ncldata = nullptr; // mass excess, MeV; entries 1..no_ncl
};

// --- external function record ---------------------------------------------------
// One user function loaded by a "call" keyword (loaded by control/, shown in
// the results-file header by output/).
constexpr int EXT_OPTIONS = 15;            // option numbers per function
constexpr int EXT_TEXT_LEN = 120;          // option text buffer: 119 characters and a NUL
constexpr double EXT_NOT_GIVEN = -10000.0; // option number not given

using ext_symbol = int (*)(double* in, double* out, double* opt_par, char* opt_lst);

struct s_ext_function {
    void* handle = nullptr;      // the loaded library, never closed
    ext_symbol symbol = nullptr; // the function
    char library[LINE_LEN] = {}; // library name as given, at most 254 characters
    char name[LINE_LEN] = {};    // function name as given, at most 254 characters
    double opt_par[EXT_OPTIONS] = {};
    char opt_lst[EXT_TEXT_LEN] = {};
};

// --- run-wide switches ------------------------------------------------------------
struct Run {
    bool b_check = false;       // debug trace
    bool b_error = false;       // set by set-up routines on a fatal input error
    FILE* out = nullptr;        // results file
    FILE* in = nullptr;         // input file while it is read
    std::string data_dir;       // KELTAR_DATA, ends in '/'
    std::string splines_dir;    // KELTAR_SPLINES, ends in '/'
    std::string splines_gz_dir; // KELTAR_SPLINES_GZ, ends in '/'
    std::string stem;           // input-file name without its last suffix
    double d_pi = 3.141592653589793;
    int keltar_mode = 0;
    // Primary mode of the primary-beam element (set-up): 1 lets the primary
    // react inside a wedge and tracks one species only.
    int i_primmode = 0;
    // The code of a failure while rays are tracked that the run cannot go
    // on past, 0 while none came: an output a write failed for (-3 results,
    // -10 histogram, -11 list-mode file), or a list-mode input found cut
    // (-28). It is said at once, and the driver ends the tracking after the
    // ray in hand rather than run on into a file that takes nothing or
    // take rays from a file that has no more.
    int failed_output = 0;
    std::string failed_output_why; // its message, without the line end
};
inline Run run;

// The first failure while tracking: its code in run.failed_output and why,
// printed on a line of its own. Later ones are left unsaid: the run ends
// with the first.
void tracking_failed(int code, const std::string& why);
// The first write failure of an output while tracking, as tracking_failed
// with a message naming the file and why.
void output_write_failed(int code, const char* what, const std::string& name, const char* why);

// Ends the process at once with the given (negative) code as exit status,
// after "error  N" (N = -ret) on a line of its own on standard output (a
// line end first when the output so far does not end with one, once
// follow_stdout_line_ends has been called), flushing buffered output as a
// normal exit does. In fuzz builds (KELTAR_FUZZ)
// it throws AbortUnwind instead, so that a harness ends one input, not the
// fuzzer; normal builds never throw.
[[noreturn]] void keltar_abort(int ret);

// Puts standard output behind a stream that notes whether the last
// character written was a line end, so that the error line of a failed run
// starts a line of its own whatever message was printed before it (scripts
// read the last line). Called once by the program before any output; the
// stream writes to file descriptor 1 as before.
void follow_stdout_line_ends();
// A line end on standard output when what was written so far does not end
// with one (standard output flushed): the next message starts a line of its
// own. Nothing before follow_stdout_line_ends.
void start_own_line();
#ifdef KELTAR_FUZZ
struct AbortUnwind {
    int code;
};
#endif

// Whether every byte written to fp so far has reached the file or pipe:
// the stream's error flag (a failed earlier write) and the flush.
inline bool flushed(FILE* fp) {
    return std::fflush(fp) == 0 && !std::ferror(fp);
}
// flushed(), then fp closed in any case; false when either failed. Every
// output file of the run ends through this, so a full disk is never silent.
inline bool close_written(FILE* fp) {
    const bool ok = flushed(fp);
    return std::fclose(fp) == 0 && ok;
}

// Momentum of the whole ion in MeV/c from mass (u) and energy (MeV/u).
inline double momentum(double mass_u, double e_per_u);
// Magnetic rigidity (Tm) of an ion of the given charge.
inline double rigidity(double mass_u, double e_per_u, double charge);

} // namespace keltar

#include <climits>
#include <cmath>
namespace keltar {

// Integer value of a slot, truncated toward zero and clamped to the int range;
// a non-number gives 0. For counts, codes and numbers that are printed.
inline int slot_int(double v) {
    if (std::isnan(v)) return 0;
    if (v >= 2147483647.0) return INT_MAX;
    if (v <= -2147483648.0) return INT_MIN;
    return static_cast<int>(v);
}

// Integer value truncated toward zero; values outside the int range and
// non-numbers give INT_MIN, which no handler accepts as a valid choice.
inline int checked_int(double v) {
    if (!(v > -2147483648.0 && v < 2147483648.0)) return INT_MIN;
    return static_cast<int>(v);
}

// The value rounded to single precision, as the histogram and ntuple layer
// stores it.
inline double single(double v) {
    return static_cast<double>(static_cast<float>(v));
}

inline double momentum(double mass_u, double e_per_u) {
    return mass_u * std::sqrt(e_per_u * (e_per_u + AMU2));
}
inline double rigidity(double mass_u, double e_per_u, double charge) {
    return BRHO_FACTOR * momentum(mass_u, e_per_u) / charge / AMU;
}
} // namespace keltar
