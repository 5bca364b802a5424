#include "control/driver.h"
#include "core/element_codes.h"

#include "control/external.h"
#include "control/inline_elements.h"
#include "control/input.h"
#include "control/interrupt.h"
#include "control/listmode.h"
#include "control/listmode_input.h"
#include "control/names.h"
#include "control/progress.h"
#include "control/run_checks.h"
#include "control/setup1.h"
#include "control/setup2.h"
#include "core/options.h"
#include "core/output_files.h"
#include "core/read_files.h"
#include "core/whole_file.h"
#include "matter/charge_states.h"
#include "matter/gas.h"
#include "matter/layer.h"
#include "matter/registry.h"
#include "matter/wedge.h"
#include "nuclear/masses.h"
#include "optics/optics.h"
#include "output/hbook.h"
#include "output/header.h"
#include "output/statistics.h"
#include "output/table.h"
#include "output/table_lines.h"
#include "reactions/decay.h"
#include "reactions/fragment_list.h"
#include "reactions/rates.h"
#include "reactions/reaction_target.h"
#include "reactions/target.h"
#include "util/child_process.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace keltar {

namespace {

#ifndef KELTAR_INSTALL_DIR
#define KELTAR_INSTALL_DIR "/usr/local/share/keltar"
#endif

std::string directory(const char* var, const char* suffix) {
    if (const char* v = std::getenv(var)) return std::string(v) + "/";
    if (const char* dir = std::getenv("KELTAR_DIR")) return std::string(dir) + suffix;
    return std::string(KELTAR_INSTALL_DIR) + suffix;
}

long cpu_seconds() {
    return static_cast<long>(std::clock()) / 1000000L;
}

const char* signal_name(int sig) {
    return sig == SIGINT ? "SIGINT" : sig == SIGHUP ? "SIGHUP" : "SIGTERM";
}

bool has_element(const int* i_data, int code) {
    for (int e = 1; e < ELEMENT_ROWS && i_data[e] != EL_END; ++e)
        if (i_data[e] == code) return true;
    return false;
}

bool ntuple_kind() {
    return opt.b_listmode == 2 || opt.b_listmode == 4;
}

// The histogram file is written only when an accepted histogram, or an
// ntuple of a list-mode kind that writes into it, will fill it.
bool writes_hbook(const int* i_data) {
    return has_element(i_data, EL_HBOOK) || (has_element(i_data, EL_SAVE) && ntuple_kind());
}

// Whether the input asks for the histogram file: the reader counts its
// "hbook" keywords, refused ones too, and its save keywords.
bool asks_for_hbook() {
    return opt.hbook_histogram_num != 0 || (opt.ntuple_num != 0 && ntuple_kind());
}

// The user columns of the table file as the first set-up pass will take
// them: slot 1 of the last table element of the list.
int table_columns(const int* i_data, const Slots* d_data) {
    int columns = 0;
    for (int e = 1; e < ELEMENT_ROWS && i_data[e] != EL_END; ++e)
        if (i_data[e] == EL_TABLE) columns = slot_int(d_data[e][1]);
    return columns;
}

// One file this run writes: what it is to the user, the code a run ends
// with when it cannot be made, and whether it is held open from the set-up
// (the results, histogram and list-mode files) or opened when written at
// the end (the table and collimator files).
struct Output {
    std::string name;
    const char* what;
    int code;
    bool held = false;
    PreparedOutput file{};
    // the new file beside an earlier one that a child writes from its start,
    // renamed over target as the outputs are emptied; empty when none
    std::string staged{}, target{};
};

// The files this run will write, as the input file has set it up.
std::vector<Output> run_outputs(const Driver& d) {
    std::vector<Output> out{{d.filename_out, "results file", -3, true}};
    if (table_columns(d.i_data, d.d_data) > 0) out.push_back({d.filename_tab, "table file", -3});
    if (opt.b_print_collimator != 0 && has_element(d.i_data, EL_SLIT))
        out.push_back({d.filename_coll, "collimator file", -3});
    if (writes_hbook(d.i_data)) out.push_back({run.stem + ".hbk", "histogram file", -10, true});
    if (std::string lm = listmode_file_name(d.filename_asc, d.filename_orva); !lm.empty())
        out.push_back({std::move(lm), "listmode file", -11, true});
    return out;
}

// The descriptor held for the output of that kind, taken over; -1 when
// the run does not write it.
int take_held(std::vector<Output>& outputs, const char* what) {
    for (Output& o : outputs)
        if (std::strcmp(o.what, what) == 0) return std::exchange(o.file.fd, -1);
    return -1;
}

void close_held(std::vector<Output>& outputs) {
    for (Output& o : outputs)
        if (o.file.fd >= 0) ::close(std::exchange(o.file.fd, -1));
}

// Refuses (message, true) a run one of whose outputs is a file the run
// reads (core/read_files.h) or another of its outputs: files are compared
// by device and inode, so no other name of them gets past.
bool outputs_clash(const std::vector<Output>& outputs) {
    for (size_t i = 0; i < outputs.size(); ++i) {
        const Output& o = outputs[i];
        if (const ReadFile* r = find_read_file(o.name)) {
            printf("the output file %s would overwrite the %s %s\n", o.name.c_str(), r->what,
                   r->path.c_str());
            return true;
        }
        const FileIdentity id = file_identity(o.name);
        for (size_t j = 0; j < i; ++j) {
            if (file_identity(outputs[j].name) != id) continue;
            printf("the %s %s would overwrite the %s %s\n", o.what, o.name.c_str(), outputs[j].what,
                   outputs[j].name.c_str());
            return true;
        }
    }
    return false;
}

// The refusal of outputs that are inputs or one another; nothing has been
// written then. Returns 0 or -3.
int refuse_clashing_outputs(const Driver& d) {
    return outputs_clash(run_outputs(d)) ? -3 : 0;
}

// Every output this run writes is made sure of by making it, before any
// earlier one is emptied: a new one is made empty, an existing one opened
// without emptying it, so that a run that could not write one of them (a
// full disk, a directory in its place) keeps every earlier file byte for
// byte. Held outputs keep their descriptor. Returns 0, or the output's code
// after a message naming it; the files made are then removed again.
int prepare_outputs(std::vector<Output>& outputs) {
    for (Output& o : outputs) {
        const std::string why = prepare_output(o.name, o.held, &o.file);
        if (why.empty()) continue;
        if (o.code == -11)
            listmode_open_failed(o.name, why);
        else
            printf("cannot create the %s %s: %s\n", o.what, o.name.c_str(), why.c_str());
        close_held(outputs);
        abandon_setup();
        return o.code;
    }
    // The child an output needs is part of making it: started now, so that
    // a gzip that cannot start refuses the run before anything is emptied.
    // gzip may write from its start: at the latest at the end of its input,
    // which comes when the program is ended unasked (SIGKILL). So it writes
    // an earlier file's successor beside it, renamed over it as the outputs
    // are emptied; where none can be made there (a directory that takes no
    // new file), through the program, which lets its output reach the
    // earlier file only once that is emptied.
    for (Output& o : outputs) {
        if (o.code != -11 || !listmode_compressed()) continue;
        int fd = o.file.fd;
        int staged = -1;
        const bool earlier = o.file.regular && !o.file.made;
        if (earlier) {
            staged = stage_beside(o.name, &o.staged, &o.target);
            if (staged >= 0) fd = staged;
        }
        const int rc = listmode_start_compressor(o.name, fd, earlier && staged < 0);
        if (staged >= 0) ::close(staged);
        if (rc != 0) {
            close_held(outputs);
            abandon_setup();
            return rc;
        }
    }
    return 0;
}

// An output the input asks for but this run does not write: a file of
// that name left by an earlier run would pass for this run's, so it is
// set aside, to be removed once every output is emptied, unless it is a
// file the run reads (then it is no output at all) or no plain file.
// Returns false after a message when it cannot be.
bool set_aside_earlier_output(const std::string& name, SetAside& aside) {
    struct stat st;
    if (::lstat(name.c_str(), &st) != 0) return true;
    if (!S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode)) return true;
    if (find_read_file(name)) return true;
    const std::string why = set_aside(name, aside);
    if (why.empty()) return true;
    printf("cannot remove the file %s of an earlier run: %s\n", name.c_str(), why.c_str());
    return false;
}

