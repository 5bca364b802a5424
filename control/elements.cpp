// Element keywords of the input file: which lines and fields each one reads
// and the parameter slots its values land in.
#include "control/external.h"
#include "control/global_keywords.h"
#include "control/input.h"
#include "core/element_codes.h"
#include "core/options.h"
#include "nuclear/masses.h"

#include <cmath>
#include <cstdio>
#include <new>

namespace keltar {

namespace {

// Fields a..b of fl go to the slots from `slot` on; a missing field gives 0.
void put(double* s, const Fields& fl, int a, int b, int slot) {
    for (int i = a; i <= b; ++i) s[slot + i - a] = fl.num(i);
}

// Reads the next following line or leaves the keyword reader with the reason.
#define NEXT_LINE(r)                                                                               \
    do {                                                                                           \
        if (!(r).read_line()) return (r).status;                                                   \
    } while (0)

// Element index withdrawn while its lines were read: code back to END and
// every slot cleared, so the list ends before it.
void withdraw(Reader& r) {
    r.i_data[input.i_element] = EL_END;
    for (int s = 0; s < N_SLOTS; ++s) r.slots()[s] = 0.0;
}

// --- end keywords -----------------------------------------------------------------

Step read_end(Reader&) {
    return Step::end;
}

Step read_end_file(Reader&) {
    puts("the command 'end_file' is same as 'end', now.");
    return Step::end;
}

Step read_end_tarux(Reader& r) {
    // the three lines are optional: the end of the file only ends them
    const Step s = read_tarux_lines(r);
    return s == Step::fatal ? Step::fatal : Step::end;
}

// --- beam line --------------------------------------------------------------------

Step read_beam(Reader& r) {
    double* s = r.slots();
    for (int j = 1; j <= 19; j += 6) {
        NEXT_LINE(r);
        s[j] = r.line.num(1);
        NEXT_LINE(r);
        put(s, r.line, 1, 5, j + 1);
    }
    return Step::done;
}

Step read_drift(Reader& r) {
    double* s = r.slots();
    double length = r.key.num(2);
    if (r.key.has(2) && length != 0.0) {
        s[1] = length;
        return Step::done;
    }
    NEXT_LINE(r);
    s[1] = r.line.num(1);
    return Step::done;
}

Step read_coll(Reader& r) {
    double* s = r.slots();
    s[10] = ++input.i_collimator;
    if (r.key.has(2)) {
        put(s, r.key, 2, 7, 1);
        return Step::done;
    }
    NEXT_LINE(r);
    put(s, r.line, 1, 6, 1);
    return Step::done;
}

Step read_slit(Reader& r) {
    double* s = r.slots();
    s[1] = 1.0;
    double edge[4] = {-10.0, 10.0, -10.0, 10.0}; // x1, x2, y1, y2
    const Fields* fl = &r.key;
    int first = 2;
    if (!r.key.has(2)) {
        if (!r.read_line()) return r.status;
        fl = &r.line;
        first = 1;
    }
    for (int i = 0; i < 4; ++i)
        if (fl->has(first + i)) edge[i] = fl->num(first + i);
    s[2] = (edge[0] + edge[1]) / 2.0;
    s[3] = (edge[2] + edge[3]) / 2.0;
    s[4] = std::fabs(edge[1] - edge[0]) / 2.0;
    s[5] = std::fabs(edge[3] - edge[2]) / 2.0;
    return Step::done;
}

Step read_shift(Reader& r) {
    NEXT_LINE(r);
    put(r.slots(), r.line, 1, 6, 1);
    return Step::done;
}

// Stores the path of the current matrix element and gives it the matrix slot
// of the first element with the same path.
void store_matrix_path(Reader& r, const char* name, bool have_name) {
    const int k = input.i_matrix;
    std::string& path = r.c_mem[k];
    if (have_name) {
        bool quoted = name[0] == '\'';
        if (quoted) ++name;
        path = *r.c_mafile;
        path += name;
        if (path.size() > LINE_LEN - 1) path.resize(LINE_LEN - 1);
        if (quoted) {
            std::size_t q = path.find('\'');
            if (q != std::string::npos) path.resize(q);
        }
    } else {
        path.clear();
        puts("warning * name of matrix file doesn't exist. ");
    }
    int l = 1;
    while (r.c_mem[l] != path) ++l;
    r.slots()[1] = l;
    ++input.i_matrix;
}

Step read_matrix(Reader& r) {
    if (input.i_matrix > MAX_MATRIX_ELEMENTS) {
        // no room for another transfer matrix: refuse the input rather than
        // run a shortened beam line
        printf("   siread: c_keyword = %s\n", r.keyword.c_str());
        run.b_error = true;
        return Step::fatal;
    }
    double* s = r.slots();
    if (r.key.n >= 7) {
        store_matrix_path(r, r.key.text(2), true);
        put(s, r.key, 3, 4, 5);
        put(s, r.key, 5, 7, 2);
        return Step::done;
    }
    NEXT_LINE(r);
    store_matrix_path(r, r.line.text(1), r.line.has(1));
    NEXT_LINE(r);
    put(s, r.line, 1, 3, 2);
    NEXT_LINE(r);
    put(s, r.line, 1, 2, 5);
    return Step::done;
}

Step read_save(Reader&) {
    ++opt.ntuple_num;
    return Step::done;
}

void read_usage() {
    puts("   Usage READ");
    puts("         number_of_beam");
    puts("         filename");
    puts("         format ISAVE fragment option");
    puts("   The READ keyword is ignored");
}

Step read_listmode_input(Reader& r) {
    // a "read" element that is not accepted makes no element, also when the
    // file ends inside its lines
    auto next = [&r]() {
        if (r.read_line()) return true;
        if (r.status == Step::eof) withdraw(r);
        return false;
    };
    if (!next()) return r.status;
    r.slots()[1] = r.line.num(1);
    if (!next()) return r.status;
    bool have_name = r.line.has(1);
    std::string name(r.line.text(1), 0, LINE_LEN - 1);
    if (!next()) return r.status;
    if (!have_name) {
        puts("warning: no input filename; the READ keyword ignored");
        read_usage();
        return Step::refused;
    }
    if (r.line.n < 3) {
        puts("warning: please specify format, isave,fragment");
        read_usage();
        return Step::refused;
    }
    int format = r.line.inum(1);
    int isave = r.line.inum(2);
    int fragment = r.line.inum(3);
    if (format < 1 || format > 6) {
        puts("warning: format should be possitive integer and less than 7");
        puts("   The READ keyword is ignored");
        return Step::refused;
    }
    if (isave < 0) {
        puts("warning: ISAVE should be zero or possitive integer.");
        puts("the FILEIN keyword ignored");
        return Step::refused;
    }
    switch (format) {
    case 1: puts("Read: tarux format cannot be read"); return Step::refused;
    case 2: puts("Read: cwn format cannot be read, yet"); return Step::refused;
    case 3: puts("Read: nwn format cannot be read, yet"); return Step::refused;
    case 4: puts("Read: ckeltar format cannot be read, yet"); return Step::refused;
    default: break;
    }
    read_settings.read_filename = name;
    read_settings.read_file_format = format;
    read_settings.read_file_isave = isave;
    read_settings.read_file_fragment = fragment;
    return Step::done;
}

Step read_gas_drift(Reader& r) {
    double* s = r.slots();
    NEXT_LINE(r);
    put(s, r.line, 1, 4, 1);
    NEXT_LINE(r);
    put(s, r.line, 1, 2, 5);
    return Step::done;
}

Step read_reaction_target(Reader& r) {
    double* s = r.slots();
    NEXT_LINE(r);
    put(s, r.line, 1, 3, 1);
    s[22] = r.line.num(4);
    s[24] = r.line.num(5);
    s[25] = r.line.num(6);
    s[26] = r.line.num(7, -1.0);
    s[27] = r.line.num(8, -1.0);
    NEXT_LINE(r);
    put(s, r.line, 1, 2, 4);
    s[23] = r.line.num(3, 1.0);
    for (int c = 0; c < 10; ++c) {
        s[31 + 3 * c] = r.line.num(4 + 3 * c);
        s[32 + 3 * c] = r.line.num(5 + 3 * c);
        s[33 + 3 * c] = r.line.num(6 + 3 * c, -1.0);
    }
    // checked as soon as it is known, so that a file ending here cannot leave
    // an identifier that points past the fragment list
    if (s[23] != 0.0 && s[23] > *r.i_fraglist) {
        printf("<E> siread : Fragment identifier :%lf is not defined\n", s[23]);
        keltar_abort(-71);
    }
    NEXT_LINE(r);
    put(s, r.line, 1, 5, 6);
    s[17] = r.line.num(6);
    NEXT_LINE(r);
    put(s, r.line, 1, 4, 11);
    put(s, r.line, 5, 6, 20);
    return Step::done;
}

Step read_target(Reader& r) {
    if (*r.i_fraglist != 0) {
        puts("  siread: invalid target position");
        keltar_abort(-71);
    }
    *r.i_fraglist = 1;
    double* s = r.slots();
    // fragment 1 is the target's fragment, whatever part of it was read
    auto own_fragment = [&r, s]() {
        r.i_z_all[1] = slot_int(s[5]);
        r.d_a_all[1] = s[4];
        r.d_e1_all[1] = s[23];
        r.d_e2_all[1] = s[24];
    };
    Step st = [&]() {
        NEXT_LINE(r);
        put(s, r.line, 1, 3, 1);
        put(s, r.line, 4, 6, 22);
        s[25] = r.line.num(7, -1.0);
        s[26] = r.line.num(8, -1.0);
        NEXT_LINE(r);
        put(s, r.line, 1, 2, 4);
        NEXT_LINE(r);
        put(s, r.line, 1, 5, 6);
        NEXT_LINE(r);
        put(s, r.line, 1, 4, 11);
        put(s, r.line, 5, 6, 20);
        return Step::done;
    }();
    own_fragment();
    return st;
}

Step read_wedge(Reader& r) {
    double* s = r.slots();
    NEXT_LINE(r);
    put(s, r.line, 1, 3, 1);
    NEXT_LINE(r);
    put(s, r.line, 1, 3, 4);
    put(s, r.line, 4, 5, 24);
    NEXT_LINE(r);
    put(s, r.line, 1, 4, 7);
    NEXT_LINE(r);
    put(s, r.line, 1, 2, 11);
    put(s, r.line, 3, 4, 20);
    s[23] = r.line.num(5);
    NEXT_LINE(r);
    put(s, r.line, 1, 4, 13);
    return Step::done;
}

Step read_fragments(Reader& r) {
    double* s = r.slots();
    NEXT_LINE(r);
    put(s, r.line, 1, 2, 1);
    const int mode = slot_int(s[1]);
    if (mode == 1) return Step::done;
    if (mode != 2) {
        puts("   siread: ungueltiger mode in 'fragmente'");
        run.b_error = true;
        return Step::fatal;
    }
    const long long n = slot_int(s[2]);
    if (*r.i_fraglist + n > MAX_FRAGMENTS) {
        puts("   siread: zu viele fragmente");
        run.b_error = true;
        return Step::fatal;
    }
    for (int line = 1; line <= s[2]; ++line) {
        NEXT_LINE(r);
        const int f = *r.i_fraglist + 1;
        const int z = r.line.inum(1);
        double a = r.line.num(2);
        // a fragment without charge or mass cannot be tracked; no mass table
        // lookup is made for it
        if (z <= 0 || !(a >= 0.5)) {
            printf("<E> siread: fragment %d of 'fragmente' needs Z >= 1 and a mass of at least "
                   "0.5 u (Z=%d, mass=%g)\n",
                   f, z, a);
            run.b_error = true;
            return Step::fatal;
        }
        a = nuclide_mass_if_integral(z, a, 1);
        *r.i_fraglist = f;
        r.i_z_all[f] = z;
        r.d_a_all[f] = a;
        r.d_e1_all[f] = r.line.num(3);
        r.d_e2_all[f] = r.line.num(4);
    }
    return Step::done;
}

Step read_br_slit(Reader& r) {
    double* s = r.slots();
    for (int slot = 1; slot <= 9; slot += 4) {
        NEXT_LINE(r);
        put(s, r.line, 1, 4, slot);
    }
    return Step::done;
}

// Takes the next expected-value point number; false (message, b_error) when
// there is none left.
bool next_point(int* n) {
    *n = ++input.i_ewcount;
    if (*n <= MAX_EW_POINTS) return true;
    // a point beyond the statistics arrays could be neither collected nor
    // printed: the run stops instead
    printf("number of 'erwartungswerte' ");
    printf("should be less than %d\n", MAX_EW_POINTS);
    run.b_error = true;
    return false;
}

Step read_expected_values(Reader& r) {
    double* s = r.slots();
    const bool have_name = r.key.has(2);
    const std::string name(r.key.text(2), 0, LINE_LEN - 1);
    int n;
    if (!next_point(&n)) return Step::fatal;
    s[1] = n;
    r.erwa_name[n] = name;
    if (input.i_loop > 0) {
        if (!name.empty()) r.erwa_name[n] += "(first loop)";
        if (!next_point(&n)) return Step::fatal;
        s[2] = n;
        r.erwa_name[n] = have_name ? name.substr(0, 245) + " (final loop)" : std::string();
    }
    return Step::done;
}

Step read_hbook(Reader& r) {
    ++opt.hbook_histogram_num;
    double* s = r.slots();
    const bool two_d = r.key.inum(2) == 2;
    s[1] = two_d ? 2 : 1;
    bool ok = r.key.n >= (two_d ? 10 : 6);
    if (ok) {
        s[2] = r.key.inum(3);
        s[3] = r.key.inum(4);
        put(s, r.key, 5, 6, 4);
        ok = s[2] >= 1 && s[2] <= 14;
        if (two_d) {
            s[6] = r.key.inum(7);
            s[7] = r.key.inum(8);
            put(s, r.key, 9, 10, 8);
            ok = ok && s[6] >= 1 && s[6] <= 14;
        }
    }
    if (ok) return Step::done;
    puts("************* error happened in hbook command **************");
    puts("usage: 'hbook' (1|2) xid xbin xmin xmax [yid ybin ymin ymax]");
    return Step::refused;
}

Step read_stop(Reader& r) {
    NEXT_LINE(r);
    put(r.slots(), r.line, 1, 2, 1);
    return Step::done;
}

Step read_nothing(Reader&) {
    return Step::done;
}

Step read_rand(Reader& r) {
    NEXT_LINE(r);
    put(r.slots(), r.line, 1, 7, 1);
    return Step::done;
}

Step read_matter(Reader& r) {
    double* s = r.slots();
    NEXT_LINE(r);
    put(s, r.line, 1, 3, 1);
    NEXT_LINE(r);
    put(s, r.line, 1, 5, 4);
    NEXT_LINE(r);
    put(s, r.line, 1, 3, 9);
    NEXT_LINE(r);
    put(s, r.line, 1, 3, 12);
    NEXT_LINE(r);
    put(s, r.line, 1, 2, 15);
    s[21] = r.line.num(3);
    NEXT_LINE(r);
    put(s, r.line, 1, 4, 17);
    return Step::done;
}

Step read_table(Reader& r) {
    double* s = r.slots();
    input.table_rows.clear();
    NEXT_LINE(r);
    const int n = r.line.inum(1);
    for (int i = 1; i <= n; ++i) {
        NEXT_LINE(r);
        const int point = r.line.inum(1);
        if (point == 0) break;
        try {
            input.table_rows.push_back({point, r.line.inum(2)});
        } catch (const std::bad_alloc&) {
            puts("error*siread #1* allocation error i_tempewtab");
            keltar_abort(-71);
        }
        s[1] = static_cast<double>(input.table_rows.size());
    }
    return Step::done;
}

Step read_primary_beam(Reader& r) {
    NEXT_LINE(r);
    put(r.slots(), r.line, 1, 2, 1);
    return Step::done;
}

Step read_charge_states(Reader& r) {
    if (input.i_loop > 0) {
        // every pass would add a digit to the charge-state path and overflow
        // the path index of the statistics
        puts("<E> siread: charge-states keyword cannot be used inside of loop");
        run.b_error = true;
        return Step::fatal;
    }
    double* s = r.slots();
    NEXT_LINE(r);
    int count = r.line.inum(1);
    if (count > MAX_CHARGE_STATES || count < -MAX_CHARGE_STATES) {
        printf("*siread:warning *number of charge states should be less than %d\n",
               MAX_CHARGE_STATES);
        count = count > 0 ? MAX_CHARGE_STATES : -MAX_CHARGE_STATES;
    }
    s[1] = count;
    s[2] = r.line.inum(2);
    if (s[2] < 0) {
        printf("<E> siread: the first charge state cannot have a negative number of bound "
               "electrons (%d)\n",
               r.line.inum(2));
        run.b_error = true;
        return Step::fatal;
    }
    if (!r.read_line(LONG_LINE_LEN)) return r.status;
    const int states = count < 0 ? -count : count;
    for (int i = 0; i < states; ++i) {
        printf("%d", i);
        if (!r.line.has(i + 1)) {
            s[3 + i] = 0.0;
            break;
        }
        s[3 + i] = r.line.num(i + 1);
    }
    // the digits end their line: the next message would run on behind them
    if (states > 0) putchar('\n');
    return Step::done;
}

Step read_loop(Reader& r) {
    if (r.key.has(2)) r.slots()[1] = r.key.num(2);
    ++input.i_loop;
    return Step::done;
}

Step read_endloop(Reader&) {
    --input.i_loop;
    return Step::done;
}

// "call": a function of a user library; the records live with the external
// functions, the element's slot 1 is the record's index.
Step read_call(Reader& r) {
    // a missing name, library or function ends the run there
    const int index = load_external(r.key.text(2), r.key.text(3));
    if (index < 0) {
        // no record left: the option lines are passed over, not read as keywords
        for (int k = 0; k < 2; ++k) {
            if (!r.read_text_line()) {
                if (r.status == Step::eof) withdraw(r);
                return r.status;
            }
        }
        return Step::refused;
    }
    r.slots()[1] = index;
    NEXT_LINE(r);
    set_external_numbers(index, r.line.f, r.line.n);
    if (!r.read_text_line()) return r.status;
    set_external_text(index, r.lbuf);
    return Step::done;
}

Step read_decay(Reader& r) {
    double* s = r.slots();
    NEXT_LINE(r);
    put(s, r.line, 1, 6, 1);
    s[9] = r.line.num(7);
    for (int i = 10; i <= 15; ++i) s[i] = 0.0;
    if (r.keyword != "decay-in-magnet") return Step::done;
    NEXT_LINE(r);
    put(s, r.line, 1, 6, 10);
    return Step::done;
}

Step read_three(Reader& r) {
    NEXT_LINE(r);
    put(r.slots(), r.line, 1, 3, 1);
    return Step::done;
}

#undef NEXT_LINE

constexpr Keyword element_table[] = {
    {"end", EL_END, read_end},
    {"ende", EL_END, read_end},
    {"'end_file'", EL_END, read_end_file},
    {"end_file", EL_END, read_end_file},
    {"end_tarux", EL_END, read_end_tarux},
    {"beam", EL_BEAM, read_beam},
    {"strahl", EL_BEAM, read_beam},
    {"drift", EL_DRIFT, read_drift},
    {"coll", EL_SLIT, read_coll},
    {"slit", EL_SLIT, read_slit},
    {"shift", EL_SHIFT, read_shift},
    {"matrix", EL_MATRIX, read_matrix},
    {"magnet", EL_MATRIX, read_matrix},
    {"save", EL_SAVE, read_save},
    {"read", EL_READ, read_listmode_input},
    {"drift-in-gas", EL_GAS, read_gas_drift},
    {"drift_in_gas", EL_GAS, read_gas_drift},
    {"reaction-target", EL_REACTION_TARGET, read_reaction_target},
    {"reaction_target", EL_REACTION_TARGET, read_reaction_target},
    {"target", EL_TARGET, read_target},
    {"wedge", EL_WEDGE, read_wedge},
    {"fragmente", EL_FRAGMENTS, read_fragments},
    {"fragment", EL_FRAGMENTS, read_fragments},
    {"br_slit", EL_BR_SLIT, read_br_slit},
    {"erwartungswerte", EL_EXPECTED_VALUES, read_expected_values},
    {"expected_values", EL_EXPECTED_VALUES, read_expected_values},
    {"expected-values", EL_EXPECTED_VALUES, read_expected_values},
    {"hbook", EL_HBOOK, read_hbook},
    {"stop", EL_STOP, read_stop},
    {"reset", EL_RESET, read_nothing},
    {"rand", EL_RAND, read_rand},
    {"matter", EL_MATTER, read_matter},
    {"tabelle", EL_TABLE, read_table},
    {"table", EL_TABLE, read_table},
    {"primaerstrahl", EL_PRIMARY_BEAM, read_primary_beam},
    {"primary_beam", EL_PRIMARY_BEAM, read_primary_beam},
    {"primary-beam", EL_PRIMARY_BEAM, read_primary_beam},
    {"umladung", EL_CHARGE_STATES, read_charge_states},
    {"charge_states", EL_CHARGE_STATES, read_charge_states},
    {"charge-states", EL_CHARGE_STATES, read_charge_states},
    {"loop", EL_LOOP, read_loop},
    {"endloop", EL_ENDLOOP, read_endloop},
    {"call", EL_CALL, read_call},
    {"in-flight-decay", EL_DECAY, read_decay},
    {"decay-in-magnet", EL_DECAY, read_decay},
    {"cooler", EL_COOLER, read_three},
    {"equilibrium_charge_states", EL_EQUILIBRIUM_CHARGE, read_three},
    {"equilibrium_charge-states", EL_EQUILIBRIUM_CHARGE, read_three},
};

} // namespace

std::span<const Keyword> element_keywords() {
    return element_table;
}

} // namespace keltar
