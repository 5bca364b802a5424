// Nuclide masses in u from the AME2003 table or the old mass list, with the
// droplet-model formula (Myers, empirical shell correction and a deformation
// search) for nuclides the chosen table lacks.
#include "nuclear/masses.h"

#include "core/options.h"
#include "core/whole_file.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <new>
#include <string>
#include <string_view>

namespace keltar {

Masses::Masses() {
    reset();
}

void Masses::reset() {
    i_sel_mass_table = 0;
    p_mass = nullptr;
    i_read_audi_table = 0;
    for (auto& row : mass_audi)
        for (double& m : row) m = NOT_SET;
    for (auto& row : formula_excess)
        for (double& e : row) e = std::numeric_limits<double>::quiet_NaN();
}

namespace {

// --- droplet-model parameters (MeV unless stated) ---
constexpr double a1 = 15.96; // volume energy
constexpr double a2 = 20.69; // surface energy
constexpr double a3 = 0.0;   // curvature energy
constexpr double zj = 36.8;  // symmetry energy J
constexpr double q = 17.0;   // effective surface stiffness Q
constexpr double zk = 240.0; // compressibility K
constexpr double zl = 100.0; // density-symmetry coefficient L
constexpr double zm = 0.0;   // fourth-power asymmetry coefficient M
constexpr double rz = 1.18;  // nuclear radius constant r0, fm

// Magic numbers of the empirical shell correction, 1-based (14, not 20).
constexpr double magic[11] = {0, 0, 2, 8, 14, 28, 50, 82, 126, 184, 258};

// Longest mass range one element record of the old list may span; guards
// the allocation against a garbled record.
constexpr int MAX_MASS_NUMBER = 999;

// Just past the column of the atomic mass's micro-u in the data lines of the
// published table (0-based 100 to 111, the uncertainty after it).
constexpr std::size_t MICRO_U_END = 112;

// Where the number of the column from 0-based pos to just before stop
// begins, leading blanks skipped, or nullptr when the column holds none (a
// line too short to reach it, or blanks only). A blank column is no number:
// skipping on into the next column would read that column's value in its
// place (the uncertainty for a missing micro-u, Z for a missing N).
const char* column_start(const std::string& line, std::size_t pos, std::size_t stop) {
    if (pos >= line.size()) return nullptr;
    const std::size_t i = line.find_first_not_of(" \t", pos);
    if (i == std::string::npos || i >= stop) return nullptr;
    return line.c_str() + i;
}

// A decimal integer in the column from 0-based pos to just before stop
// (leading blanks skipped, stops at the first character that cannot
// continue it).
bool int_at(const std::string& line, std::size_t pos, std::size_t stop, int& out) {
    const char* begin = column_start(line, pos, stop);
    if (!begin) return false;
    char* end = nullptr;
    errno = 0;
    const long v = std::strtol(begin, &end, 10);
    if (end == begin || errno == ERANGE || v < INT_MIN || v > INT_MAX) return false;
    out = static_cast<int>(v);
    return true;
}

bool real_at(const std::string& line, std::size_t pos, std::size_t stop, double& out) {
    const char* begin = column_start(line, pos, stop);
    if (!begin) return false;
    char* end = nullptr;
    errno = 0;
    const double v = std::strtod(begin, &end);
    if (end == begin || !std::isfinite(v) || (errno == ERANGE && std::fabs(v) > 1.0)) return false;
    out = v;
    return true;
}

// The number starting at 0-based column pos (leading blanks skipped) as
// written, up to the next blank or the end of the line.
std::string_view number_text(const std::string& line, std::size_t pos) {
    const std::size_t i = line.find_first_not_of(" \t", pos);
    if (i == std::string::npos) return {};
    const std::size_t stop = std::min(line.find_first_of(" \t\r", i), line.size());
    return std::string_view(line).substr(i, stop - i);
}

// What the field of a data line from 0-based pos to just before stop holds
// besides its number, as a phrase naming the line and the columns, or ""
// when only blanks follow the number (or the field holds no number: such a
// line is no data line). Text glued to a number would be passed over and the
// number taken for the whole: the micro-u of 5.07882D4 as 5.07882, of
// 989769,28 as 989769. The estimated masses of the published table have a
// '#' where the decimal point stands, its decimals after it: that is the
// table's own writing, and the micro-u ends at the '#' as it always has.
std::string glued_text(const std::string& line, std::size_t pos, std::size_t stop, bool real,
                       const char* field, int line_number) {
    const char* begin = column_start(line, pos, stop);
    if (!begin) return "";
    char* end = nullptr;
    if (real)
        (void)std::strtod(begin, &end);
    else
        (void)std::strtol(begin, &end, 10);
    if (end == begin) return "";
    auto at = static_cast<std::size_t>(end - line.c_str());
    if (real && at < line.size() && line[at] == '#') {
        ++at;
        while (at < line.size() && std::isdigit(static_cast<unsigned char>(line[at]))) ++at;
    }
    // the rest of the field blank, and after a number that reaches the
    // field's end a blank or the line's end
    bool whole = true;
    for (std::size_t i = at; i < std::max(stop, at + 1) && i < line.size(); ++i)
        whole = whole && (line[i] == ' ' || line[i] == '\t' || line[i] == '\r');
    if (whole) return "";
    const std::string_view text = number_text(line, static_cast<std::size_t>(begin - line.c_str()));
    char why[200];
    std::snprintf(why, sizeof why,
                  "line %d: \"%.*s\" in columns %zu to %zu (%s) is not one number within them",
                  line_number, static_cast<int>(std::min<std::size_t>(text.size(), 40)),
                  text.data(), pos + 1, stop, field);
    return why;
}

// A whole token as a number: no trailing characters accepted.
bool token_int(const std::string& tok, int& out) {
    const char* begin = tok.c_str();
    char* end = nullptr;
    errno = 0;
    const long v = std::strtol(begin, &end, 10);
    if (end == begin || *end != '\0' || errno == ERANGE || v < INT_MIN || v > INT_MAX) return false;
    out = static_cast<int>(v);
    return true;
}

bool token_real(const std::string& tok, double& out) {
    const char* begin = tok.c_str();
    char* end = nullptr;
    errno = 0;
    const double v = std::strtod(begin, &end);
    if (end == begin || *end != '\0' || !std::isfinite(v)) return false;
    out = v;
    return true;
}

// A mass excess (MeV) puts the nuclide's mass less than 1 u from its mass
// number; a larger one is a corrupt table, and the mass it gives would be
// divided by and turned into mass numbers everywhere.
bool possible_excess(double e) {
    return std::fabs(e) < AMU;
}

// A table file that exists but cannot serve: said, and taken as missing.
int unusable_table(const char* filename, const std::string& why) {
    std::printf("read_audi_table: mass table %s %s; it is not used\n", filename, why.c_str());
    return -2;
}

// White-space separated tokens of a whole file.
struct Tokens {
    std::string text;
    std::size_t pos = 0;
    bool next(std::string& tok) {
        while (pos < text.size() && std::isspace(static_cast<unsigned char>(text[pos]))) ++pos;
        if (pos >= text.size()) return false;
        const std::size_t start = pos;
        while (pos < text.size() && !std::isspace(static_cast<unsigned char>(text[pos]))) ++pos;
        tok.assign(text, start, pos - start);
        return true;
    }
};

// Formula excess for the old-list path, kept per nuclide: the deformation
// search is costly and the list path would otherwise repeat it every call.
double formula_excess_cached(int z, int a) {
    const long long n = static_cast<long long>(a) - z;
    if (z >= 0 && z < AUDI_Z && n >= 0 && n < AUDI_N) {
        double& slot = masses.formula_excess[z][n];
        if (std::isnan(slot)) slot = mymass(z, a);
        return slot;
    }
    return mymass(z, a);
}

} // namespace

double binding_energy(int i_z) {
    return (14.4381 * std::pow(i_z, 2.39) + 1.55468e-6 * std::pow(i_z, 5.35)) * 1e-6;
}

double nuclide_mass_if_integral(int z, double mass, int mode) {
    const int a = slot_int(mass + 0.4999999);
    if (a >= 1 && std::fabs(mass - a) < 1e-6) return simass(z, a, mode);
    return mass;
}

double simass(int i_z, int i_a, int mode) {
    if (run.b_check) std::printf("simass------%d %d\n", i_z, i_a);
    double m;
    if (masses.i_sel_mass_table == 1) {
        if (i_z == 6 && i_a == 12) {
            m = 12.0;
        } else {
            double e = masdef(i_z, i_a);
            if (e == 0.0) e = formula_excess_cached(i_z, i_a);
            m = i_a + e / AMU;
        }
        if (opt.b_mass_mode == 1 && mode != 0) m = m + (-0.511 * i_z + binding_energy(i_z)) / AMU;
    } else {
        m = audi_mass(i_z, i_a);
        if (m <= 0.0) {
            std::printf("The nucleus(Z=%d A=%d) is not in AME2003, used Myers formula instead. \n",
                        i_z, i_a);
            m = i_a + mymass(i_z, i_a) / AMU;
            setmymass(i_z, i_a, m);
        }
        if (opt.b_mass_mode == 1) m = m - (0.511 * i_z + binding_energy(i_z)) / AMU;
    }
    return m;
}

void bldlist(const char* c_file, s_elmnt** p_entry) {
    if (run.b_check) std::printf("   bldlist: bldlist %s\n", c_file);
    Tokens toks;
    std::string why;
    switch (read_whole_file(c_file, toks.text, &why)) {
    case FileRead::missing:
        std::printf("file %s not found at BLDLIST\n", c_file);
        keltar_abort(-51);
    case FileRead::unreadable:
        std::printf("bldlist: mass list %s %s\n", c_file, why.c_str());
        keltar_abort(-51);
    case FileRead::read: break;
    }

    s_elmnt* last = nullptr;
    std::string tz, tfirst, tlast, tv;
    while (toks.next(tz)) {
        int z, a_first, a_last;
        if (!toks.next(tfirst) || !toks.next(tlast) || !token_int(tz, z) ||
            !token_int(tfirst, a_first) || !token_int(tlast, a_last)) {
            std::printf("bldlist: \"%s\" in %s does not start an element record (z, first and "
                        "last mass number); reading stopped\n",
                        tz.c_str(), c_file);
            break;
        }
        if (last && last->z >= z) {
            std::printf("file ===> %s\n", c_file);
            std::printf("error, element data not in order, i/o stopped ");
            std::printf("last element processed: z=%3d\n", last->z);
            break;
        }
        if (a_first < 0 || a_last > MAX_MASS_NUMBER || a_last < a_first - 1) {
            std::printf("bldlist: mass numbers %d to %d of element z=%d in %s are out of range; "
                        "reading stopped\n",
                        a_first, a_last, z, c_file);
            break;
        }
        const int n = a_last - a_first + 1;
        s_elmnt* rec = new (std::nothrow) s_elmnt;
        if (!rec) {
            std::printf("allocation error p_elmnt at BLDLIST\n");
            keltar_abort(-52);
        }
        // Zero-filled: a value missing or unreadable reads as "not listed",
        // so the mass formula stands in for it.
        rec->ncldata = new (std::nothrow) double[n + 1]();
        if (!rec->ncldata) {
            std::printf("allocation error p_elmnt->ncldata at BLDLIST \n");
            keltar_abort(-52);
        }
        rec->z = z;
        rec->a_1st = a_first;
        rec->no_ncl = n;
        for (int i = 1; i <= n; ++i) {
            if (!toks.next(tv)) {
                std::printf("bldlist: file %s ends inside the record of z=%d; the missing "
                            "masses come from the mass formula\n",
                            c_file, z);
                break;
            }
            if (!token_real(tv, rec->ncldata[i])) {
                std::printf("bldlist: value \"%s\" of z=%d a=%d in %s is not a number; the mass "
                            "formula is used\n",
                            tv.c_str(), z, a_first + i - 1, c_file);
            } else if (!possible_excess(rec->ncldata[i])) {
                std::printf("bldlist: mass excess %s MeV of z=%d a=%d in %s is impossible; the "
                            "mass formula is used\n",
                            tv.c_str(), z, a_first + i - 1, c_file);
                rec->ncldata[i] = 0.0;
            }
        }
        if (last)
            last->p_nxt = rec;
        else
            *p_entry = rec;
        last = rec;
    }
    // Without a single record every mass would come from the formula.
    if (!last) {
        std::printf("bldlist: mass list %s holds no element record\n", c_file);
        keltar_abort(-51);
    }
}

double masdef(int z, int a) {
    if (run.b_check) std::printf("masdef--------------\n");
    if (!masses.p_mass) {
        std::printf("%s calling sequence probably module ''bldlist'' ", "mass  ===>  incorrect ");
        std::printf("was not called before\n");
        keltar_abort(-57);
    }
    if (z <= 0 || z > 125 || a < z) return 0.0;
    for (const s_elmnt* p = masses.p_mass; p; p = p->p_nxt) {
        if (p->z != z) continue;
        const long long i = static_cast<long long>(a) - p->a_1st + 1;
        if (i < 1 || i > p->no_ncl) return 0.0;
        return p->ncldata[i];
    }
    return 0.0;
}

int read_audi_table(const char* filename) {
    masses.i_read_audi_table = 0;
    auto clear = [] {
        for (auto& row : masses.mass_audi)
            for (double& m : row) m = NOT_SET;
    };
    clear();
    // a table found unusable half-way leaves none of its masses behind
    auto refuse = [&](const char* why) {
        clear();
        return unusable_table(filename, why);
    };
    std::string text, why;
    switch (read_whole_file(filename, text, &why)) {
    case FileRead::missing: return -1;
    case FileRead::unreadable: return unusable_table(filename, why);
    case FileRead::read: break;
    }
    int data_lines = 0;
    int line_number = 0;
    std::string line;
    for (std::size_t start = 0; start < text.size();) {
        ++line_number;
        std::size_t end = text.find('\n', start);
        const bool unended = end == std::string::npos;
        if (unended) end = text.size();
        line.assign(text, start, end - start);
        start = end + 1;
        // Columns of the data lines of the published table: N, Z, A, then the
        // atomic mass as integer part and micro-u.
        int n = 0, z = 0, m_int = 0;
        double micro = 0.0;
        const bool whole = int_at(line, 4, 9, n) && int_at(line, 9, 14, z) &&
                           int_at(line, 95, 99, m_int) && real_at(line, 99, MICRO_U_END, micro);
        // A last line without its line end is read as any other when it is
        // whole; a table cut inside a data line would give a wrong mass, or
        // formula masses for all it lacks.
        if (unended && int_at(line, 4, 9, n)) {
            if (!whole) return refuse("ends inside its last line, before the atomic mass");
            if (cut_short_of_column(line, number_text(line, 99), MICRO_U_END)) {
                char cut[120];
                std::snprintf(cut, sizeof cut,
                              "ends inside the atomic mass of its last line (Z=%d N=%d)", z, n);
                return refuse(cut);
            }
        }
        if (!whole) continue;
        ++data_lines;
        std::string glued = glued_text(line, 4, 9, false, "N", line_number);
        if (glued.empty()) glued = glued_text(line, 9, 14, false, "Z", line_number);
        if (glued.empty())
            glued = glued_text(line, 95, 99, false, "integer part of the atomic mass", line_number);
        if (glued.empty())
            glued =
                glued_text(line, 99, MICRO_U_END, true, "micro-u of the atomic mass", line_number);
        if (!glued.empty()) {
            std::printf("read_audi_table: mass table %s %s; the line is not used, its nuclide "
                        "takes the mass formula\n",
                        filename, glued.c_str());
            continue;
        }
        if (n >= 0 && n < AUDI_N && z >= 0 && z < AUDI_Z) {
            const double m = m_int + micro / 1e6;
            const int a = n + z;
            if (!possible_excess((m - a) * AMU)) {
                std::printf("read_audi_table: mass %.6f u of Z=%d A=%d in %s is impossible; the "
                            "mass formula is used\n",
                            m, z, a, filename);
                continue;
            }
            masses.mass_audi[z][n] = m;
        }
    }
    if (data_lines == 0) return refuse("holds no data line");
    masses.i_read_audi_table = 1;
    return 0;
}

double audi_mass(int i_z, int i_a) {
    if (!masses.i_read_audi_table) return NOT_SET;
    const long long n = static_cast<long long>(i_a) - i_z;
    if (n < 0 || n >= AUDI_N || i_z < 0 || i_z >= AUDI_Z) return NOT_SET;
    return masses.mass_audi[i_z][n];
}

void setmymass(int i_z, int i_a, double d_a) {
    const long long n = static_cast<long long>(i_a) - i_z;
    if (n >= 0 && n < AUDI_N && i_z >= 0 && i_z < AUDI_Z) {
        masses.mass_audi[i_z][n] = d_a;
        return;
    }
    std::printf("setmymass: z(%d) and a(%d) should be smaller than %d and %d, respectively.", i_z,
                i_a, 150, 400);
}

double droplet(double z, double a, const DropletShape& s) {
    const double c1 = 0.86398704 / rz;
    const double c2 = c1 * c1 / 168.0 * (0.5 / zj + 9.0 / zk);
    const double c3 = 2.5 * c1 * (0.99 / rz) * (0.99 / rz);
    const double c4 = c1 * 0.763608822138538 / 1.25992105;
    const double c5 = c1 * c1 / (64.0 * q);
    const double a13 = std::pow(a, 0.3333333333333333);
    const double i = 1.0 - 2.0 * z / a;
    const double delta = (i + (0.1875 * c1 / q) * z * std::pow(a, -2.0 / 3.0) * s.bv) /
                         (1.0 + (2.25 * zj / q) * s.bs / a13);
    const double eps = (-2.0 * a2 * s.bs / a13 + zl * delta * delta +
                        c1 * z * z * std::pow(a, -4.0 / 3.0) * s.bc) /
                       zk;
    const double d2 = delta * delta;
    return a * (zj * d2 - a1 - (zk / 2.0) * eps * eps + (zm / 2.0) * d2 * d2) +
           std::pow(a, 2.0 / 3.0) * (a2 + (9.0 * zj * zj / (4.0 * q)) * d2) * s.bs +
           a3 * a13 * s.bk + z * z * (c1 * s.bc / a13 - c2 * a13 * s.br - c3 / a - c5 * s.bw) -
           c4 * z;
}

double dropmas(double z, double a) {
    const double n = a - z;
    const double e_drop = droplet(z, a, DropletShape{});
    const double p = 8.07169 * n + 7.28922 * z + e_drop + 30.0 * std::fabs(n - z) / a -
                     1.433e-5 * std::pow(z, 2.39);
    const int in = static_cast<int>(n);
    const int iz = static_cast<int>(z);
    const bool odd_n = in % 2 != 0;
    const bool odd_z = iz % 2 != 0;
    double pairing;
    if (!odd_n && !odd_z)
        pairing = 10.0 / a - 12.0 / std::sqrt(a);
    else if (odd_n != odd_z)
        pairing = 10.0 / a;
    else
        pairing = 12.0 / std::sqrt(a) - 10.0 / a;
    const double wigner = (in == iz && odd_n) ? 30.0 / a : 0.0;
    return p + pairing + wigner;
}

double defmass(double z, double a, double alpha) {
    const double al2 = alpha * alpha;
    const double al3 = al2 * alpha;
    DropletShape s;
    s.bs = 1.0 + 0.4 * al2 - 0.038095238 * al3;
    s.bc = 1.0 - 0.2 * al2 - 0.038095238 * al3;
    s.bk = 1.0 + 0.4 * al2 - 0.152380952 * al3;
    s.br = s.bk;
    s.bv = 1.0 - 0.2 * al2 - 0.019047619 * al3;
    s.bw = 1.0;
    return droplet(z, a, s) - droplet(z, a, DropletShape{});
}

double empshl(double z, double a) {
    double qs[10];
    for (int i = 1; i <= 9; ++i)
        qs[i] = 0.6 * (std::pow(magic[i + 1], 5.0 / 3.0) - std::pow(magic[i], 5.0 / 3.0)) /
                (magic[i + 1] - magic[i]);
    // Beyond the last magic number no further shell is known: the last one
    // (184 to 258) is extended rather than reading past the table.
    auto shell = [&](double n) {
        int i = 1;
        while (i < 9 && n > magic[i + 1]) ++i;
        return qs[i] * (n - magic[i]) -
               0.6 * (std::pow(n, 5.0 / 3.0) - std::pow(magic[i], 5.0 / 3.0));
    };
    const double a13 = std::pow(a, 0.3333333333333333);
    const double s = 5.8 * ((shell(a - z) + shell(z)) * 1.58740105 / (a13 * a13) - 0.325 * a13);

    const double alpha1 = 0.444 * 2.236067977 / a13;
    const double e1 = defmass(z, a, alpha1);
    const double e2 = defmass(z, a, 2.0 * alpha1);
    const double e = 2.0 * e1 - e2 / 4.0;
    const double f = e1 - e2 / 4.0;
    if (e >= 3.0 * s) return s;

    double best = s;
    for (double th = 0.01; th <= 2.0; th += 0.01) {
        const double t2 = th * th;
        const double v = e * t2 - f * t2 * th + (1.0 - 2.0 * t2) * s * std::exp(-t2);
        if (v > best) return best; // first rise: the minimum has been passed
        best = v;
    }
    return 0.0;
}

double mymass(double z, double a) {
    // No nucleons, no mass excess; the formula itself would divide by zero.
    if (!(a > 0.0)) return 0.0;
    return dropmas(z, a) + empshl(z, a);
}

} // namespace keltar