// The list-mode file header shows the fragment list as the first set-up
// pass leaves it, before the fragment-list builder turns mass numbers into
// masses; the file itself is made only once every input has been read.
struct ListedFragments {
    std::vector<double> d_a_all{frag.d_a_all, frag.d_a_all + FRAGMENT_ROWS};
    std::vector<int> i_z_all{frag.i_z_all, frag.i_z_all + FRAGMENT_ROWS};
};

constexpr int NOT_BUILT = 1000;    // dispatch result: the element has no handler in this build
constexpr int END_FRAGMENT = 1001; // dispatch and track_fragment result: the fragment's rays end
// track_fragment result: a stop signal or a failure that ends the run came
// (run.failed_output)
constexpr int STOPPED = 1002;
// dispatch result: the ray in hand cannot be tracked and the run ends with
// the rays before it (run.failed_output)
constexpr int DROP_RAY = 1003;

// After the set-up has read every file it reads: the last refusal of
// outputs that are inputs or one another, then every output made sure of.
// Returns 0 or the driver's code.
int prepare_run_outputs(const Driver& d, std::vector<Output>& outputs) {
    // The fit files of charge-changing layers (matter elements, and the
    // wedges' in-wedge reactions) are read only while rays pass them, after
    // the outputs are open.
    for (int e = 1; e < ELEMENT_ROWS && d.i_data[e] != EL_END; ++e) {
        if (d.i_data[e] == EL_MATTER) note_matter_fit_files(e, d.d_data);
        if (d.i_data[e] == EL_WEDGE) note_wedge_fit_files(e, d.d_data);
    }
    if (const int rc = refuse_clashing_outputs(d); rc != 0) return rc;
    outputs = run_outputs(d);
    return prepare_outputs(outputs);
}

// The most text the results file's end of the run can have: the collimator
// counts, the line of a stopped or failed run, the times.
long long results_end_bound(const Driver& d);
long long collimator_file_bound(const Driver& d);

// The room an output that ends the run needs from here on, beyond what it
// holds (the results file: written), whatever the values: the next
// fragment's expected values and the end of the run in the results file,
// the table with the next fragment's lines, the collimator file, the
// histogram file without its ntuples' rows. 0 for the stream that the rays
// write (the list-mode file).
long long end_room(Driver& d, const char* what, long long written) {
    const bool results = std::strcmp(what, "results file") == 0;
    if (results)
        return written + erwaprn_bound(statistics, d.erwa_name, d.l_beam) + results_end_bound(d);
    if (std::strcmp(what, "table file") == 0)
        return table_file_bound(d.i_tabewlen, d.p_table, d.i_umladmax,
                                static_cast<long long>(table_lines.lines.size()) +
                                    erwaprn_rows_bound(statistics, d.l_beam),
                                static_cast<long long>(statistics.c_chargepat.size()));
    if (std::strcmp(what, "collimator file") == 0) return collimator_file_bound(d);
    if (std::strcmp(what, "histogram file") == 0) return root_file_bound();
    return 0;
}

// Room set aside and not used given back: the file cut to size.
void give_back(int fd, long long size) {
    if (::ftruncate(fd, static_cast<off_t>(size)) != 0) {
        // the room stays with the file until it is emptied again
    }
}

// A bound that the disk cannot hold (it counts every number at its widest
// and every charge-state path as printed, so that a run with many paths
// may ask for far more than it will write) refuses no run: the run goes
// on as it would without room set aside, and says so once per output.
void say_no_room(Driver& d, const char* what, const std::string& name, long long bytes, int err) {
    auto& said = d.no_room_said;
    if (std::find(said.begin(), said.end(), name) != said.end()) return;
    said.push_back(name);
    char text[512];
    snprintf(text, sizeof text,
             "<W> no room can be set aside for the end of the %s %s (%lld bytes at the most): %s; "
             "a disk that fills while rays are tracked may cut it",
             what, name.c_str(), bytes, std::strerror(err));
    puts(text);
    if (run.out) fprintf(run.out, "\n  %s\n", text);
}

