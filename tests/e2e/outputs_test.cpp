// The outputs of a run as a user meets them: no output may overwrite a file
// the run reads, and only the outputs the run really writes are checked.
#include "e2e/run_keltar.h"
#include "matter/spline_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace {

using e2e::run_keltar;
using e2e::status_of;

// One ray of 12C at 100 MeV/u.
const char* const BEAM = "beam\n1\n100 0 12 6 0\n0\n0.1 0.2 0 0 0\n0\n0 0 0 0 0\n0\n0 0 0 0 0\n";

const char* const EARLIER_DATA = "the earlier run's data\n";

// An expected-value point and a table of one column: the run writes stem.tab.
const char* const TABLE = "expected_values start\ntable\n1\n1 1\n";

// The text of gzip-compressed bytes; empty when they are no whole stream.
std::string gunzipped(const std::string& bytes) {
    std::string text;
    if (e2e::gunzip_chunks(bytes, [&text](const char* buf, size_t n) { text.append(buf, n); }) != 0)
        text.clear();
    return text;
}

// A carbon slab of 100 mg/cm2; charge-changing collisions on when asked.
std::string carbon_layer(bool charge_changing) {
    return std::string("matter\n12 6 2000\n3 100 0 0 0\n0 0 0\n0 0 0\n0 0 ") +
           (charge_changing ? "1" : "0") + "\n0 0 0 0\n";
}

// The spline tables of carbon for every projectile, plain (under splines/)
// or compressed (under splines_gz/), as files of a run.
std::map<std::string, std::string> carbon_splines(bool gz) {
    const std::filesystem::path dir = fixture::temp_dir(gz ? "outputs_gz" : "outputs_plain");
    fixture::write_material(dir, 6, {{6, 1.0, 78.0, 12.011}}, 120, gz);
    std::map<std::string, std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(dir))
        files[(gz ? "splines_gz/" : "splines/") + entry.path().filename().string()] =
            e2e::slurp(entry.path());
    std::filesystem::remove_all(dir);
    return files;
}

// The spline table of carbon for projectile 6 (the beam's), by its name in a run.
std::string carbon_spline_of_carbon(bool gz) {
    return std::string(gz ? "splines_gz/" : "splines/") + keltar::enlos_projectile_name(6) + "-" +
           keltar::enlos_material_name(6) + (gz ? ".dat.gz" : ".dat");
}

