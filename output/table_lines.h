// Finished lines of the table file: one per fragment and charge-state
// pattern, collected while the expected-value statistics are printed and
// written out at the end of the run.
#pragma once

#include <array>
#include <string>
#include <vector>

namespace keltar {

// One stored table line.
struct ew {
    int i_cpat = 0;      // length of the pattern text
    std::string c_cpat;  // pattern text (empty without charge-state elements)
    int i_ew_result = 0; // last cell row, M + 2
    // cell rows 0 .. M + 2: [1] value, [2] optical transmission of the point
    // that supplied it (0: no value); [0] and row 0 not used
    std::vector<std::array<double, 3>> d_ew_result;
};

// Lines in the order they were finished, fragment after fragment; they live
// until the process ends.
struct TableLines {
    std::vector<ew> lines;
};
inline TableLines table_lines;

// Appends one line made of cell rows 0 .. i_tablen + 2 of d_erwtab and the
// pattern text (stored empty when i_umladmax < 1). Does nothing when
// i_tablen is 0. Ends the run with -60 when memory runs out.
void savtab(int i_tablen, const std::array<double, 3>* d_erwtab, int i_umladmax,
            const char* c_chargepat);

} // namespace keltar
