// A run stopped from outside (Ctrl-C to its process group, SIGTERM from a
// batch system) ends whole: every output written for the rays done, the
// compressed list-mode file a complete stream of whole records; and its
// progress shows on a terminal only.
#include "control/interrupt.h"
#include "e2e/material_files.h"
#include "e2e/run_keltar.h"
#include "matter/spline_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <regex>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using e2e::run_keltar;

// Far more rays than any machine tracks before the signal comes, with every
// output of the end of the run: results, table, collimator, histogram and
// compressed list-mode files.
const char* const LONG_RUN = "'long run'\noption listmode gz\nprint_coll\n"
                             "beam\n2000000000\n100 0 12 6 0\n0\n0.1 0.2 0 0 0\n0\n0 0 0 0 0\n0\n"
                             "0 0 0 0 0\n"
                             "expected_values start\ndrift 100\ncoll\n1 0 0 1 1 0\nsave\n"
                             "hbook 1 1 10 0 1\ntable\n1\n1 1\nend\n";

// The number of rays the message on standard output gives; -1 without it.
long rays_of_message(const std::string& out, const std::string& signal_name) {
    std::smatch m;
    const std::regex re("\n  run interrupted by " + signal_name + " after ([0-9]+) rays\n");
    return std::regex_search(out, m, re) ? std::stol(m[1]) : -1;
}

struct Stream {
    int status = -1;  // gunzip's exit status
    long lines = 0;   // lines of the decompressed text
    std::string last; // its last line, with its line end if it has one
    bool ends_whole = false;
};

// Decompresses the file a chunk at a time (it may be large) and keeps what
// the checks need.
Stream gunzip_stream(const std::string& bytes) {
    Stream s;
    std::string line;
    s.status = e2e::gunzip_chunks(bytes, [&](const char* buf, size_t n) {
        for (size_t i = 0; i < n; ++i) {
            if (line.size() < 1000) line.push_back(buf[i]);
            if (buf[i] == '\n') {
                ++s.lines;
                s.last = line;
                line.clear();
            }
        }
    });
    s.ends_whole = line.empty();
    if (!line.empty()) s.last = line;
    return s;
}

