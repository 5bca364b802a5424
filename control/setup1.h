// The first set-up pass over the element list: ray count, beam and target
// fragment, reaction kind, fragment-list rings, results-table rows,
// charge-state bookkeeping, observation points, collimators, save numbers and
// histogram booking. It runs once, before the statistics arrays and the
// fragment list exist, and is the only place that sizes them.
#pragma once

#include "control/keltar.h"

namespace keltar {

struct s_table;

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

// Walks the element list once in list order (loops not expanded). Results go
// through the pointers; `d_ebeam` and `i_tabpllen` are passed along unread.
// `i_collimator_max` receives the number of "coll" and "slit" elements. The
// run-wide counts opt.ntuple_num and opt.hbook_histogram_num must be 0 on
// entry; the pass numbers save points and histograms with them. On a fatal
// input error it prints a message, sets run.b_error and returns.
void siinit1(int* i_data, Slots* d_data, double* d_ab, int* i_zbeam, long* l_beam, double* d_af0,
             int* i_zf0, int* i_turnm, s_table* p_table, int* i_tabewlen, int* i_tabpllen,
             int* i_spalt, int* i_primturn, int* i_primcharge, int* i_umladmax, int* i_chargemax,
             int* i_ewmax, double d_ebeam, int* i_collimator_max);

} // namespace keltar
