// The production target (element code 11): a plain layer for the primary
// beam; for every other species each ray is forced to react at a sampled
// depth and leaves as the species' product, weighted by its production rate
// relative to the first fragment and reported at the target's middle plane.
#pragma once

#include "core/keltar.h"
#include "reactions/kinematics.h"

namespace keltar {

struct ProductionTargetState {
    // Depth of the latest reacting ray relative to the target's middle (cm);
    // the driver copies it into the column-wise ntuple record after each
    // call of the element. Not set until a ray has reacted.
    double fragmentation_position = NOT_SET;
};
inline ProductionTargetState production_target;

// The fission kinds' causes of a lost ray, each said once per run (kind,
// fragment and value).
inline FissionNotes fission_notes;

// Handler of element code 11. d_af (u) and i_zf are the species being
// tracked, i_fragment its index in the fragment list (0 the primary beam);
// d_e1_l, d_e2_l its two energies (centre-of-mass window in MeV for the
// fusion kinds, excitation energies for inelastic scattering).
// *i_error: 0 the ray goes on, 1 it is lost. A fission fragment heavier
// than the nucleus that splits, a negative or non-number total kinetic
// energy or a fragment speed at or above c (or no number) loses the ray,
// the cause said once per run (fission_notes). A non-number in the
// particle vector after the reaction ends the program with -1.
void target_(int i_element, Slots* d_data, double* d_teilchen, double d_af, int i_zf,
             int i_fragment, int* i_error, double d_e1_l, double d_e2_l);

// Fission kinetic energy (MeV) of a fragment of atomic number z for the
// tabulated fission kind; 0 outside the table (Z below 28 or above 55).
double fission_energy(int z);

// Shared by the production and the reaction target. One homogeneous layer
// of the target's material, len cm thick, charge states off, with the
// element's straggling factors (slots 11, 12) and radiation length (slot
// 16); returns the layer routine's error value.
int target_layer(double* t, const double* s, int i_at, int i_zt, double rho, double len);

// The fragment momentum-width model: slot 22 when it is at least 1,
// otherwise 1 for a width g = slot 13 >= 0 and 2 for g < 0 (g then made
// positive). *g receives the width.
int momentum_width_model(const double* s, double* g);

} // namespace keltar
