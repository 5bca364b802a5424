#include "control/setup1.h"
#include "core/element_codes.h"

#include "control/input.h"
#include "core/options.h"
#include "nuclear/masses.h"
#include "output/hbook.h"
#include "output/statistics.h"
#include "output/table.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace keltar {

namespace {

constexpr int MAX_CHARGE_ELEMENTS = 9;
constexpr int LIST_MODE_ROW_NTUPLE = 4; // one row-wise ntuple per save point
constexpr int HISTOGRAM_ID_BASE = 100;

// Names of particle-vector entries 1..14 in histogram titles.
constexpr const char* ENTRY_TAG[N_PARTICLE] = {"",       "X",     "A",    "Y",  "B",
                                               "energy", "time",  "mass", "z",  "electrons",
                                               "nf_nsf", "range", "tof",  "dE", "brho"};

const char* entry_tag(double slot) {
    const int i = slot_int(slot);
    return (i >= 1 && i < N_PARTICLE) ? ENTRY_TAG[i] : "?";
}

void fail(const char* message) {
    puts(message);
    run.b_error = true;
}

void book_histogram(Slots& s) {
    const int n = ++opt.hbook_histogram_num;
    const int id = HISTOGRAM_ID_BASE + n;
    s[10] = id;
    char title[64];
    const bool two_d = slot_int(s[1]) == 2;
    if (two_d) {
        snprintf(title, sizeof title, "%d:%s*%s", n, entry_tag(s[2]), entry_tag(s[6]));
        mhbook2(id, title, slot_int(s[3]), single(s[4]), single(s[5]), slot_int(s[7]), single(s[8]),
                single(s[9]));
    } else {
        snprintf(title, sizeof title, "%d:%s", n, entry_tag(s[2]));
        mhbook1(id, title, slot_int(s[3]), single(s[4]), single(s[5]));
    }
}

// Returns false (message printed, b_error set) when the set-up exceeds the
// charge-state limits.
bool charge_states(Slots& s, int* i_umladmax, int* i_chargemax) {
    if (++*i_umladmax > MAX_CHARGE_ELEMENTS) {
        fail("   siinit1: zu viele umladungen (>9)");
        return false;
    }
    const int m = slot_int(std::fabs(s[1]) + s[2]);
    if (m > *i_chargemax) *i_chargemax = m;
    if (*i_chargemax > MAX_CHARGE_STATES) {
        printf("   siinit1: zu viele ladungszustaende (>%d)\n", MAX_CHARGE_STATES);
        run.b_error = true;
        return false;
    }
    // The probabilities of states 0 .. |count| - 1 stand in slots 3 .. 2 + |count|;
    // nothing past the last slot of the row is touched.
    const long count = std::labs(static_cast<long>(slot_int(s[1])));
    const long last = std::min<long>(2 + count, N_SLOTS - 1);
    for (long k = 3; k <= last; ++k) s[k] /= 100.0;
    return true;
}

} // namespace

void siinit1(int* i_data, Slots* d_data, double* d_ab, int* i_zbeam, long* l_beam, double* d_af0,
             int* i_zf0, int* i_turnm, s_table* p_table, int* i_tabewlen, int* /*i_tabpllen*/,
             int* i_spalt, int* i_primturn, int* i_primcharge, int* i_umladmax, int* i_chargemax,
             int* i_ewmax, double /*d_ebeam*/, int* i_collimator_max) {
    *i_chargemax = 1;
    *i_umladmax = 0;
    *i_ewmax = 0;
    *i_collimator_max = 0;
    int depth = 0;
    bool points_capped = false;
    if (run.b_check) puts("   siinit1: siinit1 wird abgearbeitet ");

    bool end_found = false;
    for (int e = 1; !end_found; ++e) {
        if (e >= ELEMENT_ROWS) {
            fail("   siinit1: no end find. b_error = 1 ");
            return;
        }
        if (run.b_check) printf("  siinit1: i_element = %5d\n", e);
        Slots& s = d_data[e];
        switch (i_data[e]) {
        case EL_END: end_found = true; break;
        case EL_BEAM: // beam
            *l_beam = slot_int(s[1]);
            *i_zbeam = slot_int(s[5]);
            // a beam without protons names no nuclide to look up; the second
            // pass refuses it
            if (*i_zbeam >= 1) s[4] = nuclide_mass_if_integral(*i_zbeam, s[4], 1);
            *d_ab = s[4];
            break;
        case EL_SLIT: ++*i_collimator_max; break;
        case EL_SAVE: { // save
            const int n = ++opt.ntuple_num;
            s[1] = n;
            if (opt.b_listmode == LIST_MODE_ROW_NTUPLE) {
                char title[32];
                snprintf(title, sizeof title, "Save %d", n);
                open_root_ntuple(n, title);
            }
            break;
        }
        case EL_READ: *l_beam = slot_int(s[1]); break; // list-mode input
        case EL_REACTION_TARGET: s[4] = nuclide_mass_if_integral(slot_int(s[5]), s[4], 0); break;
        case EL_TARGET: { // production target
            s[4] = nuclide_mass_if_integral(slot_int(s[5]), s[4], 0);
            *d_af0 = s[4];
            *i_zf0 = slot_int(s[5]);
            const double v = s[21];
            const int k = slot_int(std::fabs(v) + 0.5);
            *i_spalt = v > 0.001 ? k : -k;
            break;
        }
        case EL_FRAGMENTS:
            if (slot_int(s[1]) == 1) *i_turnm = slot_int(s[2]);
            break;
        case EL_EXPECTED_VALUES: {
            // Inside a loop the reader numbered the point twice (first and
            // last pass). Numbers past the last point slot got no name and
            // slot 0 from the reader: they are not counted, so nothing is
            // collected or printed for them.
            const int add = depth > 0 ? 2 : 1;
            if (*i_ewmax + add > MAX_EW_POINTS) {
                *i_ewmax = MAX_EW_POINTS;
                points_capped = true;
            } else {
                *i_ewmax += add;
            }
            break;
        }
        case EL_HBOOK: book_histogram(s); break;
        case EL_TABLE:
            *i_tabewlen = slot_int(s[1]);
            if (p_table && p_table->i_tabdata.size() > 2) {
                p_table->i_tabdata[1] = {0, 0, 7}; // mean mass at every point
                p_table->i_tabdata[2] = {0, 0, 8}; // mean atomic number at every point
            }
            break;
        case EL_PRIMARY_BEAM:
            *i_primturn = 1;
            *i_primcharge = slot_int(s[1]);
            break;
        case EL_CHARGE_STATES:
            if (!charge_states(s, i_umladmax, i_chargemax)) return;
            break;
        case EL_LOOP: ++depth; break;
        case EL_ENDLOOP: --depth; break;
        default: break;
        }
    }
    if (points_capped)
        printf("   siinit1: only the first %d expected-value points are collected\n",
               MAX_EW_POINTS);
    if (*i_ewmax > 0 && !statistics_fit(*i_chargemax, *i_umladmax, *i_ewmax)) {
        printf("   siinit1: %d charge-state elements of up to %d states give %d^%d "
               "charge-state patterns; their statistics at %d expected-value points would "
               "need more than %lld MiB\n",
               *i_umladmax, *i_chargemax, *i_chargemax, *i_umladmax, *i_ewmax,
               STATISTICS_MEMORY_LIMIT / (1024 * 1024));
        run.b_error = true;
    }
}

} // namespace keltar
