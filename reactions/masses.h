// Nuclide masses: the AME2003 table or the old mass list, completed by a
// droplet-model formula for nuclides the table lacks.
#pragma once

#include "control/keltar.h"

namespace keltar {

struct Masses {
    int i_sel_mass_table = 0;   // 0 none yet, 1 old list "massktz", 2 AME2003
    s_elmnt* p_mass = nullptr;  // head of the old mass list
};
inline Masses masses;

double simass(int i_z, int i_a, int mode);
void bldlist(const char* c_file, s_elmnt** p_entry);
double masdef(int z, int a);
int read_audi_table(const char* filename);
double audi_mass(int i_z, int i_a);
void setmymass(int i_z, int i_a, double d_a);
double mymass(double z, double a);
double binding_energy(int i_z);

} // namespace keltar
