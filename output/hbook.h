// Histograms and ntuples of a run, written at the end of the run into one
// plain-text file, stem + ".hbk" (format described in hbook.cpp and the
// README). The calls keep the shape of the classic HBOOK adapter so that the
// driver and the set-up pass read as before: book once the file is begun, fill
// during the ray loop, write everything at close_root.
//
// Histogram contents live in memory (limited to 10,000,000 cells in all);
// ntuple rows are streamed to unlinked temporary files next to the output and
// copied into the .hbk file at close, so a run of 10^7 rays needs no memory
// for them.
#pragma once

namespace keltar {

// Save points one column-wise ntuple event holds.
constexpr int CWN_SAVE_POINTS = 15;

// One event of the column-wise ntuple (id 1 "SAVE", block "TEILCHEN"): the
// save points of one ray. The driver fills it (cwn_clear at ray start,
// cwn_add_save_point at each save element) and write_root_tree writes it.
struct keltar_cwn_format {
    int record_length = 0; // save points stored, 0 to 15
    float x[CWN_SAVE_POINTS] = {};
    float a[CWN_SAVE_POINTS] = {};
    float y[CWN_SAVE_POINTS] = {};
    float b[CWN_SAVE_POINTS] = {};
    float energy[CWN_SAVE_POINTS] = {};
    float time[CWN_SAVE_POINTS] = {};
    float mass[CWN_SAVE_POINTS] = {};
    float z[CWN_SAVE_POINTS] = {};
    float elnum[CWN_SAVE_POINTS] = {};
    float tof[CWN_SAVE_POINTS] = {};
    float de[CWN_SAVE_POINTS] = {};
    float brho[CWN_SAVE_POINTS] = {};
    float ratio[CWN_SAVE_POINTS] = {}; // the weight
    float range = -1000.0f;
    float fragmentation_position = -1000.0f;
};
inline keltar_cwn_format n_teilchen;

// 1 while histograms can be booked (from open_root or begin_root to
// close_root), else 0.
inline int root_used = 0;

// Sets run.keltar_mode to 1 (this build writes histograms) and forgets any
// earlier booking. Called first of all.
void initialize_root();

// Opens stem + ".hbk" for writing: begin_root, then create_root_file.
// Returns 0 when opened; 1 (with a message) when a file is already open,
// which stays open unchanged; -1 (with a message) when the file cannot be
// created.
int open_root(const char* filename);

// The first half of open_root: histograms and ntuples of stem + ".hbk" can
// be booked from here on, but the file itself is not touched, so that the
// run can first make sure that it is no file it reads. Returns 0, or 1
// (with a message) when a file is already open.
int begin_root(const char* filename);

// The second half: creates (or empties) the file begun by begin_root, or
// takes fd, when not -1, as that file already open and emptied (closed
// here when not used). Returns 0, or -1 (with a message) when it cannot be
// created; the bookings are then dropped as by close_root. Until it is
// called, close_root writes nothing.
int create_root_file(int fd = -1);

// When open: writes every histogram and ntuple into the file and closes it.
// Returns 0, or -1 (with a message) when the file could not be written
// whole. Always clears root_used. Also run at process exit (keltar_abort
// included) while the file is open, so a started file is always completed.
int close_root();

// The most text close_root can write, without the rows of the ntuples (the
// stream a run writes while rays are tracked): 0 when no file is begun.
long long root_file_bound();
// The histogram file's descriptor once created, else -1.
int root_file_descriptor();

// Book a 1-D or 2-D histogram while the file is open. The limits are taken
// as floats. A second booking of a used id, fewer than one bin, non-finite or
// empty limits, or more cells than the layer holds are refused with a message.
void mhbook1(int id, const char* title, int bin, double d_xmin, double d_xmax);
void mhbook2(int id, const char* title, int xbin, double d_xmin, double d_xmax, int ybin,
             double d_ymin, double d_ymax);

// Fill with weight d_w; values outside the limits go to underflow/overflow,
// a non-number coordinate is counted as an entry but binned nowhere. Unknown
// ids, and ids of the other dimension, are ignored.
void mhf1(int id, double d_x, double d_w);
void mhf2(int id, double d_x, double d_y, double d_w);

// Row-wise ntuple of the 15 tags "X" ... "weight". Returns 0 when booked,
// -1 (with a message) when refused (no open file, id in use, no temporary
// file). Rows of an unknown id are ignored.
int open_root_ntuple(int id, const char* title);
void write_root_ntuple(int id, const float* f_teilchen);

// Column-wise ntuple id 1 "SAVE". open_root_tree returns 0 when booked (or
// already booked), -1 when the file is not open or id 1 is in use.
// write_root_tree writes n_teilchen as one event; an event whose
// record_length lies outside 0..15 is refused (counted, reported at close).
int open_root_tree();
void write_root_tree();
void close_root_tree();

// Driver helpers for n_teilchen. cwn_clear: the ray start (no save point,
// range and fragmentation position -1000). cwn_add_save_point: stores entries
// 1-9, 12 and 13 of the particle vector with the given rigidity and weight
// (all as floats) at index record_length and raises it; returns 0, or -1
// without writing anything when the record already holds 15 save points.
void cwn_clear();
int cwn_add_save_point(const double* d_teilchen, double brho, double weight);

} // namespace keltar
