// keltar_splinegen: writes approximate energy-loss spline files for trying
// the program and for test fixtures. For a material (an element by atomic
// number, or one of the compounds with a built-in composition) it writes
// the files of all 120 projectile elements the material registry loads, in
// the reader's format, plain and/or gzip-compressed.
//
// Physics (textbook approximations, no tabulated stopping data):
//  - electronic stopping: Bethe with the Bloch and leading Mott terms and
//    an effective charge z (1 - exp(-130 beta / z^(2/3))), joined smoothly
//    (value and slope) below the stopping maximum to S ~ sqrt(E);
//  - range R(E) = integral of m/S dE from 0;
//  - range variance from Bohr's energy-loss straggling;
//  - angular variance from the Highland-constant multiple-scattering
//    formula with the radiation length of Tsai's formula, stored as
//    A(E) = -(variance gathered from the top knot down to E), so that the
//    differences the program takes keep single-precision accuracy at high
//    energies.
// Each quantity is a clamped cubic B-spline with double interior knots
// (piecewise cubic Hermite from values and slopes at the knots), with
// slopes limited so that the coefficients, and so the splines, are
// monotone: R strictly increasing, the variances non-decreasing.
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <numbers>
#include <string>
#include <vector>

#include "matter/registry.h"
#include "util/child_process.h"

