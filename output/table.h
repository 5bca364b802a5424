// Layout of the results table: which quantity at which expected-value point
// each column of the table file shows.
#pragma once

#include <array>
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

} // namespace keltar