// The room of the outputs that end the run, set aside again after each
// fragment for the next one.
void reserve_end_outputs(Driver& d) {
    const struct {
        const char* what;
        int fd;
        const std::string& name;
    } files[] = {{"results file", run.out ? fileno(run.out) : -1, d.filename_out},
                 {"table file", d.tab_fd, d.filename_tab},
                 {"collimator file", d.coll_fd, d.filename_coll},
                 {"histogram file", root_file_descriptor(), run.stem + ".hbk"}};
    for (const auto& f : files) {
        if (f.fd < 0) continue;
        long long written = 0;
        if (f.fd == (run.out ? fileno(run.out) : -2)) {
            if (std::fflush(run.out) != 0) continue; // reported with the next flush
            written = std::ftell(run.out);
        }
        const long long room = end_room(d, f.what, written);
        if (const int err = reserve_room(f.fd, room); err != 0)
            say_no_room(d, f.what, f.name, room, err);
    }
}

// What the results file gets during the set-up waits in memory: the file
// itself is emptied only with the others, as the last step before the
// first ray.
struct PendingText {
    char* text = nullptr;
    size_t size = 0;
    FILE* fp = nullptr;
    PendingText() { fp = open_memstream(&text, &size); }
    ~PendingText() {
        if (fp) {
            // a run that ends in its set-up has no results file
            if (run.out == fp) run.out = nullptr;
            std::fclose(fp);
        }
        std::free(text);
    }
    PendingText(const PendingText&) = delete;
    PendingText& operator=(const PendingText&) = delete;
};

// The last step before the first ray: outputs asked for but not written
// removed, every output that is a plain file emptied, together and with
// the stop signals held, so that a request either comes before it (and
// the program ends leaving every earlier output as it was) or after it
// (and the run ends whole). A removal or an emptying that fails gives
// every file set aside its name back: nothing is lost to a refused run.
// Then the results file gets the set-up's text, on disk at once, and the
// histogram and list-mode files their start. Returns 0 or the driver's
// code.
int empty_outputs(Driver& d, std::vector<Output>& outputs, bool hbook_asked,
                  const ListedFragments& listed, PendingText& pending) {
    {
        const StopSignalsHeld held;
        auto refuse = [&outputs](SetAside& aside, int code) {
            restore_set_aside(aside);
            close_held(outputs);
            abandon_setup();
            return code;
        };
        SetAside aside;
        // A gzip that ended at its start would fail the run at its first
        // write, with every output emptied: found here, it keeps them all.
        for (const Output& o : outputs)
            if (o.code == -11 && listmode_compressed())
                if (const int rc = listmode_check_compressor(o.name); rc != 0)
                    return refuse(aside, rc);
        const bool table_asked = has_element(d.i_data, EL_TABLE);
        const bool coll_asked = opt.b_print_collimator != 0;
        for (const auto& [name, asked] :
             {std::pair{d.filename_tab, table_asked}, std::pair{d.filename_coll, coll_asked},
              std::pair{run.stem + ".hbk", hbook_asked}}) {
            const std::string& file = name; // clang 14 cannot capture a structured binding
            if (!asked || std::any_of(outputs.begin(), outputs.end(),
                                      [&file](const Output& o) { return o.name == file; }))
                continue;
            if (!set_aside_earlier_output(name, aside)) return refuse(aside, -3);
        }
        // an earlier file that gzip writes the successor of is replaced, not
        // emptied: first, so that a failure leaves every file as it was
        for (Output& o : outputs) {
            if (o.staged.empty()) continue;
            if (::rename(o.staged.c_str(), o.target.c_str()) != 0) {
                listmode_open_failed(o.name, std::strerror(errno));
                return refuse(aside, o.code);
            }
            o.file.regular = false;
        }
        // The room of the outputs that end the run (the set-up's part of the
        // results file too) is found beside what each holds now, before any
        // is emptied. A disk without room for the set-up's part refuses the
        // run with every earlier output as it was; one without room for the
        // rest at its longest only says so.
        std::vector<long long> room(outputs.size(), 0), had(outputs.size(), 0);
        std::vector<long long> setup_part(outputs.size(), 0);
        std::vector<int> no_room(outputs.size(), 0);
        // the set-up's text is counted only as far as it has been flushed
        std::fflush(pending.fp);
        for (size_t i = 0; i < outputs.size(); ++i) {
            const Output& o = outputs[i];
            struct stat st;
            if (!o.file.regular || o.file.fd < 0 || ::fstat(o.file.fd, &st) != 0) continue;
            had[i] = st.st_size;
            if (std::strcmp(o.what, "results file") == 0)
                setup_part[i] = static_cast<long long>(pending.size);
            room[i] = end_room(d, o.what, setup_part[i]);
            const int err = reserve_room(o.file.fd, room[i], had[i]);
            if (err == 0) continue;
            no_room[i] = err;
            if (reserve_room(o.file.fd, setup_part[i], had[i]) == 0) continue;
            for (size_t j = 0; j <= i; ++j)
                if (room[j] > 0) give_back(outputs[j].file.fd, had[j]);
            printf("cannot write the %s %s: %s\n", o.what, o.name.c_str(), std::strerror(err));
            return refuse(aside, o.code);
        }
        for (size_t i = 0; i < outputs.size(); ++i) {
            const Output& o = outputs[i];
            if (!o.file.regular) continue;
            // an empty file keeps the room set aside in it
            if (o.file.fd >= 0 && had[i] == 0) continue;
            const int rc =
                o.file.fd >= 0 ? ::ftruncate(o.file.fd, 0) : ::truncate(o.name.c_str(), 0);
            if (rc == 0) continue;
            printf("cannot empty the %s %s: %s\n", o.what, o.name.c_str(), std::strerror(errno));
            return refuse(aside, o.code);
        }
        // an emptied file has given its room back with its contents: the
        // room found beside them is free now, and set aside again
        for (size_t i = 0; i < outputs.size(); ++i) {
            // a new file keeps what was set aside in it
            if (room[i] == 0 || (had[i] == 0 && no_room[i] == 0)) continue;
            const int err = reserve_room(outputs[i].file.fd, room[i]);
            no_room[i] = err;
            if (err == 0) continue;
            if (reserve_room(outputs[i].file.fd, setup_part[i]) != 0) {
                printf("cannot write the %s %s: %s\n", outputs[i].what, outputs[i].name.c_str(),
                       std::strerror(err));
                close_held(outputs);
                return outputs[i].code;
            }
        }
        for (size_t i = 0; i < outputs.size(); ++i)
            if (no_room[i] != 0)
                say_no_room(d, outputs[i].what, outputs[i].name, room[i], no_room[i]);
        drop_set_aside(aside);
        listmode_open_compressor();
        keep_made_outputs();
        begin_tracking();
    }

    run.out = fdopen(take_held(outputs, "results file"), "w");
    if (!run.out) {
        printf("cannot create the results file %s: %s\n", d.filename_out.c_str(),
               std::strerror(errno));
        close_held(outputs);
        return -3;
    }
    std::fclose(std::exchange(pending.fp, nullptr));
    // The set-up's description on disk before the first ray: a run ended at
    // once later (a repeated stop request) keeps it, and a disk that is
    // full shows now.
    if (std::fwrite(pending.text, 1, pending.size, run.out) != pending.size ||
        std::fflush(run.out) != 0) {
        printf("cannot write the results file %s: %s\n", d.filename_out.c_str(),
               std::strerror(errno));
        close_held(outputs);
        return -3;
    }
    if (root_used && create_root_file(take_held(outputs, "histogram file")) != 0) {
        close_held(outputs);
        return -10;
    }
    d.tab_fd = take_held(outputs, "table file");
    d.coll_fd = take_held(outputs, "collimator file");
    return listmode_setup(d.filename_asc, d.filename_orva, d.c_header, frag.i_fraglist, d.d_ab,
                          d.i_zb, d.d_af0, d.i_zf0, listed.d_a_all.data(), listed.i_z_all.data(),
                          take_held(outputs, "listmode file"));
}