// Every output of a LONG_RUN stopped by the signal named after n rays is
// whole: the end-of-run sections for the rays done, a complete compressed
// stream of whole records, one a ray after the four header lines.
void expect_whole_outputs(const e2e::Result& res, const std::string& signal_name, long n) {
    const std::string rays = std::to_string(n);
    const std::string out = res.file("long.out");
    EXPECT_NE(out.find("\n  run interrupted by " + signal_name + " after " + rays + " rays\n"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("*    collimator information    *"), std::string::npos);
    EXPECT_NE(out.find("        used cpu  time :"), std::string::npos);
    char beam[64];
    snprintf(beam, sizeof beam, "beam           :%10ld", n);
    EXPECT_NE(out.find(beam), std::string::npos) << out;
    EXPECT_EQ(res.file("long.coll").rfind(beam, 0), 0u) << res.file("long.coll");
    EXPECT_NE(res.file("long.tab").find("part  1"), std::string::npos);
    EXPECT_NE(res.file("long.hbk").find("\n# entries: " + rays + "\n"), std::string::npos)
        << res.file("long.hbk");

    const Stream s = gunzip_stream(res.file("long.asc.gz"));
    EXPECT_EQ(s.status, 0);
    EXPECT_TRUE(s.ends_whole) << s.last;
    EXPECT_EQ(s.lines, 4 + n);
    if (n > 0) {
        std::istringstream fields(s.last);
        int k = 0;
        for (double x; fields >> x;) ++k;
        EXPECT_EQ(k, 17) << s.last;
    }
}

const char* signal_name(int sig) {
    return sig == SIGINT ? "SIGINT" : sig == SIGHUP ? "SIGHUP" : "SIGTERM";
}

using Step = e2e::Run::Step;

// LONG_RUN held still inside its third ray: the test library's function
// reads the named pipe "hold" to its end there. The steps follow the
// meeting at the pipe.
e2e::Run held_in_third_ray(std::vector<Step> after_meeting) {
    e2e::Run r;
    r.args = {"long"};
    std::string input = LONG_RUN;
    input.insert(input.find("expected_values"),
                 std::string("call '") + KELTAR_TEST_EXTLIB + "' hold_at_call\n3\nhold\n");
    r.files["long.in"] = input;
    r.fifos.push_back({"hold"});
    r.steps.push_back(Step::meet_at("hold"));
    for (Step& s : after_meeting) r.steps.push_back(std::move(s));
    return r;
}

// One stop request stops the run after the ray in hand, with every output
// whole, however it arrives: once; twice, as `timeout` and batch systems
// pass a signal on to the program and to its process group; and as Ctrl-C
// to the group that a wrapper passes on to the program as SIGTERM (a
// script's trap, a Python wrapper's terminate()). Held in the third ray,
// the run stops after it; sent while the rays run freely, after some ray.
TEST(Interrupt, OneRequestEndsTheRunWholeHoweverItArrives) {
    const struct {
        const char* name;
        std::vector<Step> steps; // after the meeting in the third ray
        int sig;                 // the request's first signal
        bool held;               // sent while the third ray is held
    } cases[] = {
        {"SIGINT", {Step::send(SIGINT), Step::release_of("hold")}, SIGINT, true},
        {"SIGTERM", {Step::send(SIGTERM), Step::release_of("hold")}, SIGTERM, true},
        {"SIGTERM passed on twice",
         {Step::send(SIGTERM), Step::send(SIGTERM), Step::release_of("hold")},
         SIGTERM,
         true},
        {"Ctrl-C passed on as SIGTERM",
         {Step::send(SIGINT), Step::send(SIGTERM, false), Step::release_of("hold")},
         SIGINT,
         true},
        {"SIGHUP to the group, as a closed terminal sends it",
         {Step::send(SIGHUP), Step::release_of("hold")},
         SIGHUP,
         true},
        {"SIGINT while the rays run",
         {Step::release_of("hold"), Step::send(SIGINT)},
         SIGINT,
         false},
        {"SIGTERM while the rays run",
         {Step::release_of("hold"), Step::send(SIGTERM)},
         SIGTERM,
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto res = run_keltar(held_in_third_ray(c.steps));
        ASSERT_EQ(res.status, 128 + c.sig) << res.out << "ended by signal " << res.term_signal;
        const long n = rays_of_message(res.out, signal_name(c.sig));
        if (c.held)
            EXPECT_EQ(n, 3) << res.out;
        else
            EXPECT_GE(n, 3) << res.out;
        ASSERT_LT(n, 2000000000L);
        expect_whole_outputs(res, signal_name(c.sig), n);
        // standard output and error went to a file: no progress in it
        EXPECT_EQ(res.out.find('\r'), std::string::npos);
        EXPECT_EQ(res.out.find(" rays/s"), std::string::npos);
    }
}

// The user can always end the program: a stop signal that comes after the
// window in which signals count as one request is a deliberate repeat and
// ends the program at once, in every phase. Here while a ray is held, and
// while the stopped run waits to write its table file into a named pipe
// that nobody reads (as an output on a hung network file system). The gap
// before the repeat only has to be longer than the window.
TEST(Interrupt, ADeliberateRepeatEndsTheProgramInEveryPhase) {
    const int gap_ms = static_cast<int>(keltar::SAME_REQUEST_NS / 1'000'000) + 200;
    const struct {
        const char* name;
        std::vector<Step> steps;
        int repeat;
        bool table_nobody_reads;
    } cases[] = {
        {"in a ray",
         {Step::send(SIGINT), Step::pause_for(gap_ms), Step::send(SIGTERM)},
         SIGTERM,
         false},
        {"waiting on an output",
         {Step::send(SIGINT), Step::release_of("hold"), Step::pause_for(gap_ms),
          Step::send(SIGINT)},
         SIGINT,
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        e2e::Run r = held_in_third_ray(c.steps);
        if (c.table_nobody_reads) r.fifos.push_back({"long.tab", true});
        const auto res = run_keltar(r);
        EXPECT_EQ(res.term_signal, c.repeat) << res.out << "status " << res.status;
        // the set-up's part of the results file was on disk before the rays
        const std::string out = res.file("long.out");
        EXPECT_NE(out.find("\n long run\n"), std::string::npos) << out;
        EXPECT_NE(out.find("**  beam  **"), std::string::npos) << out;
    }
}

// A request that comes while the outputs are written at the end lets them
// finish, also when it arrives twice (Ctrl-C passed on as SIGTERM): here
// the table file is a named pipe that the test reads from the moment the
// program opens it, after all 5 rays. The test's reader of that pipe may
// start late (a loaded machine): it gets the whole table even when it
// starts only after the program has ended.
TEST(Interrupt, ARequestDuringTheFinalWritesCutsNoOutput) {
    for (const bool late_reader : {false, true}) {
        SCOPED_TRACE(late_reader ? "reader starting after the program's end" : "reader at once");
        e2e::Run r;
        r.args = {"long"};
        std::string input = LONG_RUN;
        input.replace(input.find("2000000000"), 10, "5");
        r.files["long.in"] = input;
        r.fifos.push_back({"long.tab", true});
        r.late_drains = late_reader;
        r.steps = {Step::meet_at("long.tab"), Step::send(SIGINT), Step::send(SIGTERM, false)};
        const auto res = run_keltar(r);
        // the run had done all it was asked for
        ASSERT_EQ(res.status, 0) << res.out << "ended by signal " << res.term_signal;
        EXPECT_NE(res.piped.at("long.tab").find("part  1"), std::string::npos)
            << res.piped.at("long.tab");
        EXPECT_NE(res.file("long.out").find("        used cpu  time :"), std::string::npos);
        EXPECT_EQ(gunzip_stream(res.file("long.asc.gz")).lines, 4 + 5);
    }
}

// A stop request during the set-up ends the program at once, wherever it
// waits: nothing has been written yet, so the outputs of an earlier run
// stay byte for byte, and a run without them leaves the directory as it
// found it; a file another program has put under the name of one the run
// made meanwhile is not the run's, and stays. Held where the mass table (a named pipe) is read and
// never comes, as on a hung network file system; held where the histogram file and then the
// list-mode file (named pipes, the second one nobody reads yet, an online analysis not started) are
// opened, after every other output was made; held where gunzip reads a compressed list-mode input
// that never comes, with the signal to the program alone (gunzip, which
// starts with the stop signals blocked, must not be left behind).
TEST(Interrupt, ARequestDuringTheSetUpEndsItAtOnceLeavingTheDirectoryAsFound) {
    const char* const outputs[] = {"long.out", "long.tab", "long.coll", "long.hbk", "long.asc.gz"};
    const std::string table = "data/MASS_EXP.MAS03";
    const struct {
        const char* name;
        std::vector<e2e::Run::Fifo> fifos;
        std::vector<Step> steps;
        int sig;
        bool read_gz;              // the beam read from the compressed list-mode file prev.asc.gz
        const char* put = nullptr; // an output the test replaces while the program waits
    } cases[] = {
        {"SIGINT, mass table",
         {{table}},
         {Step::meet_at(table), Step::send(SIGINT)},
         SIGINT,
         false},
        {"SIGTERM, mass table",
         {{table}},
         {Step::meet_at(table), Step::send(SIGTERM)},
         SIGTERM,
         false},
        {"SIGHUP, mass table",
         {{table}},
         {Step::meet_at(table), Step::send(SIGHUP)},
         SIGHUP,
         false},
        {"SIGTERM twice, mass table",
         {{table}},
         {Step::meet_at(table), Step::send(SIGTERM), Step::send(SIGTERM)},
         SIGTERM,
         false},
        {"SIGINT, histogram and list-mode files",
         {{"long.hbk", true}, {"long.asc.gz", true}},
         {Step::meet_at("long.hbk"), Step::send(SIGINT)},
         SIGINT,
         false},
        {"SIGTERM, the results file replaced by another program's",
         {{"long.hbk", true}, {"long.asc.gz", true}},
         {Step::meet_at("long.hbk"), Step::put_file("long.out", "another program's long.out"),
          Step::send(SIGTERM)},
         SIGTERM,
         false,
         "long.out"},
        {"SIGTERM to the program alone, gunzip reading",
         {{"prev.asc.gz"}},
         {Step::meet_at("prev.asc.gz"), Step::send(SIGTERM, false)},
         SIGTERM,
         true},
    };
    for (const auto& c : cases)
        for (const bool earlier : {true, false}) {
            SCOPED_TRACE(std::string(c.name) +
                         (earlier ? ", earlier outputs" : ", no earlier outputs"));
            e2e::Run r;
            r.args = {"long"};
            std::string input = LONG_RUN;
            if (c.read_gz) {
                const size_t beam = input.find("beam\n");
                input.replace(beam, input.find("expected_values") - beam,
                              "read\n3\nprev.asc.gz\n6 1 -1\n");
            }
            r.files["long.in"] = input;
            r.fifos = c.fifos;
            if (earlier)
                for (const char* name : outputs)
                    if (std::none_of(r.fifos.begin(), r.fifos.end(),
                                     [name](const e2e::Run::Fifo& f) { return f.name == name; }))
                        r.files[name] = std::string("earlier ") + name;
            r.steps = c.steps;
            const auto res = run_keltar(r);
            if (c.put) r.files[c.put] = std::string("another program's ") + c.put;
            EXPECT_EQ(res.status, 128 + c.sig) << res.out << "ended by signal " << res.term_signal;
            EXPECT_NE(res.out.find("\n  run interrupted by " + std::string(signal_name(c.sig)) +
                                   " during the set-up: no output written\n"),
                      std::string::npos)
                << res.out;
            // every file as the test left it, and no other
            for (const auto& [name, text] : res.files) {
                if (name == table) continue; // the runner's own
                const auto given = r.files.find(name);
                if (given == r.files.end())
                    ADD_FAILURE() << "written: " << name;
                else
                    EXPECT_EQ(text, given->second) << name;
            }
            EXPECT_TRUE(res.readers_left.empty()) << res.readers_left.front();
        }
}

// Killed outright in its set-up (SIGKILL, a machine out of memory), once
// gzip runs, a run leaves an earlier compressed list-mode file byte for
// byte also where no new file can be made beside it (an immutable
// directory here; a full one does the same): gzip, whose input then ends,
// ends its stream into nothing. The program is held just after gzip's
// start; gzip holds the pipe there too, so that the files are looked at
// only once it has ended.
TEST(Interrupt, AKillInTheSetUpKeepsAnEarlierCompressedFileWithNoRoomBesideIt) {
    e2e::Run r;
    r.args = {"run"};
    r.files["data/MASS_EXP.MAS03"] = e2e::mass_table_fixture();
    r.files["run.in"] = "'killed'\noption listmode gz\nbeam\n1\n100 0 12 6 0\n0\n0.1 0.2 0 0 0\n0\n"
                        "0 0 0 0 0\n0\n0 0 0 0 0\nsave\nend\n";
    r.files["run.out"] = "the earlier run.out\n";
    r.files["run.asc.gz"] = "the earlier run.asc.gz, some bytes longer than an empty stream\n";
    r.fifos.push_back({"hold"});
    r.immutable = {"."};
    e2e::preload(r, KELTAR_TEST_SPAWN_HOLD);
    r.env["KELTAR_TEST_HOLD_AFTER_GZIP"] = "hold";
    r.steps = {Step::meet_at("hold"), Step::send(SIGKILL, false)};
    const auto res = run_keltar(r);
    if (!res.immutable_set)
        GTEST_SKIP() << "no immutable directories here (needs root and ext4 or the like)";
    EXPECT_EQ(res.term_signal, SIGKILL) << res.out;
    EXPECT_TRUE(res.readers_left.empty()) << "gzip still running";
    for (const auto& [name, text] : res.files) {
        const auto given = r.files.find(name);
        if (given == r.files.end())
            ADD_FAILURE() << "written: " << name;
        else
            EXPECT_EQ(text, given->second) << name;
    }
}

// A closed terminal (a terminal window closed, an ssh connection lost)
// sends SIGHUP to the whole session: a stop request like SIGTERM. While
// rays are tracked the run stops after the ray in hand and every output is
// whole (gzip, in the session too, compresses to the end), though nothing
// it prints reaches a terminal any more; during the set-up it ends at once,
// leaving the directory as it found it.
TEST(Interrupt, AClosedTerminalIsAStopRequest) {
    const int pty = posix_openpt(O_RDWR | O_NOCTTY);
    if (pty < 0) GTEST_SKIP() << "no pseudo-terminal on this machine";
    close(pty);
    {
        SCOPED_TRACE("while tracking");
        e2e::Run r = held_in_third_ray({Step::hang_up_terminal(), Step::release_of("hold")});
        r.terminal_session = true;
        const auto res = run_keltar(r);
        ASSERT_EQ(res.status, 129) << res.terminal << "ended by signal " << res.term_signal;
        expect_whole_outputs(res, "SIGHUP", 3);
    }
    {
        SCOPED_TRACE("during the set-up");
        e2e::Run r;
        r.args = {"long"};
        r.files["long.in"] = LONG_RUN;
        r.files["long.out"] = "earlier long.out";
        const std::string table = "data/MASS_EXP.MAS03";
        r.fifos = {{table}};
        r.terminal_session = true;
        r.steps = {Step::meet_at(table), Step::hang_up_terminal()};
        const auto res = run_keltar(r);
        EXPECT_EQ(res.status, 129) << res.terminal << "ended by signal " << res.term_signal;
        for (const auto& [name, text] : res.files) {
            if (name == table) continue;
            EXPECT_EQ(text, r.files[name]) << name;
        }
    }
}

// A run over two fragments of 5 rays each, stopped inside the second ray of
// the second: its collimator counts add up over the 7 rays done, and "beam"
// gives those 7, so that no count passes the beam.
TEST(Interrupt, AStoppedRunOverSeveralFragmentsCountsItsBeamOverAllOfThem) {
    e2e::Run r;
    r.args = {"run"};
    r.files["run.in"] = std::string("'fragments'\nenlos_splines_ascii\nprint_coll\n") +
                        "beam\n5\n600 0 18 8 0\n0\n0 0 0 0 0\n0\n0 0 0 0 0\n0\n0 0 0 0 0\n" +
                        "call '" + KELTAR_TEST_EXTLIB + "' hold_at_call\n7\nhold\n" +
                        "target\n9 4 1848 0 0 0\n17 8\n5 100 0 0 0\n0 0 0 0 0 0\n" +
                        "fragment\n2 1\n7 16\ncoll\n1 0 0 10 10 0\nend\n";
    e2e::add_material(r, 4, {4, 1.0, 63.7, 9.012});
    r.fifos.push_back({"hold"});
    r.steps = {Step::meet_at("hold"), Step::send(SIGINT), Step::release_of("hold")};
    const auto res = run_keltar(r);
    ASSERT_EQ(res.status, 130) << res.out;
    ASSERT_NE(res.out.find("  fragment    2 :"), std::string::npos) << res.out;
    EXPECT_EQ(rays_of_message(res.out, "SIGINT"), 7) << res.out;
    const std::string coll = res.file("run.coll");
    EXPECT_EQ(coll, "beam           :         7\nafter coll    1:         7 ( 100.00 %)\n");
    EXPECT_NE(res.file("run.out").find("beam           :         7\n"
                                       "after coll    1:         7 ( 100.00 %)\n"),
              std::string::npos)
        << res.file("run.out");
}

// On a terminal the progress line shows the rays done of all, and is erased
// before the program ends; standard output, a file here, never gets it.
TEST(Interrupt, ProgressShowsOnATerminalAndIsErasedAtTheEnd) {
    const int pty = posix_openpt(O_RDWR | O_NOCTTY);
    if (pty < 0) GTEST_SKIP() << "no pseudo-terminal on this machine";
    close(pty);
    e2e::Run r;
    r.args = {"long"};
    r.files["long.in"] = LONG_RUN;
    r.stderr_terminal = true;
    // once the progress line has been drawn
    r.steps = {Step::shown(" rays/s"), Step::send(SIGINT)};
    const auto res = run_keltar(r);
    ASSERT_EQ(res.status, 130) << res.out << res.terminal;
    EXPECT_NE(res.terminal.find(" of 2000000000 rays ("), std::string::npos) << res.terminal;
    EXPECT_NE(res.terminal.find(" left"), std::string::npos) << res.terminal;
    // the last thing on the terminal is a blank line with the cursor at its start
    ASSERT_GE(res.terminal.size(), 2u);
    EXPECT_EQ(res.terminal.back(), '\r');
    const size_t start = res.terminal.rfind('\r', res.terminal.size() - 2);
    ASSERT_NE(start, std::string::npos);
    EXPECT_EQ(res.terminal.find_first_not_of(' ', start + 1), res.terminal.size() - 1)
        << res.terminal;
    EXPECT_EQ(res.out.find(" rays/s"), std::string::npos);
    EXPECT_GE(rays_of_message(res.out, "SIGINT"), 0) << res.out;
}

} // namespace