namespace {

using keltar::enlos_material_name;
using keltar::enlos_projectile_name;

constexpr double ME = 0.51099895;    // electron mass, MeV
constexpr double AMU = 931.4940428;  // MeV
constexpr double K_BETHE = 0.307075; // 4 pi N_A r_e^2 m_e c^2, MeV cm2/mol
constexpr double K_BOHR = 0.15692;   // 4 pi N_A r_e^2 (m_e c^2)^2, MeV2 cm2/mol
constexpr double ALPHA = 1.0 / 137.035999;
constexpr double HIGHLAND = 13.6; // MeV
constexpr double E_TOP_LOG = 3.5; // top knot 10^3.5 = 3162 MeV/u
constexpr double E_LOW_LOG = -3.0;
constexpr int KNOTS_PER_DECADE = 10;
constexpr double E_SCATTER_FLOOR = 0.1; // MeV/u; below it the scattering power is held

// Standard atomic weights (u) of elements 1..99 (mass number of a long-lived
// isotope for elements without a stable one).
const double atomic_weight[100] = {
    0,      1.008,  4.0026, 6.94,   9.0122, 10.81,  12.011, 14.007, 15.999, 18.998, 20.180, 22.990,
    24.305, 26.982, 28.085, 30.974, 32.06,  35.45,  39.948, 39.098, 40.078, 44.956, 47.867, 50.942,
    51.996, 54.938, 55.845, 58.933, 58.693, 63.546, 65.38,  69.723, 72.630, 74.922, 78.971, 79.904,
    83.798, 85.468, 87.62,  88.906, 91.224, 92.906, 95.95,  98.0,   101.07, 102.91, 106.42, 107.87,
    112.41, 114.82, 118.71, 121.76, 127.60, 126.90, 131.29, 132.91, 137.33, 138.91, 140.12, 140.91,
    144.24, 145.0,  150.36, 151.96, 157.25, 158.93, 162.50, 164.93, 167.26, 168.93, 173.05, 174.97,
    178.49, 180.95, 183.84, 186.21, 190.23, 192.22, 195.08, 196.97, 200.59, 204.38, 207.2,  208.98,
    209.0,  210.0,  222.0,  223.0,  226.0,  227.0,  232.04, 231.04, 238.03, 237.0,  244.0,  243.0,
    247.0,  247.0,  251.0,  252.0,
};

// Elements that are gases at room temperature (written as igas).
bool is_gas_element(int z) {
    return z == 1 || z == 2 || z == 7 || z == 8 || z == 9 || z == 10 || z == 17 || z == 18 ||
           z == 36 || z == 54 || z == 86;
}

// Mean excitation energy (eV) of an element: common values where they are
// well known, else the usual empirical formulas.
double excitation_energy(int z) {
    switch (z) {
    case 1: return 19.2;
    case 2: return 41.8;
    case 3: return 40.0;
    case 4: return 63.7;
    case 6: return 78.0;
    case 7: return 82.0;
    case 8: return 95.0;
    case 10: return 137.0;
    case 13: return 166.0;
    case 14: return 173.0;
    case 18: return 188.0;
    case 26: return 286.0;
    case 29: return 322.0;
    case 47: return 470.0;
    case 74: return 727.0;
    case 79: return 790.0;
    case 82: return 823.0;
    case 92: return 890.0;
    default: break;
    }
    if (z < 13) return z * (12.0 + 7.0 / z);
    return z * (9.76 + 58.8 * std::pow(double(z), -1.19));
}

struct Component {
    int z;
    double count; // relative number of atoms
    double mass;  // u
};

struct Material {
    int code = 0;
    std::vector<Component> parts;
    double i_mean = 0; // eV; 0: Bragg additivity of the components
    bool gas = false;
};

// Components from mass fractions: atoms in proportion to w / A.
std::vector<Component> by_mass(std::initializer_list<std::pair<int, double>> fractions) {
    std::vector<Component> parts;
    for (auto [z, w] : fractions)
        parts.push_back({z, 100.0 * w / atomic_weight[z], atomic_weight[z]});
    return parts;
}

std::vector<Component> by_atoms(std::initializer_list<std::pair<int, double>> atoms) {
    std::vector<Component> parts;
    for (auto [z, n] : atoms) parts.push_back({z, n, atomic_weight[z]});
    return parts;
}

bool make_material(int code, Material& m) {
    m.code = code;
    if (code >= 1 && code <= 99) {
        m.parts = {{code, 1.0, atomic_weight[code]}};
        m.gas = is_gas_element(code);
        return true;
    }
    switch (code) {
    case 201: m.parts = by_atoms({{6, 9}, {1, 10}}), m.i_mean = 64.7; break; // polyvinyltoluene
    case 202:
        m.parts = by_atoms({{7, 1.5617}, {8, 0.4192}, {18, 0.0093}}), m.i_mean = 85.7;
        m.gas = true;
        break;
    case 203: m.parts = by_atoms({{6, 1}, {1, 2}}), m.i_mean = 57.4; break;
    case 204: m.parts = by_atoms({{1, 1}}), m.i_mean = 21.8; break;
    case 205: m.parts = {{1, 1.0, 2.0141}}, m.i_mean = 21.8; break;
    case 206: m.parts = by_atoms({{1, 2}, {8, 1}}), m.i_mean = 75.0; break;
    case 207: m.parts = by_atoms({{6, 1}}), m.i_mean = 81.0; break;
    case 208: // borosilicate glass
        m.parts =
            by_mass({{5, 0.040}, {8, 0.540}, {11, 0.028}, {13, 0.012}, {14, 0.377}, {19, 0.003}});
        m.i_mean = 134.0;
        break;
    case 209: m.parts = by_mass({{13, 0.97}, {12, 0.03}}); break;
    case 210:
        m.parts = by_atoms({{18, 0.7}, {6, 0.3}, {8, 0.6}});
        m.gas = true;
        break;
    case 211:
        m.parts = by_atoms({{6, 1}, {9, 4}});
        m.gas = true;
        break;
    case 212:
        m.parts = by_atoms({{6, 4}, {1, 10}}), m.i_mean = 48.3;
        m.gas = true;
        break;
    case 213: m.parts = by_atoms({{6, 22}, {1, 10}, {7, 2}, {8, 5}}), m.i_mean = 79.6; break;
    case 214: m.parts = by_atoms({{6, 10}, {1, 8}, {8, 4}}), m.i_mean = 78.7; break;
    case 215: m.parts = by_atoms({{11, 1}, {9, 1}}); break;
    case 216:
        m.parts = by_atoms({{18, 0.9}, {6, 0.1}, {1, 0.4}});
        m.gas = true;
        break;
    case 217: m.parts = by_atoms({{6, 1}, {1, 2}}), m.i_mean = 56.0; break;
    case 218: m.parts = by_atoms({{96, 1}, {8, 2}}); break;
    case 219: m.parts = by_atoms({{14, 1}, {8, 2}}), m.i_mean = 139.2; break;
    case 220: // HAVAR
        m.parts = by_mass({{27, 0.425},
                           {24, 0.20},
                           {26, 0.175},
                           {28, 0.13},
                           {74, 0.028},
                           {42, 0.024},
                           {25, 0.016},
                           {6, 0.002}});
        break;
    default: return false;
    }
    return true;
}

// Tsai's radiation length (mg/cm2) of an element of mass a (u).
double radiation_length(int z, double a) {
    const double az = ALPHA * z, az2 = az * az;
    double f = 1.202 * az2 - 1.0369 * az2 * az2 + 1.008 * az2 * az2 * az2 / (1.0 + az2);
    return 716.405 * 1000.0 * a /
           (z * z * (std::log(184.15 / std::cbrt(double(z))) - f) +
            z * std::log(1194.0 / std::pow(double(z), 2.0 / 3.0)));
}

// Mass of the tabulated projectile (u): mass number from its name and a
// liquid-drop binding energy.
double projectile_mass(int z) {
    const char* name = enlos_projectile_name(z);
    // "U238", or "113X284" for elements without a symbol
    const char* digits = name[0] >= '0' && name[0] <= '9' ? std::strchr(name, 'X') + 1
                                                          : name + std::strcspn(name, "0123456789");
    int a = std::atoi(digits);
    if (a == 1) return 1.00782503;
    int n = a - z;
    double a3 = std::cbrt(double(a));
    double b = 15.8 * a - 18.3 * a3 * a3 - 0.714 * z * (z - 1) / a3 -
               23.2 * double(a - 2 * z) * (a - 2 * z) / a;
    if (z % 2 == 0 && n % 2 == 0) b += 12.0 / std::sqrt(double(a));
    if (z % 2 == 1 && n % 2 == 1) b -= 12.0 / std::sqrt(double(a));
    if (b < 0) b = 0;
    return z * 1.00782503 + n * 1.00866492 - b / AMU;
}

// Stopping of one projectile element in one material.
struct Stopping {
    const Material* mat;
    int z;
    double m;           // projectile mass, u
    double zeta_over_a; // electrons per u of the material
    double inv_x0;      // 1 / radiation length, per mg/cm2
    double e_join = 0;  // below it S = s_join (E / e_join)^0.5
    double s_join = 0;

