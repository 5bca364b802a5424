// The list of species to track: the beam, the production target's fragment,
// the explicit list and rings of neighbouring nuclides.
#pragma once

namespace keltar {

void siturn(double d_af0, int i_zf0, int i_turnm, double d_ab, int i_zbeam, double* d_a_all,
            int* i_z_all, int* i_fmax, int* i_primturn, int i_fraglist, int i_spalt, int* i_error);

} // namespace keltar
