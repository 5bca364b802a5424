/*
 * Writes the run's header into run.out: a dated title line, the caller's header text, then one
 * printed section per element row from row 1 up to the END code, and last the cumulative matrices.
 * siwrite loads its arrays into a HeaderPass, whose section method dispatches on each row's
 * element code to a print routine. Many of these routines also feed the pass's CumulativeMatrices:
 * lengths as drifts, matrix slots as transfers, wedges, and decays in a magnet as sector dipoles.
 * Rows must therefore be visited in order. Counters, loop depth, unit labels and the beam values
 * for fusion kinematics are carried from row to row. A missing END, an unknown code or a too small
 * decay radius sets run.b_error and ends the pass early.
 */
#include "output/header.h"
#include "core/element_codes.h"

#include "core/options.h"
#include "nuclear/masses.h"
#include "optics/matrix.h"
#include "output/matrix_print.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <ctime>

namespace keltar {

namespace {

// Narrows a 64-bit value to int by clamping to INT_MIN..INT_MAX instead of wrapping. The compound
// charge zp + zt is summed in long long before it gets here, so the sum itself cannot overflow
// first.
int clamp_int(long long v) {
    return static_cast<int>(std::clamp<long long>(v, INT_MIN, INT_MAX));
}

// Reaction flags in (-7.5, -1.5] mean fusion-evaporation; within that range, flags at or below
// -3.5 also get a fission line. For example, -2 prints kinematics only, while -4 adds the fission
// formula chosen by s[22].
bool fusion_kind(double f) {
    return f > -7.5 && f <= -1.5;
}
// Flags in (-100.5, -99.5], around -100, mean radiative capture; only target() looks for them. The
// half-unit margins accept flag values stored slightly off the whole number.
bool capture_kind(double f) {
    return f > -100.5 && f <= -99.5;
}

// Geometry names of matter layers, by geometry key.
const char* geometry_name(int key) {
    // Each name is padded to 17 characters so the text after "geo" lines up; keys outside 0..4 get
    // the padded "unknown geometry" entry.
    static const char* const c_type[5] = {"homogeneous      ", "wedge            ",
                                          "circular wires   ", "rectangular wires",
                                          "hole target      "};
    return (key >= 0 && key <= 4) ? c_type[key] : "unknown geometry ";
}

// Everything the header pass carries from one element to the next.
struct HeaderPass {
    // Always run.out; every section is printed here.
    FILE* o = nullptr;
    // Element code of each row, indexed by the same row number as d_data.
    const int* i_data = nullptr;
    // Parameter slots of each row; the routines read from slot 1 upwards.
    const Slots* d_data = nullptr;
    // Loaded matrices by slot; only slots 1..MATRIX_SLOTS-1 are looked at, and a null entry skips
    // printing and the cumulative update.
    s_matrix** p_matrix = nullptr;
    // Names by matrix slot, printed after c_mafile.
    const std::string* c_mem = nullptr;
    int i_tabewlen = 0;
    const std::string* c_mafile = nullptr;
    const std::string* erwa_name = nullptr;
    // Fragment list, indexed by fragment id below FRAGMENT_ROWS; d_a_all[0] also serves as the
    // beam mass number in beam().
    const int* i_z_all = nullptr;
    const double* d_a_all = nullptr;
    const s_ext_function* ext_function = nullptr;
    int ext_function_num = 0;

    // Because it is raised before printing, the first collimator prints 1. The other three
    // counters start at 1, print and are then raised, so they also begin at 1.
    int coll_num = 0; // incremented before it is printed
    int save_num = 1; // these three after
    int ew_num = 1;
    int hist_num = 1;
    // Raised by each loop row and lowered by each end-loop row. While it is above 0,
    // expected-value numbers advance by 2.
    int loop_depth = 0;

    // These stay 0 until a beam row is seen, so kinematics printed for a target that precedes the
    // beam use zero beam values.
    int zp = 0; // beam values for the reaction kinematics
    double ap = 0.0;
    double e_beam = 0.0;

    // Three unit labels of at most 8 characters plus terminator. They persist across rows, so a
    // target whose mode is outside 1..6 prints whatever unit an earlier element left in unit[0].
    char unit[3][9] = {"", "", ""};
    CumulativeMatrices cum;

    // snprintf cuts each label to 8 characters and always terminates it.
    void set_units(const char* u1, const char* u2, const char* u3) {
        std::snprintf(unit[0], sizeof unit[0], "%s", u1);
        std::snprintf(unit[1], sizeof unit[1], "%s", u2);
        std::snprintf(unit[2], sizeof unit[2], "%s", u3);
    }
    // Unit 1 of the targets, by their thickness mode; other modes leave it.
    void target_unit(int mode) {
        if (mode == 1 || mode == 2) std::snprintf(unit[0], sizeof unit[0], "%s", " d/r    ");
        if (mode == 3 || mode == 4) std::snprintf(unit[0], sizeof unit[0], "%s", " cm     ");
        if (mode == 5 || mode == 6) std::snprintf(unit[0], sizeof unit[0], "%s", "mg/cm**2");
    }
    // Target charge comes from s[2], and the target mass number from s[1] + 0.2 passed through
    // slot_int. Both target kinds use these slots.
    FusionKinematics kinematics(const double* s) const {
        return fusion_kinematics(zp, ap, e_beam, slot_int(s[2]), slot_int(s[1] + 0.2));
    }

