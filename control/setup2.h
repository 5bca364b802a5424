// The second set-up pass over the element list. It walks the list the way
// the driver will (loops expanded) and prepares every element for tracking:
// transfer matrices are loaded, materials registered, integral masses turned
// into nuclide masses, thicknesses converted to mg/cm2 or cm, radiation
// lengths, rigidity and fusion windows and decay constants computed, and the
// path length and charge-state count recorded at every observation point.
#pragma once

#include "core/keltar.h"

#include <string>

namespace keltar {

constexpr int MAX_SETUP_LOOPS = 20; // loop stack of the pass

// State of the pass; siinit resets it when it starts.
struct Setup2State {
    // Loop stack: per open loop the index of its loop element and the
    // passes left, and its total number of passes.
    int loop_depth = 0;
    int loop_variable[MAX_SETUP_LOOPS] = {}; // passes left
    int loop_info[MAX_SETUP_LOOPS][2] = {};  // [0] loop element, [1] total passes
    double matrix_length[MATRIX_SLOTS] = {}; // cm, of the matrix loaded into a slot
    int matrix_order[MATRIX_SLOTS] = {};     // order it was read with, 0 before it is read
    double total_length = 0.0;               // cm from the start of the beam line
    int next_point = 1;                      // next observation-point number
    int charge_elements = 0;                 // charge-state elements passed
    bool have_beam = false;                  // a beam element has been passed
    double beam_mass = 0.0;                  // u, of the last beam element
    double beam_z = 0.0;                     // its atomic number
    int production_target = 0;               // its element, 0 before it is passed
};
inline Setup2State setup2;

// Walks the element list once, loops expanded. Results:
//   *d_ebeam  beam energy (MeV/u) of the beam element,
//   *d_dt, *i_at, *i_zt  thickness (mg/cm2), mass number and atomic number
//             of the production target,
//   d_sleng[n], i_ewumlad[n]  path length (cm) and charge-state elements
//             passed at observation point n; both arrays hold points
//             0..MAX_EW_POINTS and nothing beyond is written,
//   d_e1_all[1], d_e2_all[1]  the fusion window of the production target's
//             own fragment, when the target is of a fusion kind,
//   p_matrix  the matrix of every matrix slot, read once at the highest order
//             the elements sharing the slot ask (a matrix already in the
//             slot is released first),
//   run.i_primmode  from the primary-beam element.
// Results no element sets keep their values. A fatal input error prints a
// message, sets run.b_error and returns; some errors end the program with
// -66. At the end element it prints "Total length is ..." on standard output
// and warns of every fragment 2..i_fmax of the list whose fusion window in
// the production target holds no energy.
void siinit(int* i_data, Slots* d_data, std::string* c_mem, s_matrix** p_matrix, double* d_ebeam,
            double* d_dt, int* i_at, int* i_zt, double* d_sleng, const std::string& c_mafile,
            int* i_ewumlad, double* d_e1_all, double* d_e2_all, int i_fmax);

// 1 when every open loop is in its first pass (passes left equal to its
// total), also when no loop is open; 0 otherwise.
int siinit_chk_first_loop(int loop_depth, const int* loop_variable, const int (*loop_info)[2]);

// Radiation length in mg/cm2 of a material of mass d_a (u) and atomic number
// or compound code i_z. Compounds 218 to 220 are summed over their
// composition as registered (1/X0 = sum of w_i/X0_i by mass fractions w_i);
// unregistered, or without atoms, they get 0 after a message.
double sirale(double d_a, int i_z);

// Fusion barrier (MeV, centre of mass) of a beam (ab, zb) on a target (at, zt).
double fusion_barrier(double ab, double zb, double at, double zt);

} // namespace keltar
