#include "reactions/fragment_list.h"

#include "core/keltar.h"
#include "nuclear/masses.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace keltar {

namespace {

// Mass number of a mass: the mass plus `round_up`, truncated. Held within
// the int range so that a garbled mass cannot make the conversion undefined.
int mass_number(double mass, double round_up = 0.4999999) {
    const double a = std::trunc(mass + round_up);
    if (!(a > -1e9)) return -1000000000;
    if (a > 1e9) return 1000000000;
    return static_cast<int>(a);
}

struct RingWalk {
    double* d_a_all;
    int* i_z_all;
    int* i_fmax;
    int* i_primturn;
    int i_zbeam, i_nbeam;
    int a_beam; // the beam's mass number bounds the ring

    // Visits (z, n); returns false when the table is full.
    bool visit(int z, int n, const char* full_tail) {
        // The beam nuclide lies on the bound A = A_b itself; it is looked
        // for first, so that a ring reaching it always makes it tracked.
        if (z == i_zbeam && n == i_nbeam) {
            *i_primturn = 1;
            return true;
        }
        if (!(z > 0 && n >= 0 && z + n < a_beam)) return true;
        ++*i_fmax;
        i_z_all[*i_fmax] = z;
        d_a_all[*i_fmax] = simass(z, z + n, 1);
        if (*i_fmax >= MAX_FRAGMENTS) {
            printf("   siturn : dimension of array d_a_all and ");
            printf(full_tail, *i_fmax);
            return false;
        }
        return true;
    }
};

} // namespace

void siturn(double d_af0, int i_zf0, int i_turnm, double d_ab, int i_zbeam, double* d_a_all,
            int* i_z_all, int* i_fmax, int* i_primturn, int i_fraglist, int i_spalt, int* i_error) {
    *i_error = 0;
    if (run.b_check) puts("   siturn: siturn is being processed");
    d_a_all[0] = d_ab;
    i_z_all[0] = i_zbeam;

    if (i_zf0 == 0) {
        if (i_fraglist != 0 || i_turnm != 0) {
            puts("  siturn: fragment card requires target card");
            *i_error = 1;
            return;
        }
        *i_fmax = 0;
        return;
    }

    // Neither a fragment nor the beam can be tracked, nor its rate computed,
    // without a positive charge and a mass of at least half a unit; the
    // mass-number conversions and the fragment energy would fail on them.
    if (i_zf0 < 1 || !(d_af0 >= 0.5 && d_af0 < 1000.0) || i_zbeam < 1 ||
        !(d_ab >= 0.5 && d_ab < 1000.0)) {
        printf("  siturn: target fragment (mass=%g, charge=%d) or beam (mass=%g, charge=%d) "
               "is not a nuclide\n",
               d_af0, i_zf0, d_ab, i_zbeam);
        *i_error = 1;
        return;
    }
    i_z_all[1] = i_zf0;
    d_a_all[1] = nuclide_mass_if_integral(i_zf0, d_af0, 1);
    const int a_beam = mass_number(d_ab, 0.49999999);
    const int n_beam = a_beam - i_zbeam;
    const int n0 = mass_number(d_a_all[1]) - i_zf0;

    for (int f = 1; f <= i_fraglist; ++f) {
        const int a = mass_number(d_a_all[f]);
        const int z = i_z_all[f];
        if (i_spalt >= 0 && (z > i_zbeam || a - z > n_beam || (z == i_zbeam && a == a_beam))) {
            printf("  siturn: invalid (A,Z)-combination for fragment:%4d %4d\n", a, z);
            *i_error = 1;
            return;
        }
        d_a_all[f] = nuclide_mass_if_integral(z, d_a_all[f], 1);
    }

    *i_fmax = i_fraglist;
    if (i_zf0 == i_zbeam && n0 == n_beam && i_spalt >= 0) {
        *i_primturn = 1;
    } else if (i_fraglist >= MAX_FRAGMENTS) {
        puts("   siturn: fragment table is full !!");
        *i_error = 1;
        return;
    }

    RingWalk walk{d_a_all, i_z_all, i_fmax, i_primturn, i_zbeam, n_beam, a_beam};
    const int z0 = i_zf0;
    for (int t = 1; t <= i_turnm; ++t) {
        // The rows stop below the beam's mass number, which the beam itself
        // has: on a row of the square (47K's first ring from a 48Ca beam,
        // 46Ar's second) the walk never reaches it. Every square that holds
        // the beam makes it tracked, on whichever side it lies.
        if (std::max(std::abs(i_zbeam - z0), std::abs(n_beam - n0)) == t) *i_primturn = 1;
        const int z_rows[2] = {z0 - t, z0 + t};
        for (int r = 0; r < 2; ++r) {
            const int z = z_rows[r];
            if (r == 1 && z > i_zbeam) continue;
            if (r == 0 && z > std::min(z0 + t, i_zbeam)) continue;
            for (int n = std::max(n0 - t, 0); n <= n0 + t && n <= a_beam - z - 1; ++n)
                if (!walk.visit(z, n, "i_z_all exceeded  i_fmax= %5d\n")) {
                    *i_error = 1;
                    return;
                }
        }
        const int n_cols[2] = {n0 - t, n0 + t};
        for (int c = 0; c < 2; ++c)
            for (int z = std::max(z0 - t + 1, 0); z <= std::min(z0 + t - 1, i_zbeam); ++z)
                if (!walk.visit(z, n_cols[c], "i_z_all exceeded  i_fmax = %5d\n")) {
                    *i_error = 1;
                    return;
                }
    }

    if (i_spalt == 1) {
        bool skipped = false;
        for (int f = 1; f <= *i_fmax;) {
            const int z = i_z_all[f];
            const double m = d_a_all[f];
            if (z >= 28 && z <= 55 && std::fabs(m - 2.5 * z) <= 10.1) {
                ++f;
                continue;
            }
            printf("\n   siturn: invalid (A,Z) combination for ");
            printf("fission mode=1: z=%3d a=%6.2f", z, m);
            printf("\n           isotope skipped !");
            skipped = true;
            for (int g = f; g < *i_fmax; ++g) {
                i_z_all[g] = i_z_all[g + 1];
                d_a_all[g] = d_a_all[g + 1];
            }
            i_z_all[*i_fmax] = 0;
            --*i_fmax;
        }
        // each message starts its own line; the last is ended here, so that
        // the next output does not run on behind it
        if (skipped) putchar('\n');
    }
}

} // namespace keltar
