#include "reactions/target.h"

#include "core/random.h"
#include "matter/energy_loss.h"
#include "matter/layer.h"
#include "nuclear/masses.h"
#include "reactions/fragment_list.h"
#include "reactions/kinematics.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace keltar {

namespace {

// Fission kinetic energy (MeV) by fragment Z, for Z 28 to 55.
constexpr double D_ES[28] = {134.3521, 134.7526, 141.8195, 147.0346, 148.0879, 149.8454, 153.3483,
                             155.1108, 158.3671, 160.5039, 164.0065, 166.6412, 171.4039, 174.6823,
                             186.3693, 175.1077, 159.3399, 152.8828, 147.6449, 153.8286, 159.3774,
                             174.2707, 186.0931, 174.9499, 171.2434, 159.9284, 160.5759, 159.1804};

constexpr double U2 = 867681.1517718883; // AMU squared, MeV^2
constexpr double ARCTAN_10 = 1.4711276743037347;
constexpr double THIRD = 0.3333333333333333;

// Parallel-momentum shift (MeV/c) of a fragment a_f of projectile a_p at
// e MeV/u (beta, gamma) for the shift choice s_k.
double momentum_shift(double s_k, double a_p, double a_f, double e, double beta, double gamma) {
    const double da = std::fabs(a_p - a_f);
    if (s_k >= 0.0001) return s_k * 13.0 * da / beta;
    if (s_k > -1.5 && s_k <= -0.5) return 8.0 * da;
    double c;
    if (s_k > -2.5 && s_k <= -1.5)
        c = 12.0;
    else if (s_k > -3.5 && s_k <= -2.5)
        c = 8.0;
    else
        return 0.0;
    // The lowered energy cannot go below rest: a slow projectile would
    // otherwise take the root of a negative number.
    const double el = std::max(e - c * a_f * (a_p - a_f) / ((a_p - 1.0) * a_p), 0.0);
    const double q = std::sqrt((el + AMU) * (el + AMU) - U2);
    return -gamma * a_f * (q - beta * (el + AMU));
}

// Total kinetic energy (MeV) of the fission kinds other than the tabulated one.
double fission_tke(double k, int z_p, double a_p, int z_f, double a_f) {
    const double zp = z_p, zf = z_f;
    if (k < 2.01) return 0.1071 * zp * zp / std::pow(a_p, THIRD) + 22.2;
    if (k < 3.01) return 0.14 * zp * zp / std::pow(a_p, THIRD) - 30.0;
    if (k < 4.01)
        return 0.755 * zf * (zp - zf) / (std::pow(a_f, THIRD) + std::pow(a_p - a_f, THIRD)) + 7.3;
    if (k < 5.01)
        return 1.43996 * zf * (zp - zf) /
               (1.64333 * (std::pow(a_f, THIRD) + std::pow(a_p - a_f, THIRD)) + 2.0);
    return 0.1189 * zp * zp / std::pow(a_p, THIRD) + 7.3;
}

enum class Kind { Fragmentation, Fission, Inelastic, Fusion, FusionFission, Capture, Unsupported };

Kind kind_of(double k) {
    if (k >= -0.001 && k < 0.001) return Kind::Fragmentation;
    if (k > 0.99) return Kind::Fission;
    if (k > -1.5 && k < -0.001) return Kind::Inelastic;
    if (k > -3.5 && k <= -1.5) return Kind::Fusion;
    if (k > -5.5 && k <= -3.5) return Kind::FusionFission;
    if (k > -100.5 && k < -99.5) return Kind::Capture;
    // below -0.001 outside the table, and 0.001 to 0.99 where no product
    // momentum is defined
    return Kind::Unsupported;
}

} // namespace

int target_layer(double* t, const double* s, int i_at, int i_zt, double rho, double len) {
    int err = 0;
    matter(t, i_at, i_zt, rho, 0, len, 0, 0, 0, 0, 0, s[11], s[12], 0, s[16], &err);
    return err;
}

int momentum_width_model(const double* s, double* g) {
    const int i_distr = checked_int(s[22]);
    *g = s[13];
    if (i_distr >= 1) return i_distr;
    if (*g >= 0.0) return 1;
    *g = -*g;
    return 2;
}

