// keltar_xfitgen: writes charge-changing fit files ("PP-TT.xfit") for
// trying the program and for tests, in the fixed-column format the layer
// reads: per energy interval and per number of bound electrons q (0..22)
// the quadratic c0 + c1 E + c2 E^2 (barn, E in MeV/u) of each change of q
// by -2, -1, +1, +2.
//
// Usage: keltar_xfitgen [--quiet] DIR ZP[,ZP...] ZT[,ZT...]
// writes one file per pair into DIR (created when missing). ZP 1..120,
// ZT 1..99 or a compound code 201..220.
//
// Physics (rough textbook scalings, no measured data):
//  - loss of one electron: Bohr-type, N_outer 4 pi a0^2 (Zt^2 + Zt)
//    (Ry/I) (v0/v)^2 ln(1 + 4 T_e/I), with I the hydrogen-like binding of
//    the outermost electron under Slater-type screening and T_e the
//    kinetic energy of an electron at the ion's velocity;
//  - capture of one electron: radiative capture (Bethe-Salpeter K-shell
//    formula per target electron) plus non-radiative capture (Schlachter's
//    scaling), both weighted by the vacancies of the receiving shell;
//  - two-electron changes: a tenth of the loss and a twentieth of the
//    capture;
//  - an ion keeps at least one charge: no capture leads to q >= Z_p.
// Every quadratic is fitted through three energies of its interval and
// checked, after the rounding of the file, to be non-negative over the
// whole interval; otherwise the chord, and failing that the mean, is
// written. The open last interval (E > 1000) gets a constant.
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

