// The run driver: start-up, set-up sequence, and the fragment, ray and
// element loops. It owns the element arrays and the particle vector; the
// fragment list lives with reactions/.
#pragma once

#include "control/inline_elements.h"
#include "core/keltar.h"
#include "reactions/fragment_list.h"

#include <ctime>
#include <string>
#include <vector>

namespace keltar {

struct s_table;

struct Driver {
    // element arrays
    int i_data[ELEMENT_ROWS] = {};
    Slots d_data[ELEMENT_ROWS] = {};
    std::string c_mem[MATRIX_SLOTS];
    s_matrix* p_matrix[MATRIX_SLOTS] = {};
    std::string c_header;
    std::string c_mafile;
    std::string erwa_name[MAX_EW_POINTS + 1];
    s_table* p_table = nullptr;

    // run quantities
    double d_ab = 0;
    int i_zb = 0;
    long l_beam = DEFAULT_RAYS;
    double d_af0 = 0;
    int i_zf0 = 0;
    int i_turnm = 0, i_spalt = 0, i_primturn = 0, i_primcharge = 0;
    int i_umladmax = 0, i_chargemax = 1, i_ewmax = 0;
    int i_tabewlen = 0, i_tabpllen = 0;
    int i_fmax = 0, i_fstart = 1;
    double d_ebeam = 0, d_dt = 0;
    int i_at = 0, i_zt = 0;
    int i_collimator_max = 0;
    std::vector<long> i_collimator_num; // [0..i_collimator_max]

    // per fragment
    int i_fragment = 0;
    long rays_done = 0; // rays finished in the fragments before this one
    int stopped_by = 0; // the stop signal that ended the tracking early, else 0
    // the tracking of a fragment ended early: a stop request, a failure that
    // ends the run, a short list-mode line
    bool cut_short = false;
    // The table and collimator files, open from the set-up (emptied) until
    // they are written at the end; -1 when not a plain file or not written.
    int tab_fd = -1, coll_fd = -1;
    // the outputs whose room at its longest the disk could not hold, said once
    std::vector<std::string> no_room_said;
    double d_af = 0;
    int i_zf = 0;
    double d_e1 = 0, d_e2 = 0;

    // per ray
    double d_teilchen[N_PARTICLE] = {};
    long l_run = 0;
    int b_exist = 0;
    int i_error = 0;
    int i_element = 1;
    int i_chpos = 1;
    int i_save_flag = 0;
    int i_collimator_pos = 0;
    int i_ewakt = 0;
    LoopState loop;

    // output names
    std::string filename_out, filename_tab, filename_coll, filename_asc, filename_orva;
    std::string input_text; // the input file read whole, which run.in reads from memory

    // timing
    std::time_t start_wall = 0;
    long start_cpu = 0;
};
inline Driver driver;

// Runs one complete simulation; 0 after a complete run, else a negative code.
// A run stopped by a signal while it tracks (driver.stopped_by) returns 0
// too, its outputs complete for the rays done; one stopped during the set-up
// never returns (control/interrupt.h).
int simain(const std::string& filename_in);

// Data directories from KELTAR_DATA, KELTAR_SPLINES, KELTAR_SPLINES_GZ,
// KELTAR_DIR or the directory fixed at build time; each ends in '/'.
void resolve_directories();

// End of a fragment and end of the run. end_of_fragment says, with why,
// when the fragment's rays ended early (ended_early not null). end_of_run
// returns 0, or the code of the first failure while tracking (-28 a
// list-mode input found cut) or of the first output that could not be
// written whole: -3 the results, table or collimator file, -10 the
// histogram file, -11 a list-mode file.
void end_of_fragment(const char* ended_early = nullptr);
int end_of_run();

} // namespace keltar