    double z_eff(double beta) const {
        return z * (1.0 - std::exp(-130.0 * beta / std::pow(double(z), 2.0 / 3.0)));
    }

    static double beta_of(double e) {
        double gamma = 1.0 + e / AMU;
        return std::sqrt(1.0 - 1.0 / (gamma * gamma));
    }

    // Bethe stopping of the whole ion, MeV per g/cm2.
    double bethe(double e) const {
        double gamma = 1.0 + e / AMU;
        double beta2 = 1.0 - 1.0 / (gamma * gamma);
        double beta = std::sqrt(beta2);
        double q = z_eff(beta);
        double y = q * ALPHA / beta, y2 = y * y;
        double bloch = 0.0;
        for (int n = 1; n <= 60; ++n) bloch -= y2 / (n * (n * n + y2));
        bloch -= y2 / (2.0 * 60.5 * 60.5); // tail of the sum
        double mott = std::numbers::pi * q * ALPHA * beta / 2.0;
        double x0 = 2.0 * ME * 1e6 * beta2 * gamma * gamma;
        double sum_zl = 0.0, sum_a = 0.0;
        for (const Component& c : mat->parts) {
            double i_ev = mat->i_mean > 0 ? mat->i_mean : excitation_energy(c.z);
            double lb = std::log(1.0 + x0 / i_ev) - beta2;
            // a net negative correction is folded in smoothly (value and
            // slope) so that the log term stays positive at low velocities
            double corr = bloch + mott;
            double l = corr >= 0 ? lb + corr : lb * lb / (lb - corr);
            sum_zl += c.count * c.z * l;
            sum_a += c.count * c.mass;
        }
        return K_BETHE * q * q / beta2 * sum_zl / sum_a;
    }

    // Finds the join below the stopping maximum where the logarithmic slope
    // of the Bethe form falls to 1/2, so value and slope match sqrt(E).
    void join() {
        const double step = std::pow(10.0, 0.005);
        double e = 100.0;
        double s_hi = bethe(e);
        double e_max = e, s_max = s_hi;
        bool rising = false;
        for (int i = 0; i < 1400; ++i) { // down to 1e-5 MeV/u
            double e_lo = e / step;
            double s_lo = bethe(e_lo);
            double slope = std::log(s_hi / s_lo) / std::log(step);
            if (slope > 0) rising = true;
            if (rising && slope >= 0.5) {
                e_join = e;
                s_join = s_hi;
                return;
            }
            e = e_lo;
            s_hi = s_lo;
            if (s_hi > s_max) e_max = e, s_max = s_hi;
        }
        // no such point: join at the maximum (value only)
        e_join = e_max;
        s_join = s_max;
    }

