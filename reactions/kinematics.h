// Reaction kinematics: the product of a nuclear reaction of the current ion
// with a target nucleus at rest. Each function reads the ion's state at the
// reaction point, writes the product's angles, energy, mass and atomic number
// in place and returns a status; none keeps state but the once-per-run
// notes of fusion-fission below.
//
// `in` is the particle vector from entry 1 on: in[0] x, in[1] x' (mrad),
// in[2] y, in[3] y' (mrad), in[4] E (MeV/u), in[5] time, in[6] mass (u),
// in[7] Z, in[8] bound electrons. Pass `d_teilchen + 1`.
#pragma once

namespace keltar {

// Relativistic two-body reaction projectile + target -> ejectile (d_af, i_zf,
// excited by ex3 MeV) + recoil (excited by ex4 MeV), centre-of-mass angle of
// the ejectile uniform in cos between thmin and thmax (degrees; an
// inconsistent range warns and falls back to 0-180).
// Returns 0 product formed, 1 no forward product (in[4] set to 0).
int reaction_inelastic_scattering(double* in, double ex3, double ex4, double thmin, double thmax,
                                  int i_zp, double d_ap, int i_zt, int i_at, int i_zf, double d_af);

// Fusion-evaporation: compound nucleus that evaporates protons (down to i_zf)
// and then neutrons; i_distr selects the emission-energy model.
// Returns 0, or -1 when the residue does not move forward or has no kinetic
// energy (in[4] set to 0). ex3, ex4, thmin, thmax and d_af take no part.
int reaction_fusion(double* in, double ex3, double ex4, double thmin, double thmax, int i_zp,
                    double d_ap, int i_zt, int i_at, int i_zf, double d_af, int i_distr);

// Causes for which fission forms no fragment that are reported the first
// time they occur in the run (model or kind, fragment and value); every ray
// that meets one is lost.
struct FissionNotes {
    bool negative_tke = false;      // the total kinetic energy is below 0 or no number
    bool heavy_fragment = false;    // the fragment is heavier than the nucleus that splits
    bool faster_than_light = false; // the drawn fragment speed is c or more, or no number
};
inline FissionNotes fusion_fission_notes; // of reaction_fusion_fission

// Prints the note and sets `said` the first time; after that it formats
// nothing, so that a loss on the ray path is said once per run.
[[gnu::format(printf, 2, 3)]] void say_once(bool& said, const char* format, ...);

// Fusion-fission: the fragment (d_af, i_zf) of the compound nucleus, total
// kinetic energy by i_distr (1 to 4), velocity spread from the integer part of
// d_gold; the fragment is bare (in[8] = 0). Returns 0, or -1 (in[4] set to 0)
// when no fragment can be formed: i_distr outside 1 to 4 (message), a
// negative total kinetic energy, a fragment heavier than the compound nucleus
// or a fragment speed at or above the speed of light (each reported once per
// run, fusion_fission_notes), or a fragment flying backwards (warning). ex3,
// ex4, thmin, thmax take no part.
int reaction_fusion_fission(double* in, double ex3, double ex4, double thmin, double thmax,
                            int i_zp, double d_ap, int i_zt, int i_at, int i_zf, double d_af,
                            int i_distr, double d_gold);

// Radiative capture: the compound nucleus in its ground state, moving with the
// centre-of-mass velocity. Returns 0, or -1 (in[4] set to 0).
int reaction_radiative_capture(double* in, double ex3, double ex4, double thmin, double thmax,
                               int i_zp, double d_ap, int i_zt, int i_at, int i_zf, double d_af,
                               int i_distr);

} // namespace keltar
