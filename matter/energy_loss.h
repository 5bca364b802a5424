// Energy loss, range and straggling of a real ion (mass A_p in u, atomic
// number Z_p, Q bound electrons) in a registered material (mass number A_t,
// material code Z_t), scaled from the tabulated projectile and isotope.
// Energies in MeV/u, thicknesses and ranges in mg/cm2, angles in rad,
// energy widths in MeV for the whole ion.
#pragma once

namespace keltar {

// Exit energy after d_weg mg/cm2 into d_en_end (always written); i_error 1
// when it is 0 or below (the ion stops), else 0. d_chstr selects the charge
// state treatment: |chstr| < 0.5 bare tables, >= 0.5 effective-charge power
// law (the bare stopping times f(E), integrated over the thickness, so that
// the exit energy does not depend on how a layer is cut), <= -0.5 the tables
// of the ionic charge. In both charge-state modes an ion with ionic charge 0
// (all its electrons bound) loses no energy.
void sienver(double d_ap, int i_zp, int i_qp, double d_en_anf, int i_at, int i_zt, double d_weg,
             double& d_en_end, double d_chstr, int& i_error);
// Stopping power (MeV/u per mg/cm2 of the layer) at d_energy, in the charge
// state treatment sienver applies for d_chstr; 0 for an ion that sienver
// lets go without loss. Unregistered materials end the program as in
// sienver.
double stopping_power(double d_ap, int i_zp, int i_qp, double d_energy, int i_at, int i_zt,
                      double d_chstr);
// Range in mg/cm2.
double sirange(double d_ap, int i_zp, double d_energy, int i_at, int i_zt);
// Range and range straggling, both mg/cm2.
void sisigra(double d_ap, int i_zp, double d_energy, int i_at, int i_zt, double& d_range,
             double& d_sigra);
// Angular straggling (rad) slowing down from d_en_in to d_en_out.
float sisigan(double d_ap, int i_zp, double d_en_in, double d_en_out, int i_at, int i_zt);
// Energy straggling (MeV, whole ion) from d_en_in to d_en_out.
float sisigen(double d_ap, int i_zp, double d_en_in, double d_en_out, int i_at, int i_zt);

// Isotope factor f_iso of a layer of mass number i_at in the material of
// slot s: M(Z_t, A_t) / M(Z_t, tabulated A) for an element, 1 for a
// compound. Cached per (slot, A_t).
double isotope_factor(int slot, int i_at);

} // namespace keltar
