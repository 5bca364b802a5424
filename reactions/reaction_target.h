// Secondary target further down the beam line (element code 10): up to
// eleven exit channels, each tied to one index of the fragment list. The
// species of a channel's index reacts in the layer; every other species
// crosses it as plain matter.
#pragma once

#include "core/keltar.h"
#include "reactions/kinematics.h"

namespace keltar {

// Channel slots: channel 0 in slots 4 (mass), 5 (Z), 23 (fragment index);
// channel k = 1..10 in slots 28+3k, 29+3k, 30+3k.
constexpr int REACTION_CHANNELS = 11;

// The fission kinds' causes of a lost ray (a fragment heavier than the
// nucleus that splits, a negative total kinetic energy, a speed at or above
// c), each said once per run with kind, fragment and value.
inline FissionNotes reaction_fission_notes;

// Handler of element code 10, once per ray. i_fragment is the index of the
// species being tracked; d_af, i_zf are the species' own mass and Z (the
// selected channel's replace them). A reacting ray's weight becomes its
// weight on arrival times F = d / rho (d the local thickness in cm). *i_error:
// 0 the ray continues, 1 it is lost.
void reaction_target(int i_element, Slots* d_data, double* d_teilchen, double d_af, int i_zf,
                     int i_fragment, int* i_error);

// The channel of element row s that turns species i_fragment, or -1. A
// channel can react when its mass is not 0, its atomic number (integer part)
// is not 0 and its identifier (integer part) is 0 or more; the first such
// channel with identifier i_fragment wins.
int reaction_channel(const double* s, int i_fragment);

} // namespace keltar
