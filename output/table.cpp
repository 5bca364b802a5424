#include "output/table_lines.h"

#include "control/keltar.h"

#include <cstdio>
#include <cstring>
#include <new>

namespace keltar {

void savtab(int i_tablen, const std::array<double, 3>* d_erwtab, int i_umladmax,
            const char* c_chargepat) {
    if (run.b_check) printf("  savtab : savtab  wird abgearbeitet");
    if (i_tablen <= 0) return;
    auto& lines = table_lines.lines;
    // messages #1..#4 for the first line, #11..#14 for every later one
    const int first = lines.empty() ? 0 : 10;
    int step = 1;
    try {
        lines.emplace_back();
        ew& line = lines.back();
        step = 2;
        if (i_umladmax >= 1 && c_chargepat) line.c_cpat = c_chargepat;
        line.i_cpat = static_cast<int>(line.c_cpat.size());
        step = 3;
        line.i_ew_result = i_tablen + 2;
        line.d_ew_result.assign(d_erwtab, d_erwtab + i_tablen + 3);
    } catch (const std::bad_alloc&) {
        printf("*ERR*savtab #%d*allocation error", first + step);
        keltar_abort(-60);
    }
}

} // namespace keltar
