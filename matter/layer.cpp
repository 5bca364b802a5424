// Matter element, layer transport with charge-changing collisions, and the
// charge-changing fit files.
#include "matter/layer.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string_view>
#include <vector>

#include "core/random.h"
#include "core/read_files.h"
#include "core/whole_file.h"
#include "matter/charge_states.h"
#include "matter/energy_loss.h"
#include "matter/enlos.h"
#include "matter/geometry.h"
#include "matter/registry.h"

namespace keltar {

namespace {

constexpr double SQRT3 = 1.7320508075688772;
constexpr const char* FIT_NAME = "%02d-%02d.xfit"; // of projectile and target
constexpr int RECORD_LEN = 61; // characters per record of a fit file, line end included

// Index j of a change of the bound-electron number.
inline int channel_of(int delta) {
    return delta < 0 ? delta + 2 : delta + 1;
}

// Characters in columns c1..c2 (counted from 1) of a record, as far as the
// record reaches.
void column(const char* rec, int reclen, int c1, int c2, char* out) {
    int n = 0;
    for (int c = c1; c <= c2 && c <= reclen; ++c) out[n++] = rec[c - 1];
    out[n] = '\0';
}

int column_int(const char* rec, int reclen, int c1, int c2) {
    char buf[RECORD_LEN + 1];
    column(rec, reclen, c1, c2, buf);
    return std::atoi(buf);
}

double column_real(const char* rec, int reclen, int c1, int c2) {
    char buf[RECORD_LEN + 1];
    column(rec, reclen, c1, c2, buf);
    return std::atof(buf);
}

// The last bound electron an ion can hold in the table: 22, or its atomic
// number when smaller.
inline int electron_limit(int i_zf) {
    return std::clamp(i_zf, 0, QSIG_MAX_ELECTRONS);
}

// Mean free path (mg/cm2) of an ion with q bound electrons at energy e in a
// material of atoms of mass am, with its four cross sections into sig and
// their total into *total. Reports negative, tiny and huge cross sections;
// a path of zero, a negative one or a non-number would never get through
// the layer and ends the program. An infinite path (no cross section at
// all) means no further collision.
double mean_free_path(int q, double e, double am, double* sig, double* total) {
    singchargecross(q, e, sig);
    const double t = sig[0] + sig[1] + sig[2] + sig[3];
    if (sig[0] < 0.0 || sig[1] < 0.0 || sig[2] < 0.0 || sig[3] < 0.0) {
        puts("*** ERROR in matter(), cross section negative");
        printf("sigma= %f %f %f %f \n", sig[0], sig[1], sig[2], sig[3]);
    }
    if (t < 1e-15) puts("*** WARNING in matter(), cross section too small");
    if (t > 1e15) puts("*** WARNING in matter(), cross section too high");
    const double lambda = am / AVOGADRO_B / t;
    if (!(lambda > 0.0)) {
        printf("*** ERROR in matter(), mean free path %e mg/cm2 for A_t=%f and total "
               "cross section %e barn\n",
               lambda, am, t);
        keltar_abort(-58);
    }
    *total = t;
    return lambda;
}

constexpr int FLUCTUATION_EXIT = -58;

// The refusal of a thickness-fluctuation mode other than 0, 1, 2: prints
// it and returns FLUCTUATION_EXIT, or returns 0.
int refuse_fluctuation_mode(int mode) {
    if (mode >= 0 && mode <= 2) return 0;
    printf("  elmatter : i_modeu = %3d\n", mode);
    return FLUCTUATION_EXIT;
}

void announce(const ChargeFit& f) {
    printf("<I> read charge exchange cross sections %s for\n", f.name.c_str());
    printf("    Z_p=%d on Z_t=%d\n", f.zp, f.zt);
    if (!f.found) {
        if (f.unreadable.empty())
            printf("*** ERROR : FILE %s NOT FOUND\n", f.path.c_str());
        else
            printf("*** ERROR : FILE %s %s\n", f.path.c_str(), f.unreadable.c_str());
        puts("            no charge exchange");
        return;
    }
    if (f.wrong_zp) puts("*** ERROR : wrong Z_proj. on file");
    if (f.wrong_zt) puts("*** ERROR : wrong Z_target on file");
}

// Whether c is a blank between the fields of a record (a line end too).
inline bool blank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// Whether a field's text is one whole number (or nothing), with blanks
// around it only: a number written wider than its columns leaves part of
// itself in a neighbour's, and either part alone would pass for a value.
bool one_number(std::string_view t, bool integer) {
    const std::string s(t);
    const char* b = s.c_str();
    while (blank(*b)) ++b;
    if (*b == '\0') return true;
    char* e = nullptr;
    if (integer)
        (void)std::strtol(b, &e, 10);
    else
        (void)std::strtod(b, &e);
    if (e == b) return false;
    while (blank(*e)) ++e;
    return *e == '\0';
}

// Whether a field's text is the beginning of a number, cut before it is
// whole ("3.000000000e-", "1.0e", "-"): one more digit would make it one.
bool number_cut(std::string_view t) {
    return !one_number(t, false) && one_number(std::string(t) + "0", false);
}

// The text without its leading and trailing blanks.
std::string_view trimmed(std::string_view t) {
    const size_t b = t.find_first_not_of(" \t\r\n");
    if (b == std::string_view::npos) return {};
    return t.substr(b, t.find_last_not_of(" \t\r\n") - b + 1);
}

// What is wrong with the numbers of an " e_in=" record on line `line`, as a
// phrase to follow the file's name, or "" when each is whole in its columns.
// c2 is the last coefficient as far as it is written (past the record's end
// too). A number that begins before its columns is caught where they start
// after a blank; one that runs on into the next columns leaves text behind
// it in its own or in the next.
std::string not_whole(const char* rec, int reclen, const std::string& c2, int line) {
    struct Field {
        int c1, c2;
        const char* name;
        bool integer;
    };
    static constexpr Field fields[] = {{8, 9, "bound electrons", true},
                                       {12, 13, "change", true},
                                       {18, 32, "c0", false},
                                       {33, 47, "c1", false},
                                       {48, 61, "c2", false}};
    const std::string_view r(rec, reclen);
    for (const Field& f : fields) {
        const size_t from = std::min<size_t>(r.size(), f.c1 - 1);
        std::string_view t = f.c2 == 61 ? std::string_view(c2) : r.substr(from, f.c2 - f.c1 + 1);
        // the columns before the first three fields hold no number
        const bool from_left =
            f.c1 <= 18 && from > 0 && from < r.size() && !blank(r[from - 1]) && !blank(r[from]);
        if (!from_left && one_number(t, f.integer)) continue;
        const std::string_view shown = trimmed(from_left ? r.substr(from - 1, f.c2 - f.c1 + 2) : t);
        char why[200];
        snprintf(why, sizeof why,
                 "line %d: \"%.*s\" in columns %d to %d (%s) is not one number within them", line,
                 int(std::min<size_t>(shown.size(), 40)), shown.data(), f.c1, f.c2, f.name);
        return why;
    }
    // Columns outside every field are blank: a number written one column
    // off (bound electrons in column 7 or 10) would otherwise be passed
    // over, and its field read as blank, as 0 or as the digit left in it.
    for (int c = 7; c <= 17 && c <= reclen; ++c) {
        const bool gap = c == 7 || c == 10 || c == 11 || c >= 14;
        if (!gap || blank(r[c - 1])) continue;
        int from = c, to = c;
        while (from > 7 && !blank(r[from - 2])) --from;
        while (to < reclen && !blank(r[to])) ++to;
        const std::string_view shown = r.substr(from - 1, std::min(to - from + 1, 40));
        char where[40];
        if (from == to)
            snprintf(where, sizeof where, "column %d", from);
        else
            snprintf(where, sizeof where, "columns %d to %d", from, to);
        char why[300];
        snprintf(why, sizeof why,
                 "line %d: \"%.*s\" in %s stands outside the columns of every number (bound "
                 "electrons 8 to 9, change 12 to 13, c0 18 to 32, c1 33 to 47, c2 48 to 61)",
                 line, int(shown.size()), shown.data(), where);
        return why;
    }
    return "";
}

// Rising numbers as a phrase: runs of three or more as "5 to 8", the rest
// one by one, the last joined by "and" ("2, 5 and 7").
std::string number_list(const std::vector<int>& v) {
    std::vector<std::string> parts;
    for (size_t i = 0; i < v.size();) {
        size_t j = i;
        while (j + 1 < v.size() && v[j + 1] == v[j] + 1) ++j;
        if (j - i >= 2) {
            parts.push_back(std::to_string(v[i]) + " to " + std::to_string(v[j]));
        } else {
            for (size_t m = i; m <= j; ++m) parts.push_back(std::to_string(v[m]));
        }
        i = j + 1;
    }
    std::string s;
    for (size_t i = 0; i < parts.size(); ++i)
        s += (i == 0 ? "" : i + 1 == parts.size() ? " and " : ", ") + parts[i];
    return s;
}

// Tiny one-electron cross sections for a pair without a usable fit file:
// the ion keeps its charge in practice.
void no_charge_exchange(QsigTable& qsig) {
    std::memset(qsig, 0, sizeof(QsigTable));
    for (int k = 0; k < QSIG_INTERVALS; ++k)
        for (int q = 1; q <= QSIG_MAX_ELECTRONS; ++q) {
            qsig[q - 1][channel_of(1)][0][k] = 1e-10;
            qsig[q][channel_of(-1)][0][k] = 1e-10;
        }
}

// Reads and parses the fit file of f. A file that exists but cannot be read
// whole is treated as a missing one, with what failed in f.unreadable: a
// part of a table would pass for the whole of it.
void load_fit(ChargeFit& f) {
    std::string text, why;
    FileRead status = read_whole_file(f.path, text, &why);
    if (status == FileRead::read) {
        // the skipped-record reports come once, when the file is parsed
        const XfitParse p = parse_xfit(text.data(), text.size(), f.name.c_str(), f.qsig);
        if (p.records < 3) {
            status = FileRead::unreadable;
            why = "ends before record 3, which holds the atomic numbers";
        } else if (!p.incomplete.empty()) {
            // the missing cross sections would be zeros: no charge changing
            // in the energies they cover, with no word of why
            status = FileRead::unreadable;
            why = p.incomplete;
        }
        f.wrong_zp = p.zp != f.zp;
        f.wrong_zt = p.zt != f.zt;
    }
    f.found = status == FileRead::read;
    if (status == FileRead::unreadable) f.unreadable = why;
    if (!f.found) no_charge_exchange(f.qsig);
    // whether the rates of an electron count change with the energy: only
    // then do the collision draws follow the energy along a step
    for (int q = 0; q < QSIG_ELECTRONS; ++q)
        for (int j = 0; j < 4; ++j)
            for (int k = 1; k < QSIG_INTERVALS; ++k) {
                const auto& c = f.qsig[q][j];
                if (c[1][k] != 0.0 || c[2][k] != 0.0 || c[0][k] != c[0][1]) f.varies[q] = true;
            }
}

} // namespace

void ChargeChangingState::reset() {
    d_qsig = nullptr;
    varies = nullptr;
    loaded = false;
    loaded_zp = loaded_zt = 0;
    fits.clear();
}

int charge_interval(double d_e) {
    if (d_e <= 30.0) return 1;
    if (d_e <= 90.0) return 2;
    if (d_e <= 150.0) return 3;
    if (d_e <= 290.0) return 4;
    if (d_e <= 450.0) return 5;
    if (d_e <= 600.0) return 6;
    if (d_e <= 1000.0) return 7;
    return 8;
}

XfitParse parse_xfit(const char* text, size_t len, const char* name, QsigTable& qsig) {
    XfitParse res;
    std::memset(qsig, 0, sizeof(QsigTable));
    int k = 0; // no interval in force before the first interval record
    size_t pos = 0;
    int number = 0;
    char rec[RECORD_LEN + 1];
    // The intervals met and what each holds, for telling a whole fit from
    // one cut short. (A fit may hold no cross section at all: an ion that
    // holds no electron and takes none, hydrogen for one.)
    bool seen[QSIG_INTERVALS] = {};
    bool held[QSIG_INTERVALS][QSIG_ELECTRONS][4] = {};
    std::string cut_record;
    std::string misread; // the first number not whole in its columns
    int line = 1;        // of the record in hand
    int next_line = 1;
    while (pos < len) {
        // a record ends after its line end or after RECORD_LEN characters
        int n = 0;
        while (n < RECORD_LEN && pos < len) {
            char c = text[pos++];
            rec[n++] = c;
            if (c == '\n') break;
        }
        rec[n] = '\0';
        const int reclen = int(std::strlen(rec));
        line = next_line;
        if (rec[n - 1] == '\n') ++next_line;
        ++number;
        res.records = number;
        if (number <= 2) continue;
        if (number == 3) {
            res.zp = column_int(rec, reclen, 5, 7);
            res.zt = column_int(rec, reclen, 17, 19);
            continue;
        }
        if (std::strncmp(rec, "energy interval", 15) == 0) {
            k = column_int(rec, reclen, 17, 19);
            if (k < 1 || k > 8) {
                printf("*** WARNING : %s record %d: energy interval %d outside 1 to 8\n", name,
                       number, k);
                k = 0;
            }
            seen[k] = true;
            continue;
        }
        if (std::strncmp(rec, " e_in=", 6) != 0) continue;
        // A last coefficient written wider than its columns runs on past the
        // record's end; cut there it would be another value (3.0 for
        // 3.000000000e-04), so its rest is taken from the line.
        std::string c2_field(reclen >= 48 ? std::string_view(rec + 47, reclen - 47) : "");
        bool runs_on = false;
        if (n == RECORD_LEN && rec[n - 1] != '\n')
            while (pos < len && !blank(text[pos])) {
                c2_field += text[pos++];
                runs_on = true;
            }
        const bool unended = pos == len && text[len - 1] != '\n';
        if (unended && runs_on) {
            // the text ends inside a number past its columns: whether all
            // of it is there cannot be told
            cut_record = "ends inside its last record (its last coefficient " +
                         std::string(trimmed(c2_field)) + " is cut)";
        } else if (unended) {
            // the last coefficient as written, in its columns 48 to 61
            const std::string_view record(rec, reclen);
            const std::string_view c2_text =
                trimmed(record.substr(std::min<size_t>(record.size(), 47)));
            char why[120];
            if (c2_text.empty())
                snprintf(why, sizeof why, "ends inside its last record (a coefficient is missing)");
            else if (cut_short_of_column(record, c2_text, 61) || number_cut(c2_text))
                snprintf(why, sizeof why,
                         "ends inside its last record (its last coefficient %.*s is cut)",
                         int(c2_text.size()), c2_text.data());
            else
                why[0] = '\0';
            cut_record = why;
        }
        // a record cut by the end of the text is judged as such above
        if (misread.empty() && cut_record.empty()) misread = not_whole(rec, reclen, c2_field, line);
        const int q = column_int(rec, reclen, 8, 9);
        const int delta = column_int(rec, reclen, 12, 13);
        const double c[3] = {column_real(rec, reclen, 18, 32), column_real(rec, reclen, 33, 47),
                             std::atof(c2_field.c_str())};
        const char* why = nullptr;
        if (k == 0)
            why = "no energy interval 1 to 8 in force";
        else if (q < 0 || q > QSIG_MAX_ELECTRONS)
            why = "bound electrons outside 0 to 22";
        else if (delta != -2 && delta != -1 && delta != 1 && delta != 2)
            why = "change of the bound electrons not -2, -1, 1 or 2";
        else if (!std::isfinite(c[0]) || !std::isfinite(c[1]) || !std::isfinite(c[2]))
            why = "coefficient not a finite number";
        if (why) {
            printf("*** WARNING : %s record %d skipped (e_in=%d, change %d): %s\n", name, number, q,
                   delta, why);
            ++res.skipped;
            continue;
        }
        const int j = channel_of(delta);
        for (int i = 0; i < 3; ++i) qsig[q][j][i][k] = c[i];
        held[k][q][j] = true;
    }

    // Whole or not: a cut last record, then the interval the text ends in
    // short of what the others hold, then the intervals never met.
    std::vector<std::string> lacks;
    if (!misread.empty()) lacks.push_back(misread);
    if (!cut_record.empty()) {
        lacks.push_back(cut_record);
    } else if (k >= 1) {
        int others = 0, missing = 0;
        for (int q = 0; q < QSIG_ELECTRONS; ++q)
            for (int j = 0; j < 4; ++j) {
                bool elsewhere = false;
                for (int o = 1; o < QSIG_INTERVALS; ++o) elsewhere |= o != k && held[o][q][j];
                if (!elsewhere) continue;
                ++others;
                if (!held[k][q][j]) ++missing;
            }
        if (missing > 0) {
            char why[160];
            snprintf(why, sizeof why,
                     "ends inside energy interval %d (it gives %d of the %d cross sections the "
                     "other intervals give)",
                     k, others - missing, others);
            lacks.push_back(why);
        }
    }
    std::vector<int> absent;
    for (int i = 1; i < QSIG_INTERVALS; ++i)
        if (!seen[i]) absent.push_back(i);
    if (!absent.empty())
        lacks.push_back(std::string(absent.size() > 1 ? "lacks the energy intervals "
                                                      : "lacks energy interval ") +
                        number_list(absent) + " (a fit has 1 to 8)");
    for (const std::string& l : lacks) res.incomplete += (res.incomplete.empty() ? "" : "; ") + l;
    return res;
}

void chargecross(int i_zp, int i_zt) {
    ChargeChangingState& st = charge_changing;
    ChargeFit* fit = nullptr;
    for (auto& f : st.fits)
        if (f->zp == i_zp && f->zt == i_zt) {
            fit = f.get();
            break;
        }
    if (!fit) {
        auto f = std::make_unique<ChargeFit>();
        f->zp = i_zp;
        f->zt = i_zt;
        char name[40];
        snprintf(name, sizeof name, FIT_NAME, i_zp, i_zt);
        f->name = name;
        f->path = run.data_dir + name;
        load_fit(*f);
        fit = f.get();
        st.fits.push_back(std::move(f));
    }
    announce(*fit);
    st.d_qsig = fit->qsig;
    st.varies = fit->varies;
    st.loaded = true;
    st.loaded_zp = i_zp;
    st.loaded_zt = i_zt;
}

void singchargecross(int i_q, double d_e, double* d_s) {
    const auto* t = charge_changing.d_qsig;
    if (!t || i_q < 0 || i_q > QSIG_MAX_ELECTRONS) {
        d_s[0] = d_s[1] = d_s[2] = d_s[3] = 0.0;
        return;
    }
    const int k = charge_interval(d_e);
    for (int j = 0; j < 4; ++j) {
        const auto& c = t[i_q][j];
        d_s[j] = c[0][k] + c[1][k] * d_e + c[2][k] * d_e * d_e;
    }
}

int matter_refusal(int i_element, const Slots* d_data) {
    const double* slot = d_data[i_element];
    if (const int rc = refuse_fluctuation_mode(checked_int(slot[17])); rc != 0) return rc;
    return refuse_geometry_key(checked_int(slot[9]));
}

void matter_(int i_element, Slots* d_data, double* d_teilchen, int* i_error) {
    if (run.b_check) puts("   matter_ : matter_ wird abgearbeitet.");
    const double* slot = d_data[i_element];
    *i_error = 0;
    double g[3] = {slot[26], slot[27], slot[28]};
    const int mode = checked_int(slot[17]);
    switch (mode) {
    case 0: break;
    case 1:
        for (int i = 0; i < 3; ++i) g[i] *= 1.0 + slot[18 + i] * (prn() - 0.5);
        break;
    case 2:
        for (int i = 0; i < 3; ++i) g[i] *= 1.0 + slot[18 + i] * rnorm();
        break;
    default: refuse_fluctuation_mode(mode); keltar_abort(FLUCTUATION_EXIT);
    }
    matter(d_teilchen, checked_int(slot[1] + 0.2), checked_int(slot[2]), slot[3],
           checked_int(slot[9]), g[0], g[1], g[2], slot[12], slot[13], slot[24], slot[15], slot[16],
           slot[21], slot[25], i_error);
}

void note_charge_fit_files(int i_zm) {
    for (int zp = 1; zp <= N_PROJECTILES; ++zp) {
        char name[40];
        snprintf(name, sizeof name, FIT_NAME, zp, i_zm);
        note_read_file(run.data_dir + name, "charge-changing fit file");
    }
}

void note_matter_fit_files(int i_element, const Slots* d_data) {
    const double* slot = d_data[i_element];
    if (std::fabs(slot[21]) >= 0.5) note_charge_fit_files(checked_int(slot[2]));
}

void matter(double* d_teilchen, int i_am, int i_zm, double d_rho, int i_geo, double d_g1,
            double d_g2, double d_g3, double d_dx, double d_dy, double d_angle, double d_klwi,
            double d_enstr, double d_chstr, double d_lr, int* i_error) {
    if (run.b_check) puts("   matter : matter wird abgearbeitet.");
    *i_error = 0;
    const double x0 = d_teilchen[P_X], a0 = d_teilchen[P_XP];
    const double y0 = d_teilchen[P_Y], b0 = d_teilchen[P_YP];
    const double e0 = d_teilchen[P_E];
    const double af = d_teilchen[P_M];
    const int zf = checked_int(d_teilchen[P_Z]);
    int q = checked_int(d_teilchen[P_ELEC]);

    double path = 0.0, dz = 0.0;
    geomet(x0, a0, y0, b0, i_geo, d_g1, d_g2, d_g3, d_dx, d_dy, d_angle, &path, &dz);
    if (path <= 0.0) {
        if (run.b_check) puts("   matter : no matter was hit ");
        return;
    }
    const double d = path * d_rho;
    double e = e0, a = a0, b = b0;

    if (std::fabs(d_chstr) < 0.5) {
        sienwi(i_am, i_zm, d, af, zf, q, &e, &a, &b, d_klwi, d_enstr, d_chstr, d_lr, i_error);
    } else {
        ChargeChangingState& st = charge_changing;
        if (!st.loaded || st.loaded_zp != zf || st.loaded_zt != i_zm) chargecross(zf, i_zm);
        // The table covers 0..22 bound electrons, and an ion holds at most
        // its atomic number of them.
        const int q_max = electron_limit(zf);
        q = std::clamp(q, 0, q_max);
        // Atoms per mg: a layer given without mass takes the material's mean mass.
        double am = i_am;
        if (am <= 0.0) {
            const int s = find_material_slot(i_zm);
            if (s > 0) am = materials.d_asave[s];
        }
        // Cross sections change with the energy: a distance drawn with the
        // rates of the entry energy over a step in which the ion loses much
        // of its energy would freeze its charge (a bare ion slowing down to
        // where capture is likely would never capture). With effective-
        // charge scaling and rates that change with the energy, a step is
        // therefore kept within a span in which the ion loses at most 5 % of
        // its energy (0.1 MeV/u near rest, so that the spans come to an
        // end), and the distance is drawn with the rates at the middle of
        // the step it is about to take (the entry rates predict the step,
        // the same draw is rescaled): second order in the span, at the cost
        // of two more rate evaluations and one stopping power per step. A
        // drawn distance beyond the span ends the span without collision,
        // and the next distance is drawn afresh at its exit energy, which
        // the collisions' lack of memory allows. The change of charge takes
        // the rates at the energy of the collision. Rates that do not change
        // with the energy keep the single draw.
        const double no_limit = std::numeric_limits<double>::infinity();
        double r = d;
        while (r >= 0.0) {
            double sig[4], t;
            double lambda = mean_free_path(q, e, am, sig, &t);
            const double depth = -std::log(1.0 - prn());
            double s = std::isinf(lambda) ? no_limit : lambda * depth;
            double span = no_limit;
            const bool follow = d_chstr >= 0.5 && st.varies && st.varies[q];
            if (follow) {
                const double loss = stopping_power(af, zf, q, e, i_am, i_zm, d_chstr);
                if (loss > 0.0) {
                    span = std::max(0.05 * e, 0.1) / loss;
                    const double step = std::min(std::min(s, span), r);
                    const double e_mid = std::max(e - 0.5 * step * loss, 0.5 * e);
                    lambda = mean_free_path(q, e_mid, am, sig, &t);
                    s = std::isinf(lambda) ? no_limit : lambda * depth;
                }
            }
            if (s > span && span < r) {
                sienwi(i_am, i_zm, span, af, zf, q, &e, &a, &b, d_klwi, d_enstr, d_chstr, d_lr,
                       i_error);
                if (*i_error != 0) break;
                r -= span;
                continue;
            }
            if (r >= s) {
                sienwi(i_am, i_zm, s, af, zf, q, &e, &a, &b, d_klwi, d_enstr, d_chstr, d_lr,
                       i_error);
                // An ion that has stopped meets no further collision: the
                // layer ends for it here, with its non-positive energy.
                if (*i_error != 0) break;
                if (follow) {
                    singchargecross(q, e, sig);
                    t = sig[0] + sig[1] + sig[2] + sig[3];
                }
                const double v = prn() * t;
                if (0.0 <= v && v < t - sig[1] - sig[2] - sig[3])
                    q -= 2;
                else if (sig[0] <= v && v < t - sig[2] - sig[3])
                    q -= 1;
                else if (sig[0] + sig[1] <= v && v < t - sig[3])
                    q += 1;
                else if (sig[0] + sig[1] + sig[2] <= v && v < t)
                    q += 2;
                q = std::clamp(q, 0, q_max);
            } else {
                sienwi(i_am, i_zm, r, af, zf, q, &e, &a, &b, d_klwi, d_enstr, d_chstr, d_lr,
                       i_error);
            }
            r -= s;
        }
    }

    d_teilchen[P_X] = x0 + (a0 + (a - a0) / SQRT3) * dz / 1000.0;
    d_teilchen[P_Y] = y0 + (b0 + (b - b0) / SQRT3) * dz / 1000.0;
    d_teilchen[P_XP] = a;
    d_teilchen[P_YP] = b;
    d_teilchen[P_E] = e;
    if (d_teilchen[P_W] != 0.0) d_teilchen[P_W] *= ueberl(af, zf, i_am, i_zm, d, e0, e);
    d_teilchen[P_ELEC] = q;
    d_teilchen[P_DE] = (e0 - e) * af;
}

void sienwi(int i_at, int i_zt, double d_d, double d_ap, int i_zp, int i_qp, double* d_energy,
            double* d_a, double* d_b, double d_klwi, double d_enstr, double d_chstr, double d_lr,
            int* i_error) {
    if (run.b_check) {
        puts("   sienwi: sienwi wird abgearbeitet");
        printf("%lf\t%lf\n", d_d, d_d);
    }
    *i_error = 0;
    const double e0 = *d_energy;
    double e = e0;
    int err = 0;
    sienver(d_ap, i_zp, i_qp, e0, i_at, i_zt, d_d, e, d_chstr, err);
    if (run.b_check) printf("%lf\n", e);
    if (err != 0) {
        *d_energy = e;
        *i_error = 1;
        return;
    }

    const double p0 = d_ap * std::sqrt(e0 * (e0 + AMU2));
    const double beta0 = p0 / (d_ap * (e0 + AMU));
    const double p = d_ap * std::sqrt(e * (e + AMU2));
    const double beta = p / (d_ap * (e + AMU));
    const double em = (e0 + e) / 2.0;
    const double pm = d_ap * std::sqrt(em * (em + AMU2));
    const double betam = pm / (d_ap * (em + AMU));

    // Near rest the tables say little; element layers then use formulas.
    const bool formula = i_zt <= 199 && e < 0.001;
    double sigma_theta;
    if (formula) {
        if (e0 > 10.0) {
            const double x = d_d / d_lr;
            sigma_theta = d_klwi * 14.1 * i_zp / std::sqrt(p0 * beta0 * p * beta) * std::sqrt(x) *
                          (1.0 + std::log10(x) / 9.0);
        } else {
            const double zbar =
                std::sqrt(std::pow(double(i_zp), 0.66666) + std::pow(double(i_zt), 0.66666));
            const double tau = 41.5239 * 1000.0 * d_d / (i_at * zbar * zbar);
            sigma_theta = d_klwi * 0.007411734 *
                          std::pow(tau, std::pow(std::log(tau + 1.03), -0.115) - 0.115) * 0.0011 *
                          i_zp * i_zt * zbar / (d_ap * em);
        }
    } else {
        sigma_theta = d_klwi * sisigan(d_ap, i_zp, e0, e, i_at, i_zt);
    }
    if (std::isnan(sigma_theta)) sigma_theta = 0.0;
    *d_a += 1000.0 * sigma_theta * rnorm();
    *d_b += 1000.0 * sigma_theta * rnorm();

    if (std::isnan(e)) e = e0;
    double sigma_e;
    if (formula) {
        const double b2 = betam * betam;
        sigma_e =
            0.992471 * std::pow(e0 / e, 1.0 / 3.0) * 0.0125277 *
            std::sqrt(double(i_zp) * i_zp * i_zt * d_d * (1.0 - b2 / 2.0) / (i_at * (1.0 - b2)));
    } else {
        sigma_e = sisigen(d_ap, i_zp, e0, e, i_at, i_zt);
    }
    if (std::isnan(sigma_e)) sigma_e = 0.0;
    e += d_enstr * rnorm() * sigma_e / d_ap;
    *d_energy = e;
    if (e <= 0.0) *i_error = 1;
}

} // namespace keltar