    bool section(int e);
    void beam(const double* s);
    void matrix(const double* s);
    void reaction_target(const double* s);
    void target(const double* s);
    void wedge(const double* s);
    void matter(const double* s);
    void charge_states(const double* s);
    void call(const double* s);
    bool decay(const double* s);
    void momentum_label(const double* s);
    void fission_line(const double* s);
    void target_head(const double* s, double length);
    void target_thickness_lines(const double* s);
};

// The fields are printed as two columns, each line pairing a longitudinal value with a transverse
// one. The last three statements keep the beam's charge s[5], its mass from the fragment list and
// its energy s[2] for the fusion kinematics of later targets.
void HeaderPass::beam(const double* s) {
    fprintf(o, "  **********************  beam  ************************\n\n");
    fprintf(o, "  num of atoms= %10d       ", slot_int(s[1]));
    fprintf(o, "  mode x,a    = %10d     \n", slot_int(s[7]));
    fprintf(o, "  energy      = %10.4f MeV/A", s[2]);
    fprintf(o, "  max dx      = %10.4f  cm  \n", s[8]);
    fprintf(o, "  time        = %10.4f  s   ", s[3]);
    fprintf(o, "  max da      = %10.4f mrad \n", s[9]);
    fprintf(o, "  mass        = %10.4f      ", s[4]);
    fprintf(o, "  r12         = %10.4f      \n", s[10]);
    fprintf(o, "  protons     = %10d      ", slot_int(s[5]));
    fprintf(o, "  ver x       = %10.4f  cm  \n", s[11]);
    fprintf(o, "  electrons   = %10d      ", slot_int(s[6]));
    fprintf(o, "  ver a       = %10.4f mrad \n\n", s[12]);
    fprintf(o, "  mode y,b    = %10d      ", slot_int(s[13]));
    fprintf(o, "  mode e,t    = %10d      \n", slot_int(s[19]));
    fprintf(o, "  max dy      = %10.4f  cm  ", s[14]);
    fprintf(o, "  max de      = %10.4f  %%   \n", s[20]);
    fprintf(o, "  max db      = %10.4f mrad ", s[15]);
    fprintf(o, "  max dt      = %10.4f s    \n", s[21]);
    fprintf(o, "  r34         = %10.4f      ", s[16]);
    fprintf(o, "  r56         = %10.4f      \n", s[22]);
    fprintf(o, "  ver y       = %10.4f  cm  ", s[17]);
    fprintf(o, "  ver e       = %10.4f      \n", s[23]);
    fprintf(o, "  ver b       = %10.4f mrad ", s[18]);
    fprintf(o, "  ver t       = %10.4f s    \n\n", s[24]);
    zp = slot_int(s[5]);
    ap = d_a_all[0];
    e_beam = s[2];
}

void HeaderPass::matrix(const double* s) {
    // The slot in s[1] must lie in 1..MATRIX_SLOTS-1 to be used. Any other value prints the file
    // name with no suffix and leaves the cumulative matrices unchanged.
    const int slot = slot_int(s[1]);
    const bool valid = slot >= 1 && slot < MATRIX_SLOTS;
    fprintf(o, "  ********************* matrix ***********************\n");
    fprintf(o, "          transfer matrix read from file = %s%s\n\n", c_mafile->c_str(),
            valid ? c_mem[slot].c_str() : "");
    fprintf(o, "          mass_ref    = %15.5f      \n", s[2]);
    fprintf(o, "          charge_ref  = %15.5f      \n", s[3]);
    fprintf(o, "          energy_ref  = %15.5f MeV/u\n", s[4]);
    fprintf(o, "          momentum_ref= %15.5e MeV/c\n", s[7]);
    fprintf(o, "          velocity    = %15.5e cm/s \n", s[8]);
    fprintf(o, "          calc order  = %3d    \n", slot_int(s[5]));
    fprintf(o, "          print order = %3d    \n", slot_int(s[6]));
    fprintf(o, "\n");
    s_matrix* m = valid ? p_matrix[slot] : nullptr;
    if (!m) return; // the second set-up pass loads every slot; nothing to show or complete
    // Printing goes up to the lower of the calculation order s[5] and the print order s[6].
    siprma(m, std::min(slot_int(s[5]), slot_int(s[6])));
    // the printout shows row 5 as read; transport relies on (p|p) = 1
    simatrix_complete(m);
    // Added to the cumulative product only after completion, so the product carries (p|p) = 1.
    cum.transfer(*m);
}

void HeaderPass::momentum_label(const double* s) {
    // s[22] selects the momentum distribution, with thresholds at halves. When it is 0, the sign
    // of s[13] decides: positive means goldhaber, otherwise morrissey. For example, w = 0 with
    // s[13] = -0.5 prints morrissey. Values 1, 2 and 3 give goldhaber, morrissey and lorenzian;
    // anything higher gives "unknown dist".
    const double w = s[22];
    const char* label;
    if (w < 0.5)
        label = s[13] > 0 ? "        goldhaber   =" : "        morrissey   =";
    else if (w < 1.5)
        label = "        goldhaber   =";
    else if (w < 2.5)
        label = "        morrissey   =";
    else if (w < 3.5)
        label = "        lorenzian   =";
    else
        label = "        unknown dist=";
    fprintf(o, "%s", label);
    fprintf(o, " %16.4e\n", s[13]);
}

void HeaderPass::fission_line(const double* s) {
    // Fission models 1..4 print their formula, and any other value prints nothing. s[22] is also
    // the distribution selector in momentum_label, but the callers use it that way only for flags
    // near 0 and this way only for flags at or below -3.5, so one target never takes both
    // readings.
    switch (slot_int(s[22])) {
    case 1:
        fprintf(o, "\n          fission (VIOLA SYSTEMATICS, TKE = 0.1071*Z**2/A**(1/3) + 22.2)\n");
        break;
    case 2:
        fprintf(o, "\n          fission (BROSA-FORMEL NUCL.PHYS.A502 (1989) 423C, 190402)\n");
        break;
    case 3:
        fprintf(o, "\n          fission (TKE = 0.755*ZF*(Z-ZF)/(AF**(1/3)+(A-AF)**(1/3)) + 7.3)\n");
        break;
    case 4:
        fprintf(o, "\n          fission (TKE = 1.43996*ZF*(Z-ZF)/(1.64333*(AF**(1/3)+(A-AF)**(1/3))"
                   "+2))\n");
        break;
    default: break;
    }
}

// Length, At, Zt and density lines shared by both targets.
void HeaderPass::target_head(const double* s, double length) {
    fprintf(o, "          length      = %10.4f cm\n", length);
    fprintf(o, "          At          = %10.4f\n", s[1]);
    fprintf(o, "          Zt          = %5d\n", slot_int(s[2]));
    fprintf(o, "          density     = %10.4fmg/cm**3\n", s[3]);
}

// Mode, thickness, reference and straggling lines shared by both targets.
void HeaderPass::target_thickness_lines(const double* s) {
    fprintf(o, "          mode        = %10d\n", slot_int(s[6]));
    fprintf(o, "          thickness   = %10.4f %s \n", s[7], unit[0]);
    fprintf(o, "          A_ref       = %10.4f\n", s[8]);
    fprintf(o, "          Z_ref       = %16.4e\n", s[9]);
    fprintf(o, "          energy_ref  = %16.4e MeV\n", s[10]);
    fprintf(o, "          thickness   = %16.4emg/cm**2\n", s[15]);
    fprintf(o, "\n");
    fprintf(o, "          f_klwi      = %16.4e\n", s[11]);
    fprintf(o, "          f_enstr     = %16.4e\n", s[12]);
}

void HeaderPass::reaction_target(const double* s) {
    // The thickness mode s[6] selects unit[0] before target_thickness_lines prints it.
    target_unit(slot_int(s[6]));
    double length = 0.0;
    // The length in cm is thickness in mg/cm**2 divided by density in mg/cm**3. For example, s[15]
    // = 100 and s[3] = 1000 give 0.1 cm, which also enters the cumulative matrices as a drift. A
    // density at or below 1e-6 gives length 0 and no drift, so nothing is divided by zero.
    if (s[3] > 1e-6) {
        length = s[15] / s[3];
        cum.drift(length);
    }
    fprintf(o, "  ******************** reaction target **********************\n\n");
    target_head(s, length);
    // the fragment-list entry of channel 0; an identifier outside the list shows 0
    const int id = slot_int(s[23]);
    const bool listed = id >= 0 && id < FRAGMENT_ROWS;
    fprintf(o, "          Af          = %10.4f  ->  %10.4f\n", listed ? d_a_all[id] : 0.0, s[4]);
    fprintf(o, "          Zf          = %10.4f  ->  %10.4f\n\n",
            listed ? static_cast<double>(i_z_all[id]) : 0.0, s[5]);
    target_thickness_lines(s);
    // s[21] is the reaction flag, which decides every optional block below.
    const double f = s[21];
    // The momentum distribution label is printed only for flags within 0.5 of zero.
    if (std::fabs(f) < 0.5) momentum_label(s);
    fprintf(o, "          f_wico      = %16.4e\n", s[14]);
    fprintf(o, "          f_kauf      = %16.4e\n", s[20]);
    fprintf(o, "          f_spalt     = %16.4e\n\n", s[21]);
    fprintf(o, "          f_lr        = %16.4e\n\n", s[16]);
    // Flags in (-1.5, -0.001) print the excitation energies and angle limits. The energies print
    // only when positive and the angles only when non-negative, so negative values hide unused
    // entries.
    if (f > -1.5 && f < -0.001) {
        if (s[24] > 0) fprintf(o, "          ex1              = %16.4e\n", s[24]);
        if (s[25] > 0) fprintf(o, "          ex2              = %16.4e\n", s[25]);
        if (s[26] >= 0) fprintf(o, "          theta_min        = %16.4e\n", s[26]);
        if (s[27] >= 0) fprintf(o, "          theta_max        = %16.4e\n", s[27]);
    } else if (fusion_kind(f)) {
        const FusionKinematics k = kinematics(s);
        fprintf(o, "          Fusion-evaporation mode\n");
        fprintf(o, "          B_fu              = %16.4le MeV\n", k.b_fu);
        fprintf(o, "          E_CM              = %16.4le MeV\n", k.e_cm);
        fprintf(o, "          Q                 = %16.4le MeV\n", k.q);
        fprintf(o, "          E_x               = %16.4le MeV\n", k.e_x);
        fprintf(o, "          Emin              = %16.4e MeV(CM) %16.4le MeV/u(lab)\n", s[24],
                k.lab_per_u(s[24]));
        fprintf(o, "          Emax              = %16.4e MeV(CM) %16.4le MeV/u(lab)\n", s[25],
                k.lab_per_u(s[25]));
        // Only fusion flags at or below -3.5 add the fission formula.
        if (f <= -3.5) fission_line(s);
    }
    fprintf(o, "\n\n");
}

void HeaderPass::target(const double* s) {
    // Same unit selection and thickness-to-length conversion as in reaction_target.
    target_unit(slot_int(s[6]));
    double length = 0.0;
    if (s[3] > 1e-6) {
        length = s[15] / s[3];
        cum.drift(length);
    }
    const double f = s[21];
    fprintf(o, "  ********************** target ***********************\n\n");
    target_head(s, length);
    // The final-fragment lines are left out for flags in [-3.5, -1.5]. Fusion flags below -3.5
    // still print them.
    if (!(f >= -3.5 && f <= -1.5)) {
        fprintf(o, "          Af          = %10.4f\n", s[4]);
        fprintf(o, "          Zf          = %10.4f\n\n", s[5]);
    }
    target_thickness_lines(s);
    if (std::fabs(f) < 0.5) momentum_label(s);
    fprintf(o, "          f_wico      = %16.4e\n", s[14]);
    fprintf(o, "          f_kauf      = %16.4e\n", s[20]);
    fprintf(o, "          f_reaction  = %16.4e\n", s[21]);
    fprintf(o, "          i_dist      = %16.4e\n\n", s[22]);
    fprintf(o, "          f_lr        = %16.4e\n\n", s[16]);
    // Here the optional values sit one slot lower than in reaction_target, where s[23] holds the
    // fragment id. The upper flag bound is 0 rather than -0.001.
    if (f > -1.5 && f < 0) {
        if (s[23] > 0) fprintf(o, "          Ex1              = %16.4e\n", s[23]);
        if (s[24] > 0) fprintf(o, "          Ex2              = %16.4e\n", s[24]);
        if (s[25] >= 0) fprintf(o, "          theta_min        = %16.4e\n", s[25]);
        if (s[26] >= 0) fprintf(o, "          theta_max        = %16.4e\n", s[26]);
    }
    // Capture flags print the same four kinematic values, but no energy window or fission line.
    if (fusion_kind(f) || capture_kind(f)) {
        const FusionKinematics k = kinematics(s);
        fprintf(o, fusion_kind(f) ? "          Fusion-evaporation mode\n"
                                  : "          radiative capture mode\n");
        fprintf(o, "          B_fu              = %16.4le\n", k.b_fu);
        fprintf(o, "          E_CM              = %16.4le\n", k.e_cm);
        fprintf(o, "          Q                 = %16.4le\n", k.q);
        fprintf(o, "          E_x               = %16.4le\n", k.e_x);
        if (fusion_kind(f)) {
            // A negative Emin or Emax is treated as unset and not printed.
            if (s[23] >= 0)
                fprintf(o, "          Emin              = %16.4e MeV(CM) %16.4le MeV/u(lab)\n",
                        s[23], k.lab_per_u(s[23]));
            if (s[24] >= 0)
                fprintf(o, "          Emax              = %16.4e MeV(CM) %16.4le MeV/u(lab)\n",
                        s[24], k.lab_per_u(s[24]));
            if (f <= -3.5) fission_line(s);
        }
    }
    fprintf(o, "\n\n");
}

void HeaderPass::wedge(const double* s) {
    // The wedge mode s[7] picks all three unit labels for T0v..T2v. Modes outside 1..6 keep the
    // labels of an earlier element.
    const int mode = slot_int(s[7]);
    if (mode == 1 || mode == 2) set_units("        ", "1/cm    ", "1/cm**2 ");
    if (mode == 3 || mode == 4) set_units("cm      ", "        ", "1/cm    ");
    if (mode == 5 || mode == 6) set_units("mg/cm**2", "mg/cm**3", "mg/cm**4");
    double length = 0.0;
    if (s[3] > 1e-6) {
        // The length comes from the thickness T0 in s[17], not from the entered T0v.
        length = s[17] / s[3];
        cum.drift(length);
    }
    fprintf(o, "  ********************** wedge **********************\n\n");
    fprintf(o, "          length      = %10.4f cm\n", length);
    fprintf(o, "          Aw          = %10.4f\n", s[1]);
    fprintf(o, "          Zw          = %5d\n", slot_int(s[2]));
    fprintf(o, "          density     = %10.4f mg/cm**3\n\n", s[3]);
    fprintf(o, "          T0v         = %16.4e %s\n", s[4], unit[0]);
    fprintf(o, "          T1v         = %16.4e %s\n", s[5], unit[1]);
    fprintf(o, "          T2v         = %16.4e %s\n\n", s[6], unit[2]);
    fprintf(o, "          mode        = %16f\n", s[7]);
    fprintf(o, "          A_ref       = %16.4e\n", s[8]);
    fprintf(o, "          Z_ref       = %16.4e\n", s[9]);
    fprintf(o, "          energy_ref  = %16.4e\n\n", s[10]);
    fprintf(o, "          T0          = %16.4e mg/cm**2    \n", s[17]);
    fprintf(o, "          T1          = %16.4e mg/cm**3    \n", s[18]);
    fprintf(o, "          T2          = %16.4e mg/cm**4    \n\n", s[19]);
    fprintf(o, "          d_klwi      = %16.4e\n", s[11]);
    fprintf(o, "          d_enstr     = %16.4e\n", s[12]);
    fprintf(o, "          d_xxxx      = %16.4e\n", s[20]);
    fprintf(o, "          d_xxxxx     = %16.4e\n", s[21]);
    fprintf(o, "          d_chstr     = %16.4e\n\n", s[23]);
    fprintf(o, "          mode_u      = %16d\n", slot_int(s[13]));
    fprintf(o, "          du0         = %16.4e %%       \n", s[14]);
    fprintf(o, "          du1         = %16.4e %%       \n", s[15]);
    fprintf(o, "          du2         = %16.4e %%       \n\n", s[16]);
    fprintf(o, "          lr          = %16.4e mg/cm**2   \n\n\n", s[22]);
    // The wedge step is added after the drift for its length.
    cum.wedge();
}

void HeaderPass::matter(const double* s) {
    // dmode 1..3 chooses the labels. Unlike targets and wedges, the length s[26] is used directly
    // and is not derived from a density.
    const int dmode = slot_int(s[4]);
    if (dmode == 1) set_units("        ", "1/cm    ", "1/cm**2 ");
    if (dmode == 2) set_units("cm      ", "        ", "1/cm    ");
    if (dmode == 3) set_units("mg/cm**2", "mg/cm**3", "mg/cm**4");
    cum.drift(s[26]);
    const int geo = slot_int(s[9]);
    fprintf(o, "  ******************** matter ***********************\n\n");
    fprintf(o, "          length      = %10.4f cm\n", s[26]);
    fprintf(o, "          Ad          = %10.4f\n", s[1]);
    fprintf(o, "          Zd          = %5d\n", slot_int(s[2]));
    fprintf(o, "          density     = %10.4f mg/cm**3\n\n", s[3]);
    fprintf(o, "          dmode       = %5d\n", dmode);
    fprintf(o, "          geo         = %5d (%s)\n", geo, geometry_name(geo));
    fprintf(o, "          T0v (Thick) = %10.4f %s\n\n\n", s[5], unit[0]);
    // The geometry decides which parameters follow. Geometry 1 prints g1 in the second unit, 2 and
    // 4 print g1 in cm, 3 prints g1 and g2, and 0 or unknown keys print none.
    switch (geo) {
    case 1: fprintf(o, "          g1          = %10.4f %s\n\n", s[10], unit[1]); break;
    case 2:
    case 4: fprintf(o, "          g1          = %10.4f cm\n\n", s[10]); break;
    case 3:
        fprintf(o, "          g1          = %10.4f cm\n", s[10]);
        fprintf(o, "          g2          = %10.4f cm\n\n", s[11]);
        break;
    default: break;
    }
    // Reference values are printed only in thickness mode 1.
    if (dmode == 1) {
        fprintf(o, "          d2 (a_ref)  = %16.4e\n", s[6]);
        fprintf(o, "          d3 (z_ref)  = %16.4e\n", s[7]);
        fprintf(o, "          d4 (e_ref)  = %16.4e mev/amu\n\n\n", s[8]);
    }
    fprintf(o, "          dx          = %16.4e    cm \n", s[12]);
    fprintf(o, "          dy          = %16.4e    cm \n", s[13]);
    fprintf(o, "          f_winkel    = %16.4e    rad\n\n", s[14]);
    fprintf(o, "          f_klwi      = %16.4e\n", s[15]);
    fprintf(o, "          f_enstr     = %16.4e\n", s[16]);
    fprintf(o, "          f_chstr     = %16.4e\n\n", s[21]);
    fprintf(o, "          mode_u      = %16d\n", slot_int(s[17]));
    fprintf(o, "          du0         = %16.4e %%\n", s[18]);
    fprintf(o, "          du1         = %16.4e %%\n", s[19]);
    fprintf(o, "          du2         = %16.4e %%\n\n\n", s[20]);
}

void HeaderPass::charge_states(const double* s) {
    fprintf(o, "  ***************** charge states *******************\n");
    fprintf(o, "\n          i_rand      = %16f", s[1]);
    fprintf(o, "\n          i_offset    = %16f\n\n\n", s[2]);
    // The warning appears whenever the count s[1] is at most 1, including negative counts.
    if (s[1] <= 1) fprintf(o, "          !!! achtung, umladung ist ausgeschaltet\n\n");
    // the probabilities stand in slots 3 onwards; a count beyond the row stops at its end
    for (int i = 0; std::fabs(s[1]) > i && 3 + i < N_SLOTS; ++i)
        fprintf(o, "          d_rand%1d     = %16.4le   %%\n\n", i, 100.0 * s[3 + i]);
}

void HeaderPass::call(const double* s) {
    static const s_ext_function none{};
    // The id is used only when it lies below ext_function_num and also does not exceed
    // MAX_EXTERNAL. Otherwise the value-initialised entry is printed.
    const int r = slot_int(s[1]);
    const s_ext_function& fn =
        (r >= 0 && r < ext_function_num && r <= MAX_EXTERNAL) ? ext_function[r] : none;
    fprintf(o, "***************  call external function  ************\n");
    fprintf(o, "\n          ID          = %16f", s[1]);
    fprintf(o, "\n          library     = %s", fn.library);
    fprintf(o, "\n          name        = %s", fn.name);
    fprintf(o, "\n          dparameter  = ");
    for (double v : fn.opt_par) fprintf(o, "%e\t", v);
    fprintf(o, "\n          cparameter  = %s\n", fn.opt_lst);
}

bool HeaderPass::decay(const double* s) {
    // A shape s[10] below 1 means decay in flight; 1 and above means decay in a magnet, which adds
    // the magnet lines.
    const int shape = slot_int(s[10]);
    fprintf(o, shape < 1 ? "******************  in flight decay  ****************\n"
                         : "******************  decay in magnet  ****************\n");
    fprintf(o, "\n      LENGTH          = %16f", s[1]);
    fprintf(o, "\n         A            = %16f", s[2]);
    fprintf(o, "\n         Z            = %16f", s[3]);
    fprintf(o, "\n      decay mode      = %16f", s[4]);
    fprintf(o, "\n      life time       = %16f", s[5]);
    fprintf(o, "\n         Q            = %16f", s[6]);
    fprintf(o, "\n     turn of decay    = %16f\n\n", s[9]);
    if (shape >= 1) {
        fprintf(o, "\n      magnet shape    = %16f", s[10]);
        fprintf(o, "\n      A_ref           = %16f", s[11]);
        fprintf(o, "\n      Z_ref           = %16f", s[12]);
        fprintf(o, "\n      E_ref           = %16f", s[13]);
        fprintf(o, "\n      param 1         = %16f", s[14]);
        fprintf(o, "\n      param 2         = %16f\n\n", s[15]);
    }
    // In flight, the length s[1] enters the cumulative matrices as a drift. Shape 1 is a sector
    // dipole of radius s[14] over that length. Higher shapes print only and leave the matrices
    // unchanged.
    if (shape < 1) {
        cum.drift(s[1]);
    } else if (shape == 1) {
        const double rho = s[14];
        // A radius below 1e-6 in magnitude, or not a number, sets b_error and returns false, which
        // ends siwrite before the end line and the cumulative printout.
        if (!(std::fabs(rho) >= 1e-6)) { // a non-number radius is refused too
            printf("siwrite: error: rho of decay,%lf, in magnet is too small\n", rho);
            run.b_error = true;
            return false;
        }
        cum.sector_dipole(rho, s[1]);
    }
    return true;
}

// Writes the section of element e and applies its side effects; false after
// a failure (message printed, b_error set).
bool HeaderPass::section(int e) {
    const double* s = d_data[e];
    // Every branch reads slots of row e only. Codes without a case print nothing and still count
    // as success.
    switch (i_data[e]) {
    case EL_BEAM: beam(s); break;
    case EL_DRIFT:
        fprintf(o, "  **********************  drift ***********************\n");
        fprintf(o, "          length      = %10.4f cm\n\n", s[1]);
        cum.drift(s[1]);
        break;
    case EL_SLIT:
        // Collimators are numbered in row order across the whole element list, whatever loops they
        // sit in.
        ++coll_num;
        fprintf(o, "  *********************  coll %3d **********************\n", coll_num);
        fprintf(o, "          mode of coll= %5d \n", slot_int(s[1]));
        fprintf(o, "          x0          = %10.4f cm\n", s[2]);
        fprintf(o, "          y0          = %10.4f cm\n", s[3]);
        fprintf(o, "          xmax        = %10.4f cm\n", s[4]);
        fprintf(o, "          ymax        = %10.4f cm\n", s[5]);
        fprintf(o, "          sig_fac     = %10.4f cm\n", s[6]);
        fprintf(o, "\n\n");
        break;
    case EL_SHIFT:
        fprintf(o, "  **********************  shift  ***********************\n");
        fprintf(o, "          x0          = %9.4f cm\n", s[1]);
        fprintf(o, "          y0          = %9.4f cm\n", s[2]);
        fprintf(o, "          z0          = %9.4f cm\n", s[3]);
        fprintf(o, "          phix        = %9.4f mrad\n", s[4]);
        fprintf(o, "          phiy        = %9.4f mrad\n", s[5]);
        fprintf(o, "          time        = %9.4f ns\n", s[6]);
        fprintf(o, "\n\n");
        break;
    case EL_MATRIX: matrix(s); break;
    case EL_SAVE:
        fprintf(o, "  ********************** save %3d ********************\n\n", save_num++);
        break;
    case EL_READ:
        fprintf(o, "  ********************** READ ***********************\n\n");
        fprintf(o, "  FILE: %s\n", read_settings.read_filename.c_str());
        // Only read formats 5 and 6 print a format line; other formats show the file name alone.
        if (read_settings.read_file_format == 5)
            fprintf(o, "  File format: ascii.          Save point is %d.   fragment %d.\n",
                    read_settings.read_file_isave, read_settings.read_file_fragment);
        if (read_settings.read_file_format == 6)
            fprintf(o, "  File format: gzipped ascii.  Save point is %d.  fragment %d.\n",
                    read_settings.read_file_isave, read_settings.read_file_fragment);
        break;
    case EL_GAS:
        fprintf(o, "  ******************** gas_drift  **********************\n");
        fprintf(o, "          length      = %10.4f cm\n", s[1]);
        fprintf(o, "          At          = %10.4f\n", s[2]);
        fprintf(o, "          Zt          = %5d\n", slot_int(s[3]));
        fprintf(o, "          Thickness   = %10.4fmg/cm**2\n", s[4]);
        fprintf(o, "          f_klwi      = %16.4e\n", s[5]);
        fprintf(o, "          f_enstr     = %16.4e\n", s[6]);
        fprintf(o, "          f_lr        = %16.4e\n\n\n", s[25]);
        cum.drift(s[1]);
        break;
    case EL_REACTION_TARGET: reaction_target(s); break;
    case EL_TARGET: target(s); break;
    case EL_WEDGE: wedge(s); break;
    case EL_FRAGMENTS:
        fprintf(o, "  ****************** fragments **********************\n\n");
        if (slot_int(s[1]) == 1)
            fprintf(o, "     number of schleifen: %5d\n\n", slot_int(s[2]));
        else
            fprintf(o, "     number of fragments: %5d\n\n", slot_int(s[2]));
        break;
    case EL_BR_SLIT:
        fprintf(o, "  ********************* br_slit *********************\n\n");
        fprintf(o, "          A           = %16.4e\n", s[1]);
        fprintf(o, "          Z           = %16.4e\n", s[2]);
        fprintf(o, "          energy      = %16.4e MeV/u\n", s[3]);
        fprintf(o, "          dp          = %16.4e %%\n", s[4]);
        fprintf(o, "          x0          = %10.4f cm\n", s[5]);
        fprintf(o, "          y0          = %10.4f cm\n", s[6]);
        fprintf(o, "          xmax        = %10.4f cm\n", s[7]);
        fprintf(o, "          ymax        = %10.4f cm\n", s[8]);
        fprintf(o, "          a0          = %10.4f mrad\n", s[9]);
        fprintf(o, "          b0          = %10.4f mrad\n", s[10]);
        fprintf(o, "          amax        = %10.4f mrad\n", s[11]);
        fprintf(o, "          bmax        = %10.4f mrad\n", s[12]);
        fprintf(o, "          br_mitte    = %16.4e MeV/c\n\n\n", s[13]);
        break;
    case EL_EXPECTED_VALUES: {
        const int n = slot_int(s[1]); // 0 for a point the reader could not number
        fprintf(o, "  ***************************************************\n");
        fprintf(o, "  ***********  expected value %2d  ******************\n", ew_num);
        fprintf(o, "  ***************************************************\n");
        // Indices 0..MAX_EW_POINTS inclusive are looked up, so erwa_name must hold MAX_EW_POINTS +
        // 1 names. An index out of range prints an empty name.
        fprintf(o, "\n %s \n", (n >= 0 && n <= MAX_EW_POINTS) ? erwa_name[n].c_str() : "");
        fprintf(o, "\n\n");
        ew_num += loop_depth > 0 ? 2 : 1; // first and final pass of the loop
        break;
    }
    case EL_HBOOK:
        fprintf(o, "  ***********  HBOOK          %2d  ******************\n", hist_num++);
        fprintf(o, "\n\n");
        break;
    case EL_STOP:
        fprintf(o, "  **********************  stop  *********************\n");
        // Both values get 0.2 added before slot_int, as with the target mass number in kinematics.
        fprintf(o, "          At          = %4d\n", slot_int(s[1] + 0.2));
        fprintf(o, "          Zt          = %4d\n\n\n", slot_int(s[2] + 0.2));
        break;
    case EL_RESET: fprintf(o, "*********************   reset   *********************\n"); break;
    case EL_RAND:
        fprintf(o, "  ********************* rand   **********************\n");
        fprintf(o, "     sigma x     = %20.13e cm   \n", s[1]);
        fprintf(o, "     sigma x'    = %20.13e mrad \n", s[2]);
        fprintf(o, "     sigma y     = %20.13e cm   \n", s[3]);
        fprintf(o, "     sigma y'    = %20.13e mrad \n", s[4]);
        fprintf(o, "     sigma e     = %20.13e MeV/u\n", s[5]);
        fprintf(o, "     sigma t     = %20.13e mu s \n", s[6]);
        fprintf(o, "     sigma tof   = %20.13e mu s \n", s[7]);
        fprintf(o, "\n\n");
        break;
    case EL_MATTER: matter(s); break;
    case EL_TABLE:
        fprintf(o, "  ********************* table ***********************\n");
        fprintf(o, "          table length  = %5d\n\n", i_tabewlen);
        break;
    case EL_PRIMARY_BEAM:
        fprintf(o, "  ****************** primary beam *******************\n");
        fprintf(o, "          primcharge = %2f\n\n", s[1]);
        break;
    case EL_CHARGE_STATES: charge_states(s); break;
    case EL_LOOP:
        fprintf(o, "*********************   loop   **********************\n");
        // The label printed is the row index e, not a slot value.
        fprintf(o, "\n          LABEL       = %16d\n\n", e);
        fprintf(o, "\n          numbers     = %16f\n\n", s[1]);
        ++loop_depth;
        break;
    case EL_ENDLOOP:
        fprintf(o, "*********************  end-loop *********************\n");
        fprintf(o, "\n          NESTED TO   = %16f\n\n", s[1]);
        --loop_depth;
        break;
    case EL_CALL: call(s); break;
    // Decay is the only section that can fail; its result is passed straight to siwrite.
    case EL_DECAY: return decay(s);
    case EL_COOLER:
        fprintf(o, "******************  cooler  ****************\n");
        fprintf(o, "\n       MODE           = %d", slot_int(s[1]));
        fprintf(o, "\n       Energy         = %16f", s[2]);
        fprintf(o, "\n       sigma          = %16f\n\n", s[3]);
        break;
    case EL_EQUILIBRIUM_CHARGE: {
        const int mode = slot_int(s[1]);
        fprintf(o, "********  equilibrium_charge_states  *******\n");
        fprintf(o, "\n       MODE           = %d", mode);
        if (mode == 1) {
            fprintf(o, "\n       <q>            = %16f", s[2]);
            fprintf(o, "\n       sigma_q        = %16f\n\n", s[3]);
        } else {
            fprintf(o, mode == 2 ? "    Shima formula" : "    unknown mode number \n");
            fprintf(o, "\n       param1         = %16f", s[2]);
            fprintf(o, "\n       param2         = %16f\n\n", s[3]);
        }
        break;
    }
    default: break; // codes 22 and 25 have no section
    }
    return true;
}

} // namespace

// Gives fusion quantities in MeV for projectile charge zp, mass ap, kinetic energy e per nucleon,
// and a target of charge zt and mass number at. The target mass mt comes from simass in the units
// that AMU converts to MeV. The radius is r = 1.07 (ap^1/3 + mt^1/3). The Coulomb energy vc uses
// 197.33/137, which is hbar*c times the fine-structure constant, in MeV fm.
FusionKinematics fusion_kinematics(int zp, double ap, double e, int zt, int at) {
    FusionKinematics k;
    k.ap = ap;
    k.mt = simass(zt, at, 1);
    const double ap3 = std::pow(ap, 1.0 / 3.0);
    const double r = 1.07 * (ap3 + std::pow(k.mt, 1.0 / 3.0));
    // the charge product in integers, wide enough for any slot value
    const long long zz = static_cast<long long>(zp) * zt;
    const double vc = static_cast<double>(zz) * 197.33 / 137 / r;
    const double x = vc / 18.34 / std::pow(ap * k.mt, 1.0 / 3.0);
    const double d = -1.35 * std::log(x) / (1 - 2.7 / r);
    // The barrier b_fu is vc reduced by the diffuseness term built from x and d.
    k.b_fu = vc * (r / (r + d) - 1.35 / (x * r) * std::exp(-d / 1.35));

    // gamma = e/AMU + 1 turns kinetic energy per nucleon into the Lorentz factor; e equal to AMU
    // in MeV gives gamma 2. E_CM is the invariant mass of projectile and resting target minus both
    // rest masses.
    const double gamma = e / AMU + 1;
    const double m1 = ap * AMU;
    const double e1 = gamma * m1;
    const double p1 = m1 * std::sqrt(gamma * gamma - 1);
    const double m2 = k.mt * AMU;
    k.e_cm = std::sqrt((e1 + m2) * (e1 + m2) - p1 * p1) - (ap + k.mt) * AMU;

    // The compound nucleus has charge zp + zt, clamped to int, and mass number ap + at with 0.2
    // added before slot_int. Q is the mass excess of the two partners over it, and E_x = E_CM + Q.
    const int a_cn = slot_int(ap + at + 0.2);
    const double m_cn = simass(clamp_int(static_cast<long long>(zp) + zt), a_cn, 1);
    k.q = (ap + k.mt - m_cn) * AMU;
    k.e_x = k.e_cm + k.q;
    return k;
}

void siwrite(const std::string& c_header, const int* i_data, const Slots* d_data,
             s_matrix** p_matrix, const std::string* c_mem, int i_tabewlen,
             const std::string& c_mafile, const std::string* erwa_name, const int* i_z_all,
             const double* d_a_all, const s_ext_function* ext_function, int ext_function_num) {
    // The pass takes pointers and does not copy the arrays, so they must stay alive until siwrite
    // returns.
    HeaderPass pass;
    pass.o = run.out;
    pass.i_data = i_data;
    pass.d_data = d_data;
    pass.p_matrix = p_matrix;
    pass.c_mem = c_mem;
    pass.i_tabewlen = i_tabewlen;
    pass.c_mafile = &c_mafile;
    pass.erwa_name = erwa_name;
    pass.i_z_all = i_z_all;
    pass.d_a_all = d_a_all;
    pass.ext_function = ext_function;
    pass.ext_function_num = ext_function_num;
    FILE* o = run.out;

    // If localtime_r fails, date stays empty and the title line has no date. The strftime text
    // ends in its own newline, so a dated title is followed by a blank line.
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    char date[64] = "";
    if (localtime_r(&now, &local))
        std::strftime(date, sizeof date, "%a %b %e %H:%M:%S %Y\n", &local);
    fprintf(o, "    KELTAR %s (PAW) %s\n", KELTAR_VERSION, date);
    if (run.b_check) puts("   siwrite:");
    fprintf(o, " %s\n", c_header.c_str());

    // Rows start at 1 and run until the END code. Each row is checked before its section is
    // written.
    for (int i = 1;; ++i) {
        if (run.b_check) printf("   siwrite: i_element = %5d\n", i);
        // If no END appears below ELEMENT_ROWS, the pass stops with b_error set, and no end line
        // or cumulative matrices are written.
        if (i >= ELEMENT_ROWS) {
            puts("Don't find 'END' in element");
            run.b_error = true;
            return;
        }
        const int code = i_data[i];
        if (code == EL_END) break;
        // An unknown code is reported both in the file and on stdout before the pass stops.
        if (code < EL_FIRST || code > EL_LAST) {
            fprintf(o, "** siwrite* The command number %d is not in the list\n\n", code);
            printf("** siwrite* The command number %d is not in the list\n", code);
            run.b_error = true;
            return;
        }
        // A failed section ends the pass at once, without the end line or the cumulative printout.
        if (!pass.section(i)) return;
    }
    fprintf(o, "********************** end    ***********************\n\n");
    // Prints the matrices accumulated from every drift, transfer, wedge and dipole seen in the
    // rows.
    pass.cum.print_end();
}

} // namespace keltar