    // Stopping of the whole ion, MeV per mg/cm2.
    double stopping(double e) const {
        double s = e >= e_join ? bethe(e) : s_join * std::sqrt(e / e_join);
        return s * 1e-3;
    }

    // Slopes dR/dE, d(var R)/dE, dA/dE at energy e (MeV/u).
    void slopes(double e, double out[3]) const {
        double s = stopping(e);
        double gamma = 1.0 + e / AMU;
        double beta2 = 1.0 - 1.0 / (gamma * gamma);
        double q =
            e >= e_join ? z_eff(std::sqrt(beta2)) : z_eff(beta_of(e_join)) * std::sqrt(e / e_join);
        double omega2 = K_BOHR * 1e-3 * q * q * zeta_over_a * (1.0 - beta2 / 2.0) / (1.0 - beta2);
        double es = std::max(e, E_SCATTER_FLOOR);
        double pbeta = m * std::sqrt(es * (es + 2.0 * AMU)) * beta_of(es);
        double theta2 = std::pow(HIGHLAND * z / pbeta, 2) * inv_x0;
        out[0] = m / s;
        out[1] = omega2 * m / (s * s * s);
        out[2] = theta2 * m / s;
    }
};

const double gl_x[8] = {-0.9602898564975363, -0.7966664774136267, -0.5255324099163290,
                        -0.1834346424956498, 0.1834346424956498,  0.5255324099163290,
                        0.7966664774136267,  0.9602898564975363};
const double gl_w[8] = {0.1012285362903763, 0.2223810344533745, 0.3137066458778873,
                        0.3626837833783620, 0.3626837833783620, 0.3137066458778873,
                        0.2223810344533745, 0.1012285362903763};

struct Spline {
    int n = 0, k = 4;
    std::vector<double> t, b;
};

// Clamped cubic with double interior knots through values f with slopes d
// at the knots x, slopes limited to keep the coefficients monotone.
Spline hermite(const std::vector<double>& x, const std::vector<double>& f, std::vector<double> d) {
    const size_t last = x.size() - 1;
    for (size_t i = 0; i <= last; ++i) {
        double lim = HUGE_VAL;
        if (i > 0) lim = std::min(lim, 1.4 * (f[i] - f[i - 1]) / (x[i] - x[i - 1]));
        if (i < last) lim = std::min(lim, 1.4 * (f[i + 1] - f[i]) / (x[i + 1] - x[i]));
        d[i] = std::max(0.0, std::min(d[i], lim));
    }
    Spline s;
    for (int j = 0; j < 4; ++j) s.t.push_back(x[0]);
    for (size_t i = 1; i < last; ++i) s.t.insert(s.t.end(), 2, x[i]);
    for (int j = 0; j < 4; ++j) s.t.push_back(x[last]);
    s.b.push_back(f[0]);
    for (size_t i = 0; i < last; ++i) {
        double h = x[i + 1] - x[i];
        s.b.push_back(f[i] + h * d[i] / 3.0);
        s.b.push_back(f[i + 1] - h * d[i + 1] / 3.0);
    }
    s.b.push_back(f[last]);
    s.n = int(s.b.size());
    return s;
}

void put_spline(std::string& out, const Spline& s) {
    char buf[64];
    snprintf(buf, sizeof buf, "%d %d\n", s.n, s.k);
    out += buf;
    auto row = [&](const std::vector<double>& v) {
        for (size_t i = 0; i < v.size(); ++i) {
            snprintf(buf, sizeof buf, "%.8e%c", v[i],
                     (i % 6 == 5 || i + 1 == v.size()) ? '\n' : ' ');
            out += buf;
        }
    };
    row(s.t);
    row(s.b);
}

// True when the float values that the reader will hold are (strictly)
// increasing.
bool monotone(const std::vector<double>& b, bool strict) {
    for (size_t i = 1; i < b.size(); ++i) {
        float lo = float(b[i - 1]), hi = float(b[i]);
        if (strict ? !(hi > lo) : !(hi >= lo)) return false;
    }
    return true;
}

bool file_text(const Material& mat, int zp, std::string& out) {
    Stopping st;
    st.mat = &mat;
    st.z = zp;
    st.m = projectile_mass(zp);
    double sum_z = 0, sum_a = 0, inv_x0 = 0;
    for (const Component& c : mat.parts) {
        sum_z += c.count * c.z;
        sum_a += c.count * c.mass;
    }
    for (const Component& c : mat.parts)
        inv_x0 += (c.count * c.mass / sum_a) / radiation_length(c.z, c.mass);
    st.zeta_over_a = sum_z / sum_a;
    st.inv_x0 = inv_x0;
    st.join();

    // knots: 0 and a logarithmic grid up to the top
    std::vector<double> x{0.0};
    int steps = int(std::lround((E_TOP_LOG - E_LOW_LOG) * KNOTS_PER_DECADE));
    for (int j = 0; j <= steps; ++j)
        x.push_back(std::pow(10.0, E_LOW_LOG + double(j) / KNOTS_PER_DECADE));

    const size_t nk = x.size();
    std::vector<double> f[3], d[3];
    for (int q = 0; q < 3; ++q) {
        f[q].assign(nk, 0.0);
        d[q].assign(nk, 0.0);
    }
    double g[3];
    for (size_t i = 1; i < nk; ++i) {
        double a = x[i - 1], b = x[i], sum[3] = {0, 0, 0};
        for (int p = 0; p < 8; ++p) {
            double e, w;
            if (i == 1) { // E = u^2 takes out the 1/sqrt(E) of the first interval
                double u = 0.5 * std::sqrt(b) * (gl_x[p] + 1.0);
                e = u * u;
                w = 0.5 * std::sqrt(b) * gl_w[p] * 2.0 * u;
            } else {
                e = 0.5 * (a + b) + 0.5 * (b - a) * gl_x[p];
                w = 0.5 * (b - a) * gl_w[p];
            }
            st.slopes(e, g);
            for (int q = 0; q < 3; ++q) sum[q] += w * g[q];
        }
        st.slopes(b, g);
        for (int q = 0; q < 3; ++q) {
            f[q][i] = f[q][i - 1] + sum[q];
            d[q][i] = g[q];
        }
    }
    for (int q = 0; q < 3; ++q) d[q][0] = HUGE_VAL; // limited to the secant below
    // angular variance relative to the top knot
    const double top = f[2][nk - 1];
    for (double& v : f[2]) v -= top;

    Spline sp[3];
    for (int q = 0; q < 3; ++q) sp[q] = hermite(x, f[q], d[q]);
    if (!monotone(sp[0].b, true) || !monotone(sp[1].b, false) || !monotone(sp[2].b, false)) {
        fprintf(stderr, "keltar_splinegen: no monotone spline for Z_p=%d in %s\n", zp,
                enlos_material_name(mat.code));
        return false;
    }

    char buf[160];
    out.clear();
    snprintf(buf, sizeof buf, "%d %.6f\n%d\n", zp, st.m, int(mat.parts.size()));
    out += buf;
    for (const Component& c : mat.parts) {
        double i_ev = mat.i_mean > 0 ? mat.i_mean : excitation_energy(c.z);
        snprintf(buf, sizeof buf, "%d %.6e %.6e %.6e\n", c.z, c.count, i_ev, c.mass);
        out += buf;
    }
    snprintf(buf, sizeof buf, "%.6e %d %.6e\n", 0.0, mat.gas ? 1 : 0, 0.0);
    out += buf;
    for (const Spline& s : sp) put_spline(out, s);
    return true;
}

bool write_plain(const std::string& path, const std::string& text) {
    FILE* fp = fopen(path.c_str(), "w");
    if (!fp) {
        fprintf(stderr, "keltar_splinegen: cannot write %s: %s\n", path.c_str(), strerror(errno));
        return false;
    }
    bool ok = fwrite(text.data(), 1, text.size(), fp) == text.size();
    ok = (fclose(fp) == 0) && ok;
    if (!ok) fprintf(stderr, "keltar_splinegen: write error on %s\n", path.c_str());
    return ok;
}

// Compresses the listed files in place with one gzip child ("gzip -f -k -n
// -- files", an argument vector, no shell): one process per material
// instead of one per file, as starting a process can be slow. With keep,
// the plain files stay; otherwise they are removed afterwards.
bool gzip_files(const std::vector<std::string>& files, bool keep) {
    if (files.empty()) return true;
    std::vector<const char*> argv{"gzip", "-f", "-k", "-n", "--"};
    for (const std::string& f : files) argv.push_back(f.c_str());
    argv.push_back(nullptr);
    int st = keltar::child_run(argv.data());
    if (st != 0) {
        fprintf(stderr, "keltar_splinegen: gzip failed (status %d)\n", st);
        return false;
    }
    bool ok = true;
    if (!keep)
        for (const std::string& f : files)
            if (std::remove(f.c_str()) != 0) {
                fprintf(stderr, "keltar_splinegen: cannot remove %s\n", f.c_str());
                ok = false;
            }
    return ok;
}

int material_code(const char* arg) {
    char* end;
    long v = strtol(arg, &end, 10);
    if (*arg && *end == '\0') return (v >= 1 && v <= 99) || (v >= 201 && v <= 220) ? int(v) : 0;
    for (int z = 1; z <= 220; ++z) {
        const char* name = enlos_material_name(z);
        if (name && std::strcmp(name, arg) == 0) return z;
    }
    return 0;
}

void usage() {
    fprintf(stderr,
            "usage: keltar_splinegen [--plain DIR] [--gz DIR] [--zmax N] [--quiet] MATERIAL...\n"
            "  MATERIAL: atomic number 1..99, compound code 201..220, or the name used in\n"
            "            spline file names (Be, Al, PE, water, air, ...)\n"
            "  --plain DIR  write DIR/<projectile>-<material>.dat\n"
            "  --gz DIR     write DIR/<projectile>-<material>.dat.gz (with gzip)\n"
            "  --zmax N     only projectiles 1..N (default 120)\n"
            "Approximate tables (Bethe-Bloch with an effective charge, Bohr straggling,\n"
            "Highland scattering) for trying the program; real runs use real tables.\n");
}

} // namespace