namespace {

constexpr double AMU = 931.4940428; // MeV
constexpr double ME_EV = 510998.95; // electron mass, eV
constexpr double ALPHA = 1.0 / 137.035999;
constexpr double RYDBERG = 13.605693;  // eV
constexpr double PI_A0_SQ4 = 3.5191e8; // 4 pi a0^2, barn
constexpr double REC_K = 9100.0;       // 9.1e-21 cm2 in barn
constexpr double CM2_TO_BARN = 1e24;
constexpr int MAX_Q = 22;

// Interval k: lower and upper energy; the first starts at 0, the last has
// no upper end (a constant is written for it).
constexpr double edge[9] = {0, 0, 30, 90, 150, 290, 450, 600, 1000};
constexpr double top[9] = {0, 30, 90, 150, 290, 450, 600, 1000, 3000};

// Mean atomic number per atom of the compounds 201..220.
constexpr double compound_z[20] = {3.4, 7.3,  2.67, 1.0,  1.0,  3.33, 6.0,  10.0, 13.0, 12.0,
                                   8.4, 2.43, 5.0,  4.55, 10.0, 16.4, 2.67, 37.3, 10.0, 27.0};

double target_z(int zt) {
    return zt >= 201 ? compound_z[zt - 201] : double(zt);
}

double beta_of(double e) {
    double g = 1.0 + e / AMU;
    return std::sqrt(1.0 - 1.0 / (g * g));
}

// Shell of the q-th bound electron (q >= 1): principal number, electrons in
// the shells below, capacity of the shell.
void shell_of(int q, int* n, int* inner, int* cap) {
    if (q <= 2) {
        *n = 1, *inner = 0, *cap = 2;
    } else if (q <= 10) {
        *n = 2, *inner = 2, *cap = 8;
    } else {
        *n = 3, *inner = 10, *cap = 18;
    }
}

// Loss of one of the q bound electrons of an ion Z_p in target Z_t.
double loss(int zp, int q, double zt, double e) {
    if (q < 1) return 0.0;
    int n, inner, cap;
    shell_of(q, &n, &inner, &cap);
    const int outer = q - inner;
    const double zeff = std::max(zp - inner - 0.35 * (outer - 1), 1.0);
    const double binding = RYDBERG * zeff * zeff / (n * n); // eV
    const double beta = beta_of(e);
    const double v = beta / ALPHA; // in units of the Bohr velocity
    const double te = ME_EV * (1.0 / std::sqrt(1.0 - beta * beta) - 1.0);
    return outer * PI_A0_SQ4 * (zt * zt + zt) * (RYDBERG / binding) / (v * v) *
           std::log(1.0 + 4.0 * te / binding);
}

// Capture of one electron by an ion Z_p holding q electrons.
double capture(int zp, int q, double zt, double e) {
    const int q_ion = zp - q;
    if (q_ion < 2) return 0.0; // the ion would become neutral
    int n, inner, cap;
    shell_of(q + 1, &n, &inner, &cap);
    const int vacancies = cap - (q - inner);
    if (vacancies <= 0) return 0.0;
    const double beta = beta_of(e);
    // radiative: Bethe-Salpeter, per target electron
    const double nu = q_ion * ALPHA / (beta * n);
    const double f = nu * nu * nu / (1.0 + nu * nu);
    const double rec = REC_K * f * f * std::exp(-4.0 * nu * std::atan(1.0 / nu)) /
                       (1.0 - std::exp(-2.0 * std::numbers::pi * nu)) * zt * vacancies / (2.0 * n);
    // non-radiative: Schlachter's reduced energy and cross section
    const double et = 1000.0 * e / (std::pow(zt, 1.25) * std::pow(q_ion, 0.7));
    const double st = 1.1e-8 / std::pow(et, 4.8) * (1.0 - std::exp(-0.037 * std::pow(et, 2.2))) *
                      (1.0 - std::exp(-2.44e-5 * std::pow(et, 2.6)));
    const double nrc = st * std::sqrt(double(q_ion)) / std::pow(zt, 1.8) * CM2_TO_BARN *
                       std::min(1.0, vacancies / 2.0);
    return rec + nrc;
}

// Cross section of the change delta for q electrons.
double sigma(int zp, int q, int delta, double zt, double e) {
    const int limit = std::min(MAX_Q, zp - 1);
    if (q + delta < 0 || q + delta > limit) return 0.0;
    switch (delta) {
    case -1: return loss(zp, q, zt, e);
    case -2: return 0.1 * loss(zp, q, zt, e);
    case 1: return capture(zp, q, zt, e);
    case 2: return 0.05 * capture(zp, q, zt, e);
    }
    return 0.0;
}

struct Coef {
    char text[3][16]; // as written to the file
    double c[3];      // as read back
};

Coef format(const double c[3]) {
    Coef r;
    snprintf(r.text[0], sizeof r.text[0], "%15.7e", c[0]);
    snprintf(r.text[1], sizeof r.text[1], "%15.7e", c[1]);
    snprintf(r.text[2], sizeof r.text[2], "%14.6e", c[2]);
    for (int i = 0; i < 3; ++i) r.c[i] = std::atof(r.text[i]);
    return r;
}

// Smallest value of c0 + c1 E + c2 E^2 on [lo, hi].
double minimum(const double c[3], double lo, double hi) {
    auto at = [&](double x) { return c[0] + c[1] * x + c[2] * x * x; };
    double m = std::min(at(lo), at(hi));
    if (c[2] > 0.0) {
        const double x = -c[1] / (2.0 * c[2]);
        if (x > lo && x < hi) m = std::min(m, at(x));
    }
    return m;
}

// Quadratic of interval k through three energies of it, non-negative on
// the whole interval as written.
Coef fit(int k, int zp, int q, int delta, double zt) {
    if (k == 8) {
        const double c[3] = {sigma(zp, q, delta, zt, 2000.0), 0.0, 0.0};
        return format(c);
    }
    const double lo = k == 1 ? 5.0 : edge[k], hi = top[k];
    const double x[3] = {lo, (lo + hi) / 2.0, hi};
    double y[3];
    for (int i = 0; i < 3; ++i) y[i] = sigma(zp, q, delta, zt, x[i]);
    // Lagrange through the three points
    const double d01 = (y[1] - y[0]) / (x[1] - x[0]), d12 = (y[2] - y[1]) / (x[2] - x[1]);
    const double c2 = (d12 - d01) / (x[2] - x[0]);
    const double c1 = d01 - c2 * (x[0] + x[1]);
    const double c0 = y[0] - c1 * x[0] - c2 * x[0] * x[0];
    const double quad[3] = {c0, c1, c2};
    const double slope = (y[2] - y[0]) / (x[2] - x[0]);
    const double chord[3] = {y[0] - slope * x[0], slope, 0.0};
    const double mean[3] = {(y[0] + y[1] + y[2]) / 3.0, 0.0, 0.0};
    for (const double* c : {quad, chord}) {
        Coef r = format(c);
        if (minimum(r.c, edge[k], hi) >= 0.0) return r;
    }
    return format(mean);
}

bool write_pair(const std::filesystem::path& dir, int zp, int zt) {
    char name[40];
    snprintf(name, sizeof name, "%02d-%02d.xfit", zp, zt);
    const std::string path = (dir / name).string();
    FILE* fp = fopen(path.c_str(), "w");
    if (!fp) {
        fprintf(stderr, "keltar_xfitgen: cannot write %s\n", path.c_str());
        return false;
    }
    const double z = target_z(zt);
    fprintf(fp, "charge-changing cross sections in barn\n");
    fprintf(fp, "sigma = c0 + c1*E + c2*E^2, E in MeV/u\n");
    fprintf(fp, "Zp= %3d  target=%3d\n", zp, zt);
    for (int k = 1; k <= 8; ++k) {
        if (k < 8)
            fprintf(fp, "energy interval:%3d  %g < E <= %g\n", k, edge[k], top[k]);
        else
            fprintf(fp, "energy interval:%3d  E > %g\n", k, edge[k]);
        for (int q = 0; q <= MAX_Q; ++q)
            for (int delta : {-2, -1, 1, 2}) {
                const int limit = std::min(MAX_Q, zp - 1);
                if (q + delta < 0 || q + delta > limit || q > limit) continue;
                Coef c = fit(k, zp, q, delta, z);
                fprintf(fp, " e_in=%3d  %2d    %s%s%s\n", q, delta, c.text[0], c.text[1],
                        c.text[2]);
            }
    }
    const bool ok = fclose(fp) == 0;
    if (!ok) fprintf(stderr, "keltar_xfitgen: cannot write %s\n", path.c_str());
    return ok;
}

// Comma-separated list of integers, each within one of the given ranges.
bool parse_list(const char* arg, bool target, std::vector<int>* out) {
    std::string s = arg;
    size_t pos = 0;
    while (pos <= s.size()) {
        size_t end = s.find(',', pos);
        if (end == std::string::npos) end = s.size();
        const std::string item = s.substr(pos, end - pos);
        char* stop = nullptr;
        errno = 0;
        const long v = std::strtol(item.c_str(), &stop, 10);
        const bool number = !item.empty() && *stop == '\0' && errno == 0;
        const bool valid =
            target ? (v >= 1 && v <= 99) || (v >= 201 && v <= 220) : v >= 1 && v <= 120;
        if (!number || !valid) {
            fprintf(stderr, "keltar_xfitgen: %s '%s' is not %s\n", target ? "target" : "projectile",
                    item.c_str(), target ? "1..99 or 201..220" : "1..120");
            return false;
        }
        out->push_back(int(v));
        pos = end + 1;
    }
    return true;
}

} // namespace

int main(int argc, char** argv) {
    bool quiet = false;
    std::vector<const char*> args;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--quiet") == 0)
            quiet = true;
        else
            args.push_back(argv[i]);
    }
    if (args.size() != 3) {
        fprintf(stderr, "usage: keltar_xfitgen [--quiet] DIR ZP[,ZP...] ZT[,ZT...]\n");
        return 2;
    }
    std::vector<int> zps, zts;
    if (!parse_list(args[1], false, &zps) || !parse_list(args[2], true, &zts)) return 2;
    const std::filesystem::path dir = args[0];
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    int written = 0;
    for (int zp : zps)
        for (int zt : zts) {
            if (!write_pair(dir, zp, zt)) return 1;
            ++written;
        }
    if (!quiet) printf("keltar_xfitgen: %d files written to %s\n", written, dir.c_str());
    return 0;
}
