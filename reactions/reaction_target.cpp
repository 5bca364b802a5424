// Secondary reaction target: channel selection by species index, a thickness
// that may vary across x, the reaction depth, both passages through the
// layer and the product's momentum.
#include "reactions/reaction_target.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "core/random.h"
#include "matter/energy_loss.h"
#include "matter/layer.h"
#include "nuclear/masses.h"
#include "reactions/kinematics.h"
#include "reactions/target.h"

namespace keltar {

namespace {

constexpr double U = AMU;
constexpr double U2 = 867681.1517718883; // MeV^2
constexpr double THIRD = 0.3333333333333333;
constexpr double COULOMB_THIRD = 0.3333333333333; // the Coulomb radius uses this shorter exponent
constexpr double ATAN_10 = 1.4711276743037347;    // cuts the Lorentzian at 10 half widths
// A Lorentzian whose every boosted draw reaches the projectile's momentum
// (for instance zero width with no slowing shift) would be drawn forever.
constexpr int MAX_LORENTZ_DRAWS = 10000;

// Fission kinetic energy (MeV) by fragment Z; 0 below Z 28 and above Z 55.
constexpr double d_es[56] = {0,        0,        0,        0,        0,        0,        0,
                             0,        0,        0,        0,        0,        0,        0,
                             0,        0,        0,        0,        0,        0,        0,
                             0,        0,        0,        0,        0,        0,        0,
                             134.3521, 134.7526, 141.8195, 147.0346, 148.0879, 149.8454, 153.3483,
                             155.1108, 158.3671, 160.5039, 164.0065, 166.6412, 171.4039, 174.6823,
                             186.3693, 175.1077, 159.3399, 152.8828, 147.6449, 153.8286, 159.3774,
                             174.2707, 186.0931, 174.9499, 171.2434, 159.9284, 160.5759, 159.1804};

const char* const BACKWARD =
    "*** warning backward scattered ions, KELTAR can't handle opposite direction.";

struct Channel {
    double mass;
    double z;
    double id;
};

Channel channel_of(const double* s, int k) {
    if (k == 0) return {s[4], s[5], s[23]};
    return {s[28 + 3 * k], s[29 + 3 * k], s[30 + 3 * k]};
}

// The projectile at the reaction point: momentum, velocity and its direction.
struct Flight {
    double p, beta, gamma, v, vx, vy, vz;
};

Flight flight_of(double e, double a_p, double xp, double yp) {
    Flight f;
    f.p = a_p * std::sqrt(e * (e + AMU2));
    f.beta = f.p / (a_p * (e + U));
    f.gamma = 1.0 / std::sqrt(1.0 - f.beta * f.beta);
    f.v = f.beta * C_LIGHT;
    f.vz = f.v / std::sqrt(1.0 + (xp / 1000.0) * (xp / 1000.0) + (yp / 1000.0) * (yp / 1000.0));
    f.vx = f.vz * xp / 1000.0;
    f.vy = f.vz * yp / 1000.0;
    return f;
}

// Shift of the fragment's parallel momentum for the lowered-energy forms.
double lowered_shift(double factor, double e, double a_p, double a_f, const Flight& f) {
    const double den = (a_p - 1.0) * a_p;
    double el = den > 0.0 ? e - factor * a_f * (a_p - a_f) / den : e;
    if (!(el >= 0.0)) el = 0.0; // a lowering beyond the energy leaves the fragment at rest
    const double q = std::sqrt((el + U) * (el + U) - U * U);
    return -f.gamma * a_f * (q - f.beta * (el + U));
}

double momentum_shift(double sk, double e, double a_p, double a_f, const Flight& f) {
    const double da = std::fabs(a_p - a_f);
    if (sk >= 0.0001) return sk * 13.0 * da / f.beta;
    if (sk > -1.5 && sk < -0.5) return 8.0 * da;
    if (sk > -2.5 && sk < -1.5) return lowered_shift(12.0, e, a_p, a_f, f);
    if (sk > -3.5 && sk < -2.5) return lowered_shift(8.0, e, a_p, a_f, f);
    return 0.0;
}

// Fission kinetic energy (MeV) of kinds above 1.01.
double fission_tke(double k, int z_p, double a_p, int z_f, double a_f) {
    const double zz = double(z_p) * z_p;
    const double split = std::pow(a_f, THIRD) + std::pow(a_p - a_f, THIRD);
    if (k < 2.01) return 0.1071 * zz / std::pow(a_p, THIRD) + 22.2;
    if (k < 3.01) return 0.14 * zz / std::pow(a_p, THIRD) - 30.0;
    if (k < 4.01) return 0.755 * z_f * (z_p - z_f) / split + 7.3;
    if (k < 5.01) return 1.43996 * z_f * (z_p - z_f) / (1.64333 * split + 2.0);
    return 0.1189 * zz / std::pow(a_p, THIRD) + 7.3;
}

} // namespace

int reaction_channel(const double* s, int i_fragment) {
    for (int k = 0; k < REACTION_CHANNELS; ++k) {
        const Channel c = channel_of(s, k);
        const int id = checked_int(c.id);
        if (c.mass != 0.0 && checked_int(c.z) != 0 && id >= 0 && id == i_fragment) return k;
    }
    return -1;
}

void reaction_target(int i_element, Slots* d_data, double* d_teilchen, double d_af, int i_zf,
                     int i_fragment, int* i_error) {
    if (run.b_check) std::printf("   target_: is being processed.");
    double* t = d_teilchen;
    const double* s = d_data[i_element];
    *i_error = 0;

    const int a_t = checked_int(s[1] + 0.2);
    const int z_t = checked_int(s[2]);
    const double rho = s[3];
    double thick = s[15] + s[18] * t[P_X];
    if (!(thick >= 0.0)) thick = 0.0;
    // without a density the layer has no length
    const double d = rho > 0.0 ? thick / rho : 0.0;
    const double f_weight = rho > 0.0 ? d / rho : 0.0;

    const int k_ch = reaction_channel(s, i_fragment);
    if (k_ch < 0) {
        *i_error = target_layer(t, s, a_t, z_t, rho, d);
        return;
    }
    const Channel ch = channel_of(s, k_ch);
    d_af = ch.mass;
    i_zf = checked_int(ch.z);

    const double k = s[21];

    // --- reaction depth
    double z;
    if (k > -5.5 && k < -1.5) {
        const double a_p = t[P_M];
        const int z_p = checked_int(t[P_Z]);
        const double e = t[P_E];
        const double m_t = simass(z_t, a_t, 1);
        const double f = (a_p + m_t) / (m_t * a_p);
        double e_hi = f * s[25];
        double e_lo = f * s[24];
        // negative bounds (and those of an ion without mass) start at rest
        if (!(e_hi >= 0.0 && std::isfinite(e_hi))) e_hi = 0.0;
        if (!(e_lo >= 0.0 && std::isfinite(e_lo))) e_lo = 0.0;
        const double inv_rho = rho > 0.0 ? 1.0 / rho : 0.0;
        const double r_e = sirange(a_p, z_p, e, a_t, z_t) * inv_rho;
        double t1 = r_e - sirange(a_p, z_p, e_hi, a_t, z_t) * inv_rho;
        double t2 = r_e - sirange(a_p, z_p, e_lo, a_t, z_t) * inv_rho;
        if (t1 > d) {
            std::printf("Beam energy is higher than the reaction window (%lf-%lf).\n", e_hi, e_lo);
            *i_error = 1;
            return;
        }
        if (t2 < 0.0) {
            std::printf("Beam energy is lower than the reaction window (%lf-%lf).\n", e_hi, e_lo);
            *i_error = 1;
            return;
        }
        if (t1 < 0.0) t1 = 0.0;
        if (t2 > d) t2 = d;
        z = t1 + (t2 - t1) * prn();
    } else {
        z = d * prn();
    }

    // --- first passage, from the entrance face to the reaction point
    const double w = t[P_W];
    t[P_W] = 0.0;
    t[P_X] -= t[P_XP] * d / 2000.0;
    t[P_Y] -= t[P_YP] * d / 2000.0;
    *i_error = target_layer(t, s, a_t, z_t, rho, z);
    if (*i_error != 0) return;
    const double x = t[P_X], xp = t[P_XP], y = t[P_Y], yp = t[P_YP], e = t[P_E];
    const double a_p = t[P_M];
    const int z_p = checked_int(t[P_Z]);
    const double d1 = t[P_DE];

    double g;
    const int i_distr = momentum_width_model(s, &g);

    if (k < -0.001) {
        double* in = t + 1;
        int rc;
        if (k > -1.5)
            rc = reaction_inelastic_scattering(in, s[24], s[25], s[26], s[27], z_p, a_p, z_t, a_t,
                                               i_zf, d_af);
        else if (k > -3.5)
            rc = reaction_fusion(in, s[24], s[25], s[26], s[27], z_p, a_p, z_t, a_t, i_zf, d_af,
                                 i_distr);
        else if (k > -5.5)
            rc = reaction_fusion_fission(in, s[24], s[25], s[26], s[27], z_p, a_p, z_t, a_t, i_zf,
                                         d_af, i_distr, g);
        else if (k > -100.5 && k < -99.5)
            rc = reaction_radiative_capture(in, s[24], s[25], s[26], s[27], z_p, a_p, z_t, a_t,
                                            i_zf, d_af, i_distr);
        else {
            std::printf("KELTAR does not support F_fiss %lf  <=-4\n", k);
            rc = 1;
        }
        if (rc != 0) {
            *i_error = 1;
            return;
        }
    } else {
        // Kinds between fragmentation and fission define no product.
        if (!(k < 0.001 || k > 0.99)) {
            std::printf("KELTAR does not support F_fiss %lf  <=-4\n", k);
            *i_error = 1;
            return;
        }
        const Flight fl = flight_of(e, a_p, xp, yp);
        double ppar = 0.0, pth = 0.0, pph = 0.0;
        bool boosted = false;
        if (k < 0.001) {
            // --- fragmentation
            const double da = std::fabs(a_p - d_af);
            const double sh = momentum_shift(s[20], e, a_p, d_af, fl);
            if (i_distr == 1 || i_distr == 2) {
                double rad = i_distr == 1 ? da * d_af / (a_p - 1.0) : da;
                if (!(rad >= 0.0) || std::isinf(rad)) rad = 0.0; // no width without a real value
                const double sigma =
                    (i_distr == 1 ? 90.0 * g : 87.0 * std::fabs(g)) * std::sqrt(rad);
                ppar = sigma * rnorm() - sh;
                pth = sigma * rnorm();
                pph = sigma * rnorm();
            } else if (i_distr == 3) {
                const double hw = std::fabs(g);
                auto lorentz = [hw] { return hw * std::tan((2.0 * prn() - 1.0) * ATAN_10); };
                const double m_f = d_af * U;
                int n = 0;
                for (;; ++n) {
                    if (n == MAX_LORENTZ_DRAWS) {
                        std::printf("reaction_target: no momentum below the projectile's after "
                                    "%d draws\n",
                                    MAX_LORENTZ_DRAWS);
                        *i_error = 1;
                        return;
                    }
                    const double a = lorentz();
                    const double b = lorentz();
                    const double psi = prn() * 6.2831853;
                    pph = b * std::cos(psi);
                    pth = b * std::sin(psi);
                    ppar = a - sh;
                    const double ep = std::sqrt(pth * pth + pph * pph + ppar * ppar + m_f * m_f);
                    ppar = fl.gamma * (ppar + fl.beta * ep);
                    if (ppar < fl.p) break;
                }
                boosted = true;
            } else {
                ppar = -sh;
            }
        } else {
            // --- fission
            // the table shares its energy as in a split of mass 235
            double b2, tke, m_split;
            if (k < 1.01) {
                tke = (i_zf >= 0 && i_zf < 56) ? d_es[i_zf] : 0.0;
                m_split = 235.0;
                b2 = 2.0 * tke / (U * d_af) / (d_af / (235.0 - d_af) + 1.0);
            } else {
                tke = fission_tke(k, z_p, a_p, i_zf, d_af);
                m_split = a_p;
                b2 = 2.0 * tke / U * (a_p - d_af) / (a_p * d_af);
            }
            const int n = std::abs(checked_int(std::fmax(-1e9, std::fmin(1e9, g))));
            const double bn = rnorm();
            const double bs = std::sqrt(b2) * (1.0 + 0.1 * n * bn);
            // No real velocity below the speed of light: no fragment. The ray
            // is lost each time, the cause said the first time only, so that
            // the ray loop formats nothing after.
            if (!(b2 >= 0.0) || !(std::fabs(bs) < 1.0)) {
                FissionNotes& told = reaction_fission_notes;
                if (!(d_af > 0.0 && d_af <= m_split))
                    say_once(told.heavy_fragment,
                             "<W> reaction_target: element %d (reaction kind %g): fission "
                             "fragment Z=%d, A=%.2f is heavier than the nucleus that splits, "
                             "A=%.2f: no fragment is formed and the ray is lost (reported once "
                             "per run)\n",
                             i_element, k, i_zf, d_af, m_split);
                else if (!(tke >= 0.0))
                    say_once(told.negative_tke,
                             "<W> reaction_target: element %d (reaction kind %g) gives fission "
                             "fragment Z=%d, A=%.2f of the projectile Z=%d, A=%.2f a total "
                             "kinetic energy of %f MeV: no fragment is formed and the ray is "
                             "lost (reported once per run)\n",
                             i_element, k, i_zf, d_af, z_p, a_p, tke);
                else
                    say_once(told.faster_than_light,
                             "<W> reaction_target: element %d (reaction kind %g) gives fission "
                             "fragment Z=%d, A=%.2f a speed of %f c (velocity spread %d): no "
                             "fragment is formed and the ray is lost (reported once per run)\n",
                             i_element, k, i_zf, d_af, std::fabs(bs), n);
                *i_error = 1;
                return;
            }
            const double gs = 1.0 / std::sqrt(1.0 - bs * bs);
            const double pf = bs * gs * U * d_af;
            const double th = std::acos(2.0 * prn() - 1.0);
            const double ph = 2.0 * prn() * run.d_pi;
            pth = pf * std::sin(th) * std::sin(ph);
            pph = pf * std::sin(th) * std::cos(ph);
            ppar = pf * std::cos(th);
        }

        // --- boost along the flight direction and rotation to the axis
        if (!boosted) {
            const double ep = std::sqrt(ppar * ppar + pth * pth + pph * pph + d_af * U * d_af * U);
            ppar = fl.gamma * (ppar + fl.beta * ep);
        }
        double px, py, pz;
        const double vh = std::sqrt(fl.vx * fl.vx + fl.vy * fl.vy);
        if (vh > 1e-10) {
            px = ppar * fl.vx / fl.v + pth * fl.vz * fl.vx / (fl.v * vh) - pph * fl.vy / vh;
            py = ppar * fl.vy / fl.v + pth * fl.vz * fl.vy / (fl.v * vh) + pph * fl.vx / vh;
            pz = ppar * fl.vz / fl.v - pth * vh / fl.v;
        } else {
            const double ph = 2.0 * prn() * run.d_pi;
            px = pth * std::cos(ph) - pph * std::sin(ph);
            py = pth * std::sin(ph) + pph * std::cos(ph);
            pz = ppar;
        }
        // A fragment flying backwards would come out with mirrored slopes.
        if (!(pz > 0.0)) {
            std::puts(BACKWARD);
            *i_error = 1;
            return;
        }

        // --- product state with the Coulomb deflection in the target nucleus
        const double p_abs = std::sqrt(px * px + py * py + pz * pz);
        const double ef = std::sqrt((p_abs / d_af) * (p_abs / d_af) + U2) - U;
        const double bf = p_abs / (d_af * (ef + U));
        const double gf = 1.0 / std::sqrt(1.0 - bf * bf);
        double xn = 1000.0 * px / pz;
        double yn = 1000.0 * py / pz;
        const double b =
            1.2 * (std::pow(d_af, COULOMB_THIRD) + std::pow(double(a_t), COULOMB_THIRD));
        const double thc = s[14] * 2.88 * i_zf * z_t / (d_af * U * bf * bf * gf * b);
        const double phc = prn() * 6.283185308;
        xn += 1000.0 * thc * std::sin(phc);
        yn += 1000.0 * thc * std::cos(phc);
        t[P_X] = x;
        t[P_XP] = xn;
        t[P_Y] = y;
        t[P_YP] = yn;
        t[P_E] = ef;
        t[P_M] = d_af;
        t[P_Z] = i_zf;
        t[P_ELEC] = 0.0;
    }

    // --- second passage, from the reaction point to the exit face, then
    // back to the middle plane
    t[P_W] = 0.0;
    // The layer routine leaves the deposit alone when it meets no matter;
    // cleared, the first part is not counted twice.
    t[P_DE] = 0.0;
    *i_error = target_layer(t, s, a_t, z_t, rho, d - z);
    t[P_X] -= t[P_XP] * d / 2000.0;
    t[P_Y] -= t[P_YP] * d / 2000.0;
    // The ray arrives carrying its production-rate ratio from the production
    // target already; only the layer's own factor is added here.
    t[P_W] = w * f_weight;
    t[P_DE] += d1;
}

} // namespace keltar