int main(int argc, char** argv) {
    std::string plain_dir, gz_dir;
    int zmax = keltar::N_PROJECTILES;
    bool quiet = false;
    std::vector<int> codes;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if ((a == "--plain" || a == "--gz" || a == "--zmax") && i + 1 < argc) {
            const char* v = argv[++i];
            if (a == "--plain")
                plain_dir = v;
            else if (a == "--gz")
                gz_dir = v;
            else {
                char* end;
                long n = strtol(v, &end, 10);
                if (*end || n < 1 || n > keltar::N_PROJECTILES) {
                    fprintf(stderr, "keltar_splinegen: --zmax wants 1..%d\n",
                            keltar::N_PROJECTILES);
                    return 2;
                }
                zmax = int(n);
            }
        } else if (a == "--quiet") {
            quiet = true;
        } else if (a == "-h" || a == "--help") {
            usage();
            return 0;
        } else if (!a.empty() && a[0] == '-') {
            usage();
            return 2;
        } else {
            int code = material_code(argv[i]);
            if (!code) {
                fprintf(stderr, "keltar_splinegen: unknown material \"%s\"\n", argv[i]);
                return 2;
            }
            codes.push_back(code);
        }
    }
    if (codes.empty() || (plain_dir.empty() && gz_dir.empty())) {
        usage();
        return 2;
    }
    for (std::string* dir : {&plain_dir, &gz_dir}) {
        if (dir->empty()) continue;
        std::error_code ec;
        std::filesystem::create_directories(*dir, ec);
        if (ec) {
            fprintf(stderr, "keltar_splinegen: cannot make %s: %s\n", dir->c_str(),
                    ec.message().c_str());
            return 1;
        }
        if (dir->back() != '/') *dir += '/';
    }

    const bool same_dir = !gz_dir.empty() && gz_dir == plain_dir;
    bool ok = true;
    std::string text;
    for (int code : codes) {
        Material mat;
        make_material(code, mat);
        const char* mname = enlos_material_name(code);
        std::vector<std::string> to_gzip;
        for (int zp = 1; zp <= zmax && ok; ++zp) {
            if (!file_text(mat, zp, text)) {
                ok = false;
                break;
            }
            std::string name = std::string(enlos_projectile_name(zp)) + "-" + mname + ".dat";
            if (!plain_dir.empty()) ok = write_plain(plain_dir + name, text) && ok;
            if (!gz_dir.empty()) {
                if (!same_dir) ok = write_plain(gz_dir + name, text) && ok;
                to_gzip.push_back(gz_dir + name);
            }
        }
        ok = ok && gzip_files(to_gzip, same_dir);
        if (!quiet && ok) printf("keltar_splinegen: %s, projectiles 1..%d\n", mname, zmax);
    }
    return ok ? 0 : 1;
}