double fission_energy(int z) {
    return (z >= 28 && z <= 55) ? D_ES[z - 28] : 0.0;
}

void target_(int i_element, Slots* d_data, double* d_teilchen, double d_af, int i_zf,
             int i_fragment, int* i_error, double d_e1_l, double d_e2_l) {
    double* t = d_teilchen;
    const double* s = d_data[i_element];
    *i_error = 0;
    if (run.b_check) printf("   target: is being processed.");

    const int i_at = checked_int(s[1] + 0.2);
    const int i_zt = checked_int(s[2]);
    const double rho = s[3];
    const double d = s[15] / s[3]; // cm

    if (i_fragment == 0) {
        *i_error = target_layer(t, s, i_at, i_zt, rho, d);
        return;
    }

    const double k = s[21];
    const Kind kind = kind_of(k);

    // Reaction depth z (cm).
    double z;
    if (k > -5.5 && k < -1.5) {
        // Fusion kinds: uniform between the depths where the beam enters and
        // leaves the centre-of-mass window.
        const double a_p = t[P_M];
        const int z_p = checked_int(t[P_Z]);
        const double e = t[P_E];
        const double m_t = simass(i_zt, i_at, 1);
        const double f = (a_p + m_t) / (m_t * a_p);
        const double e_hi = std::max(f * d_e2_l, 0.0);
        const double e_lo = std::max(f * d_e1_l, 0.0);
        auto range_cm = [&](double en) { return sirange(a_p, z_p, en, i_at, i_zt) / rho; };
        const double r_e = range_cm(e);
        double t1 = r_e - range_cm(e_hi);
        double t2 = r_e - range_cm(e_lo);
        if (t1 > d) {
            printf("Beam energy is higher than the fusion window (%lf-%lf).\n", e_hi, e_lo);
            *i_error = 1;
            return;
        }
        if (t2 < 0.0) {
            printf("Beam energy is lower than the fusion window (%lf-%lf).\n", e_hi, e_lo);
            *i_error = 1;
            return;
        }
        if (!(e_lo < e_hi)) {
            // An empty or inverted window would give the ray a weight of
            // zero or below.
            printf("Fusion window is empty (%lf-%lf).\n", e_hi, e_lo);
            *i_error = 1;
            return;
        }
        t1 = std::max(t1, 0.0);
        t2 = std::min(t2, d);
        z = t1 + (t2 - t1) * prn();
        t[P_W] *= (t2 - t1) / d;
    } else {
        // Projectile attenuated before z, fragment after it.
        const double mu = frag.d_target_mu[i_fragment];
        if (mu == 0.0) {
            z = d * prn();
        } else {
            const double y_min = std::exp(-mu * rho * d);
            z = std::log(y_min + (1.0 - y_min) * prn()) / (-mu * rho);
        }
    }
    production_target.fragmentation_position = z - d / 2.0;

    // First passage: entrance face to the reaction point. The weight is held
    // at 0 so that no survival factor applies; the rate holds the attenuation.
    const double w = t[P_W];
    t[P_W] = 0.0;
    t[P_X] -= t[P_XP] * d / 2000.0;
    t[P_Y] -= t[P_YP] * d / 2000.0;
    if (const int err = target_layer(t, s, i_at, i_zt, rho, z); err != 0) {
        *i_error = err;
        return;
    }
    const double x = t[P_X], xp = t[P_XP], y = t[P_Y], yp = t[P_YP], e = t[P_E];
    const double a_p = t[P_M];
    const int z_p = checked_int(t[P_Z]);
    const double d1 = t[P_DE];

    double g;
    const int i_distr = momentum_width_model(s, &g);

    if (kind == Kind::Unsupported) {
        printf("KELTAR does not support F_fiss %lf  <=-4\n", k);
        *i_error = 1;
        return;
    }

    if (kind != Kind::Fragmentation && kind != Kind::Fission) {
        double* in = t + 1;
        const double thmin = s[25], thmax = s[26];
        int r = 0;
        switch (kind) {
        case Kind::Inelastic:
            r = reaction_inelastic_scattering(in, d_e1_l, d_e2_l, thmin, thmax, z_p, a_p, i_zt,
                                              i_at, i_zf, d_af);
            break;
        case Kind::Fusion:
            r = reaction_fusion(in, d_e1_l, d_e2_l, thmin, thmax, z_p, a_p, i_zt, i_at, i_zf, d_af,
                                i_distr);
            break;
        case Kind::FusionFission:
            r = reaction_fusion_fission(in, d_e1_l, d_e2_l, thmin, thmax, z_p, a_p, i_zt, i_at,
                                        i_zf, d_af, i_distr, g);
            break;
        default:
            r = reaction_radiative_capture(in, d_e1_l, d_e2_l, thmin, thmax, z_p, a_p, i_zt, i_at,
                                           i_zf, d_af, i_distr);
            break;
        }
        if (r != 0) {
            *i_error = 1;
            return;
        }
    } else {
        // The projectile at the reaction point.
        const double p = a_p * std::sqrt(e * (e + AMU2));
        const double beta = p / (a_p * (e + AMU));
        const double gamma = 1.0 / std::sqrt(1.0 - beta * beta);
        const double v = beta * C_LIGHT;
        const double vz =
            v / std::sqrt(1.0 + (xp / 1000.0) * (xp / 1000.0) + (yp / 1000.0) * (yp / 1000.0));
        const double vx = vz * xp / 1000.0;
        const double vy = vz * yp / 1000.0;

        // Fragment momentum in the projectile frame (MeV/c).
        double p_par, p_th, p_ph;
        if (kind == Kind::Fragmentation) {
            const double shift = momentum_shift(s[20], a_p, d_af, e, beta, gamma);
            const double da = std::fabs(a_p - d_af);
            if (i_distr == 1 || i_distr == 2) {
                const double sigma = i_distr == 1 ? 90.0 * g * std::sqrt(da * d_af / (a_p - 1.0))
                                                  : 87.0 * std::fabs(g) * std::sqrt(da);
                p_par = sigma * rnorm() - shift;
                p_th = sigma * rnorm();
                p_ph = sigma * rnorm();
            } else if (i_distr == 3) {
                auto lorentz = [&] {
                    return std::fabs(g) * std::tan((2.0 * prn() - 1.0) * ARCTAN_10);
                };
                p_par = lorentz() - shift;
                p_th = lorentz();
                p_ph = lorentz();
            } else {
                p_par = -shift;
                p_th = 0.0;
                p_ph = 0.0;
            }
        } else {
            // Kinetic energy (MeV) and mass of the nucleus that splits: the
            // table shares its energy as in a split of mass 235.
            double tke, m_split, b2;
            if (k < 1.01) {
                tke = fission_energy(i_zf);
                m_split = 235.0;
                b2 = 2.0 * tke / (AMU * d_af) / (d_af / (235.0 - d_af) + 1.0);
            } else {
                tke = fission_tke(k, z_p, a_p, i_zf, d_af);
                m_split = a_p;
                b2 = 2.0 * tke / AMU * (a_p - d_af) / (a_p * d_af);
            }
            // A fragment heavier than the nucleus that splits, a negative
            // kinetic energy (light projectiles in the systematics) or a
            // spread beyond the speed of light leaves no product. The ray is
            // lost each time; the cause is said the first time only, so that
            // the ray loop formats nothing after.
            FissionNotes& told = fission_notes;
            if (!(d_af > 0.0 && d_af <= m_split)) {
                say_once(told.heavy_fragment,
                         "<W> target: element %d (reaction kind %g): fission fragment Z=%d, "
                         "A=%.2f is heavier than the nucleus that splits, A=%.2f: no fragment "
                         "is formed and the ray is lost (reported once per run)\n",
                         i_element, k, i_zf, d_af, m_split);
                *i_error = 1;
                return;
            }
            if (!(tke >= 0.0)) {
                say_once(told.negative_tke,
                         "<W> target: element %d (reaction kind %g) gives fission fragment Z=%d, "
                         "A=%.2f of the projectile Z=%d, A=%.2f a total kinetic energy of %f "
                         "MeV: no fragment is formed and the ray is lost (reported once per "
                         "run)\n",
                         i_element, k, i_zf, d_af, z_p, a_p, tke);
                *i_error = 1;
                return;
            }
            const double n = std::fabs(std::trunc(g)); // integer part of the width
            const double beta_s = std::sqrt(b2) * (1.0 + 0.1 * n * rnorm());
            if (!(std::fabs(beta_s) < 1.0)) {
                say_once(told.faster_than_light,
                         "<W> target: element %d (reaction kind %g) gives fission fragment Z=%d, "
                         "A=%.2f a speed of %f c (velocity spread %.0f): no fragment is formed "
                         "and the ray is lost (reported once per run)\n",
                         i_element, k, i_zf, d_af, std::fabs(beta_s), n);
                *i_error = 1;
                return;
            }
            const double gamma_s = 1.0 / std::sqrt(1.0 - beta_s * beta_s);
            const double pp = beta_s * gamma_s * AMU * d_af;
            const double theta = std::acos(2.0 * prn() - 1.0);
            const double phi = 2.0 * prn() * run.d_pi;
            p_th = pp * std::sin(theta) * std::sin(phi);
            p_ph = pp * std::sin(theta) * std::cos(phi);
            p_par = pp * std::cos(theta);
        }

        // Boost along the projectile's flight direction.
        const double e_p =
            std::sqrt(p_par * p_par + p_th * p_th + p_ph * p_ph + (d_af * AMU) * (d_af * AMU));
        p_par = gamma * (p_par + beta * e_p);

        // Rotation into the laboratory frame.
        const double vh = std::sqrt(vx * vx + vy * vy);
        double px, py, pz;
        if (vh > 1e-10) {
            px = p_par * vx / v + p_th * vz * vx / (v * vh) - p_ph * vy / vh;
            py = p_par * vy / v + p_th * vz * vy / (v * vh) + p_ph * vx / vh;
            pz = p_par * vz / v - p_th * vh / v;
        } else {
            const double phi = 2.0 * prn() * run.d_pi;
            px = p_th * std::cos(phi) - p_ph * std::sin(phi);
            py = p_th * std::sin(phi) + p_ph * std::cos(phi);
            pz = p_par;
        }
        // A product that does not move downstream (a slow projectile, a fast
        // fission fragment sent backwards) would come out with mirrored
        // slopes, or none at all; it never leaves the target.
        if (!(pz > 0.0)) {
            std::puts("*** warning backward scattered ions, KELTAR can't handle opposite "
                      "direction.");
            *i_error = 1;
            return;
        }
        const double pabs = std::sqrt(px * px + py * py + pz * pz);
        const double e_f = std::sqrt((pabs / d_af) * (pabs / d_af) + U2) - AMU;
        const double beta_f = pabs / (d_af * (e_f + AMU));
        const double gamma_f = 1.0 / std::sqrt(1.0 - beta_f * beta_f);
        double xp_f = 1000.0 * px / pz;
        double yp_f = 1000.0 * py / pz;

        // Coulomb deflection in the field of the target nucleus.
        const double b =
            1.2 * (std::pow(d_af, 0.3333333333333) + std::pow(double(i_at), 0.3333333333333));
        const double theta_c =
            s[14] * 2.88 * i_zf * i_zt / (d_af * AMU * beta_f * beta_f * gamma_f * b);
        const double phi_c = prn() * 6.283185308;
        xp_f += 1000.0 * theta_c * std::sin(phi_c);
        yp_f += 1000.0 * theta_c * std::cos(phi_c);

        t[P_X] = x;
        t[P_XP] = xp_f;
        t[P_Y] = y;
        t[P_YP] = yp_f;
        t[P_E] = e_f;
        t[P_M] = d_af;
        t[P_Z] = i_zf;
        t[P_ELEC] = 0.0;
    }

    // Second passage: reaction point to the exit face.
    const double d_f = d - z;
    t[P_W] = 0.0;
    *i_error = target_layer(t, s, i_at, i_zt, rho, d_f);
    for (int i = 0; i < N_PARTICLE; ++i) {
        if (std::isnan(t[i])) {
            printf("after[%d]: %le\n", i, d_f);
            keltar_abort(-1);
        }
    }
    // Report the product at the middle plane, weighted by its rate.
    t[P_X] -= t[P_XP] * d / 2000.0;
    t[P_Y] -= t[P_YP] * d / 2000.0;
    t[P_W] = w * frag.d_v_gs[i_fragment] / frag.d_v_gs[1];
    t[P_DE] += d1;
}

} // namespace keltar
