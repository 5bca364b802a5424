// Beam generation: one ray of the primary beam per call, its coordinates
// drawn in pairs or jointly from the distributions the beam element names.
#include "core/random.h"
#include "optics/optics.h"

#include <cmath>
#include <cstdio>

namespace keltar {

namespace {

constexpr double MAX_ENERGY = 450000.0; // MeV/u
constexpr int ENERGY_EXIT = -22;        // no energy at or below MAX_ENERGY

// Pair modes that the pair sampler draws with the given x-x' mode: the joint
// modes 6 and 9 cover all three pairs, 7 and 8 all but energy-time.
bool pair_drawn_by_sigen(int xmode, int pair) {
    if (xmode == 6 || xmode == 9) return false;
    if (xmode == 7 || xmode == 8) return pair == 3;
    return true;
}

// Does the energy of a ray come out the same on every draw? So it does with
// an energy width of 0 in every mode, and with the offset mode 0.
bool energy_fixed(const double* slot) {
    const int xmode = checked_int(slot[7]);
    return slot[20] == 0.0 || (pair_drawn_by_sigen(xmode, 3) && checked_int(slot[19]) == 0);
}

void say_too_energetic() {
    std::printf("The incident energy is larger than 450 GeV/u!!\ncalculate again!!\n");
}

// A ray's energy from its drawn deviation, in % of E0.
double beam_energy(double e0, double deviation) {
    return e0 * (deviation / 100 + 1);
}

// The energy of every ray of a beam whose energy is fixed (energy_fixed):
// the deviation drawn as the draw makes it, by the same sampler, whose
// mode 0 takes no random number (centre + width; with a width of 0 every
// mode gives the centre).
double fixed_energy(const double* slot) {
    double deviation = 0;
    double time_deviation = 0;
    sigen(0, slot[20], slot[21], slot[22], slot[23], slot[24], &deviation, &time_deviation);
    return beam_energy(slot[2], deviation);
}

int refuse_energy(long draw) {
    std::printf("sibeam: no energy at or below 450 GeV/u after %ld draws; the run is stopped\n",
                draw);
    return ENERGY_EXIT;
}

} // namespace

int sibeam_refusal(int i_element, const Slots* d_data) {
    const double* s = d_data[i_element];
    if (!energy_fixed(s) || !(fixed_energy(s) > MAX_ENERGY)) return 0;
    say_too_energetic();
    return refuse_energy(1);
}

int sibeam_check(int i_element, Slots* d_data) {
    const double* slot = d_data[i_element];
    static constexpr const char* names[4] = {"", "x-x'", "y-y'", "energy-time"};
    const int xmode = checked_int(slot[7]);
    for (int pair = 1; pair <= 3; ++pair) {
        const int base = 7 + 6 * (pair - 1);
        if (!pair_drawn_by_sigen(xmode, pair)) continue;
        if (checked_int(slot[base]) == 5 && slot[base + 2] == 0.0) {
            std::printf("<E> beam: the %s pair in mode 5 needs a second width other than 0\n",
                        names[pair]);
            return 1;
        }
    }
    return 0;
}

void sigen(double mode, double max_1, double max_2, double r12, double ver_1, double ver_2,
           double* ray1, double* ray2) {
    *ray1 = ver_1;
    *ray2 = ver_2;
    int i_mode = checked_int(mode);
    switch (i_mode) {
    case 0:
        *ray1 += max_1;
        *ray2 += max_2;
        return;
    case 1: break;
    case 2:
        *ray1 += max_1 * rnorm();
        *ray2 += max_2 * rnorm();
        return;
    case 4:
    case 5: {
        double u1, u2;
        do {
            u1 = 1 - 2 * prn();
            u2 = 1 - 2 * prn();
        } while (u1 * u1 + u2 * u2 >= 1);
        *ray1 += max_1 * u1;
        *ray2 += max_2 * u2;
        if (i_mode == 5) *ray1 = *ray1 + std::tan(r12 * 3.14159265 / 180) * *ray2 * max_1 / max_2;
        return;
    }
    default:
        std::printf(" otherwise in sigen \n");
        std::printf(" not implemented up to now, program takes mode 1");
        // the line's own text ends without a line end; the next message
        // (the same one for the next ray) would run on behind it
        std::putchar('\n');
        break;
    }
    *ray1 += max_1 * (1 - 2 * prn());
    *ray2 += max_2 * (1 - 2 * prn());
}

namespace {
// n uniforms in (-1, 1), all drawn again until they lie inside the unit ball.
void uniform_in_unit_ball(double* u, int n) {
    double sum;
    do {
        sum = 0;
        for (int i = 0; i < n; ++i) {
            u[i] = 1 - 2 * prn();
            sum += u[i] * u[i];
        }
    } while (sum >= 1);
}
} // namespace

void siell6(double ver_1, double max_1, double ver_2, double max_2, double ver_3, double max_3,
            double ver_4, double max_4, double ver_5, double max_5, double ver_6, double max_6,
            double* ray_1, double* ray_2, double* ray_3, double* ray_4, double* ray_5,
            double* ray_6) {
    double u[6];
    uniform_in_unit_ball(u, 6);
    *ray_1 = ver_1 + max_1 * u[0];
    *ray_2 = ver_2 + max_2 * u[1];
    *ray_3 = ver_3 + max_3 * u[2];
    *ray_4 = ver_4 + max_4 * u[3];
    *ray_5 = ver_5 + max_5 * u[4];
    *ray_6 = ver_6 + max_6 * u[5];
}

void siell4(double ver_1, double max_1, double ver_2, double max_2, double ver_3, double max_3,
            double ver_4, double max_4, double* ray_1, double* ray_2, double* ray_3,
            double* ray_4) {
    double u[4];
    uniform_in_unit_ball(u, 4);
    *ray_1 = ver_1 + max_1 * u[0];
    *ray_2 = ver_2 + max_2 * u[1];
    *ray_3 = ver_3 + max_3 * u[2];
    *ray_4 = ver_4 + max_4 * u[3];
}

void siell8(double ver_1, double max_1, double ver_2, double max_2, double ver_3, double max_3,
            double ver_4, double max_4, double* ray_1, double* ray_2, double* ray_3,
            double* ray_4) {
    // spot (x, y) and angles (x', y') each uniform in an ellipse, independently
    double ux, uy, uxp, uyp;
    do {
        ux = 1 - 2 * prn();
        uy = 1 - 2 * prn();
    } while (ux * ux + uy * uy >= 1);
    do {
        uxp = 1 - 2 * prn();
        uyp = 1 - 2 * prn();
    } while (uxp * uxp + uyp * uyp >= 1);
    *ray_1 = ver_1 + max_1 * ux;
    *ray_2 = ver_2 + max_2 * uxp;
    *ray_3 = ver_3 + max_3 * uy;
    *ray_4 = ver_4 + max_4 * uyp;
}

void siell9(double ver_1, double max_1, double ver_2, double max_2, double ver_3, double max_3,
            double ver_4, double max_4, double ver_5, double max_5, double ver_6, double max_6,
            double* ray_1, double* ray_2, double* ray_3, double* ray_4, double* ray_5,
            double* ray_6) {
    if (run.b_check) std::printf("siell9------\n");
    *ray_1 = ver_1 + max_1 * rnorm();
    *ray_2 = ver_2 + max_2 * rnorm();
    *ray_3 = ver_3 + max_3 * rnorm();
    *ray_4 = ver_4 + max_4 * rnorm();
    *ray_5 = ver_5 + max_5 * rnorm();
    *ray_6 = ver_6 + max_6 * rnorm();
}

void sibeam(int i_element, int* /*i_data*/, Slots* d_data, double* d_teilchen, int* /*i_chpos*/,
            int i_z0, double d_a0) {
    if (run.b_check) std::printf("sibeam------\n");
    const double* s = d_data[i_element];
    double* t = d_teilchen;
    const double e0 = s[2];
    const double t0 = s[3];
    for (long draw = 1;; ++draw) {
        switch (checked_int(s[7])) {
        case 6:
            siell6(s[11], s[8], s[12], s[9], s[17], s[14], s[18], s[15], s[23], s[20], s[24], s[21],
                   &t[P_X], &t[P_XP], &t[P_Y], &t[P_YP], &t[P_E], &t[P_T]);
            break;
        case 7:
            siell4(s[11], s[8], s[12], s[9], s[17], s[14], s[18], s[15], &t[P_X], &t[P_XP], &t[P_Y],
                   &t[P_YP]);
            sigen(s[19], s[20], s[21], s[22], s[23], s[24], &t[P_E], &t[P_T]);
            break;
        case 8:
            siell8(s[11], s[8], s[12], s[9], s[17], s[14], s[18], s[15], &t[P_X], &t[P_XP], &t[P_Y],
                   &t[P_YP]);
            sigen(s[19], s[20], s[21], s[22], s[23], s[24], &t[P_E], &t[P_T]);
            break;
        case 9:
            siell9(s[11], s[8], s[12], s[9], s[17], s[14], s[18], s[15], s[23], s[20], s[24], s[21],
                   &t[P_X], &t[P_XP], &t[P_Y], &t[P_YP], &t[P_E], &t[P_T]);
            break;
        default:
            sigen(s[7], s[8], s[9], s[10], s[11], s[12], &t[P_X], &t[P_XP]);
            sigen(s[13], s[14], s[15], s[16], s[17], s[18], &t[P_Y], &t[P_YP]);
            sigen(s[19], s[20], s[21], s[22], s[23], s[24], &t[P_E], &t[P_T]);
            break;
        }
        t[P_E] = beam_energy(e0, t[P_E]);
        t[P_T] = t0 * (t[P_T] / 100 + 1);
        t[P_M] = d_a0;
        t[P_Z] = i_z0;
        t[P_ELEC] = s[6];
        t[P_TOF] = t[P_T];
        if (!(t[P_E] > MAX_ENERGY)) return;
        say_too_energetic();
        // A draw that uses no random number for the energy, or one that keeps
        // failing, would redraw for ever.
        if (energy_fixed(s) || draw >= optics.beam_redraw_limit) {
            refuse_energy(draw);
            keltar_abort(ENERGY_EXIT);
        }
    }
}

} // namespace keltar
