// List-mode output: the state of every ray at its save points, written for
// event-by-event analysis after the run or as the beam of a later run.
//
// Kinds (opt.b_listmode): 0 none; 1 analysis-system file of 4096-byte records
// of 16-bit words (the "ORVA" file, one event per ray); 2 column-wise ntuple
// in the histogram file (one event per ray); 4 one row-wise ntuple per save
// element (one row per save point); 5 ASCII file stem.asc and 6 the same
// compressed through gzip into stem.asc.gz (one line per save point).
//
// The driver calls, in this order:
//   set-up (after the second pass)  listmode_setup           (-11 on failure)
//   every ray start                 listmode_ray_start
//   every save element              listmode_save            (run.b_error: -27)
//   every END element               listmode_end_ray
//   end of each fragment            listmode_end_fragment
//   end of the run                  listmode_end_run, later listmode_close (-11)
#pragma once

#include "core/keltar.h"
#include "util/child_process.h"

#include <string>

namespace keltar {

// Save points the float copies (and the column-wise record) have room for.
constexpr int LISTMODE_SAVE_POINTS = 15;
constexpr int LISTMODE_VALUES = 15; // values per save point in the float copies

// Records of the analysis-system file: 4096 bytes, 2048 big-endian words;
// events start at word 22 and the last one must leave room for the 0 word
// that ends the data at word 2046 at the latest.
constexpr int TARUX_RECORD_BYTES = 4096;
constexpr int TARUX_FIRST_WORD = 22;
constexpr int TARUX_LAST_WORD = 2046;

struct ListModeState {
    // float copies of the save points: 15 values per save point (kind 1),
    // values 0..14 only (kind 4); -1000 at every ray start
    float f_teilchen[LISTMODE_SAVE_POINTS * LISTMODE_VALUES] = {};

    // kind 1
    unsigned char tarux_buffer[TARUX_RECORD_BYTES] = {};
    int tarux_buffer_num = 1;                // record number of the data record being filled
    int tarux_buffer_pos = TARUX_FIRST_WORD; // next free word
    int tarux_data_size = 0;                 // length word of the last event
    FILE* orva = nullptr;

    // kinds 5 and 6: the stream written (for kind 6 the pipe into gzip)
    FILE* asc = nullptr;
    ChildPipe gz;

    std::string filename; // the list-mode file of this run

    // save-point bookkeeping of the current ray
    int i_store = 0;    // save points counted by sisave, at most MAX_SAVE_POINTS
    double d_stra = 0.; // range (entry 11) at the latest save point
};
inline ListModeState listmode;

// EBCDIC code of one character: digits, letters (lower case as upper case),
// "+", "." and "/"; every other byte, the blank included, becomes 0x40.
char asc2ibm(char c);
// Exactly n EBCDIC bytes into out: in converted, blank-filled (0x40) when
// shorter, cut when longer; no terminator.
void asc2ibm_string(const char* in, char* out, int n);

// One line of the ASCII kinds, byte for byte what printf writes for "%3d %3d"
// followed by fifteen " %13.6e" and a newline, into out (at least
// ASCII_LINE_BYTES long, not terminated); returns its length.
constexpr int ASCII_LINE_VALUES = 15;
constexpr size_t ASCII_LINE_BYTES = 2 * 12 + ASCII_LINE_VALUES * 16 + 1;
size_t format_ascii_line(char* out, int i_save_flag, int i_fragment,
                         const double (&values)[ASCII_LINE_VALUES]);

// Opens the output of kind opt.b_listmode and writes its header. The names
// are the driver's stem + ".asc" and stem + ".orva"; the pair line lists the
// beam (d_ab, i_zb), the production target's fragment (d_af0, i_zf0) and the
// fragments 2 .. i_fraglist of the explicit list. fd, when not -1, is the
// file already open for writing and emptied (taken over, closed here on
// failure). Returns 0, or -11 after its message when the file or the
// compressing child cannot be opened.
int listmode_setup(const std::string& filename_asc, const std::string& filename_orva,
                   const std::string& c_header, int i_fraglist, double d_ab, int i_zb, double d_af0,
                   int i_zf0, const double* d_a_all, const int* i_z_all, int fd = -1);

// The message of a list-mode file that cannot be made: the kind's own line,
// then one naming the file and why.
void listmode_open_failed(const std::string& name, const std::string& why);

// For the compressed kind, gzip started writing into fd (the list-mode
// file name, made and held, not yet emptied; it stays open here): started
// while the outputs are made, so that a gzip that cannot start (none on
// PATH, a process limit) refuses the run before anything is emptied. gzip
// writes nothing before its first input, but ends its stream when its
// input ends, as when the program is ended outright: relayed (fd an
// earlier file, with no new file beside it to write instead), its output
// goes through the program and reaches fd only from
// listmode_open_compressor on. Returns 0, or -11 after a message naming
// gzip and the file.
int listmode_start_compressor(const std::string& name, int fd, bool relayed);
// Right before the outputs are emptied: -11 after a message when the gzip
// started has ended already (it found fault with its options, say), else 0.
int listmode_check_compressor(const std::string& name);
// The outputs are emptied: a relayed gzip's output reaches its file.
void listmode_open_compressor();
// Whether the list-mode file is written through a compressing child.
bool listmode_compressed();
void listmode_gzip_failed(const std::string& name, const std::string& why);

// The file listmode_setup creates for kind opt.b_listmode: stem + ".orva"
// (filename_orva) or "ORVA." + opt.tarux_filename for kind 1, filename_asc
// for kind 5, filename_asc + ".gz" for kind 6; empty for the other kinds.
std::string listmode_file_name(const std::string& filename_asc, const std::string& filename_orva);

// Ray start: float copies to -1000, column-wise record emptied.
void listmode_ray_start();

// Save element: the capture of the ray for the current kind, then sisave.
// s is the element's save number (slot 1 truncated), i_save_flag the save
// elements the ray has passed (already raised for this one). The driver ends
// the run with -27 when run.b_error is set afterwards.
void listmode_save(int s, int i_save_flag, int i_fragment, const double* d_teilchen, double d_v_gs1,
                   long l_beam);

// The save element's hook: counts the save point and keeps its range; a
// 21st save point in one ray sets run.b_error.
void sisave(const double* d_teilchen);

// Whether the i_store-th save point of one ray is past the room
// (MAX_SAVE_POINTS); prints sisave's refusal when it is.
bool save_points_exceeded(int i_store);

// The END element's hook: forgets the ray's save points.
void siend();

// END element: siend, then the ray's event (kinds 1 and 2) when it passed at
// least one save element.
void listmode_end_ray(int i_save_flag);

// End of a fragment: save count and saved range back to 0.
void listmode_end_fragment();

// End of the run, first step: kind 1 writes its last record when it holds an
// event, kind 2 closes the column-wise ntuple; the file of kinds 1, 5 and 6
// is flushed.
void listmode_end_run();

// The end-of-run hook; the driver passes 0. Prints its trace line only.
void siexit(int b_tarux);

// Closes the list-mode files; for kind 6 waits until gzip has written the
// whole file. Returns 0, or -11 after a message naming the file when a write,
// the flush, the close or gzip failed. Also run at process exit, so an ended
// run leaves no gzip child behind. Safe to call more than once.
int listmode_close();

// Adds one event of n save points to the kind-1 record buffer, writing the
// record out first when the event does not fit (exposed for tests).
void tarux_add_event(int n);

} // namespace keltar
