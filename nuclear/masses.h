// Nuclide masses: the AME2003 table or the old mass list, completed by a
// droplet-model formula for nuclides the table lacks.
#pragma once

#include "core/keltar.h"

namespace keltar {

constexpr int AUDI_Z = 150; // mass_audi rows: Z 0..149
constexpr int AUDI_N = 250; // mass_audi columns: N 0..249

struct Masses {
    int i_sel_mass_table = 0;  // 0 none yet, 1 old list "massktz", 2 AME2003
    s_elmnt* p_mass = nullptr; // head of the old mass list
    // Atomic masses in u by [Z][N]; NOT_SET marks an absent nuclide. Formula
    // masses computed for absent nuclides are stored here too.
    double mass_audi[AUDI_Z][AUDI_N];
    int i_read_audi_table = 0; // 1 once the evaluation file has been read
    // Formula mass excesses (MeV) already computed on the old-list path,
    // by [Z][N]; NaN where not computed yet.
    double formula_excess[AUDI_Z][AUDI_N];

    Masses();
    void reset(); // back to the start-up state (no table, nothing cached)
};
inline Masses masses;

// Shape factors of the droplet energy (surface, Coulomb, curvature, Coulomb
// redistribution, asymmetry-surface, surface diffuseness): all 1 for a sphere.
struct DropletShape {
    double bs = 1.0, bc = 1.0, bk = 1.0, br = 1.0, bv = 1.0, bw = 1.0;
};

double simass(int i_z, int i_a, int mode);

// The mass step applied wherever a mass is read: a mass within 1e-6 of a
// whole number a >= 1 is a mass number and becomes simass(z, a, mode); any
// other mass is returned unchanged.
double nuclide_mass_if_integral(int z, double mass, int mode);
// Reads the old mass list into *p_entry. A list that cannot be opened ends
// the program with -51, and so does one that exists but cannot be read
// whole or holds no element record (each with a message naming the file).
void bldlist(const char* c_file, s_elmnt** p_entry);
double masdef(int z, int a);
// Reads the AME2003 table: 0 read; -1 the file cannot be opened; -2 it
// exists but cannot serve (a directory, empty, cut inside a line, no data
// line), said on standard output. The caller takes either failure as a
// missing table.
int read_audi_table(const char* filename);
double audi_mass(int i_z, int i_a);
void setmymass(int i_z, int i_a, double d_a);
double mymass(double z, double a);
double binding_energy(int i_z);

// Pieces of the mass formula (MeV). a must be positive.
double droplet(double z, double a, const DropletShape& shape); // droplet energy
double dropmas(double z, double a);                            // excess without shell correction
double defmass(double z, double a, double alpha);              // deformed minus spherical energy
double empshl(double z, double a);                             // shell correction with deformation

} // namespace keltar
