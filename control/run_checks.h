// The refusals a ray meets that depend on the input alone, made before any
// output is emptied: a run every ray of which would be refused at the same
// element leaves the outputs of an earlier run as they were.
#pragma once

#include "core/keltar.h"

namespace keltar {

// Walks the element list from element 1 up to its end as a ray passes it
// (a loop's body once: a refusal there comes in its first pass) and makes
// every refusal the ray loop makes that the elements' slots and the loop
// state decide: an element code the driver cannot run or a call of no
// loaded function (-20), beam, save, read, reaction_target and target
// inside a loop (-22, -27, -28, -30, -31), a beam whose fixed energy is
// above 450 GeV/u (-22), a 21st save point (-27), a
// histogram entry outside 1 to 14 (-36), a loop inside a loop and an
// endloop without its loop (-46, -47), the fluctuation mode and geometry
// key of matter (-58, -56), the fluctuation mode and density of wedge
// (-82). Each with the message the ray loop prints, the first in list
// order; returns its code, or 0. A refusal is made whether or not a ray
// would reach the element. The ray loop keeps its refusals as they are.
int refuse_before_rays(const int* i_data, const Slots* d_data);

// The ray loop's own refusals, in the words the walk above uses too: an
// element that cannot stand inside a loop (its code, -22 to -31; 0 for
// any other element), the save element after more save points than a ray
// holds (-27), an element the driver cannot run (-20).
int refuse_inside_loop(int element);
int refuse_save_points();
int refuse_not_runnable();

} // namespace keltar