// Runs whose outputs include a file they read are refused before anything
// is written: the message names both files, the code is -3, every file
// stays as it was and no results file is left behind.
TEST(OutputsE2E, AnOutputThatIsAFileTheRunReadsIsRefused) {
    struct Case {
        const char* name;
        std::string input_name; // argument and file name of the input
        std::string input;
        std::vector<std::string> kept;               // files that must stay unchanged
        std::map<std::string, std::string> symlinks; // other names of a file
        std::string message;
    };
    const std::string lm_option =
        "option listmode s\n0 0 0 0 0 0 0 0 0 0\n1 1 1 1 1 1 1 1 1 1\nlm\n";
    const std::vector<Case> cases = {
        {"analysis-system file named by the option line",
         "ORVA.lm",
         "'orva'\n" + lm_option + BEAM + "save\nend\n",
         {"ORVA.lm"},
         {},
         "the output file ORVA.lm would overwrite the input file ORVA.lm\n"},
        {"this run's own ASCII list-mode file as its input",
         "run.in",
         "'own asc'\noption listmode ascii\nread\n1\nrun.asc\n5 1 0\nsave\nend\n",
         {"run.asc"},
         {},
         "the output file run.asc would overwrite the list-mode input file run.asc\n"},
        {"this run's own compressed list-mode file as its input",
         "run.in",
         "'own gz'\noption listmode gz\nread\n1\nrun.asc.gz\n6 1 0\nsave\nend\n",
         {"run.asc.gz"},
         {},
         "the output file run.asc.gz would overwrite the list-mode input file run.asc.gz\n"},
        {"the results file as the list-mode input",
         "run.in",
         "'out'\nread\n1\nrun.out\n5 1 0\nend\n",
         {"run.out"},
         {},
         "the output file run.out would overwrite the list-mode input file run.out\n"},
        {"the histogram file under another name of the input",
         "run.in",
         "'hbk'\n" + std::string(BEAM) + "hbook 1 1 10 0 1\nend\n",
         {"run.in"},
         {{"run.hbk", "run.in"}},
         "the output file run.hbk would overwrite the input file run.in\n"},
        {"the table file as the input",
         "job.tab",
         "'tab'\n" + std::string(BEAM) + "expected_values start\ntable\n1\n1 1\nend\n",
         {"job.tab"},
         {},
         "the output file job.tab would overwrite the input file job.tab\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        e2e::Run r;
        r.args = {c.input_name};
        r.files[c.input_name] = c.input;
        for (const std::string& f : c.kept)
            if (f != c.input_name) r.files[f] = EARLIER_DATA;
        r.symlinks = c.symlinks;
        const auto res = run_keltar(r);
        EXPECT_EQ(res.status, status_of(-3)) << res.out;
        EXPECT_NE(res.out.find(c.message), std::string::npos) << res.out;
        for (const std::string& f : c.kept)
            EXPECT_EQ(res.file(f), f == c.input_name ? c.input : EARLIER_DATA) << f;
        const std::string out = c.input_name.substr(0, c.input_name.rfind('.')) + ".out";
        if (c.kept[0] != out) {
            EXPECT_FALSE(res.has(out));
        }
        EXPECT_EQ(res.out.find("siinit1"), std::string::npos); // stopped before the set-up passes
    }
}

// Every other file the set-up reads is protected as the input is, also when
// it is read only after the input (matrix files and spline tables by the
// second set-up pass, charge-changing fits while rays pass a layer or react
// in a wedge) and when the output name is a symbolic link to it: the run is
// refused with both files named and -3, and nothing is written: every file
// in the directory is as it was, no results file is left behind. "@" in a
// message stands for the run's directory.
TEST(OutputsE2E, NoFileTheRunReadsIsEverAnOutput) {
    struct Case {
        const char* name;
        std::string body; // the input between its title and "end"
        std::map<std::string, std::string> files;
        std::map<std::string, std::string> symlinks;
        std::string message;
    };
    const std::string doublet = e2e::example("doublet.mat");
    const std::string cross_sections = "6 6 1.5\n";
    const std::string ascii = "enlos_splines_ascii\n";
    const std::string library = e2e::slurp(KELTAR_TEST_EXTLIB);
    std::vector<Case> cases = {
        {"a matrix file named as the results file",
         std::string(BEAM) + "matrix job.out 2 2 12 6 100\n",
         {{"job.out", doublet}},
         {},
         "the output file job.out would overwrite the matrix file job.out\n"},
        {"a matrix file named as the table file",
         std::string(BEAM) + TABLE + "matrix job.tab 2 2 12 6 100\n",
         {{"job.tab", doublet}},
         {},
         "the output file job.tab would overwrite the matrix file job.tab\n"},
        {"a cross-section file named as the results file",
         "cross-section 0 job.out\n" + std::string(BEAM),
         {{"job.out", cross_sections}},
         {},
         "the output file job.out would overwrite the cross-section file job.out\n"},
        {"a cross-section file named as the table file",
         "cross-section 0 job.tab\n" + std::string(BEAM) + TABLE,
         {{"job.tab", cross_sections}},
         {},
         "the output file job.tab would overwrite the cross-section file job.tab\n"},
        {"the cross-section file of the working directory as the table file",
         "cross-section\n" + std::string(BEAM) + TABLE,
         {{"sigma1.cs", "! Z N sigma/mb\n" + cross_sections}},
         {{"job.tab", "sigma1.cs"}},
         "the output file job.tab would overwrite the cross-section file sigma1.cs\n"},
        {"the results file a symbolic link to the mass table",
         BEAM,
         {},
         {{"job.out", "data/MASS_EXP.MAS03"}},
         "the output file job.out would overwrite the mass table @/data/MASS_EXP.MAS03\n"},
        {"the table file a symbolic link to a plain spline table",
         ascii + BEAM + carbon_layer(false) + TABLE,
         carbon_splines(false),
         {{"job.tab", carbon_spline_of_carbon(false)}},
         "the output file job.tab would overwrite the spline table @/" +
             carbon_spline_of_carbon(false) + "\n"},
        {"the results file a symbolic link to a compressed spline table",
         BEAM + carbon_layer(false),
         carbon_splines(true),
         {{"job.out", carbon_spline_of_carbon(true)}},
         "the output file job.out would overwrite the spline table @/" +
             carbon_spline_of_carbon(true) + "\n"},
        {"the table file a symbolic link to a charge-changing fit file",
         ascii + BEAM + carbon_layer(true) + TABLE,
         carbon_splines(false),
         {{"job.tab", "data/06-06.xfit"}},
         "the output file job.tab would overwrite the charge-changing fit file "
         "@/data/06-06.xfit\n"},
        {"the list-mode file a symbolic link to a fit file of an in-wedge reaction",
         ascii + "option listmode ascii\n" + BEAM + "primary_beam\n0 1\n" +
             "wedge\n12 6 2000\n100 0 0\n5 0 0 0\n0 0 0 0 1\n0 0 0 0\nsave\n",
         carbon_splines(false),
         {{"job.asc", "data/06-06.xfit"}},
         "the output file job.asc would overwrite the charge-changing fit file "
         "@/data/06-06.xfit\n"},
        {"the results file a symbolic link to an external-function library",
         std::string(BEAM) + "call './ext.so' shift_x\n0.5\nmove x\n",
         {{"ext.so", library}},
         {{"job.out", "ext.so"}},
         "the output file job.out would overwrite the external-function library ./ext.so\n"},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        e2e::Run r;
        r.args = {"job"};
        r.files = c.files;
        r.files["job.in"] = "'reads'\n" + c.body + "end\n";
        r.files["data/MASS_EXP.MAS03"] = e2e::mass_table_fixture();
        r.files["data/06-06.xfit"] = "a charge-changing fit\n";
        r.symlinks = c.symlinks;
        const auto res = run_keltar(r);
        EXPECT_EQ(res.status, status_of(-3)) << res.out;
        std::string message = c.message;
        if (const auto at = message.find('@'); at != std::string::npos)
            message.replace(at, 1, res.dir.string());
        EXPECT_NE(res.out.find(message), std::string::npos) << res.out;
        for (const auto& [name, text] : res.files) {
            const auto link = c.symlinks.find(name);
            const std::string& given = link == c.symlinks.end() ? name : link->second;
            if (!r.files.count(given)) {
                ADD_FAILURE() << "written: " << name;
                continue;
            }
            EXPECT_EQ(text, r.files.at(given)) << name;
        }
    }
}

// A run that ends before the set-up has read everything leaves the outputs
// of an earlier run byte for byte: a keyword line the reader cannot use, an
// abort inside the reader, a missing mass table, and a matrix file that the
// second set-up pass cannot find.
TEST(OutputsE2E, ARunEndedBeforeItsOutputsAreMadeKeepsTheEarlierOnes) {
    struct Case {
        const char* name;
        std::string body;
        bool mass_table;
        int code;
        std::string message;
    };
    const std::string outputs = std::string(TABLE) + "hbook 1 1 10 0 1\n";
    const std::vector<Case> cases = {
        {"a keyword line the reader cannot use", "fragment\n7 1\n" + outputs, true, -2,
         "error happened at siread routine\n"},
        {"an abort inside the reader", outputs + "call ./none.so identity\n\n\n", true, -71,
         "error: the external library ./none.so was not found\n"},
        {"no mass table", outputs, false, -51, "massktz not found at BLDLIST\n"},
        {"a matrix file that is not there", outputs + "matrix none.mat 2 2 12 6 100\n", true, -66,
         " error while allocating none.mat.\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        e2e::Run r;
        r.args = {"run"};
        r.files["run.in"] = "'ended early'\n" + std::string(BEAM) + c.body + "end\n";
        for (const char* name : {"run.out", "run.tab", "run.hbk"}) r.files[name] = EARLIER_DATA;
        if (!c.mass_table) {
            r.default_data = false;
            r.files["empty/.keep"] = "";
            r.env["KELTAR_DATA"] = "empty";
        }
        const auto res = run_keltar(r);
        EXPECT_EQ(res.status, status_of(c.code)) << res.out;
        EXPECT_NE(res.out.find(c.message), std::string::npos) << res.out;
        for (const char* name : {"run.out", "run.tab", "run.hbk"})
            EXPECT_EQ(res.file(name), EARLIER_DATA) << name;
    }
}

// An output the input asks for but the run does not write (every "hbook"
// line refused, a table without rows, the collimator file without a
// collimator) leaves no file of an earlier run that would pass for this
// run's; one that is a file the run reads is no output and stays.
TEST(OutputsE2E, AnOutputAskedForButNotWrittenLeavesNoEarlierFile) {
    struct Case {
        const char* name;
        std::string input_name;
        std::string body;
        std::string output;
        bool kept; // the output name is a file the run reads
    };
    const std::string refused_hbook = "hbook 1 15 10 0 2\n";
    const std::vector<Case> cases = {
        {"every histogram refused", "run.in", BEAM + refused_hbook, "run.hbk", false},
        {"a table without rows", "run.in", std::string(BEAM) + "table\n0\n", "run.tab", false},
        {"the collimator file without a collimator", "run.in", "print_coll\n" + std::string(BEAM),
         "run.coll", false},
        {"a refused histogram in an input of the histogram file's name", "run.hbk",
         BEAM + refused_hbook, "run.hbk", true},
        {"a matrix file of the table file's name and a table without rows", "run.in",
         std::string(BEAM) + "matrix run.tab 2 2 12 6 100\ntable\n0\n", "run.tab", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        e2e::Run r;
        r.args = {c.input_name};
        const std::string input = "'not written'\n" + c.body + "end\n";
        r.files[c.input_name] = input;
        if (c.output != c.input_name)
            r.files[c.output] = c.kept ? e2e::example("doublet.mat") : EARLIER_DATA;
        const auto res = run_keltar(r);
        EXPECT_EQ(res.status, 0) << res.out;
        EXPECT_NE(res.file("run.out").find("used cpu  time"), std::string::npos) << res.out;
        if (c.kept) {
            EXPECT_EQ(res.file(c.output), r.files[c.output]);
        } else {
            EXPECT_FALSE(res.has(c.output)) << res.file(c.output);
        }
    }
}

// An input that carries the name of an output the run does not write is
// no conflict: the run goes on and leaves it alone.
TEST(OutputsE2E, OnlyTheOutputsTheRunWritesAreChecked) {
    const struct {
        const char* input_name;
        std::string body;
    } cases[] = {
        {"job.tab", BEAM},                                       // no table
        {"job.asc", BEAM},                                       // list mode off
        {"job.coll", std::string(BEAM) + "coll\n1 0 0 1 1 0\n"}, // collimator file not asked for
        {"job.hbk", std::string(BEAM) + "save\n"},               // no histogram, no ntuple
        {"job.orva", "option listmode ascii\n" + std::string(BEAM) + "save\n"}, // another kind
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input_name);
        e2e::Run r;
        const std::string input = "'valid'\n" + c.body + "end\n";
        r.args = {c.input_name};
        r.files[c.input_name] = input;
        const auto res = run_keltar(r);
        EXPECT_EQ(res.status, 0) << res.out;
        EXPECT_EQ(res.file(c.input_name), input);
        EXPECT_NE(res.file("job.out").find("used cpu  time"), std::string::npos);
    }
}

// Outputs on a full disk (/dev/full): the run names the file and ends with a
// negative code, never with status 0; every other output is still complete.
TEST(OutputsE2E, AnOutputThatCannotBeWrittenFailsTheRun) {
    struct Case {
        const char* full; // the output that goes to /dev/full
        std::string body;
        int code;
        std::string message;
    };
    const std::string table = "expected_values start\ntable\n1\n1 1\n";
    const std::string coll = "coll\n1 0 0 1 1 0\n";
    const std::vector<Case> cases = {
        // the set-up's part of the results file is written before the rays
        {"run.out", BEAM, -3, "cannot write the results file run.out: No space left on device\n"},
        {"run.tab", BEAM + table, -3, "cannot write the table file run.tab\n"},
        {"run.coll", "print_coll\n" + std::string(BEAM) + coll, -3,
         "cannot write the collimator file run.coll\n"},
        {"run.asc", "option listmode ascii\n" + std::string(BEAM) + "save\n", -11,
         "cannot write the listmode file run.asc\n"},
        {"run.asc.gz", "option listmode gz\n" + std::string(BEAM) + "save\n", -11,
         "cannot write the listmode file run.asc.gz\n"},
        {"ORVA.lm",
         "option listmode s\n0 0 0 0 0 0 0 0 0 0\n1 1 1 1 1 1 1 1 1 1\nlm\n" + std::string(BEAM) +
             "save\n",
         -11, "cannot write the listmode file ORVA.lm: No space left on device\n"},
        {"run.hbk", std::string(BEAM) + "hbook 1 1 10 0 1\n", -10,
         "cannot write hbook file: run.hbk\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.full);
        e2e::Run r;
        r.args = {"run"};
        r.files["run.in"] = "'full disk'\n" + c.body + "end\n";
        r.symlinks[c.full] = "/dev/full";
        const auto res = run_keltar(r);
        EXPECT_EQ(res.status, status_of(c.code)) << res.out;
        EXPECT_NE(res.out.find(c.message), std::string::npos) << res.out;
        EXPECT_NE(res.out.find("error  " + std::to_string(-c.code) + "\n"), std::string::npos);
        if (std::string(c.full) != "run.out") {
            EXPECT_NE(res.file("run.out").find("used cpu  time"), std::string::npos);
        }
    }
}

// Every file of the run's directory after a refused run is one the test
// put there (the mass table too), unchanged: the run has written nothing.
void expect_nothing_written(const e2e::Run& r, const e2e::Result& res) {
    for (const auto& [name, text] : res.files) {
        const auto given = r.files.find(name);
        if (given == r.files.end()) {
            ADD_FAILURE() << "written: " << name;
            continue;
        }
        EXPECT_EQ(text, given->second) << name;
    }
}

// An output that can no longer be written while rays are tracked (a full
// disk; a file-size limit, `ulimit -f`; for the compressed file, a gzip that
// has ended for it) ends the run soon, not after every ray asked for: with
// the output's code and a message naming the file, and every other output
// written for the rays done.
TEST(OutputsE2E, AnOutputThatFailsWhileTrackingEndsTheRunSoon) {
    const std::string many_rays =
        "beam\n2000000000\n100 0 12 6 0\n0\n0.1 0.2 0 0 0\n0\n0 0 0 0 0\n0\n"
        "0 0 0 0 0\n";
    const struct {
        const char* full; // the output that goes to /dev/full, or that passes the limit
        const char* listmode;
        std::string why;
        long long limit_kb = 0;   // a file-size limit instead of /dev/full
        bool gzip_killed = false; // instead, gzip killed by a signal after 64 KiB
    } cases[] = {
        {"run.asc", "option listmode ascii\n", "No space left on device"},
        {"run.asc.gz", "option listmode gz\n",
         "gzip, which compresses it, has ended (exit status 1; its own message above)"},
        {"ORVA.lm", "option listmode s\n0 0 0 0 0 0 0 0 0 0\n1 1 1 1 1 1 1 1 1 1\nlm\n",
         "No space left on device"},
        {"run.asc", "option listmode ascii\n", "File too large", 256},
        {"run.asc.gz", "option listmode gz\n",
         "gzip, which compresses it, has ended (exit status 1; its own message above)", 256},
        // a gzip that a signal ended has said nothing
        {"run.asc.gz", "option listmode gz\n",
         "gzip, which compresses it, has ended (killed by signal 9: Killed)", 0, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.full) + (c.limit_kb      ? " past a file-size limit"
                                            : c.gzip_killed ? ", gzip killed"
                                                            : ""));
        e2e::Run r;
        r.args = {"run"};
        r.files["run.in"] = "'full disk while tracking'\n" + std::string(c.listmode) +
                            "print_coll\n" + many_rays + TABLE +
                            "coll\n1 0 0 1 1 0\nsave\nhbook 1 1 10 0 1\nend\n";
        if (c.gzip_killed) {
            r.scripts["bin/gzip"] = "#!/bin/sh\nhead -c 65536 >/dev/null\nkill -KILL $$\n";
            r.env["PATH"] = std::string("bin:") + std::getenv("PATH");
        } else if (c.limit_kb) {
            r.file_size_kb = c.limit_kb;
        } else {
            r.symlinks[c.full] = "/dev/full";
        }
        const auto res = run_keltar(r);
        ASSERT_EQ(res.status, status_of(-11)) << res.out << "ended by signal " << res.term_signal;
        const std::string failure =
            "cannot write the listmode file " + std::string(c.full) + ": " + c.why;
        EXPECT_NE(res.out.find("\n" + failure + "\n"), std::string::npos) << res.out;
        const std::string out = res.file("run.out");
        const size_t at = out.find("\n  run ended after ");
        ASSERT_NE(at, std::string::npos) << out;
        const long rays = std::stol(out.substr(at + 19));
        EXPECT_LT(rays, 2000000000L);
        EXPECT_NE(out.find(" rays: " + failure + "\n", at), std::string::npos) << out;
        EXPECT_NE(out.find("        used cpu  time :"), std::string::npos);
        char beam[64];
        snprintf(beam, sizeof beam, "beam           :%10ld", rays);
        EXPECT_EQ(res.file("run.coll").rfind(beam, 0), 0u) << res.file("run.coll");
        EXPECT_NE(res.file("run.hbk").find("\n# entries: " + std::to_string(rays) + "\n"),
                  std::string::npos)
            << res.file("run.hbk");
        EXPECT_NE(res.file("run.tab").find("part  1"), std::string::npos);
        EXPECT_NE(res.out.rfind("error  11\n"), std::string::npos);
    }
}

// The gzip that the compressed list-mode file needs is started while the
// outputs are made, before any is emptied: one that cannot start (none on
// PATH here; a process limit or a want of memory does the same) refuses the
// run naming gzip and the file, and leaves every earlier output as it was,
// or no file at all.
TEST(OutputsE2E, AGzipThatCannotStartKeepsEveryEarlierOutput) {
    for (const bool earlier : {true, false}) {
        SCOPED_TRACE(earlier ? "earlier outputs" : "no earlier outputs");
        e2e::Run r;
        r.args = {"run"};
        r.files["data/MASS_EXP.MAS03"] = e2e::mass_table_fixture();
        r.files["run.in"] = "'no gzip'\noption listmode gz\nprint_coll\n" + std::string(BEAM) +
                            TABLE + "coll\n1 0 0 1 1 0\nsave\nhbook 1 1 10 0 1\nend\n";
        if (earlier)
            for (const char* name : {"run.out", "run.tab", "run.coll", "run.hbk", "run.asc.gz"})
                r.files[name] = EARLIER_DATA;
        r.env["PATH"] = "/keltar-e2e-nothing-here";
        const auto res = run_keltar(r);
        EXPECT_EQ(res.status, status_of(-11)) << res.out;
        EXPECT_NE(res.out.find("\n******* cannot open gzipped ascii listmode output file *******\n"
                               "cannot start gzip to write the listmode file run.asc.gz: No such "
                               "file or directory\n"),
                  std::string::npos)
            << res.out;
        EXPECT_NE(res.out.rfind("error  11\n"), std::string::npos);
        expect_nothing_written(r, res);
    }
}

// What every output of a run of EVERY_OUTPUT holds after one ray: the
// results with their end, the table, collimator and histogram files for
// it, and the compressed list-mode file a whole stream with its header.
const std::string EVERY_OUTPUT = "option listmode gz\nprint_coll\n" + std::string(BEAM) + TABLE +
                                 "coll\n1 0 0 1 1 0\nsave\nhbook 1 1 10 0 1\nend\n";
const char* const EVERY_NAME[] = {"run.out", "run.tab", "run.coll", "run.hbk", "run.asc.gz"};

void expect_every_output_written(const e2e::Result& res) {
    EXPECT_NE(res.file("run.out").find("        used cpu  time :"), std::string::npos)
        << res.file("run.out");
    EXPECT_NE(res.file("run.tab").find("part  1"), std::string::npos) << res.file("run.tab");
    EXPECT_EQ(res.file("run.coll").rfind("beam           :         1", 0), 0u)
        << res.file("run.coll");
    EXPECT_NE(res.file("run.hbk").find("\n# entries: 1\n"), std::string::npos);
    const std::string text = gunzipped(res.file("run.asc.gz"));
    EXPECT_EQ(text.rfind("********** KELTAR ascii listmode output file", 0), 0u) << text;
    EXPECT_NE(text.find("*save point, fragment"), std::string::npos) << text;
}

// gzip and gunzip take only the options the program gives them: GZIP in
// the environment (GZIP=-k, as older set-ups export it, which gzip 1.12
// refuses there) changes nothing. Over every earlier output the run writes
// every output whole, reading compressed spline tables on the way, and a
// second run reads its compressed list-mode file back.
TEST(OutputsE2E, GzipTakesNoOptionsFromTheEnvironment) {
    e2e::Run r;
    r.args = {"run"};
    r.files = carbon_splines(true);
    r.files["run.in"] = "'GZIP set'\n" + EVERY_OUTPUT;
    r.files["run.in"].insert(r.files["run.in"].rfind("end\n"), carbon_layer(false));
    for (const char* name : EVERY_NAME) r.files[name] = EARLIER_DATA;
    r.env["GZIP"] = "-k";
    const auto res = run_keltar(r);
    ASSERT_EQ(res.status, 0) << res.out;
    expect_every_output_written(res);

    e2e::Run again;
    again.args = {"again"};
    again.files["prev.asc.gz"] = res.file("run.asc.gz");
    again.files["again.in"] =
        "'again'\noption listmode ascii\nread\n3\nprev.asc.gz\n6 1 -1\nsave\nend\n";
    again.env["GZIP"] = "-k";
    const auto back = run_keltar(again);
    EXPECT_EQ(back.status, 0) << back.out;
    EXPECT_NE(back.file("again.asc").find("*save point, fragment"), std::string::npos) << back.out;
}

// A gzip that starts and ends at once (a fake one here; a gzip that finds
// fault with its options does the same) is found before the outputs are
// emptied: the run is refused naming gzip, its status and the file, and
// every earlier output stays byte for byte. The program is held until
// gzip has ended, as a slow machine may hold it.
TEST(OutputsE2E, AGzipThatEndsAtItsStartKeepsEveryEarlierOutput) {
    const struct {
        const char* name;
        const char* link;   // bin/gzip a link to it, or
        const char* script; // bin/gzip this script
        const char* how;
    } cases[] = {
        {"an exit with a failure", "/bin/false", nullptr, "exit status 1; its own message above"},
        // which says nothing of its own
        {"a signal", nullptr, "#!/bin/sh\nkill -KILL $$\n", "killed by signal 9: Killed"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        e2e::Run r;
        r.args = {"run"};
        r.files["data/MASS_EXP.MAS03"] = e2e::mass_table_fixture();
        r.files["run.in"] = "'gzip ends'\n" + EVERY_OUTPUT;
        for (const char* name : EVERY_NAME) r.files[name] = EARLIER_DATA;
        if (c.link)
            r.symlinks["bin/gzip"] = c.link;
        else
            r.scripts["bin/gzip"] = c.script;
        r.env["PATH"] = "bin";
        e2e::preload(r, KELTAR_TEST_SPAWN_HOLD);
        r.env["KELTAR_TEST_AWAIT_GZIP_END"] = "1";
        const auto res = run_keltar(r);
        EXPECT_EQ(res.status, status_of(-11)) << res.out;
        EXPECT_NE(res.out.find("\n******* cannot open gzipped ascii listmode output file *******\n"
                               "gzip, started to write the listmode file run.asc.gz, has ended "
                               "before the first ray (" +
                               std::string(c.how) + ")\n"),
                  std::string::npos)
            << res.out;
        EXPECT_NE(res.out.rfind("error  11\n"), std::string::npos);
        for (const auto& [name, text] : res.files) {
            if (name.rfind("../", 0) == 0) continue; // the fake gzip, by its link's end
            const auto given = r.files.find(name);
            if (given == r.files.end())
                ADD_FAILURE() << "written: " << name;
            else
                EXPECT_EQ(text, given->second) << name;
        }
    }
}

// Where no file can be made beside an earlier compressed list-mode file
// (an immutable directory here; a full one does the same), gzip's output
// goes through the program into it once it is emptied: the run writes
// every output whole.
TEST(OutputsE2E, AnEarlierCompressedFileWithNoRoomBesideItIsWrittenWhole) {
    e2e::Run r;
    r.args = {"run"};
    r.files["data/MASS_EXP.MAS03"] = e2e::mass_table_fixture();
    r.files["run.in"] = "'no room'\n" + EVERY_OUTPUT;
    for (const char* name : EVERY_NAME) r.files[name] = EARLIER_DATA;
    r.immutable = {"."};
    const auto res = run_keltar(r);
    if (!res.immutable_set)
        GTEST_SKIP() << "no immutable directories here (needs root and ext4 or the like)";
    ASSERT_EQ(res.status, 0) << res.out;
    expect_every_output_written(res);
}

// Outputs the input asks for but the run does not write are removed as the
// run empties its outputs; when one of them cannot be removed (here an
// immutable collimator file; a directory with the sticky bit does the same
// to another user's file) the run is refused and every earlier file stays,
// the table file removed before it too.
TEST(OutputsE2E, AnOutputThatCannotBeRemovedKeepsEveryEarlierOutput) {
    e2e::Run r;
    r.args = {"run"};
    r.files["data/MASS_EXP.MAS03"] = e2e::mass_table_fixture();
    r.files["run.in"] = "'cannot remove'\nprint_coll\n" + std::string(BEAM) + "table\n0\nend\n";
    for (const char* name : {"run.out", "run.tab", "run.coll"}) r.files[name] = EARLIER_DATA;
    r.immutable = {"run.coll"};
    const auto res = run_keltar(r);
    if (!res.immutable_set)
        GTEST_SKIP() << "no immutable files here (needs root and ext4 or the like)";
    EXPECT_EQ(res.status, status_of(-3)) << res.out;
    EXPECT_NE(res.out.find("cannot remove the file run.coll of an earlier run: Operation not "
                           "permitted\n"),
              std::string::npos)
        << res.out;
    expect_nothing_written(r, res);
}

// Started with standard streams closed (`keltar run >&-`, as some schedulers
// start a job), the run's files take no standard stream's place: the results
// file holds the results only, none of the program's messages, and gzip
// writes the compressed list-mode file whole. Standard output into a pipe
// nobody reads any more (`keltar run | head`, head ended) changes nothing
// in the run either.
TEST(OutputsE2E, StandardStreamsClosedOrUnreadChangeNoOutput) {
    const struct {
        const char* name;
        std::vector<int> closed;
        bool unread;
    } cases[] = {{"output closed", {1}, false},
                 {"input and output closed", {0, 1}, false},
                 {"all three closed", {0, 1, 2}, false},
                 {"output a pipe nobody reads", {}, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        e2e::Run r;
        r.args = {"run"};
        r.files["run.in"] =
            "'closed streams'\noption listmode gz\n" + std::string(BEAM) + "save\nend\n";
        r.closed_streams = c.closed;
        r.stdout_unread = c.unread;
        const auto res = run_keltar(r);
        EXPECT_EQ(res.status, 0) << res.file("run.out") << "ended by signal " << res.term_signal;
        const std::string out = res.file("run.out");
        EXPECT_EQ(out.rfind("    KELTAR ", 0), 0u) << out.substr(0, 200);
        EXPECT_NE(out.find("        used cpu  time :"), std::string::npos) << out;
        EXPECT_EQ(out.find('\0'), std::string::npos);
        EXPECT_EQ(out.find("K  E  L  T  A  R"), std::string::npos);
        EXPECT_EQ(out.find("Reading mass table"), std::string::npos);
        const std::string gz = res.file("run.asc.gz");
        ASSERT_GE(gz.size(), 2u);
        EXPECT_EQ(gz.substr(0, 2), "\x1f\x8b");
        EXPECT_NE(gunzipped(gz).find("*save point, fragment"), std::string::npos);
    }
}

// Every output the run will write is made sure of, by making it, before
// any earlier one is emptied: a directory where one of them should go, a
// link into a directory that is not there, or a file the system refuses to
// make (here a name too long, and a file in /proc, where permissions alone
// would let root pass) ends the run with that output's code and a message
// naming it, and every output of an earlier run stays byte for byte; a run
// without earlier outputs leaves none, also of those it had made already.
TEST(OutputsE2E, AnOutputThatCannotBeMadeKeepsEveryEarlierOutput) {
    struct Case {
        const char* blocked; // the output that cannot be made
        const char* listmode;
        const char* link; // a link to there, else a directory
        bool earlier;
        int code;
        std::string message;
    };
    const std::string too_long(300, 'n');
    const char* const missing_dir = "none/x";
    const char* const ascii = "option listmode ascii\n";
    const char* const gz = "option listmode gz\n";
    const char* const orva = "option listmode s\n0 0 0 0 0 0 0 0 0 0\n1 1 1 1 1 1 1 1 1 1\nlm\n";
    const std::vector<Case> cases = {
        {"run.out", ascii, nullptr, true, -3,
         "cannot create the results file run.out: Is a directory\n"},
        {"run.tab", ascii, nullptr, true, -3,
         "cannot create the table file run.tab: Is a directory\n"},
        {"run.coll", ascii, nullptr, true, -3,
         "cannot create the collimator file run.coll: Is a directory\n"},
        {"run.hbk", ascii, nullptr, true, -10,
         "cannot create the histogram file run.hbk: Is a directory\n"},
        {"run.hbk", ascii, missing_dir, true, -10,
         "cannot create the histogram file run.hbk: No such file or directory\n"},
        {"run.hbk", ascii, nullptr, false, -10,
         "cannot create the histogram file run.hbk: Is a directory\n"},
        {"run.asc", ascii, nullptr, true, -11,
         "\n******* cannot open ascii listmode output file *******\n"
         "cannot create the listmode file run.asc: Is a directory\n"},
        {"run.asc.gz", gz, nullptr, true, -11,
         "\n******* cannot open gzipped ascii listmode output file *******\n"
         "cannot create the listmode file run.asc.gz: Is a directory\n"},
        {"ORVA.lm", orva, missing_dir, true, -11,
         "\n******* cannot open ORVA file *******\n"
         "cannot create the listmode file ORVA.lm: No such file or directory\n"},
        {"run.asc", ascii, too_long.c_str(), true, -11,
         "cannot create the listmode file run.asc: File name too long\n"},
        {"run.asc", ascii, too_long.c_str(), false, -11,
         "cannot create the listmode file run.asc: File name too long\n"},
        {"run.asc.gz", gz, "/proc/keltar-e2e-none", false, -11,
         "cannot create the listmode file run.asc.gz: No such file or directory\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.blocked) +
                     (c.link ? " a link to " + std::string(c.link).substr(0, 30) : " a directory") +
                     (c.earlier ? "" : ", no earlier outputs"));
        e2e::Run r;
        r.args = {"run"};
        r.files["data/MASS_EXP.MAS03"] = e2e::mass_table_fixture();
        r.files["run.in"] = "'cannot be made'\n" + std::string(c.listmode) + "print_coll\n" + BEAM +
                            TABLE + "coll\n1 0 0 1 1 0\nsave\nhbook 1 1 10 0 1\nend\n";
        const std::string listmode_file = c.listmode == ascii ? "run.asc"
                                          : c.listmode == gz  ? "run.asc.gz"
                                                              : "ORVA.lm";
        if (c.earlier)
            for (const std::string& name :
                 {std::string("run.out"), std::string("run.tab"), std::string("run.coll"),
                  std::string("run.hbk"), listmode_file})
                if (name != c.blocked) r.files[name] = EARLIER_DATA;
        if (c.link)
            r.symlinks[c.blocked] = c.link;
        else
            r.dirs.push_back(c.blocked);
        const auto res = run_keltar(r);
        EXPECT_EQ(res.status, status_of(c.code)) << res.out;
        EXPECT_NE(res.out.find(c.message), std::string::npos) << res.out;
        EXPECT_NE(res.out.find("error  " + std::to_string(-c.code) + "\n"), std::string::npos);
        expect_nothing_written(r, res);
    }
}

// A refusal that the input alone decides is made before any output is
// emptied, with the message and code a ray meeting it would end the run
// with: the outputs of an earlier run stay byte for byte, and without them
// the run leaves no file. The first fault in list order is the one refused.
TEST(OutputsE2E, ARefusalTheInputAloneDecidesKeepsEveryEarlierOutput) {
    struct Case {
        const char* name;
        std::string fault; // elements between the outputs' elements and the end
        int code;
        std::string message;     // the lines before the last, "error  N"
        const char* beam = BEAM; // the beam element in front
    };
    // a carbon target whose channel turns the beam into itself
    const std::string REACTION_TARGET =
        "reaction_target\n12 6 2000 0 0 0 0 180\n12 6 0\n5 500 0 0 0 0\n1 1 1 1 0 0\n";
    const std::string twenty_one_saves = [] {
        std::string s;
        for (int i = 0; i < 21; ++i) s += "save\n";
        return s;
    }();
    const std::vector<Case> cases = {
        {"a matter geometry key of 7",
         "matter\n12 6 2000\n3 100 0 0 0\n7 0 0\n0 0 0\n0 0 0\n0 0 0 0\n", -56,
         "  geomet : invalid geometry key :   7"},
        {"a matter fluctuation mode of 3",
         "matter\n12 6 2000\n3 100 0 0 0\n0 0 0\n0 0 0\n0 0 0\n3 0.1 0 0\n", -58,
         "  elmatter : i_modeu =   3"},
        {"a wedge fluctuation mode of 3",
         "wedge\n12 6 2000\n100 0 0 0 0\n5 0 0 0\n0 0 0 0 0\n3 0.1 0 0\n", -82,
         "  siwedge : i_modeu =   3"},
        {"an endloop without its loop", "drift 1\nendloop\n", -47,
         "<E> simain: LOOP statement incorrectly neste"},
        {"an endloop after a closed loop", "loop 2\ndrift 1\nendloop\nendloop\n", -47,
         "<E> simain: LOOP statement incorrectly neste"},
        {"beam inside a loop", "loop 2\n" + std::string(BEAM) + "endloop\n", -22,
         "<E> beam keyword cannot be used inside of loop"},
        {"save inside a loop", "loop 1\nsave\nendloop\n", -27,
         "<E> save keyword cannot be used inside of loop"},
        {"save inside a loop without its endloop", "loop 2\ndrift 1\nsave\n", -27,
         "<E> save keyword cannot be used inside of loop"},
        // the ray loop's refusal for a loop of one pass; in a loop of more
        // passes the set-up meets the element's second pass first
        {"reaction_target inside a loop of one pass", "loop 1\n" + REACTION_TARGET + "endloop\n",
         -30, "<E> reaction-target keyword cannot be used inside of loop"},
        {"reaction_target inside a loop of two passes", "loop 2\n" + REACTION_TARGET + "endloop\n",
         -66, "error: the reaction_target keyword cannot be used in loop"},
        {"a geometry key of 7 inside a loop of three passes",
         "loop 3\nmatter\n12 6 2000\n3 100 0 0 0\n7 0 0\n0 0 0\n0 0 0\n0 0 0 0\nendloop\n", -56,
         "  geomet : invalid geometry key :   7"},
        {"21 save points in one ray", twenty_one_saves, -27,
         "     sisave: innerne daten felder ueberschritten i_store =    21\n"
         "error happened at sisave routine"},
        {"a fixed beam energy above 450 GeV/u", "", -22,
         "The incident energy is larger than 450 GeV/u!!\ncalculate again!!\n"
         "sibeam: no energy at or below 450 GeV/u after 1 draws; the run is stopped",
         "beam\n1\n500000 0 12 6 0\n0\n0.1 0.2 0 0 0\n0\n0 0 0 0 0\n0\n0 0 0 0 0\n"},
        // every ray at 420000 MeV/u + 10 %: the width of mode 0 is part of the energy
        {"a fixed beam energy above 450 GeV/u by its offset", "", -22,
         "The incident energy is larger than 450 GeV/u!!\ncalculate again!!\n"
         "sibeam: no energy at or below 450 GeV/u after 1 draws; the run is stopped",
         "beam\n1\n420000 0 12 6 0\n0\n0.1 0.2 0 0 0\n0\n0 0 0 0 0\n0\n10 0 0 0 0\n"},
        {"the same in the joint x, x', y, y' draw", "", -22,
         "The incident energy is larger than 450 GeV/u!!\ncalculate again!!\n"
         "sibeam: no energy at or below 450 GeV/u after 1 draws; the run is stopped",
         "beam\n1\n420000 0 12 6 0\n7\n0.1 0.2 0 0 0\n0\n0 0 0 0 0\n0\n10 0 0 0 0\n"},
        {"the first of two faults in list order",
         "loop 1\nsave\nendloop\nmatter\n12 6 2000\n3 100 0 0 0\n7 0 0\n0 0 0\n0 0 0\n0 0 0 "
         "0\n",
         -27, "<E> save keyword cannot be used inside of loop"},
    };
    const std::map<std::string, std::string> splines = carbon_splines(false);
    const char* const outputs[] = {"run.out", "run.tab", "run.coll", "run.hbk"};
    for (const Case& c : cases) {
        for (const bool earlier : {true, false}) {
            SCOPED_TRACE(std::string(c.name) + (earlier ? "" : ", no earlier outputs"));
            e2e::Run r;
            r.args = {"run"};
            r.files = splines;
            r.files["data/MASS_EXP.MAS03"] = e2e::mass_table_fixture();
            r.files["run.in"] = "'refused'\nenlos_splines_ascii\nprint_coll\n" +
                                std::string(c.beam) + TABLE +
                                "coll\n1 0 0 1 1 0\nhbook 1 1 10 0 1\n" + c.fault + "end\n";
            if (earlier)
                for (const char* name : outputs)
                    r.files[name] = std::string("the earlier ") + name + " of 1000 rays\n";
            const auto res = run_keltar(r);
            EXPECT_EQ(res.status, status_of(c.code)) << res.out;
            EXPECT_TRUE(res.out.ends_with(c.message + "\nerror  " + std::to_string(-c.code) + "\n"))
                << res.out;
            expect_nothing_written(r, res);
        }
    }
}

// Two outputs that are one file, under any of its names, are refused as an
// output that is a file the run reads is: -3, both named, before anything
// is written. The analysis-system file is named by the input, so that an
// input ORVA.in may name it ORVA.out; links make any two names one file,
// also a file not yet there.
TEST(OutputsE2E, TwoOutputsThatAreOneFileAreRefused) {
    struct Case {
        const char* name;
        std::string input_name;
        std::string body;
        std::map<std::string, std::string> earlier;
        std::map<std::string, std::string> symlinks;
        std::string message;
    };
    const std::string orva_named_out =
        "option listmode s\n0 0 0 0 0 0 0 0 0 0\n1 1 1 1 1 1 1 1 1 1\nout\n" + std::string(BEAM) +
        "save\n";
    const std::vector<Case> cases = {
        {"the analysis-system file named as the results file",
         "ORVA.in",
         orva_named_out,
         {},
         {},
         "the listmode file ORVA.out would overwrite the results file ORVA.out\n"},
        {"the same with the results file of an earlier run",
         "ORVA.in",
         orva_named_out,
         {{"ORVA.out", EARLIER_DATA}},
         {},
         "the listmode file ORVA.out would overwrite the results file ORVA.out\n"},
        {"the table file a link to the results file",
         "run.in",
         std::string(BEAM) + TABLE,
         {{"run.out", EARLIER_DATA}},
         {{"run.tab", "run.out"}},
         "the table file run.tab would overwrite the results file run.out\n"},
        {"the collimator file a link to the list-mode file, neither there yet",
         "run.in",
         "option listmode ascii\nprint_coll\n" + std::string(BEAM) + "coll\n1 0 0 1 1 0\nsave\n",
         {},
         {{"run.coll", "run.asc"}},
         "the listmode file run.asc would overwrite the collimator file run.coll\n"},
        {"the histogram file a link to the table file through a directory link",
         "run.in",
         std::string(BEAM) + TABLE + "hbook 1 1 10 0 1\n",
         {{"run.tab", EARLIER_DATA}},
         {{"here", "."}, {"run.hbk", "here/run.tab"}},
         "the histogram file run.hbk would overwrite the table file run.tab\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        e2e::Run r;
        r.args = {c.input_name};
        r.files = c.earlier;
        r.files[c.input_name] = "'one file'\n" + c.body + "end\n";
        r.files["data/MASS_EXP.MAS03"] = e2e::mass_table_fixture();
        r.symlinks = c.symlinks;
        const auto res = run_keltar(r);
        EXPECT_EQ(res.status, status_of(-3)) << res.out;
        EXPECT_NE(res.out.find(c.message), std::string::npos) << res.out;
        EXPECT_EQ(res.out.find("siinit1"), std::string::npos); // before the set-up passes
        expect_nothing_written(r, res);
    }
}

} // namespace

namespace {

// The run's outputs on a small file system of their own ("small/"), where
// the system lets the test mount one.
e2e::Run on_small_fs(long long kb, const std::string& input) {
    e2e::Run r;
    r.small_fs_kb = kb;
    r.args = {"small/run"};
    r.files["small/run.in"] = input;
    return r;
}

} // namespace

// A disk that the stream of the rays fills (the list-mode file, an
// ntuple's rows) costs that stream, and nothing else: the run ends soon
// with the stream's code and message, and the outputs that end the run,
// whose room was set aside before the first ray, are whole for the rays
// done: the results file's end with its last lines, the table, the
// collimator counts, the histograms.
TEST(OutputsE2E, ADiskTheRaysFillCostsOnlyTheirStream) {
    const std::string many_rays =
        "beam\n2000000000\n100 0 12 6 0\n0\n0.1 0.2 0 0 0\n0\n0 0 0 0 0\n0\n"
        "0 0 0 0 0\n";
    const struct {
        const char* listmode;
        int code;
        std::string failure;
    } cases[] = {
        {"option listmode ascii\n", -11,
         "cannot write the listmode file small/run.asc: No space left on device"},
        {"option listmode gz\n", -11,
         "cannot write the listmode file small/run.asc.gz: gzip, which compresses it, has ended "
         "(exit status 1; its own message above)"},
        {"option listmode s\n0 0 0 0 0 0 0 0 0 0\n1 1 1 1 1 1 1 1 1 1\nlm\n", -11,
         "cannot write the listmode file ORVA.lm: No space left on device"},
        {"option listmode rw\n", -10,
         "cannot write the histogram file small/run.hbk: No space left on device"},
        {"option listmode cw\n", -10,
         "cannot write the histogram file small/run.hbk: No space left on device"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.listmode);
        e2e::Run r = on_small_fs(2048, "'the rays fill the disk'\n" + std::string(c.listmode) +
                                           "print_coll\n" + many_rays + TABLE +
                                           "coll\n1 0 0 1 1 0\nsave\nhbook 1 1 10 0 1\nend\n");
        if (std::string(c.listmode).rfind("option listmode s", 0) == 0) {
            // the ORVA file is named in the input, beside the input: on the small disk too
            r.symlinks["ORVA.lm"] = "small/ORVA.lm";
        }
        const auto res = run_keltar(r);
        if (!res.small_fs) GTEST_SKIP() << "no small file system here: " << res.small_fs_why;
        ASSERT_EQ(res.status, status_of(c.code))
            << res.out << "ended by signal " << res.term_signal;
        EXPECT_NE(res.out.find("\n" + c.failure + "\n"), std::string::npos) << res.out;
        EXPECT_NE(res.out.rfind("error  " + std::to_string(-c.code) + "\n"), std::string::npos);
        const std::string out = res.file("small/run.out");
        const size_t at = out.find("\n  run ended after ");
        ASSERT_NE(at, std::string::npos) << out.substr(out.size() > 2000 ? out.size() - 2000 : 0);
        const long rays = std::stol(out.substr(at + 19));
        EXPECT_GT(rays, 0);
        EXPECT_LT(rays, 2000000000L);
        EXPECT_NE(out.find(" rays: " + c.failure + "\n", at), std::string::npos);
        EXPECT_NE(out.find("********* expected value   1"), std::string::npos);
        EXPECT_NE(out.find("*    collimator information    *"), std::string::npos);
        const std::string stars = "  " + std::string(65, '*') + "\n";
        EXPECT_GE(out.size(), stars.size());
        EXPECT_EQ(out.substr(out.size() - stars.size()), stars);
        char beam[64];
        snprintf(beam, sizeof beam, "beam           :%10ld", rays);
        const std::string coll = res.file("small/run.coll");
        EXPECT_EQ(coll.rfind(beam, 0), 0u) << coll;
        EXPECT_NE(coll.find("\nafter coll    1:"), std::string::npos) << coll;
        EXPECT_EQ(coll.back(), '\n');
        const std::string tab = res.file("small/run.tab");
        EXPECT_NE(tab.find("part  1"), std::string::npos) << tab;
        EXPECT_GE(tab.size(), 4u);
        EXPECT_EQ(tab.substr(tab.size() - 4), " \n\n\n") << tab;
        const std::string hbk = res.file("small/run.hbk");
        EXPECT_NE(hbk.find("\n# entries: " + std::to_string(rays) + "\n"), std::string::npos)
            << hbk.substr(0, 2000);
        EXPECT_EQ(hbk.back(), '\n');
    }
}

// A disk too full for the run's set-up part of the results file (here 4 KB
// left, and a set-up part of some 40 KB, one section for each of 200
// drifts): the room is found before any output is emptied, so the run is
// refused with every earlier output byte for byte.
TEST(OutputsE2E, ADiskFullAtTheStartKeepsEveryEarlierOutput) {
    std::string drifts;
    for (int i = 0; i < 200; ++i) drifts += "drift 1\n";
    e2e::Run r = on_small_fs(1024, "'the disk is full'\noption listmode ascii\nprint_coll\n" +
                                       std::string(BEAM) + TABLE + drifts +
                                       "coll\n1 0 0 1 1 0\nsave\nhbook 1 1 10 0 1\nend\n");
    r.small_fs_free_kb = 4;
    r.files["data/MASS_EXP.MAS03"] = e2e::mass_table_fixture();
    for (const char* name :
         {"small/run.out", "small/run.tab", "small/run.coll", "small/run.hbk", "small/run.asc"})
        r.files[name] = EARLIER_DATA;
    const auto res = run_keltar(r);
    if (!res.small_fs) GTEST_SKIP() << "no small file system here: " << res.small_fs_why;
    ASSERT_TRUE(res.small_fs_why.empty()) << res.small_fs_why;
    EXPECT_EQ(res.status, status_of(-3)) << res.out;
    EXPECT_NE(
        res.out.find("cannot write the results file small/run.out: No space left on device\n"),
        std::string::npos)
        << res.out;
    EXPECT_NE(res.out.find("error  3\n"), std::string::npos);
    expect_nothing_written(r, res);
}

// The room of the outputs' ends is counted at its longest, every number at
// its widest and every charge-state path printed: with many paths it may
// pass what the disk holds, though the run writes far less. Such a run is
// not refused: it says that no room could be set aside, and runs whole.
TEST(OutputsE2E, ARoomTheDiskCannotHoldIsSaidOfAndTheRunGoesOn) {
    // 200 rays: at each point every one of the 81 paths may hold some
    std::string body = "'many charge-state paths'\nprint_coll\nbeam\n200\n100 0 12 6 0\n0\n0.1 "
                       "0.2 0 0 0\n0\n0 0 0 0 0\n0\n0 0 0 0 0\n" +
                       std::string(TABLE) + "coll\n1 0 0 1 1 0\n";
    for (int element = 0; element < 4; ++element) {
        body += "charge_states\n3 0\n60 30 10\n";
        for (int point = 0; point < 25; ++point)
            body += "drift 1\nexpected_values p" + std::to_string(element) + "_" +
                    std::to_string(point) + "\n";
    }
    // some 5 MB of results, where 10.5 MB are counted at the longest
    e2e::Run r = on_small_fs(8192, body + "end\n");
    r.files["data/MASS_EXP.MAS03"] = e2e::mass_table_fixture();
    const auto res = run_keltar(r);
    if (!res.small_fs) GTEST_SKIP() << "no small file system here: " << res.small_fs_why;
    ASSERT_EQ(res.status, 0) << res.out;
    const std::string said = "<W> no room can be set aside for the end of the results file "
                             "small/run.out (";
    EXPECT_NE(res.out.find(said), std::string::npos) << res.out;
    EXPECT_NE(res.out.find("No space left on device; a disk that fills while rays are tracked "
                           "may cut it\n"),
              std::string::npos);
    const std::string out = res.file("small/run.out");
    EXPECT_NE(out.find(said), std::string::npos);
    EXPECT_NE(out.find("        used cpu  time :"), std::string::npos);
    EXPECT_NE(res.file("small/run.tab").find("part  1"), std::string::npos);
    EXPECT_EQ(res.file("small/run.coll").rfind("beam           :", 0), 0u);
}

// A table or collimator file that the run made is held open until it is
// written, so that its inode is not given to another file while the run
// may remove it: one that another program has put in its place (removed,
// then made anew) is that program's, and a stop in the set-up leaves it.
TEST(OutputsE2E, AMadeOutputIsHeldOpenUntilTheRunIsDoneWithIt) {
    e2e::Run r;
    r.args = {"run"};
    r.files["run.in"] = "'held'\noption listmode ascii\nprint_coll\n" + std::string(BEAM) + TABLE +
                        "coll\n1 0 0 1 1 0\nsave\nend\n";
    // the run waits in the list-mode file's open, made after the others
    r.fifos.push_back({"run.asc", true});
    r.steps = {e2e::Run::Step::made_file("run.coll"),
               e2e::Run::Step::remake_file("run.tab", "another program's table\n"),
               e2e::Run::Step::remake_file("run.coll", "another program's counts\n"),
               e2e::Run::Step::note_open_files(), e2e::Run::Step::send(SIGTERM)};
    const auto res = run_keltar(r);
    for (const std::string name : {"run.tab", "run.coll"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(std::count_if(res.open_files.begin(), res.open_files.end(),
                                [&](const std::string& f) {
                                    return f.size() > name.size() + 10 &&
                                           f.compare(f.size() - name.size() - 10, std::string::npos,
                                                     name + " (deleted)") == 0;
                                }),
                  1)
            << ::testing::PrintToString(res.open_files);
    }
    EXPECT_EQ(res.file("run.tab"), "another program's table\n");
    EXPECT_EQ(res.file("run.coll"), "another program's counts\n");
    EXPECT_FALSE(res.has("run.out"));
}