// The input file whole into text, under the bound of every other reader: a
// file that never ends (a link to /dev/zero) is refused by name rather
// than read for ever. Returns 0, or -1 after a message.
int read_input_file(const std::string& name, std::string& text) {
    FILE* fp = std::fopen(name.c_str(), "rb");
    if (!fp) {
        printf("cannot open the input file %s: %s\n", name.c_str(), std::strerror(errno));
        return -1;
    }
    struct stat st;
    std::string why;
    bool ok;
    if (::fstat(fileno(fp), &st) == 0 && S_ISREG(st.st_mode) &&
        static_cast<unsigned long long>(st.st_size) > WHOLE_FILE_LIMIT) {
        why = "is larger than " + size_phrase(WHOLE_FILE_LIMIT);
        ok = false;
    } else {
        ok = read_whole_stream(fp, text, &why);
    }
    std::fclose(fp);
    if (ok) return 0;
    printf("cannot read the input file %s: it %s\n", name.c_str(), why.c_str());
    return -1;
}

// Before the old list's reader ends the run for want of it: both files
// named, where they were looked for and how to get one.
void no_mass_table_hint(const std::string& old_list) {
    FileRead status;
    std::string why;
    const int fd = open_whole_file(old_list, &status, &why);
    if (fd >= 0) {
        ::close(fd);
        return;
    }
    printf("no mass table: neither MASS_EXP.MAS03 nor massktz can be read in the data directory "
           "%s (KELTAR_DATA, or KELTAR_DIR followed by data/)\n",
           run.data_dir.c_str());
    printf("the build writes MASS_EXP.MAS03 into %s/data/ (tool make_masses, target "
           "demo_masses or demo_data)\n",
           KELTAR_INSTALL_DIR);
}

void load_mass_table() {
    if (masses.i_sel_mass_table == 1 || masses.i_sel_mass_table == 2) return;
    const std::string audi = run.data_dir + "MASS_EXP.MAS03";
    note_read_file(audi, "mass table");
    if (read_audi_table(audi.c_str()) == 0) {
        masses.i_sel_mass_table = 2;
        puts("Reading mass table AME 2003.");
    } else {
        const std::string old = run.data_dir + "massktz";
        note_read_file(old, "mass table");
        no_mass_table_hint(old);
        bldlist(old.c_str(), &masses.p_mass);
        masses.i_sel_mass_table = 1;
        puts("Reading old mass table massktz.");
    }
}

void start_ray(Driver& d) {
    d.i_error = 0;
    d.b_exist = 1;
    d.i_element = 1;
    d.i_ewakt = 0;
    for (double& v : d.d_teilchen) v = NOT_SET;
    d.d_teilchen[P_W] = 1.0;
    d.d_teilchen[P_RANGE] = 0.0;
    d.d_teilchen[P_DE] = 0.0;
    d.d_teilchen[P_BRHO] = 0.0;
    d.i_collimator_pos = 0;
    d.i_save_flag = 0;
    d.i_chpos = 1;
    d.loop.loop_pos = 0;
    listmode_ray_start();
}

void trace_particle(const Driver& d) {
    const double* t = d.d_teilchen;
    printf("  simain:d_teilchen=");
    printf("%9.2e %9.2e %9.2e %9.2e %9.2e %9.2e ", t[1], t[2], t[3], t[4], t[5], t[6]);
    // A lost ray may carry non-numbers here: a plain cast of those is undefined.
    printf("%3d %3d %3d %9.2e %9.2e %9.2e %9.2e %9.2e\n", slot_int(t[7]), slot_int(t[8]),
           slot_int(t[9]), t[10], t[11], t[12], t[13], t[14]);
    printf("   simain: d_teilchen vor dem element i_data(%d) = %2d\n", d.i_element,
           d.i_data[d.i_element]);
}

bool has_non_number(const double* t) {
    for (int i = 0; i < N_PARTICLE; ++i)
        if (std::isnan(t[i])) return true;
    return false;
}

