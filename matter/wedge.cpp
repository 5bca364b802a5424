// Wedge degrader: planar transport, thickness fluctuation and the in-wedge
// reaction; the curved degrader lives in its own unit.
#include "matter/wedge.h"

#include <cmath>
#include <cstdio>

#include "core/random.h"
#include "matter/charge_states.h"
#include "matter/curved_degrader.h"
#include "matter/energy_loss.h"
#include "matter/layer.h"
#include "matter/straggling.h"
#include "nuclear/yield_cache.h"

namespace keltar {

namespace {

constexpr int WEDGE_EXIT = -82;

// The refusals of a wedge's slots: a thickness-fluctuation mode other than
// 0, 1, 2, and a density that is not positive (every position along the
// beam is a mass thickness over the density). Each prints its message and
// returns WEDGE_EXIT, or returns 0.
int refuse_fluctuation_mode(int modeu) {
    if (modeu >= 0 && modeu <= 2) return 0;
    printf("  siwedge : i_modeu = %3d\n", modeu);
    return WEDGE_EXIT;
}

int refuse_density(double rho) {
    if (rho > 0.0 && std::isfinite(rho)) return 0;
    printf("  siwedge : density %e mg/cm3 is not positive\n", rho);
    return WEDGE_EXIT;
}

// Material and straggling parameters of one wedge element.
struct WedgeLayer {
    int i_aw, i_zw;
    double rho, klwi, enstr, chstr, lr;
};

// The ion may fragment inside a planar wedge. Runs the reaction test and,
// for a ray that reacts, the whole reaction path; returns true when the ion
// reacted (the element's result is then in *i_error) and false when the
// planar transport goes on. d_d is the path thickness of the first crossing.
bool wedge_reaction(const double* slot, const WedgeLayer& w, double* d_teilchen, double t0,
                    double t1, double t2, double d_d, int* i_error) {
    const int zp = checked_int(d_teilchen[P_Z]);
    int i_ap = checked_int(d_teilchen[P_M] + 0.2);
    const double w1 = prn();
    const double yield = fragmentation_total_yields(zp, i_ap, w.i_zw, w.i_aw, t0, d_teilchen[P_E]);
    const double w2 = yield * d_d / t0;
    if (!(w2 >= w1)) return false;

    // The survival factor of the layer routine is skipped for a zero
    // weight: the reaction probability is carried by the share of rays
    // that react, not by the weight.
    const double d_dt = d_d * prn();
    const double weight = d_teilchen[P_W];
    d_teilchen[P_W] = 0.0;
    d_teilchen[P_X] += d_teilchen[P_XP] * (d_dt - d_d / 2.0) / (1000.0 * w.rho);
    d_teilchen[P_Y] += d_teilchen[P_YP] * (d_dt - d_d / 2.0) / (1000.0 * w.rho);

    int err = 0;
    matter(d_teilchen, w.i_aw, w.i_zw, w.rho, 0, d_dt / w.rho, 0, 0, 0, 0, 0, w.klwi, w.enstr,
           w.chstr, w.lr, &err);
    if (err != 0) {
        *i_error = err;
        return true;
    }
    double x = d_teilchen[P_X], a = d_teilchen[P_XP];
    double y = d_teilchen[P_Y], b = d_teilchen[P_YP];
    const double e = d_teilchen[P_E];
    const double am = d_teilchen[P_M];
    const int z = checked_int(d_teilchen[P_Z]);
    i_ap = checked_int(am + 0.2);
    const double deposit = d_teilchen[P_DE];

    int i_zf = 0, i_af = 0;
    fragmentation(z, i_ap, w.i_zw, w.i_aw, t0, &i_zf, &i_af, e);
    const double af = i_af;

    // momentum-width model: the sign of the factor selects it
    const double gold = slot[20];
    const bool model1 = gold >= 0.0;
    const double wico = slot[21];

    // projectile at the reaction point
    const double beta = kinematics(am, e).beta;
    const double v = beta * C_LIGHT;
    const double gamma = 1.0 / std::sqrt(1.0 - beta * beta);
    const double vz =
        v / std::sqrt(1.0 + (a / 1000.0) * (a / 1000.0) + (b / 1000.0) * (b / 1000.0));
    const double vx = vz * a / 1000.0;
    const double vy = vz * b / 1000.0;
    const double vh = std::sqrt(vx * vx + vy * vy);

    // fragment momentum in the projectile frame, MeV/c
    const double da = std::fabs(am - af);
    const double shift = 13.0 * da / beta;
    const double sigma_p = model1 ? 90.0 * gold * std::sqrt(af * da / (am - 1.0))
                                  : 87.0 * std::fabs(gold) * std::sqrt(da);
    double p_par = sigma_p * rnorm() - shift;
    const double p_th = sigma_p * rnorm();
    const double p_ph = sigma_p * rnorm();

    // boost along the flight direction
    const double p_abs = std::sqrt(p_par * p_par + p_th * p_th + p_ph * p_ph);
    const double e_p = std::sqrt(p_abs * p_abs + (af * AMU) * (af * AMU));
    p_par = gamma * (e_p * beta + p_par);

    // rotation into the laboratory frame
    double px, py, pz;
    if (vh > 1e-10) {
        px = p_par * vx / v + p_th * vz * vx / (v * vh) - p_ph * vy / vh;
        py = p_par * vy / v + p_th * vz * vy / (v * vh) + p_ph * vx / vh;
        pz = p_par * vz / v - p_th * vh / v;
    } else {
        const double phi = 2.0 * run.d_pi * prn();
        px = p_th * std::cos(phi) - p_ph * std::sin(phi);
        py = p_th * std::sin(phi) + p_ph * std::cos(phi);
        pz = p_par;
    }
    // A fragment that does not move downstream never reaches the exit face.
    if (!(pz > 0.0)) {
        *i_error = 1;
        return true;
    }

    const double p_f = std::sqrt(px * px + py * py + pz * pz);
    const double e_f = std::sqrt((p_f / af) * (p_f / af) + AMU * AMU) - AMU;
    const double beta_f = p_f / (af * (e_f + AMU));
    const double gamma_f = 1.0 / std::sqrt(1.0 - beta_f * beta_f);
    a = 1000.0 * px / pz;
    b = 1000.0 * py / pz;

    // Coulomb deflection in the field of a target nucleus
    const double theta =
        wico * i_zf * 2.88 * w.i_zw /
        (af * AMU * beta_f * beta_f * gamma_f * 1.2 *
         (std::pow(af, 0.3333333333333) + std::pow(double(w.i_aw), 0.3333333333333)));
    const double phi = 6.283185308 * prn();
    a += 1000.0 * theta * std::sin(phi);
    b += 1000.0 * theta * std::cos(phi);

    // back to the reference plane along the new direction
    x -= a * (d_dt - d_d / 2.0) / (1000.0 * w.rho);
    y -= b * (d_dt - d_d / 2.0) / (1000.0 * w.rho);

    d_teilchen[P_X] = x;
    d_teilchen[P_XP] = a;
    d_teilchen[P_Y] = y;
    d_teilchen[P_YP] = b;
    d_teilchen[P_E] = e_f;
    d_teilchen[P_M] = af;
    d_teilchen[P_Z] = i_zf;
    d_teilchen[P_ELEC] = 0;
    d_teilchen[P_X] += a * (d_d - d_dt) / (1000.0 * w.rho);
    d_teilchen[P_Y] += b * (d_d - d_dt) / (1000.0 * w.rho);
    d_teilchen[P_W] = 0.0;

    // the rest of the wedge, from the reaction depth on
    double t_rest, d_rest;
    if (!wedge_crossing(x, a, b, t0 - d_dt, t1, t2, w.rho, false, &t_rest, &d_rest)) {
        *i_error = 1;
        return true;
    }
    matter(d_teilchen, w.i_aw, w.i_zw, w.rho, 0, d_rest / w.rho, 0, 0, 0, 0, 0, w.klwi, w.enstr,
           w.chstr, w.lr, &err);
    d_teilchen[P_X] -= d_teilchen[P_XP] * d_rest / (2000.0 * w.rho);
    d_teilchen[P_Y] -= d_teilchen[P_YP] * d_rest / (2000.0 * w.rho);
    d_teilchen[P_W] = weight;
    d_teilchen[P_DE] += deposit;
    *i_error = err;
    return true;
}

} // namespace

bool wedge_crossing(double x_e, double d_a, double d_b, double t0, double t1, double t2,
                    double d_rho, bool b_first_crossing, double* d_t, double* d_d) {
    const double a = d_a / 1000.0, b = d_b / 1000.0;
    double t;
    if (d_a == 0.0) {
        t = t0 + t1 * x_e + t2 * x_e * x_e;
        *d_t = t;
        *d_d = t * std::sqrt(1.0 + b * b);
    } else {
        // mass thickness crossed along z per cm of x
        const double k = 1000.0 * d_rho / d_a;
        if (t1 == 0.0 && t2 == 0.0) {
            t = t0;
        } else if (t2 == 0.0) {
            const double X = (t0 + k * x_e) / (k - t1);
            t = t0 + t1 * X;
        } else {
            const double B = t1 - k;
            const double C = t0 + k * x_e;
            const double delta = B * B - 4.0 * t2 * C;
            if (delta < 0.0) {
                if (b_first_crossing)
                    printf("  siwedge: keine reelle loesung. d_radikant =%20.6e", delta);
                else
                    printf("  siwedge: keine reelle loesung. d_radikant =%20.6e\n", delta);
                return false;
            }
            const double xp = (-B + std::sqrt(delta)) / (2.0 * t2);
            const double xm = (-B - std::sqrt(delta)) / (2.0 * t2);
            const double X = std::fabs(xp - x_e) > std::fabs(xm - x_e) ? xm : xp;
            t = t0 + t1 * X + t2 * X * X;
        }
        *d_t = t;
        *d_d = t * std::sqrt(1.0 + a * a + b * b);
    }
    // A crossing before the entrance face (negative thickness) is no way
    // out of the wedge, and one that cannot be computed (a ray parallel to
    // the exit face) neither: the ray would gain energy or carry non-numbers.
    return t >= 0.0 && std::isfinite(*d_d);
}

void note_wedge_fit_files(int i_element, const Slots* d_data) {
    const double* slot = d_data[i_element];
    if (run.i_primmode == 1 && slot[7] < 7.0 && std::fabs(slot[23]) >= 0.5)
        note_charge_fit_files(checked_int(slot[2]));
}

int wedge_refusal(int i_element, const Slots* d_data) {
    const double* slot = d_data[i_element];
    if (const int rc = refuse_fluctuation_mode(checked_int(slot[13])); rc != 0) return rc;
    return refuse_density(slot[3]);
}

void siwedge(int i_element, Slots* d_data, double* d_teilchen, int* i_error) {
    if (run.b_check) puts("   siwedge : siwedge being executed.");
    *i_error = 0;
    const double* slot = d_data[i_element];

    double t0 = slot[17], t1 = slot[18], t2 = slot[19];
    const int modeu = checked_int(slot[13]);
    switch (modeu) {
    case 0: break;
    case 1:
        t0 *= 1.0 + prn() * slot[14];
        t1 *= 1.0 + prn() * slot[15];
        t2 *= 1.0 + prn() * slot[16];
        break;
    case 2:
        t0 *= 1.0 + rnorm() * slot[14];
        t1 *= 1.0 + rnorm() * slot[15];
        t2 *= 1.0 + rnorm() * slot[16];
        break;
    default: refuse_fluctuation_mode(modeu); keltar_abort(WEDGE_EXIT);
    }

    const WedgeLayer w{checked_int(slot[1] + 0.2),
                       checked_int(slot[2]),
                       slot[3],
                       slot[11],
                       slot[12],
                       slot[23],
                       slot[22]};
    if (refuse_density(w.rho) != 0) keltar_abort(WEDGE_EXIT);

    if (slot[7] >= 7.0) {
        curved_degrader(i_element, d_data, d_teilchen, t0, t1, t2, i_error);
        return;
    }

    const double ap = d_teilchen[P_M];
    const int zp = checked_int(d_teilchen[P_Z]);
    double a = d_teilchen[P_XP], b = d_teilchen[P_YP];
    // the entrance face lies half the axis thickness before the reference plane
    const double xe = d_teilchen[P_X] - a * t0 / (2000.0 * w.rho);
    const double ye = d_teilchen[P_Y] - b * t0 / (2000.0 * w.rho);

    double t_exit, d_path;
    if (!wedge_crossing(xe, a, b, t0, t1, t2, w.rho, true, &t_exit, &d_path)) {
        *i_error = 1;
        return;
    }
    if (run.i_primmode == 1 && wedge_reaction(slot, w, d_teilchen, t0, t1, t2, d_path, i_error))
        return;

    const double e0 = d_teilchen[P_E];
    double e = e0;
    int err = 0;
    sienver(ap, zp, 0, e0, w.i_aw, w.i_zw, d_path, e, 0.0, err);
    if (err != 0) {
        *i_error = 1;
        return;
    }
    const Kinematics k0 = kinematics(ap, e0);

    const double sigma_theta =
        layer_sigma_theta(ap, zp, e0, e, w.i_aw, w.i_zw, d_path, w.lr) * w.klwi;
    a += 1000.0 * sigma_theta * rnorm();
    b += 1000.0 * sigma_theta * rnorm();

    // the scattered ray meets the exit face elsewhere
    if (!wedge_crossing(xe, a, b, t0, t1, t2, w.rho, false, &t_exit, &d_path)) {
        *i_error = 1;
        return;
    }
    sienver(ap, zp, 0, e0, w.i_aw, w.i_zw, d_path, e, 0.0, err);
    if (err != 0) {
        *i_error = 1;
        return;
    }
    const Kinematics k = kinematics(ap, e);

    const double sigma_e = layer_sigma_e(ap, zp, e0, e, w.i_aw, w.i_zw, d_path, BOHR_WEDGE);
    e += sigma_e / ap * rnorm() * w.enstr;
    if (e <= 0.0) {
        *i_error = 1;
        return;
    }

    const double x = xe + a * (t_exit - t0 / 2.0) / (1000.0 * w.rho);
    const double y = ye + b * (t_exit - t0 / 2.0) / (1000.0 * w.rho);
    const double vz = (k.beta + k0.beta) / 2.0 * C_LIGHT /
                      std::sqrt(1.0 + (a / 1000.0) * (a / 1000.0) + (b / 1000.0) * (b / 1000.0));
    // the flight time takes the axis thickness as the element's length
    const double length = t0 / w.rho;

    d_teilchen[P_X] = x;
    d_teilchen[P_XP] = a;
    d_teilchen[P_Y] = y;
    d_teilchen[P_YP] = b;
    d_teilchen[P_E] = e;
    d_teilchen[P_W] *= ueberl(ap, zp, w.i_aw, w.i_zw, d_path, e0, e);
    const double dt = length / vz * 1e6;
    d_teilchen[P_T] += dt;
    d_teilchen[P_TOF] += dt;
    d_teilchen[P_DE] = (e0 - e) * ap;
}

} // namespace keltar
