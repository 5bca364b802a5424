// One ion through one layer of matter: the matter element's handler, the
// layer routine shared with the wedge and the targets, the sub-step with
// energy loss and straggling, and the charge-changing collisions between
// sub-steps with their fitted cross sections.
//
// Units: energies in MeV/u, thicknesses in mg/cm2, lengths in cm, slopes in
// mrad, charge-changing cross sections in barn.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "core/keltar.h"

namespace keltar {

// --- charge-changing cross sections ------------------------------------------------
// d_qsig[q][j][c][k]: q bound electrons 0..22; j the change of their number
// (0: -2, 1: -1, 2: +1, 3: +2); c the coefficient of E^c; k the energy
// interval 1..8 (0 is filled but never used). Barn.
constexpr int QSIG_ELECTRONS = 23;
constexpr int QSIG_MAX_ELECTRONS = QSIG_ELECTRONS - 1;
constexpr int QSIG_INTERVALS = 9;
using QsigTable = double[QSIG_ELECTRONS][4][3][QSIG_INTERVALS];

// The fit of one projectile-target pair, parsed once and kept for the run.
struct ChargeFit {
    int zp = 0, zt = 0;
    bool found = false;     // the file could be read whole
    std::string unreadable; // what kept a file that exists from being read whole
    bool wrong_zp = false;  // the file names another projectile
    bool wrong_zt = false;  // ... or another target
    std::string name;       // file name without the directory
    std::string path;       // the full path tried
    QsigTable qsig = {};
    // per number of bound electrons: whether any cross section changes
    // with the energy (intervals 1..8)
    bool varies[QSIG_ELECTRONS] = {};
};

struct ChargeChangingState {
    // Table of the pair loaded last (the one singchargecross evaluates);
    // nullptr before the first load.
    const double (*d_qsig)[4][3][QSIG_INTERVALS] = nullptr;
    const bool* varies = nullptr; // ChargeFit::varies of the loaded pair
    bool loaded = false;
    int loaded_zp = 0, loaded_zt = 0;
    // Every pair met so far. Switching between pairs that alternate from
    // layer to layer only repoints d_qsig.
    std::vector<std::unique_ptr<ChargeFit>> fits;

    // Forgets the loaded pair and every parsed fit.
    void reset();
};
inline ChargeChangingState charge_changing;

// Energy interval 1..8 of the fits for an energy in MeV/u.
int charge_interval(double d_e);

// Results of parsing a fit file's text.
struct XfitParse {
    int zp = 0, zt = 0; // atomic numbers found in record 3
    int skipped = 0;    // records refused (each reported on standard output)
    int records = 0;    // records in the text
    // What the text lacks of a whole fit, as a phrase to follow the file's
    // name ("lacks the energy intervals 5 to 8 (a fit has 1 to 8)"); empty
    // when every interval 1..8 is there and the text ends on a whole record.
    std::string incomplete;
};

// Parses the text of a charge-changing fit file into qsig (cleared first).
// Records that would index outside the table (bound electrons outside
// 0..22, a change other than -2, -1, 1, 2, no energy interval 1..8 in force)
// or that carry a coefficient that is not a finite number are skipped and
// reported with the file name `name`. A text is incomplete when an energy
// interval 1..8 is not in it, when the interval the text ends in lacks cross
// sections that the others hold (a file cut there), or when it ends without
// a line end inside a record (a coefficient missing or cut).
XfitParse parse_xfit(const char* text, size_t len, const char* name, QsigTable& qsig);

// Makes the fit of (Z_p, Z_t) the loaded table, reading its file from the
// data directory the first time the pair is met. The announcement lines
// (and the missing-file or wrong-pair errors) are printed at every load.
void chargecross(int i_zp, int i_zt);

// The four cross sections (barn) of an ion with q bound electrons at energy
// d_e into d_s[0..3], in the order -2, -1, +1, +2. Zero when no table is
// loaded or q lies outside 0..22.
void singchargecross(int i_q, double d_e, double* d_s);

// --- layer --------------------------------------------------------------------------
// Handler of element code 20 ("matter"). *i_error: 0, or 1 when the ion
// stops in the layer. A thickness-fluctuation mode other than 0, 1, 2 ends
// the program with -58.
void matter_(int i_element, Slots* d_data, double* d_teilchen, int* i_error);

// The refusals of matter element i_element that its slots alone decide, in
// the order matter_ meets them: a thickness-fluctuation mode other than 0,
// 1, 2 (-58), a geometry key outside 0..4 (-56). Prints the refusal and
// returns its code, or returns 0; made before the first ray, so that no
// output is emptied for a run every ray of which would be refused.
int matter_refusal(int i_element, const Slots* d_data);

// The fit files are read while rays pass a charge-changing layer, long
// after the outputs are open: notes (core/read_files.h) every fit file of
// the data directory that a layer of material i_zm may read, one per
// projectile.
void note_charge_fit_files(int i_zm);

// The fit files of matter element i_element (note_charge_fit_files); none
// when the element does not change charges.
void note_matter_fit_files(int i_element, const Slots* d_data);

// One ion (particle vector, changed in place) through one layer of material
// (i_am, i_zm) of density d_rho (mg/cm3) with geometry key i_geo and
// lengths g1..g3 (cm), offsets dx, dy (cm), turn angle (rad), straggling
// factors klwi and enstr, charge-state switch chstr and radiation length
// d_lr (mg/cm2). *i_error: 0, or 1 when the energy has fallen to 0 or
// below. With charge changing on, the collisions end where the ion stops
// (no further draws for it); a mean free path that is zero, negative
// or not a number (a material without mass, negative fitted cross
// sections) ends the program with -58. With effective-charge scaling
// (chstr >= 0.5) and cross sections that change with the energy, the
// rates follow the energy along each step (see the loop).
void matter(double* d_teilchen, int i_am, int i_zm, double d_rho, int i_geo, double d_g1,
            double d_g2, double d_g3, double d_dx, double d_dy, double d_angle, double d_klwi,
            double d_enstr, double d_chstr, double d_lr, int* i_error);

// One sub-step of d_d mg/cm2 for the ion (d_ap, i_zp, i_qp) in material
// (i_at, i_zt): energy (*d_energy, MeV/u) and slopes (*d_a, *d_b, mrad)
// in place. *i_error: 0, or 1 when the energy has fallen to 0 or below.
void sienwi(int i_at, int i_zt, double d_d, double d_ap, int i_zp, int i_qp, double* d_energy,
            double* d_a, double* d_b, double d_klwi, double d_enstr, double d_chstr, double d_lr,
            int* i_error);

} // namespace keltar