// Runs element i_element for the current ray. Returns 0 to go on, or the
// driver's negative return code for a fatal condition.
int dispatch(Driver& d) {
    const int e = d.i_element;
    double* t = d.d_teilchen;
    switch (d.i_data[e]) {
    case EL_END: listmode_end_ray(d.i_save_flag); return 0; // END
    case EL_BEAM:
        if (d.loop.loop_pos > 0) return refuse_inside_loop(EL_BEAM);
        sibeam(e, d.i_data, d.d_data, t, &d.i_chpos, frag.i_z_all[0], frag.d_a_all[0]);
        return 0;
    case EL_DRIFT: sidrift(e, d.d_data, t); return 0;
    case EL_SLIT:
        sicoll(e, d.d_data, t, &d.b_exist);
        d.i_collimator_pos = slot_int(d.d_data[e][10]);
        if (d.b_exist && d.i_collimator_pos >= 0 && d.i_collimator_pos <= d.i_collimator_max)
            ++d.i_collimator_num[d.i_collimator_pos];
        return 0;
    case EL_SHIFT: inline_shift(e, d.d_data, t); return 0;
    case EL_MATRIX: simult(t, d.p_matrix, e, d.d_data); return 0;
    case EL_SAVE:
        if (d.loop.loop_pos > 0) return refuse_inside_loop(EL_SAVE);
        ++d.i_save_flag;
        listmode_save(slot_int(d.d_data[e][1]), d.i_save_flag, d.i_fragment, t, frag.d_v_gs[1],
                      d.l_beam);
        if (run.b_error) {
            return refuse_save_points();
        }
        return 0;
    case EL_READ: {
        if (d.loop.loop_pos > 0) return refuse_inside_loop(EL_READ);
        const int rc = listmode_read(t, d.l_run);
        return rc == LISTMODE_FRAGMENT_ENDS ? END_FRAGMENT
               : rc == LISTMODE_RUN_ENDS    ? DROP_RAY
                                            : rc;
    }
    case EL_GAS:
        sigasdrift(e, d.d_data, t, &d.i_error);
        if (d.i_error == 1) {
            d.b_exist = 0;
        } else if (d.i_error != 0) {
            printf("error happened at gasdrift routine: %d\n", d.i_error);
            return -29;
        }
        d.i_error = 0;
        return 0;
    case EL_REACTION_TARGET:
        if (d.loop.loop_pos > 0) return refuse_inside_loop(EL_REACTION_TARGET);
        reaction_target(e, d.d_data, t, d.d_af, d.i_zf, d.i_fragment, &d.i_error);
        if (d.i_error == 1) {
            d.b_exist = 0;
        } else if (d.i_error != 0) {
            printf("error happened at reaction_target routine: %d\n", d.i_error);
            return -30;
        }
        d.i_error = 0;
        return 0;
    case EL_TARGET:
        if (d.loop.loop_pos > 0) return refuse_inside_loop(EL_TARGET);
        target_(e, d.d_data, t, d.d_af, d.i_zf, d.i_fragment, &d.i_error, d.d_e1, d.d_e2);
        n_teilchen.fragmentation_position =
            static_cast<float>(production_target.fragmentation_position);
        if (d.i_error == 1) {
            d.b_exist = 0;
        } else if (d.i_error != 0) {
            printf("error happened at target_ routine: %d\n", d.i_error);
            return -31;
        }
        d.i_error = 0;
        return 0;
    case EL_WEDGE:
        siwedge(e, d.d_data, t, &d.i_error);
        if (d.i_error == 1) {
            d.b_exist = 0;
        } else if (d.i_error != 0) {
            puts("error happened at wedge routine");
            return -32;
        }
        d.i_error = 0;
        return 0;
    case EL_FRAGMENTS: return 0;
    case EL_BR_SLIT: sibrsl(e, d.d_data, t, &d.b_exist); return 0;
    case EL_EXPECTED_VALUES: {
        int point[2];
        const int n = inline_expected_points(e, d.d_data, d.loop, d.i_ewakt, point);
        for (int i = 0; i < n; ++i) erwasum(t, point[i], statistics, d.i_chpos);
        return 0;
    }
    case EL_HBOOK: return inline_histogram(e, d.d_data, t, frag.d_v_gs[1], d.l_beam);
    case EL_STOP:
        sistop(e, d.i_data, d.d_data, t);
        n_teilchen.range = static_cast<float>(t[P_RANGE]);
        return 0;
    case EL_RESET: sireset(t); return 0;
    case EL_RAND: sirand(e, d.d_data, t); return 0;
    case EL_MATTER:
        matter_(e, d.d_data, t, &d.i_error);
        if (d.i_error == 1) {
            d.b_exist = 0;
        } else if (d.i_error != 0) {
            puts("error happened at matter routine");
            return -40;
        }
        d.i_error = 0;
        return 0;
    case EL_TABLE: return 0; // table: written at the end of the run
    case EL_NONE_22: return 0;
    case EL_PRIMARY_BEAM: return 0; // primary beam: read by the set-up passes
    case EL_CHARGE_STATES:
        if (run.b_check) printf("enter umladung i_chpos=%d\n", d.i_chpos);
        charge(e, d.d_data, t, d.i_primcharge, d.i_chargemax, &d.i_chpos, &d.i_error);
        if (run.b_check)
            printf("end umladung i_chargemax=%d i_chpos=%d\n", d.i_chargemax, d.i_chpos);
        if (d.i_error != 0) d.b_exist = 0; // left standing for the end of the fragment
        if (run.b_error) {
            puts("error happened at umladung routine");
            return -44;
        }
        return 0;
    case EL_NONE_25: return 0;
    case EL_LOOP: return inline_loop(e, d.d_data, d.loop);
    case EL_ENDLOOP: return inline_endloop(d.loop, d.i_element);
    case EL_CALL: return inline_call(e, d.d_data, t, d.b_exist);
    case EL_DECAY: sidecay(e, d.d_data, t, inline_decay_flag(e, d.d_data, d.loop)); return 0;
    case EL_COOLER: sicooler(e, d.d_data, t, &d.b_exist); return 0;
    case EL_EQUILIBRIUM_CHARGE: inline_equilibrium_charge(e, d.d_data, t, d.b_exist); return 0;
    default: return NOT_BUILT;
    }
}

// Tracks every ray of the current fragment. Returns 0; STOPPED when a stop
// signal or a failure that ends the run came, END_FRAGMENT when a short
// list-mode line ends the fragment's rays (the rays before l_run are done in
// both); or a negative code.
int track_fragment(Driver& d) {
    for (d.l_run = 1; d.l_run <= d.l_beam; ++d.l_run) {
        if (stop_requested() || run.failed_output != 0) return STOPPED;
        progress_ray(d.rays_done + d.l_run - 1);
        start_ray(d);
        for (;;) {
            int code = d.i_data[d.i_element];
            if (code < EL_FIRST || code > EL_LAST) return refuse_not_runnable();
            if (!d.b_exist)
                while (d.i_data[d.i_element] != EL_END) ++d.i_element;
            if (d.i_data[d.i_element] == EL_FRAGMENTS) ++d.i_element;
            if (run.b_check) trace_particle(d);
            code = d.i_data[d.i_element];
            const int rc = dispatch(d);
            if (rc == NOT_BUILT) return refuse_not_runnable();
            if (rc == END_FRAGMENT) return END_FRAGMENT;
            if (rc == DROP_RAY) return STOPPED;
            if (rc != 0) return rc;
            if (code == EL_END) break;
            if (has_non_number(d.d_teilchen)) d.b_exist = 0;
            ++d.i_element;
        }
    }
    return 0;
}

