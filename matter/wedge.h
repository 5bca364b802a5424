// Wedge degrader: a degrader whose thickness varies across the beam. Modes
// 1 to 6 are planar (flat entrance face, exit face whose mass thickness is a
// polynomial of second degree in x); modes 7 to 12 are the curved degrader
// of constant normal thickness (matter/curved_degrader.h). With primary mode
// 1 an ion crossing a planar wedge may fragment inside it.
//
// The element has no length of its own: it takes the ray at its reference
// plane and returns it there.
#pragma once

#include "core/keltar.h"

namespace keltar {

// Handler of element code 12 ("wedge"). Slots: 1 mass, 2 material code, 3
// density (mg/cm3), 7 mode, 11 and 12 factors on the angular and energy
// widths, 13 thickness fluctuation (0 none, 1 uniform, 2 Gaussian), 14..16
// its relative widths, 17..19 the thickness coefficients T0, T1, T2, 20 and
// 21 momentum width and Coulomb factor of the in-wedge reaction, 22
// radiation length, 23 charge-state switch of the in-wedge matter calls,
// 26 and 27 further coefficients of the curved degrader.
// *i_error: 0 for a ray that passes, 1 for a lost ray. A fluctuation mode
// other than 0, 1, 2, or a density that is not positive, ends the program
// with -82.
void siwedge(int i_element, Slots* d_data, double* d_teilchen, int* i_error);

// The refusals of wedge element i_element that its slots alone decide, in
// the order siwedge meets them: the fluctuation mode, then the density
// (the set-up refuses that one first, -15). Prints the refusal and returns
// -82, or returns 0; made before the first ray.
int wedge_refusal(int i_element, const Slots* d_data);

// The in-wedge reaction carries the ion through charge-changing layers of
// the wedge's material while rays are tracked: notes the fit files they may
// read (note_charge_fit_files) for a planar wedge element i_element with
// in-wedge reactions (primary mode 1) and a charge-state switch; none
// otherwise. Needs the primary mode of the set-up.
void note_wedge_fit_files(int i_element, const Slots* d_data);

// Where a straight ray from the entrance point x_e (cm) on the flat entrance
// face, with slopes d_a, d_b (mrad), meets the exit face whose mass
// thickness along z is T0 + T1 X + T2 X^2 (mg/cm2), in material of density
// d_rho (mg/cm3). On success returns true with *d_t the exit-face thickness
// at the crossing (mg/cm2 along z) and *d_d the mass thickness along the
// path. Returns false when there is no exit point: no real crossing (the
// message is printed, without a line end when b_first_crossing is set), or
// a crossing that lies before the entrance face or cannot be computed (the
// ray runs parallel to the exit face).
bool wedge_crossing(double x_e, double d_a, double d_b, double t0, double t1, double t2,
                    double d_rho, bool b_first_crossing, double* d_t, double* d_d);

} // namespace keltar
