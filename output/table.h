// Layout of the results table: which quantity at which expected-value point
// each column of the table file shows.
#pragma once

#include <array>
#include <cstdio>
#include <string>
#include <vector>

namespace keltar {

// Built by the input reader from the user's table rows. Rows 1 and 2 (mean
// mass and mean atomic number at every point) are filled by the first set-up
// pass; rows 3 .. i_tabsize are the user's columns in input order.
struct s_table {
    int i_tabsize = 0; // number of rows: user columns + 2
    // rows 0 .. i_tabsize, three ints each: [0] unused, [1] expected-value
    // point (0 = every point), [2] quantity code = type * 100 + quantity
    std::vector<std::array<int, 3>> i_tabdata;
};

// The table file being written at the end of the run.
struct TableFile {
    FILE* tabout = nullptr;
};
inline TableFile table_file;

// Writes every stored table line (output/table_lines.h) to table_file.tabout
// in pages of at most ten of the i_tabewlen user columns. i_tabpllen is not
// used; i_umladmax is the number of charge-state elements of the set-up (the
// pattern column is printed when it is at least 1).
void prntab(int i_tabewlen, int i_tabpllen, const s_table* p_table, int i_umladmax);

// End of the run: when there is at least one user column, creates
// filename_tab as the table file, runs prntab and closes it. Returns 0, or -1
// after a message naming the file when it cannot be created or written.
// fd, when not -1, is the file opened already (emptied), taken over.
int write_table_file(const std::string& filename_tab, int i_tabewlen, int i_tabpllen,
                     const s_table* p_table, int i_umladmax, int fd = -1);
// The most text write_table_file can write with that many stored lines,
// whatever their values; pattern is the longest charge-state pattern.
long long table_file_bound(int i_tabewlen, const s_table* p_table, int i_umladmax, long long lines,
                           long long pattern);

} // namespace keltar
