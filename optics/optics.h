// Ion-optical transport: beam generation, transfer maps and matrix files,
// drifts, apertures and the beam-conditioning elements. Every handler works
// on one ray's particle vector in place.
#pragma once

#include "core/keltar.h"
#include "optics/matrix.h"

#include <climits>
#include <cmath>
#include <string>

namespace keltar {

// --- transfer maps (element code 6) ---------------------------------------------------
// Applies the map of matrix element i_element (slot 1 matrix slot, slot 5
// order, slots 2, 3, 7 reference mass, charge and momentum) to the ray.
// An order outside 1 to 5 or an empty matrix slot ends the program with -67.
void simult(double* d_teilchen, s_matrix** p_matrix, int i_element, Slots* d_data);

// Reads the matrix file c_mafile + c_mem for calculation order i_order into a
// newly allocated matrix stored in *p_matrix; *d_l receives its length in cm.
// Returns 0, 1 (read error; for a ZEPH file b_error is set too), 2 (b_error
// found set after the unit conversion) or -1 to -6 (fatal).
int sirema(s_matrix** p_matrix, const std::string& c_mem, double* d_l, const std::string& c_mafile,
           int i_order);

// --- beam (element code 2) -----------------------------------------------------------------
// Set-up check of a beam element: a pair drawn in mode 5 needs a second width
// other than 0. Prints a message and returns 1 when refused, else 0.
int sibeam_check(int i_element, Slots* d_data);
// The refusal of a beam whose energy is the same on every draw and above
// 450 GeV/u, which every ray would meet: the messages of sibeam's own
// refusal after its first draw, and -22; 0 for any other beam.
int sibeam_refusal(int i_element, const Slots* d_data);
// Draws one ray of the primary beam (mass d_a0, atomic number i_z0).
// i_data and i_chpos are not used.
void sibeam(int i_element, int* i_data, Slots* d_data, double* d_teilchen, int* i_chpos, int i_z0,
            double d_a0);
void sigen(double mode, double max_1, double max_2, double r12, double ver_1, double ver_2,
           double* ray1, double* ray2);
void siell6(double ver_1, double max_1, double ver_2, double max_2, double ver_3, double max_3,
            double ver_4, double max_4, double ver_5, double max_5, double ver_6, double max_6,
            double* ray_1, double* ray_2, double* ray_3, double* ray_4, double* ray_5,
            double* ray_6);
void siell4(double ver_1, double max_1, double ver_2, double max_2, double ver_3, double max_3,
            double ver_4, double max_4, double* ray_1, double* ray_2, double* ray_3, double* ray_4);
void siell8(double ver_1, double max_1, double ver_2, double max_2, double ver_3, double max_3,
            double ver_4, double max_4, double* ray_1, double* ray_2, double* ray_3, double* ray_4);
void siell9(double ver_1, double max_1, double ver_2, double max_2, double ver_3, double max_3,
            double ver_4, double max_4, double ver_5, double max_5, double ver_6, double max_6,
            double* ray_1, double* ray_2, double* ray_3, double* ray_4, double* ray_5,
            double* ray_6);

// --- drift, apertures, conditioning (codes 3, 4, 14, 18, 19, 30) -------------------------
void sidrift(int i_element, Slots* d_data, double* d_teilchen);
// Collimator and slit; a stopped ray gets *b_exist = 0 and entries 0..14 zeroed.
void sicoll(int i_element, Slots* d_data, double* d_teilchen, int* b_exist);
// Magnetic-rigidity slit; stops like sicoll.
void sibrsl(int i_element, Slots* d_data, double* d_teilchen, int* b_exist);
void sireset(double* d_teilchen);
// Seven normal draws, always, in the order x, x', y, y', E, t, tof.
void sirand(int i_element, Slots* d_data, double* d_teilchen);
// b_exist is not used.
void sicooler(int i_element, Slots* d_data, double* d_teilchen, int* b_exist);

// Velocity in cm/s of an ion of the given energy (MeV/u); mass drops out.
inline double ion_velocity(double e_per_u, double mass_u) {
    double p = mass_u * std::sqrt(e_per_u * (e_per_u + AMU2));
    return p / ((e_per_u + AMU) * mass_u) * C_LIGHT;
}

} // namespace keltar