// No output is emptied or made before the set-up has read every file it
// reads, and none is emptied before the last step before the first ray: a
// refused run leaves every file as it was, and so does a run stopped during
// the set-up (the signal handler ends it, control/interrupt.h).
int setup(Driver& d) {
    siread(d.c_header, d.i_data, d.d_data, d.c_mem, &d.p_table, d.c_mafile, &frag.i_fraglist,
           frag.i_z_all, frag.d_a_all, d.erwa_name, frag.d_e1_all, frag.d_e2_all);
    if (run.b_error) {
        puts("error happened at siread routine");
        return -2;
    }
    // Every ray starts at a beam or read element; without one the rays would
    // be no ions at all (A = 0, Z = 0, -1000 MeV/u), and all of them tracked.
    if (!has_element(d.i_data, EL_BEAM) && !has_element(d.i_data, EL_READ)) {
        puts("<E> no beam: the beam line holds neither a beam element nor an accepted read "
             "element, so its rays have no source");
        puts("    begin the beam line with beam (a misspelt keyword is skipped with \"siread: the "
             "keyword is not in the list.\"), or with read and a list-mode file of format 5 or 6");
        return -15;
    }
    if (read_settings.read_file_format > 0)
        note_read_file(read_settings.read_filename, "list-mode input file");
    // what has been read so far is refused before the set-up passes
    if (const int rc = refuse_clashing_outputs(d); rc != 0) return rc;

    // The reader counts refused "hbook" keywords too; histograms are booked
    // only when an accepted histogram or ntuple will write into the file.
    const bool hbook_asked = asks_for_hbook();
    if (writes_hbook(d.i_data)) {
        if (begin_root(run.stem.c_str()) != 0) return -10;
    }
    opt.hbook_histogram_num = opt.ntuple_num = 0;

    if (read_settings.read_file_format > 0) {
        if (const int rc = listmode_input_setup(&d.d_ab, &d.i_zb, &d.d_ebeam); rc != 0) return rc;
    }

    siinit1(d.i_data, d.d_data, &d.d_ab, &d.i_zb, &d.l_beam, &d.d_af0, &d.i_zf0, &d.i_turnm,
            d.p_table, &d.i_tabewlen, &d.i_tabpllen, &d.i_spalt, &d.i_primturn, &d.i_primcharge,
            &d.i_umladmax, &d.i_chargemax, &d.i_ewmax, d.d_ebeam, &d.i_collimator_max);
    if (run.b_error) {
        puts("error happened at siinit1 routine");
        return -12;
    }
    if (run.b_check) printf("simain:i_ewmax=%d\n", d.i_ewmax);
    const ListedFragments listed;

    if (d.i_ewmax > 0) {
        if (const int rc = erwa_alloc(statistics, d.i_chargemax, d.i_umladmax, d.i_ewmax); rc != 0)
            return rc;
    }
    if (d.i_collimator_max > 0) d.i_collimator_num.assign(d.i_collimator_max + 1, 0);

    siturn(d.d_af0, d.i_zf0, d.i_turnm, d.d_ab, d.i_zb, frag.d_a_all, frag.i_z_all, &d.i_fmax,
           &d.i_primturn, frag.i_fraglist, d.i_spalt, &d.i_error);
    if (d.i_error != 0) {
        puts("error happened at siturn routine");
        return -13;
    }
    d.i_fstart = (d.i_zf0 == 0 || d.i_primturn == 1) ? 0 : 1;
    if (d.i_fmax - d.i_fstart + 1 <= 0) {
        printf("\nno valid nuclide specified, program aborted");
        return -14;
    }
    siinit(d.i_data, d.d_data, d.c_mem, d.p_matrix, &d.d_ebeam, &d.d_dt, &d.i_at, &d.i_zt,
           statistics.d_sleng, d.c_mafile, statistics.i_ewumlad, frag.d_e1_all, frag.d_e2_all,
           d.i_fmax);
    if (run.b_error) {
        puts("error happened at siinit routine");
        return -15;
    }
    std::vector<Output> outputs;
    if (const int rc = prepare_run_outputs(d, outputs); rc != 0) return rc;
    PendingText pending;
    run.out = pending.fp;
    if (!run.out) {
        printf("cannot create the results file %s: %s\n", d.filename_out.c_str(),
               std::strerror(errno));
        close_held(outputs);
        return -3;
    }
    siwrite(d.c_header, d.i_data, d.d_data, d.p_matrix, d.c_mem, d.i_tabewlen, d.c_mafile,
            d.erwa_name, frag.i_z_all, frag.d_a_all, external.p_ext_function,
            external.ext_function_num);
    if (run.b_error) {
        puts("error happened at siwrite routine");
        close_held(outputs);
        return -16;
    }
    if (d.i_zf0 != 0) {
        int mode = 1;
        if (d.i_spalt != 0) {
            mode = 2;
            if (opt.EPAX_version == 3)
                puts(" cross sections from table, all others set to 1 mb ");
            else
                puts(" WARNING: all individual cross sections set to 1mb. Please scale by "
                     "yourself. ");
        }
        tacross(d.d_ebeam, d.d_ab, d.i_zb, d.d_dt, d.i_at, d.i_zt, frag.d_a_all, frag.i_z_all,
                d.i_fmax, mode);
        if (run.b_error) {
            puts("error happened at tacross routine");
            close_held(outputs);
            return -17;
        }
    }
    if (run.i_primmode == 1) d.i_fmax = d.i_fstart;
    if (const int rc = refuse_before_rays(d.i_data, d.d_data); rc != 0) {
        close_held(outputs);
        return rc;
    }
    return empty_outputs(d, outputs, hbook_asked, listed, pending);
}

} // namespace

