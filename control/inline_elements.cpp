#include "control/inline_elements.h"

#include "control/external.h"
#include "control/input.h"
#include "core/random.h"
#include "output/hbook.h"

#include <climits>
#include <cmath>
#include <cstdio>

namespace keltar {

namespace {

constexpr int NOT_RUNNABLE = -20; // the driver's code for an element it cannot run

bool is_entry(double slot) {
    return slot >= 1.0 && slot <= 14.0;
} // false for NaN

// Bound electrons left by an ionic charge q, truncated toward zero: all of
// them for q <= 0, none for q >= Z. Kept in floating point so that no charge,
// however large, passes through an int.
double electrons_for_charge(double z, double charge) {
    const double q = std::trunc(charge);
    if (q <= 0.0) return z;
    if (q < z) return z - q;
    return 0.0;
}

} // namespace

void inline_shift(int e, const Slots* d_data, double* d_teilchen) {
    const double* s = d_data[e];
    d_teilchen[P_X] += s[1];
    d_teilchen[P_Y] += s[2];
    d_teilchen[P_XP] += s[4];
    d_teilchen[P_YP] += s[5];
    d_teilchen[P_TOF] += s[6]; // slot 3, a longitudinal offset, only counts in the path length
}

int refuse_nested_loop(const LoopState& loop) {
    if (loop.loop_pos <= 0) return 0;
    puts("<E> simain: loop nest cannot be allowed yet");
    return -46;
}

int refuse_unopened_endloop(const LoopState& loop) {
    if (loop.loop_pos > 0) return 0;
    puts("<E> simain: LOOP statement incorrectly neste");
    return -47;
}

int inline_loop(int e, const Slots* d_data, LoopState& loop) {
    if (const int rc = refuse_nested_loop(loop); rc != 0) return rc;
    const int passes = slot_int(d_data[e][1]);
    loop.loop_variable[0] = passes;
    loop.loop_info[0][0] = e;
    loop.loop_info[0][1] = passes;
    loop.loop_pos = 1;
    return 0;
}

int inline_endloop(LoopState& loop, int& i_element) {
    if (const int rc = refuse_unopened_endloop(loop); rc != 0) return rc;
    const int k = loop.loop_pos - 1;
    int& left = loop.loop_variable[k];
    if (left > INT_MIN) --left;
    if (left < 1)
        --loop.loop_pos;
    else
        i_element = loop.loop_info[k][0];
    return 0;
}

int inline_expected_points(int e, const Slots* d_data, const LoopState& loop, int& i_ewakt,
                           int point[2]) {
    const double* s = d_data[e];
    int n = 0;
    if (loop.loop_pos <= 0) {
        i_ewakt = slot_int(s[1]);
        if (i_ewakt > 0) point[n++] = i_ewakt;
        return n;
    }
    const int k = loop.loop_pos - 1;
    if (loop.loop_variable[k] == loop.loop_info[k][1] && slot_int(s[1]) > 0)
        point[n++] = slot_int(s[1]);                                                   // first pass
    if (loop.loop_variable[k] <= 1 && slot_int(s[2]) > 0) point[n++] = slot_int(s[2]); // last pass
    return n;
}

int refuse_histogram_entries(int e, const Slots* d_data) {
    const double* s = d_data[e];
    const int id = slot_int(s[10]);
    if (slot_int(s[1]) == 2) {
        if (is_entry(s[2]) && is_entry(s[6])) return 0;
        printf("*simain*fill hbook(2d) error %d %d %d\n", id, slot_int(s[2]), slot_int(s[6]));
    } else {
        if (is_entry(s[2])) return 0;
        printf("*simain*fill hbook(1d) error %d %f\n", id, s[2]);
    }
    return -36;
}

int inline_histogram(int e, const Slots* d_data, const double* d_teilchen, double d_v_gs1,
                     long l_beam) {
    if (const int rc = refuse_histogram_entries(e, d_data); rc != 0) return rc;
    const double* s = d_data[e];
    const int id = slot_int(s[10]);
    const double w = single(d_teilchen[P_W] * d_v_gs1 / static_cast<double>(l_beam));
    if (slot_int(s[1]) == 2)
        mhf2(id, single(d_teilchen[slot_int(s[2])]), single(d_teilchen[slot_int(s[6])]), w);
    else
        mhf1(id, single(d_teilchen[slot_int(s[2])]), w);
    return 0;
}

int inline_call(int e, const Slots* d_data, double* d_teilchen, int& b_exist) {
    switch (run_external(e, d_data, d_teilchen)) {
    case 0: return 0;
    case 1: b_exist = 0; return 0;
    default: return NOT_RUNNABLE;
    }
}

int inline_decay_flag(int e, const Slots* d_data, const LoopState& loop) {
    if (loop.loop_pos <= 0) return 1;
    const int k = loop.loop_pos - 1;
    const double pass = static_cast<double>(loop.loop_info[k][1]) -
                        static_cast<double>(loop.loop_variable[k]) + 1.0;
    const double named = d_data[e][9];
    if (named >= -0.5 && named < 0.5) return 1; // no pass named: decays in every pass
    if (named >= pass - 0.5 && named < pass + 0.5) return 1;
    return 0;
}

void inline_equilibrium_charge(int e, const Slots* d_data, double* d_teilchen, int& b_exist) {
    const double* s = d_data[e];
    const int mode = slot_int(s[1]);
    const double z = d_teilchen[P_Z];
    double charge;
    if (mode == 1) {
        charge = rnorm() * s[3] + s[2];
    } else if (mode == 2) {
        const double energy = d_teilchen[P_E];
        const double z2 = s[2];
        // The deviate is drawn for every ray, a lost one too, so that the
        // rays after it see the same random numbers.
        const double deviate = rnorm();
        // An ion at rest is well defined (mean charge 0); a negative energy or
        // a nuclear charge that is not positive would give a non-number.
        if (!(energy >= 0.0) || !(z > 0.0) || !std::isfinite(energy) || !std::isfinite(z)) {
            b_exist = 0;
            return;
        }
        const double u = AMU;
        const double p = std::sqrt((energy + u) * (energy + u) - 867681.1517718883);
        const double beta = p / (energy + u);
        const double x = beta * C_LIGHT / 360000000.0 / std::pow(z, 0.45);
        double mean = z * (1.0 - std::exp(-1.25 * x + 0.32 * x * x - 0.11 * x * x * x));
        const double sigma = 0.53 * std::pow(z, 0.27);
        if (z2 > 0.5 && z2 < 4.0 && energy < 6.0)
            mean = mean * (1.0 - 0.0019 * (z2 - 6.0) * std::sqrt(x) +
                           0.00001 * (z2 - 6.0) * (z2 - 6.0) * x);
        charge = deviate * sigma + mean;
    } else {
        return;
    }
    if (std::isnan(charge)) {
        b_exist = 0;
        return;
    }
    d_teilchen[P_ELEC] = electrons_for_charge(z, charge);
}

} // namespace keltar
