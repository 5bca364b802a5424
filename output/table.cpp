/*
 * Stores one table line per charge-state pattern as fragments are printed, then writes every
 * stored line to the table file at the end of the run, in pages of up to ten user columns. savtab
 * appends to table_lines.lines. prntab reads those lines together with the s_table layout, whose
 * rows from 3 onward give each column's point and quantity code. table_file_bound repeats prntab's
 * paging to give an upper size for its output. write_table_file opens the file or takes over fd,
 * runs prntab through table_file.tabout and closes it.
 */
#include "output/table_lines.h"

#include "output/table.h"

#include "core/keltar.h"
#include "core/output_files.h"

#include <algorithm>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>

namespace keltar {

// Copies rows d_erwtab[0..i_tablen+2] into a new line and records i_tablen + 2 as its last row
// index; the pattern text is kept only when the set-up has charge-state elements, and a zero or
// negative i_tablen adds nothing.
void savtab(int i_tablen, const std::array<double, 3>* d_erwtab, int i_umladmax,
            const char* c_chargepat) {
    if (run.b_check) printf("  savtab : savtab  wird abgearbeitet");
    if (i_tablen <= 0) return;
    auto& lines = table_lines.lines;
    // messages #1..#4 for the first line, #11..#14 for every later one
    const int first = lines.empty() ? 0 : 10;
    // step names the stage reached, so an allocation failure prints first + step (1 to 3, or 11 to
    // 13 after the first line) before aborting with -60.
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

namespace {

// Column headers of the quantities 1..18; entry 0 for every other code.
constexpr const char* c_groesse[19] = {
    "   ???   ", "    x    ", "    a    ", "    y    ", "    b    ", " energie ", "  time   ",
    "  mass   ", "   z     ", "electrons", " nf/nsf  ", "  range  ", " tof-tim ", " delta e ",
    "  brho   ", "   tr    ", "   wi    ", "  z-pos  ", "  Yield  "};
constexpr const char* c_einheit[19] = {"  ???   ", "   cm   ", "  mrad  ", "   cm   ", "  mrad  ",
                                       " MeV/u  ", "  mu s  ", "   u    ", "        ", "        ",
                                       "        ", "mg/cm**2", "  mu s  ", "  mev   ", "   Tm   ",
                                       "        ", "        ", "   cm   ", "/primary"};

// Drops the type hundreds: code 114 gives quantity 14 (brho), while 0, 19 or 99 fall back to entry
// 0.
int quantity_index(int code) {
    const int q = code % 100;
    return (q >= 1 && q <= 18) ? q : 0;
}

void blanks(FILE* fp, int n) {
    for (int i = 0; i < n; ++i) fputc(' ', fp);
}

void repeat(FILE* fp, char c, int n) {
    for (int i = 0; i < n; ++i) fputc(c, fp);
}

// Cell [k] of row `row` of a stored line; 0 for a row the line does not hold.
double cell(const ew& line, int row, int k) {
    // A line stored from a shorter d_erwtab lacks later rows; those give 0, which prntab prints as
    // a dash.
    if (row < 0 || row >= static_cast<int>(line.d_ew_result.size())) return 0.0;
    return line.d_ew_result[static_cast<size_t>(row)][static_cast<size_t>(k)];
}

} // namespace

void prntab(int i_tabewlen, int i_tabpllen, const s_table* p_table, int i_umladmax) {
    if (run.b_check)
        printf("  prntab : prntab  wird abgearbeitet %d %d %d\n", i_tabewlen, i_tabpllen,
               i_umladmax);
    FILE* fp = table_file.tabout;
    if (!fp || !p_table) return;
    // never read layout rows that the table does not hold
    int M = i_tabewlen;
    // i_tabdata holds rows 0..i_tabsize, so the user columns start at row 3 and number the size
    // less 3; M is clamped to that.
    const int held = static_cast<int>(p_table->i_tabdata.size()) - 3;
    if (M > held) M = held;
    if (M < 1) return;
    const int S = i_umladmax;
    const auto& rows = p_table->i_tabdata;

    int page = 1;
    // A page covers layout rows start..end-1: with M = 23 these are 3..12, 13..22 and 23..25, the
    // last getting M + 3 - 23 = 3 columns.
    for (int start = 3; start <= M + 2; start += 10, ++page) {
        const int end = start + (M + 3 - start < 10 ? M + 3 - start : 10); // one past the last
        fprintf(fp, "***************************** part %2d", page);
        fprintf(fp, " ******************************\n");

        fprintf(fp, "|end erwa.|");
        // The pattern column appears in the headers, as in the data rows, only when there are
        // charge-state elements.
        if (S >= 1) {
            blanks(fp, S + 1);
            fputc('|', fp);
        }
        for (int j = start; j < end; ++j) fprintf(fp, " erwa.#%2d |", rows[j][1]);
        fprintf(fp, "\n");

        fprintf(fp, "| mass |z |");
        if (S >= 1) {
            fputc('c', fp);
            blanks(fp, S);
            fputc('|', fp);
        }
        for (int j = start; j < end; ++j)
            fprintf(fp, "%s |", c_groesse[quantity_index(rows[j][2])]);
        fprintf(fp, "\n");

        fprintf(fp, "|      |  |");
        if (S >= 1) {
            blanks(fp, S + 1);
            fputc('|', fp);
        }
        for (int j = start; j < end; ++j) {
            const int t = rows[j][2] / 100;
            const int q = rows[j][2] % 100;
            if (t == 0)
                fprintf(fp, "          |");
            else if (t == 1)
                fprintf(fp, (q >= 15 && q <= 17) ? "          |" : "  sigma   |");
            else
                fprintf(fp, "   ???    |");
        }
        fprintf(fp, "\n");

        fprintf(fp, "|  u   |  |");
        if (S >= 1) {
            blanks(fp, S + 1);
            fputc('|', fp);
        }
        for (int j = start; j < end; ++j)
            fprintf(fp, " %s |", c_einheit[quantity_index(rows[j][2])]);
        fprintf(fp, "\n");

        fprintf(fp, "-----------");
        if (S >= 1) repeat(fp, '-', S + 2);
        for (int j = start; j < end; ++j) fprintf(fp, "-----------");
        fprintf(fp, "\n");

        for (const ew& line : table_lines.lines) {
            // Rows 1 and 2 supply the mean mass and atomic number that open each data row; a
            // column then prints row j's entry [1] only when its entry [2] is nonzero, else a
            // dash.
            fprintf(fp, " %6.2lf %2d", cell(line, 1, 1), slot_int(cell(line, 2, 1)));
            if (S >= 1) fprintf(fp, " %s", line.c_cpat.c_str());
            for (int j = start; j < end; ++j) {
                if (cell(line, j, 2) != 0.0)
                    fprintf(fp, " %10.3e", cell(line, j, 1));
                else
                    fprintf(fp, "     --    ");
            }
            fprintf(fp, " \n");
        }
        fprintf(fp, "\n\n");
    }
}

long long table_file_bound(int i_tabewlen, const s_table* p_table, int i_umladmax, long long lines,
                           long long pattern) {
    if (!p_table || i_tabewlen < 1) return 0;
    int M = i_tabewlen;
    const int held = static_cast<int>(p_table->i_tabdata.size()) - 3;
    if (M > held) M = held;
    if (M < 1) return 0;
    // Width of the pattern column in a header line: S + 1 blanks plus the bar.
    const long long S = i_umladmax >= 1 ? i_umladmax + 2 : 0;
    // a column at its widest in any of prntab's lines
    const long long column =
        std::max({printf_bound(" erwa.#%2d |", 0), printf_bound("%s |", "123456789"),
                  printf_bound(" %s |", "12345678"), printf_bound(" %10.3e", 0.0), 11LL});
    const long long head = printf_bound("***************************** part %2d", 0) +
                           printf_bound(" ******************************\n");
    // A data row's lead-in, plus a blank and the longest pattern when the pattern column is
    // printed.
    const long long row = printf_bound(" %6.2lf %2d", 0.0, 0) + (i_umladmax >= 1 ? 1 + pattern : 0);
    long long total = 0;
    // Follows prntab's paging: each page counts its banner, five header lines, every stored line
    // ending in a blank and newline, and the two closing newlines.
    for (int start = 3; start <= M + 2; start += 10) {
        const long long columns = std::min(10, M + 3 - start);
        const long long width = 11 + S + columns * column + 2;
        total += head + 5 * width + lines * (row + columns * column + 2) + 2;
    }
    return total;
}

int write_table_file(const std::string& filename_tab, int i_tabewlen, int i_tabpllen,
                     const s_table* p_table, int i_umladmax, int fd) {
    // With no user columns no file is made, but a descriptor handed in is still closed.
    if (i_tabewlen <= 0) {
        if (fd >= 0) ::close(fd);
        return 0;
    }
    // Once fdopen succeeds the stream owns fd, so the descriptor is closed with the stream; it is
    // closed directly only if fdopen fails.
    table_file.tabout = fd >= 0 ? fdopen(fd, "w") : std::fopen(filename_tab.c_str(), "w");
    if (!table_file.tabout) {
        if (fd >= 0) ::close(fd);
        printf("cannot create the table file %s\n", filename_tab.c_str());
        return -1;
    }
    prntab(i_tabewlen, i_tabpllen, p_table, i_umladmax);
    // the room set aside and not written is given back
    if (std::fflush(table_file.tabout) == 0) give_back_room(fileno(table_file.tabout));
    const bool ok = close_written(table_file.tabout);
    // Cleared so that a later prntab finds no stream and returns instead of writing to the closed
    // one.
    table_file.tabout = nullptr;
    if (ok) return 0;
    printf("cannot write the table file %s\n", filename_tab.c_str());
    return -1;
}

} // namespace keltar
