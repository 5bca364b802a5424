// Material registry: up to 50 materials, keyed by their material code Z_t
// (1..99 an element, 201..220 a compound), each with the spline sets of all
// 120 projectile elements and its mean atomic mass. Filled at set-up by
// `sirera`, read-only while rays are tracked.
#pragma once

#include "matter/enlos.h"

namespace keltar {

constexpr int MAX_MATERIALS = 50;
constexpr int N_PROJECTILES = 120;
// Isotope factors kept per material slot (distinct A_t of layers of it).
constexpr int ISO_CACHE = 8;

struct MaterialRegistry {
    int i_zsave[MAX_MATERIALS + 1] = {};    // material code of the slot, the lookup key
    int i_asave[MAX_MATERIALS + 1] = {};    // element: mass number of the tabulated isotope
    int i_fsave[MAX_MATERIALS + 1] = {};    // 1: a heavy-projectile (Z_p > 92) file was missing
    double d_asave[MAX_MATERIALS + 1] = {}; // mean atomic mass, u
    int count = 0;                          // slots in use (filled from 1)
    // enlos_spline[Z_p - 1][slot]; entries of missing heavy-projectile files stay empty
    splines enlos_spline[N_PROJECTILES][MAX_MATERIALS + 1];

    // Lookup and isotope-factor caches (speed only).
    int last_zt = 0, last_slot = 0;
    struct Iso {
        int n = 0;
        int a[ISO_CACHE] = {};
        double f[ISO_CACHE] = {};
    } iso[MAX_MATERIALS + 1];
    double m_tab[MAX_MATERIALS + 1] = {}; // M(Z_t, i_asave), 0 until needed

    // Empties the registry (all slots free, spline sets released).
    void reset();
};
inline MaterialRegistry materials;

// Names used in spline file names: projectile element 1..120 ("U238",
// "113X284"), material 1..99 ("U") or 201..220 ("PE"); nullptr otherwise.
const char* enlos_projectile_name(int z_p);
const char* enlos_material_name(int z_t);

// Registers material (A_t, Z_t) unless Z_t is registered already, loading
// its spline sets (compressed or plain as opt.enlos_compress says); returns
// the mean atomic mass in u (0 when the composition holds no atoms).
double sirera(int i_at, int i_zt);
double sirera1(int i_at, int i_zt); // plain files from run.splines_dir, fatal code -75
double sirera2(int i_at, int i_zt); // gzipped files from run.splines_gz_dir, fatal code -76

// Slot (1..50) of a registered material code, 0 when none.
int find_material_slot(int i_zt);

} // namespace keltar
