// Expected-value statistics: per observation point and per charge-state
// pattern, a count of the rays that arrived alive and the sum, sum of
// squares, maximum and minimum of every particle quantity; printed to the
// results file at the end of each fragment.
#pragma once

#include "core/keltar.h"

#include <cstdint>
#include <string>
#include <vector>

namespace keltar {

struct s_table;

// One component's running statistics.
struct ErwaSums {
    double sum;
    double sum2; // sum of squares
    double max;
    double min;
};

// Everything one pattern collects at one point, kept together so that adding
// a ray touches a single contiguous block. Component 11 (range) is used only
// in the block of point 1, where it holds the pattern's range statistics over
// all points; component 14 is the rigidity computed from the ray.
struct ErwaBlock {
    std::int64_t i_number; // rays counted
    ErwaSums d_aver[N_PARTICLE];
};

struct Statistics {
    int i_chargemax = 1; // base of the pattern index (N)
    int i_umladmax = 0;  // charge-state elements of the set-up (U)
    int i_ewmax = 0;     // observation points (P)
    int i_chbnd = 0;     // highest pattern index, N^U (B)

    // (B + 1) * (P + 1) blocks, pattern-major: block(p, n).
    std::vector<ErwaBlock> d_aver;
    // range entries counted per pattern, [0..B]
    std::vector<std::int64_t> i_rnumber;
    // pattern text: 2U + 6 bytes, 2U + 4 blanks then NUL
    std::vector<char> c_chargepat;
    // per point: charge-state elements before it, path length in cm; filled
    // by the second set-up pass. Fixed size, so they are valid without points.
    int i_ewumlad[MAX_EW_POINTS + 1] = {};
    double d_sleng[MAX_EW_POINTS + 1] = {};

    // rays whose point or pattern index lay outside the arrays since the last
    // clearing; reported at the printout instead of being written anywhere
    std::int64_t l_outside = 0;

    // printout buffer, allocated once with the arrays
    std::vector<char> c_outbuf;

    ErwaBlock& block(int p, int n) {
        return d_aver[static_cast<std::size_t>(p) * static_cast<std::size_t>(i_ewmax + 1) +
                      static_cast<std::size_t>(n)];
    }
    const ErwaBlock& block(int p, int n) const {
        return d_aver[static_cast<std::size_t>(p) * static_cast<std::size_t>(i_ewmax + 1) +
                      static_cast<std::size_t>(n)];
    }
};
inline Statistics statistics;

// The statistics arrays hold one row per charge-state path index 0..i_chbnd
// for every observation point. A set-up whose arrays would pass this many
// bytes is refused instead of being allocated.
constexpr long long STATISTICS_MEMORY_LIMIT = 2LL * 1024 * 1024 * 1024; // 2 GiB

// i_chargemax raised to the power i_umladmax in 64-bit integer arithmetic,
// exact as long as it fits and saturating at the largest long long beyond.
// A base below 1 or a negative power gives 1 (no charge-state elements: one path).
long long charge_path_bound(int i_chargemax, int i_umladmax);

// Bytes taken by the statistics arrays (sums, counts, range counts and their
// row pointers) for path indices 0..i_chbnd and points 0..i_ewmax; saturates.
long long statistics_bytes(long long i_chbnd, int i_ewmax);

// True when the statistics of i_ewmax points with i_chargemax^i_umladmax paths
// fit under STATISTICS_MEMORY_LIMIT; then charge_path_bound() fits an int.
bool statistics_fit(int i_chargemax, int i_umladmax, int i_ewmax);

// Allocates and clears the arrays for P = i_ewmax points. Returns 0, or -18
// after printing a message when the set-up is too large or memory runs out.
int erwa_alloc(Statistics& s, int i_chargemax, int i_umladmax, int i_ewmax);

// Zeroes every count and sum (once per fragment, after the printout).
void erwa_clear(Statistics& s);

// Adds the ray d_teilchen[0..14] to point i and pattern i_chpos.
void erwasum(const double* d_teilchen, int i, Statistics& s, int i_chpos);

// The most text one fragment of `rays` rays can have erwaprn write into the
// results file, whatever its sums: each number at its widest, every block
// the charge-state patterns can print (a point holds rays in at most one
// pattern per ray).
long long erwaprn_bound(Statistics& s, const std::string* erwa_name, long long rays);
// The most table lines the same erwaprn can store.
long long erwaprn_rows_bound(const Statistics& s, long long rays);
// Prints fragment i_fragment (0 = primary beam) after l_beam rays to the
// results file and hands one table row per pattern to savtab. p_table may be
// null; erwa_name[1..P] are the point names. Production rates come from
// frag.d_v_gs.
void erwaprn(Statistics& s, int i_fragment, const s_table* p_table, long l_beam,
             const std::string* erwa_name);

} // namespace keltar
