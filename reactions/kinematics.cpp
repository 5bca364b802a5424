// Reaction kinematics of the current ion on a target nucleus at rest.
#include "reactions/kinematics.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>

#include "core/keltar.h"
#include "core/random.h"
#include "nuclear/masses.h"

namespace keltar {

namespace {

constexpr double U = AMU;                // MeV
constexpr double U2 = 867681.1517718883; // u squared, MeV^2
constexpr double PI_SHORT = 3.14159265;  // the value inelastic scattering and evaporation use
constexpr double PI_FULL = 3.141592653589793;

const char* const BACKWARD =
    "*** warning backward scattered ions, KELTAR can't handle opposite direction.";

// Projectile on the target nucleus at rest, in the laboratory and the
// centre-of-mass frame.
struct Collision {
    double m1, m2;     // projectile and target mass, MeV
    double e1, p1, e2; // projectile energy and momentum, target energy
    double beta, gamma;
    double sqrt_s;
};

Collision collide(const double* in, double d_ap, int i_zt, int i_at) {
    Collision c;
    c.m1 = d_ap * U;
    c.m2 = simass(i_zt, i_at, 1) * U;
    const double g1 = in[4] / U + 1.0;
    c.e1 = c.m1 * g1;
    c.p1 = c.m1 * std::sqrt(g1 * g1 - 1.0);
    c.e2 = c.m2;
    const double e = c.e1 + c.e2;
    c.beta = c.p1 / e;
    c.gamma = 1.0 / std::sqrt(1.0 - c.beta * c.beta);
    c.sqrt_s = std::sqrt(e * e - c.p1 * c.p1);
    return c;
}

// Centre-of-mass frame to laboratory, along the beam axis.
void boost(const Collision& c, double& pz, double& e) {
    const double pz_old = pz;
    pz = c.gamma * (pz + c.beta * e);
    e = c.gamma * (e + c.beta * pz_old);
}

// Turns a momentum along the axis into the ion's direction x', y' (mrad):
// first in the x-z plane, then in the y-z plane.
void rotate_to_ion(const double* in, double& px, double& py, double& pz) {
    const double ax = std::atan(in[1] / 1000.0);
    const double ay = std::atan(in[3] / 1000.0);
    const double cx = std::cos(ax), sx = std::sin(ax);
    double x = px * cx + pz * sx;
    double z = -px * sx + pz * cx;
    px = x;
    pz = z;
    const double cy = std::cos(ay), sy = std::sin(ay);
    const double y = py * cy + pz * sy;
    z = -py * sy + pz * cy;
    py = y;
    pz = z;
}

// Product angles. A product without longitudinal momentum has no slopes:
// the angles then stay as they were (the caller reports no product).
void write_angles(double* in, double px, double py, double pz) {
    if (pz < 0.0) std::puts(BACKWARD);
    if (pz == 0.0) return;
    in[1] = 1000.0 * px / pz;
    in[3] = 1000.0 * py / pz;
}

// A projectile energy that is negative or not a number admits no reaction.
bool energy_ok(const double* in) {
    return in[4] >= 0.0;
}

// Emission energy (MeV) of one evaporated particle by the model i_distr; e_x
// and a are the excitation and mass number before the emission, t the
// temperature (only valid when has_t).
double emission_energy(int i_distr, double e_x, int a, double t) {
    switch (i_distr) {
    case 1: return 1.7;
    case 2: return 2.0 * std::sqrt(10.0 * e_x / a);
    case 3: return 2.0 * t;
    case 11: return rMB(1.1333333333333333);
    case 12: return rMB(2.0 * std::sqrt(10.0 * e_x / a) / 1.5);
    case 13: return rMB(2.0 * t / 1.5);
    case 21: return rMB2(0.85);
    case 22: return rMB2(std::sqrt(10.0 * e_x / a));
    case 23: return rMB2(t);
    default: return 2.0 * t;
    }
}

bool uses_temperature(int i_distr) {
    return !(i_distr == 1 || i_distr == 2 || i_distr == 11 || i_distr == 12 || i_distr == 21 ||
             i_distr == 22);
}

// One evaporation stage (protons when proton is true, else neutrons). The
// compound nucleus (z, a) with excitation e_x and centre-of-mass momentum
// mom[3] loses particles while it can.
void evaporate(bool proton, int z_stop, int i_distr, int& z, int& a, double& e_x, double* mom) {
    const double m_e_u = proton ? simass(1, 1, 1) : simass(0, 1, 1);
    for (;;) {
        if (proton ? !(z > z_stop) : !(e_x > 0.0)) return;
        const int z_r = proton ? z - 1 : z;
        const int a_r = a - 1;
        // the residue must stay a nucleus: at least one nucleon, and no
        // more protons than nucleons
        if (a_r < 1 || z_r < 0 || z_r > a_r) return;
        const double m_c_u = simass(z, a, 1);
        const double m_r_u = simass(z_r, a_r, 1);
        const double m_r = m_r_u * U, m_e = m_e_u * U;
        const double s = (m_r_u + m_e_u - m_c_u) * U;
        if (e_x - s <= 0.0) return;
        // below eleven nucleons the temperature's level density has no value
        const int a11 = a / 11;
        if (a11 == 0 && uses_temperature(i_distr)) return;
        const double t = a11 > 0 ? std::sqrt((e_x - s) / a11) : 0.0;
        double e = emission_energy(i_distr, e_x, a, t);
        if (proton)
            e += (z - 1) * 1.44 / 1.87 / (std::pow(m_r_u, 1.0 / 3.0) + std::pow(m_e_u, 1.0 / 3.0));
        const double e_r = e * m_e / m_r;
        if (e_x < s + e + e_r) return;
        const double p = std::sqrt((m_e + e) * (m_e + e) - m_e * m_e);
        const double th = std::acos(2.0 * prn() - 1.0);
        const double ph = 2.0 * prn() * PI_SHORT;
        mom[0] -= p * std::sin(th) * std::cos(ph);
        mom[1] -= p * std::sin(th) * std::sin(ph);
        mom[2] -= p * std::cos(th);
        z = z_r;
        a = a_r;
        e_x -= s + e + e_r;
        if (run.b_check)
            std::printf(proton ? "fusion:proton emission E_p=%lf\n"
                               : "fusion:neutron emission E_n=%lf\n",
                        e);
    }
}

// Fusion-fission total kinetic energy (MeV); false for an unknown model.
bool fission_tke(int i_distr, int z, double m, int z_f, double a_f, double* tke) {
    const double third = 1.0 / 3.0;
    switch (i_distr) {
    case 1: *tke = 0.1071 * z * z / std::pow(m, third) + 22.2; return true;
    case 2: *tke = 0.14 * z * z / std::pow(m, third) - 30.0; return true;
    case 3:
        *tke = 0.755 * z_f * (z - z_f) / (std::pow(a_f, third) + std::pow(m - a_f, third)) + 7.3;
        return true;
    case 4:
        *tke = 1.43996 * z_f * (z - z_f) /
               (1.64333 * (std::pow(a_f, third) + std::pow(m - a_f, third)) + 2.0);
        return true;
    default: return false;
    }
}

} // namespace

void say_once(bool& said, const char* format, ...) {
    if (said) return;
    said = true;
    va_list args;
    va_start(args, format);
    std::vprintf(format, args);
    va_end(args);
}

int reaction_inelastic_scattering(double* in, double ex3, double ex4, double thmin, double thmax,
                                  int i_zp, double d_ap, int i_zt, int i_at, int i_zf,
                                  double d_af) {
    const double m3 = d_af * U + ex3;
    const int z_r = i_zp + i_zt - i_zf;
    const int a_r = static_cast<int>(i_at + d_ap - d_af + 0.5);
    const double m4 = simass(z_r, a_r, 1) * U + ex4;

    if (!energy_ok(in)) {
        in[4] = 0.0;
        return 1;
    }
    const Collision c = collide(in, d_ap, i_zt, i_at);
    const double e1s = c.gamma * (c.e1 - c.beta * c.p1);
    const double e2s = c.gamma * c.e2;
    const double w = e1s + e2s;

    double h = prn();
    double th = std::acos(2.0 * h - 1.0);
    if (0.0 <= thmin && thmin < thmax && thmax <= 180.0) {
        const double c_min = (std::cos(thmin * PI_SHORT / 180.0) + 1.0) / 2.0;
        const double c_max = (std::cos(thmax * PI_SHORT / 180.0) + 1.0) / 2.0;
        h = (c_max - c_min) * h + c_min;
        // the short pi can put 2h - 1 a hair outside [-1, 1]
        th = std::acos(std::fmax(-1.0, std::fmin(1.0, 2.0 * h - 1.0)));
    } else {
        std::puts("*** warning inconsistent angular range for theta, use 0-180deg.");
    }
    const double ph = 2.0 * prn() * PI_SHORT;

    const double w2 = w * w;
    const double m32 = m3 * m3, m42 = m4 * m4;
    const double lambda = w2 * w2 + (m32 - m42) * (m32 - m42) - 2.0 * w2 * (m32 + m42);
    // An ejectile without mass has no energy per nucleon to report.
    if (lambda < 0.0 || !(m3 > 0.0) || !(m4 >= 0.0) || std::isnan(lambda)) {
        std::puts("*** error in kinematics, argument of sqrt<0 ");
        in[4] = 0.0;
        return 1;
    }
    const double ps = std::sqrt(lambda) / (2.0 * w);
    double px = ps * std::sin(th) * std::cos(ph);
    double py = ps * std::sin(th) * std::sin(ph);
    double pz = ps * std::cos(th);
    double e3 = std::sqrt(ps * ps + m32);
    boost(c, pz, e3);
    rotate_to_ion(in, px, py, pz);
    write_angles(in, px, py, pz);
    if (pz > 0.0) {
        in[4] = (e3 - m3) / (m3 / U);
        in[6] = (m3 - ex3) / U;
        in[7] = i_zf;
        return 0;
    }
    in[4] = 0.0;
    return 1;
}

int reaction_fusion(double* in, double /*ex3*/, double /*ex4*/, double /*thmin*/, double /*thmax*/,
                    int i_zp, double d_ap, int i_zt, int i_at, int i_zf, double /*d_af*/,
                    int i_distr) {
    if (!energy_ok(in)) {
        in[4] = 0.0;
        return -1;
    }
    int z = i_zp + i_zt;
    int a = static_cast<int>(d_ap + 0.5) + i_at;
    const Collision c = collide(in, d_ap, i_zt, i_at);
    double e_x = c.sqrt_s - simass(z, a, 1) * U;
    double mom[3] = {0.0, 0.0, 0.0};

    evaporate(true, i_zf, i_distr, z, a, e_x, mom);
    evaporate(false, 0, i_distr, z, a, e_x, mom);

    const double m3 = simass(z, a, 1) * U;
    double px = mom[0], py = mom[1], pz = mom[2];
    double e3 = std::sqrt(m3 * m3 + px * px + py * py + pz * pz);
    boost(c, pz, e3);
    rotate_to_ion(in, px, py, pz);
    write_angles(in, px, py, pz);
    if (pz > 0.0 && e3 > m3 && m3 > 0.0) {
        in[4] = (e3 - m3) / (m3 / U);
        in[6] = m3 / U;
        in[7] = z;
        return 0;
    }
    in[4] = 0.0;
    return -1;
}

int reaction_fusion_fission(double* in, double /*ex3*/, double /*ex4*/, double /*thmin*/,
                            double /*thmax*/, int i_zp, double d_ap, int i_zt, int i_at, int i_zf,
                            double d_af, int i_distr, double d_gold) {
    const int z = i_zp + i_zt;
    const int a = static_cast<int>(d_ap + 0.2) + i_at;
    const double m = simass(z, a, 1);
    double tke = 0.0;
    if (!fission_tke(i_distr, z, m, i_zf, d_af, &tke)) {
        std::printf("fusion-fission: no kinetic-energy formula for distribution %d\n", i_distr);
        in[4] = 0.0;
        return -1;
    }
    if (!energy_ok(in)) {
        in[4] = 0.0;
        return -1;
    }
    const Collision c = collide(in, d_ap, i_zt, i_at);
    const double v = c.beta * C_LIGHT;
    const double xs = in[1] / 1000.0, ys = in[3] / 1000.0;
    const double vz = v / std::sqrt(1.0 + xs * xs + ys * ys);
    const double vx = vz * xs, vy = vz * ys;

    // A fragment heavier than the compound nucleus (models 3 and 4 give it no
    // kinetic energy), a negative kinetic energy or a spread beyond the speed
    // of light leaves no product. The ray is lost each time; the cause is
    // said the first time only, so that the ray loop formats nothing after.
    FissionNotes& told = fusion_fission_notes;
    if (!(d_af > 0.0 && d_af <= m)) {
        say_once(told.heavy_fragment,
                 "<W> fusion-fission: fragment Z=%d, A=%.2f is heavier than the compound Z=%d, "
                 "A=%.2f (model %d): no fragment is formed and the ray is lost (reported once per "
                 "run)\n",
                 i_zf, d_af, z, m, i_distr);
        in[4] = 0.0;
        return -1;
    }
    if (!(tke >= 0.0)) {
        say_once(told.negative_tke,
                 "<W> fusion-fission: model %d gives fragment Z=%d, A=%.2f of the compound Z=%d, "
                 "A=%d a total kinetic energy of %f MeV: no fragment is formed and the ray is "
                 "lost (reported once per run)\n",
                 i_distr, i_zf, d_af, z, a, tke);
        in[4] = 0.0;
        return -1;
    }
    const double b2 = 2.0 * tke / U * (m - d_af) / (m * d_af);
    const int n = std::abs(static_cast<int>(std::fmax(-1e9, std::fmin(1e9, d_gold))));
    double bf = std::sqrt(b2) * (1.0 + 0.1 * n * rnorm());
    if (!(std::fabs(bf) < 1.0)) {
        say_once(told.faster_than_light,
                 "<W> fusion-fission: model %d gives fragment Z=%d, A=%.2f a speed of %f c "
                 "(velocity spread %d): no fragment is formed and the ray is lost (reported once "
                 "per run)\n",
                 i_distr, i_zf, d_af, std::fabs(bf), n);
        in[4] = 0.0;
        return -1;
    }
    const double gf = 1.0 / std::sqrt(1.0 - bf * bf);
    const double p_abs = bf * gf * U * d_af;

    const double kappa = 2.0 * prn() - 1.0;
    const double phi = prn() * 2.0 * PI_FULL;
    const double st = std::sqrt(1.0 - kappa * kappa);
    const double pth = p_abs * st * std::cos(phi); // along x in the compound frame
    const double pph = p_abs * st * std::sin(phi); // along y
    double ppar = p_abs * kappa;
    const double ec = std::sqrt(d_af * U * d_af * U + p_abs * p_abs);
    ppar = c.gamma * (ppar + c.beta * ec);

    double px, py, pz;
    const double vh = std::sqrt(vx * vx + vy * vy);
    if (vh > 1e-10) {
        px = ppar * vx / v + pth * vz * vx / (v * vh) - pph * vy / vh;
        py = ppar * vy / v + pth * vz * vy / (v * vh) + pph * vx / vh;
        pz = ppar * vz / v - pth * vh / v;
    } else {
        const double phi2 = 2.0 * prn() * PI_FULL;
        px = pth * std::cos(phi2) - pph * std::sin(phi2);
        py = pth * std::sin(phi2) + pph * std::cos(phi2);
        pz = ppar;
    }
    // A fragment flying backwards would come out with mirrored slopes.
    if (!(pz > 0.0)) {
        std::puts(BACKWARD);
        in[4] = 0.0;
        return -1;
    }
    const double p_lab = std::sqrt(px * px + py * py + pz * pz);
    in[1] = 1000.0 * px / pz;
    in[3] = 1000.0 * py / pz;
    in[4] = std::sqrt((p_lab / d_af) * (p_lab / d_af) + U2) - U;
    in[6] = d_af;
    in[7] = i_zf;
    in[8] = 0.0;
    return 0;
}

int reaction_radiative_capture(double* in, double /*ex3*/, double /*ex4*/, double /*thmin*/,
                               double /*thmax*/, int i_zp, double d_ap, int i_zt, int i_at,
                               int /*i_zf*/, double /*d_af*/, int /*i_distr*/) {
    if (!energy_ok(in)) {
        in[4] = 0.0;
        return -1;
    }
    const int z = i_zp + i_zt;
    const int a = static_cast<int>(d_ap + 0.5) + i_at;
    const double m3 = simass(z, a, 1) * U;
    const Collision c = collide(in, d_ap, i_zt, i_at);
    double px = 0.0, py = 0.0;
    double pz = c.gamma * c.beta * m3;
    const double e3 = c.gamma * m3;
    rotate_to_ion(in, px, py, pz);
    write_angles(in, px, py, pz);
    if (pz > 0.0 && m3 > 0.0) {
        in[4] = (e3 - m3) / (m3 / U);
        in[6] = m3 / U;
        in[7] = z;
        return 0;
    }
    in[4] = 0.0;
    return -1;
}

} // namespace keltar