void resolve_directories() {
    run.data_dir = directory("KELTAR_DATA", "/data/");
    run.splines_dir = directory("KELTAR_SPLINES", "/splines/");
    run.splines_gz_dir = directory("KELTAR_SPLINES_GZ", "/splines_gz/");
    materials.reset();
}

int simain(const std::string& filename_in) {
    Driver& d = driver;
    // a run that ends before its first ray ends the children it started for
    // its outputs before any of them writes
    on_abandoned_setup(end_children_now);
    resolve_directories();

    run.stem = stem_of(filename_in);
    d.filename_out = run.stem + ".out";
    d.filename_tab = run.stem + ".tab";
    d.filename_coll = run.stem + ".coll";
    d.filename_asc = run.stem + ".asc";
    d.filename_orva = run.stem + ".orva";

    if (const int rc = read_input_file(filename_in, d.input_text); rc != 0) return rc;
    run.in = fmemopen(d.input_text.data(), d.input_text.size(), "r");
    if (!run.in) {
        printf("cannot open the input file %s: %s\n", filename_in.c_str(), std::strerror(errno));
        return -1;
    }
    note_read_file(filename_in, "input file");
    // The results file is written by every run: an input of that name is
    // refused before anything else, and one that cannot be written before
    // the set-up's work (nothing is made or changed here).
    if (outputs_clash({{d.filename_out, "results file", -3}})) return -3;
    if (const std::string why = why_not_writable(d.filename_out); !why.empty()) {
        printf("cannot create the results file %s: %s\n", d.filename_out.c_str(), why.c_str());
        return -3;
    }

    for (int& code : d.i_data) code = EL_END;
    for (int i = 0; i < FRAGMENT_ROWS; ++i) frag.d_v_gs[i] = 1.0;
    opt.hbook_histogram_num = opt.ntuple_num = 0;
    d.start_wall = std::time(nullptr);
    d.start_cpu = cpu_seconds();
    run.d_pi = 3.141592653589793;

    load_mass_table();

    if (const int rc = setup(d); rc != 0) return rc;

    progress_start(static_cast<long>(d.i_fmax - d.i_fstart + 1) * d.l_beam);
    for (d.i_fragment = d.i_fstart; d.i_fragment <= d.i_fmax; ++d.i_fragment) {
        if (stop_requested() || run.failed_output != 0) break;
        // the room of the earlier fragments' outputs is used: the next one's
        // is set aside first
        if (d.i_fragment != d.i_fstart) {
            reserve_end_outputs(d);
            if (run.failed_output != 0) break;
        }
        const int f = d.i_fragment;
        if (frag.i_z_all[f] != 0) {
            d.d_af = frag.d_a_all[f];
            d.i_zf = frag.i_z_all[f];
            d.d_e1 = frag.d_e1_all[f];
            d.d_e2 = frag.d_e2_all[f];
        }
        progress_clear();
        // a list-mode record's dump ends without a line end
        start_own_line();
        if (f == 0) {
            printf("  primary beam  : A0 =%6.2f Z0 =%3d  nr. of rays:%6d\n", d.d_af, d.i_zf,
                   static_cast<int>(d.l_beam));
        } else {
            printf("  fragment %4d : Af=%6.2f Zf=%3d E1=%6.2f E2=%6.2f  nr. of rays:%6d\n", f,
                   d.d_af, d.i_zf, d.d_e1, d.d_e2, static_cast<int>(d.l_beam));
            d.i_primcharge = 0;
        }
        // a log written to a file shows how far the run has come
        fflush(stdout);
        const int rc = track_fragment(d);
        const long done = d.l_run - 1;
        d.rays_done += done;
        if (rc == STOPPED) {
            // the statistics of this fragment count the rays it has had
            if (done > 0) {
                d.l_beam = done;
                end_of_fragment();
            }
            break;
        }
        if (rc == END_FRAGMENT) {
            // as for a stopped run: the statistics count the rays the
            // fragment had, and "beam" the rays done; the next fragment gets
            // its planned rays
            const long planned = d.l_beam;
            d.l_beam = done;
            d.cut_short = true;
            end_of_fragment(listinput.fragment_ends_why.c_str());
            d.l_beam = planned;
            fflush(stdout);
            continue;
        }
        if (rc != 0) {
            progress_stop();
            return rc;
        }
        end_of_fragment();
        fflush(stdout);
    }
    progress_stop();
    if (d.i_fragment <= d.i_fmax) {
        d.cut_short = true;
        d.stopped_by = stop_requested();
    }
    return end_of_run();
}

void end_of_fragment(const char* ended_early) {
    Driver& d = driver;
    if (d.i_error != 0) printf("error happend ierr=%d\n", d.i_error);
    if (run.b_check) printf("simain:i_ewmax=%d--------------------\n", d.i_ewmax);
    if (d.i_ewmax > 0) {
        erwaprn(statistics, d.i_fragment, d.p_table, d.l_beam, d.erwa_name);
        erwa_clear(statistics);
    }
    if (ended_early) {
        fprintf(run.out, "\n  fragment ended after %ld rays: %s\n", d.l_beam, ended_early);
        printf("  fragment ended after %ld rays: %s\n", d.l_beam, ended_early);
    }
    listmode_end_fragment();
    // each fragment's expected values reach the file as it ends: a disk
    // that has filled up shows now, not after the remaining fragments
    if (run.out && !flushed(run.out))
        output_write_failed(-3, "results file", d.filename_out, std::strerror(errno));
}

namespace {

// The rays the collimator counts are set against. The counts add up over
// all fragments and "beam" is the rays of one fragment, which every
// fragment of a complete run has. The fragments of a stopped run had
// different numbers of rays: "beam" is then the rays done over all of them,
// so that every count is a part of it.
long collimator_beam(const Driver& d) {
    return d.cut_short ? d.rays_done : d.l_beam;
}

// Writes to fp or, when bound is not null, adds to *bound the most the text
// can be, whatever its numbers.
[[gnu::format(printf, 3, 4)]] void put(FILE* fp, long long* bound, const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    if (bound)
        *bound += vprintf_bound(fmt, ap);
    else
        std::vfprintf(fp, fmt, ap);
    va_end(ap);
}

// The collimator counts against the rays, as the collimator file or (in
// the results file) as its end's block; every line when bounding.
void collimator_counts(FILE* fp, long long* bound, const Driver& d, bool results) {
    const auto& num = d.i_collimator_num;
    const long beam = collimator_beam(d);
    if (results) {
        put(fp, bound, "\n\n");
        put(fp, bound, "********************************\n");
        put(fp, bound, "*    collimator information    *\n");
        put(fp, bound, "********************************\n\n");
        put(fp, bound, "beam           :%10ld\n", beam);
    } else {
        put(fp, bound, "beam           :%10ld", beam);
    }
    for (int i = 1; i <= d.i_collimator_max; ++i) {
        const long before = i == 1 ? beam : num[i - 1];
        const bool share = bound || before != 0;
        const double percent = before != 0 ? 100.0 * num[i] / static_cast<double>(before) : 0.0;
        if (results) {
            if (share) put(fp, bound, "after coll %4d:%10ld (%7.2lf %%)\n", i, num[i], percent);
        } else {
            // counts add up over all fragments and may pass the int range
            put(fp, bound, "\nafter coll %4d:%10ld ", i, num[i]);
            if (share) put(fp, bound, "(%7.2lf %%)", percent);
        }
    }
    if (!results) put(fp, bound, "\n");
}

// The most a failure's reason shows of itself in the results file.
constexpr int WHY_SHOWN = 1024;

// The results file's end after the collimator block: the line of a
// stopped or failed run and the times; both lines when bounding.
void results_end(FILE* fp, long long* bound, const Driver& d, long cpu, long wall) {
    if (bound || d.stopped_by != 0)
        put(fp, bound, "\n  run interrupted by %s after %ld rays\n",
            bound ? "SIGTERM" : signal_name(d.stopped_by), d.rays_done);
    if (bound || (d.stopped_by == 0 && run.failed_output != 0)) {
        const std::string longest(WHY_SHOWN, ' ');
        put(fp, bound, "\n  run ended after %ld rays: %.*s\n", d.rays_done, WHY_SHOWN,
            bound ? longest.c_str() : run.failed_output_why.c_str());
    }
    const std::string stars(65, '*');
    put(fp, bound, "  %s\n", stars.c_str());
    put(fp, bound, "        used cpu  time :%10ld  sec\n", cpu);
    put(fp, bound, "        execution time :%10ld  sec\n", wall);
    put(fp, bound, "  %s\n", stars.c_str());
}

// The collimator file. It is not skipped silently when it cannot be made:
// a file of an earlier run would then pass for this run's counts. Returns
// false after a message naming the file.
bool write_collimator_file(Driver& d) {
    const int fd = std::exchange(d.coll_fd, -1);
    FILE* coll = fd >= 0 ? fdopen(fd, "w") : std::fopen(d.filename_coll.c_str(), "w");
    if (!coll) {
        if (fd >= 0) ::close(fd);
        printf("cannot create the collimator file %s\n", d.filename_coll.c_str());
        return false;
    }
    collimator_counts(coll, nullptr, d, false);
    // the room set aside and not written is given back
    if (std::fflush(coll) == 0) give_back_room(fileno(coll));
    const bool ok = close_written(coll);
    if (!ok) printf("cannot write the collimator file %s\n", d.filename_coll.c_str());
    return ok;
}

// Flushes and closes the results file; false after a message naming it when
// any of its writes failed.
bool close_results_file(const Driver& d) {
    if (!run.out) return true;
    // the room set aside and not written is given back
    if (std::fflush(run.out) == 0) give_back_room(fileno(run.out));
    const bool ok = close_written(run.out);
    run.out = nullptr;
    // a failure seen while tracking has been reported then
    if (!ok && run.failed_output != -3)
        printf("cannot write the results file %s\n", d.filename_out.c_str());
    return ok;
}

} // namespace

namespace {

long long results_end_bound(const Driver& d) {
    long long bound = 0;
    if (opt.b_print_collimator != 0 && d.i_collimator_max != 0 && !d.i_collimator_num.empty())
        collimator_counts(nullptr, &bound, d, true);
    results_end(nullptr, &bound, d, 0, 0);
    return bound;
}

long long collimator_file_bound(const Driver& d) {
    long long bound = 0;
    if (d.i_collimator_max != 0 && !d.i_collimator_num.empty())
        collimator_counts(nullptr, &bound, d, false);
    return bound;
}

} // namespace

int end_of_run() {
    Driver& d = driver;
    // Every step runs even after an output failed, so that the other files
    // are complete; the run then ends with the first failure's code: one
    // met while rays were tracked comes before those of the end.
    int rc = run.failed_output;
    auto failed = [&rc](int code) {
        if (rc == 0) rc = code;
    };
    listmode_end_run();
    start_own_line(); // after the dump of the last list-mode record
    if (write_table_file(d.filename_tab, d.i_tabewlen, d.i_tabpllen, d.p_table, d.i_umladmax,
                         std::exchange(d.tab_fd, -1)) != 0)
        failed(-3);
    if (opt.b_print_collimator != 0 && d.i_collimator_max != 0) {
        // slot 0 counts the slits while rays are tracked: the beam at the end
        d.i_collimator_num[0] = collimator_beam(d);
        if (!write_collimator_file(d)) failed(-3);
        collimator_counts(run.out, nullptr, d, true);
    }
    siexit(0);

    if (d.stopped_by != 0) {
        printf("  run interrupted by %s after %ld rays\n", signal_name(d.stopped_by), d.rays_done);
    } else if (run.failed_output != 0) {
        // every other output is written for the rays done; the run fails
        printf("  run ended after %ld rays: %s\n", d.rays_done, run.failed_output_why.c_str());
        failed(run.failed_output);
    }
    const long cpu = cpu_seconds() - d.start_cpu;
    const long wall = static_cast<long>(std::time(nullptr) - d.start_wall);
    results_end(run.out, nullptr, d, cpu, wall);
    const std::string stars(65, '*');
    puts(("  " + stars).c_str());
    printf("        used cpu  time :%10ld  sec\n", cpu);
    printf("        execution time :%10ld  sec\n", wall);
    puts(("  " + stars).c_str());

    if (!close_results_file(d)) failed(-3);
    if (root_used && close_root() != 0) failed(-10);
    if (listmode_close() != 0) failed(-11);
    return rc;
}

} // namespace keltar
