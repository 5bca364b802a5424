// Data files that exist but cannot be read whole, as the user meets them: the
// run names the file and what failed, is never told the file is missing or
// of another pair, and ends (or goes on) at least as a missing file would.
// Also: every failed run ends with "error  N", and the messages of missing
// data name the cure.
#include "e2e/run_keltar.h"
#include "matter/spline_fixture.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace {

using e2e::status_of;

// Larger than any data file the readers take; written as a hole only.
constexpr long long TOO_LARGE = (64LL << 20) + 1;

// Spline tables of every projectile in carbon (exact fixtures), plain or
// compressed file names; the compressed ones are left to the caller.
void carbon_tables(e2e::Run& r) {
    for (int zp = 1; zp <= 120; ++zp) {
        fixture::Quad q;
        q.zp = zp;
        q.m = fixture::mass_of(zp);
        q.a = fixture::a_of(zp);
        r.files[std::string("splines/") + keltar::enlos_projectile_name(zp) + "-C.dat"] =
            fixture::quad_text(q);
    }
}

// A 12C ion at 500 MeV/u through 100 mg/cm2 of carbon, charge changing on
// (reading 06-06.xfit) and the tables as the caller chose.
e2e::Run layer_run(bool plain_tables) {
    e2e::Run r;
    char beam[200];
    snprintf(beam, sizeof beam,
             "beam\n1\n500 0 %.1f 6 0\n0\n0 0 0 0 0\n0\n0 0 0 0 0\n0\n0 0 0 0 0\n",
             fixture::mass_of(6));
    r.files["run.in"] = std::string("'layer'\n") + (plain_tables ? "enlos_splines_ascii\n" : "") +
                        beam +
                        "matter\n12 6 2000\n3 100 0 0 0\n0 0 0\n0 0 0\n0 0 1\n0 0 0 0\n"
                        "expected_values exit\nend\n";
    r.args = {"run"};
    if (plain_tables) carbon_tables(r);
    return r;
}

// The file of a case: its text, a directory, or a hole of TOO_LARGE bytes.
struct FileCase {
    const char* name;
    enum { text, directory, too_large } kind;
    std::string content;
    std::string why; // what the message says after the file's name
};

void place(e2e::Run& r, const std::string& file, const FileCase& c) {
    switch (c.kind) {
    case FileCase::text: r.files[file] = c.content; break;
    case FileCase::directory: r.dirs.push_back(file); break;
    case FileCase::too_large: r.sparse[file] = TOO_LARGE; break;
    }
}

std::string last_line(std::string out) {
    if (!out.empty() && out.back() == '\n') out.pop_back();
    const auto start = out.rfind('\n');
    return start == std::string::npos ? out : out.substr(start + 1);
}

const char* const FIT_OK = "charge-changing cross sections in barn\n"
                           "sigma = c0 + c1*E + c2*E^2, E in MeV/u\n"
                           "Zp=   6  target=  6\n";

// The run goes on without charge changing for the pair, as with a missing
// fit file, but says which file could not be read and why.
TEST(ReadersE2E, UnreadableFitFileIsNamedAndTakenAsMissing) {
    const std::string no_end = std::string(FIT_OK).substr(0, std::string(FIT_OK).size() - 1);
    const FileCase cases[] = {
        {"directory", FileCase::directory, "", "is a directory"},
        {"empty", FileCase::text, "", "is empty"},
        {"cut inside a record", FileCase::text, no_end,
         "ends inside a record (no line end after its last one)"},
        {"cut before the atomic numbers", FileCase::text, "charge-changing\nsigma\n",
         "ends before record 3, which holds the atomic numbers"},
        {"too large", FileCase::too_large, "", "is larger than 64 MB"},
    };
    for (const FileCase& c : cases) {
        SCOPED_TRACE(c.name);
        e2e::Run r = layer_run(true);
        place(r, "data/06-06.xfit", c);
        const auto res = run_keltar(r);
        EXPECT_EQ(res.status, 0) << res.out;
        const std::string path = (res.dir / "data" / "06-06.xfit").string();
        EXPECT_NE(res.out.find("*** ERROR : FILE " + path + " " + c.why +
                               "\n            no charge exchange\n"),
                  std::string::npos)
            << res.out;
        EXPECT_EQ(res.out.find("wrong Z_"), std::string::npos) << res.out;
    }
    // the same run with a whole file: no error at all
    e2e::Run r = layer_run(true);
    r.files["data/06-06.xfit"] = FIT_OK;
    const auto res = run_keltar(r);
    EXPECT_EQ(res.status, 0) << res.out;
    EXPECT_EQ(res.out.find("*** ERROR"), std::string::npos) << res.out;
}

// A mass table that cannot be read whole is said to be so and not used; with
// no old list beside it the run ends as without any table, naming both files.
TEST(ReadersE2E, UnreadableMassTableIsNamedAndTakenAsMissing) {
    const std::string table = e2e::mass_table_fixture();
    const FileCase cases[] = {
        {"directory", FileCase::directory, "", "is a directory"},
        {"empty", FileCase::text, "", "is empty"},
        {"cut inside a line", FileCase::text, table.substr(0, table.size() - 5),
         "ends inside a line"},
        {"no data line", FileCase::text, "a mass table\nwithout data\n", "holds no data line"},
        {"too large", FileCase::too_large, "", "is larger than 64 MB"},
    };
    for (const FileCase& c : cases) {
        SCOPED_TRACE(c.name);
        e2e::Run r;
        r.args = {"run"};
        r.files["run.in"] = "'masses'\n";
        place(r, "data/MASS_EXP.MAS03", c);
        const auto res = run_keltar(r);
        EXPECT_EQ(res.status, status_of(-51)) << res.out;
        const std::string dir = (res.dir / "data").string() + "/";
        EXPECT_NE(res.out.find("read_audi_table: mass table " + dir + "MASS_EXP.MAS03 " + c.why +
                               "; it is not used\n"),
                  std::string::npos)
            << res.out;
        EXPECT_NE(res.out.find("no mass table: neither MASS_EXP.MAS03 nor massktz can be read in "
                               "the data directory " +
                               dir + " (KELTAR_DATA"),
                  std::string::npos)
            << res.out;
        EXPECT_NE(res.out.find("file " + dir + "massktz not found at BLDLIST\n"), std::string::npos)
            << res.out;
        EXPECT_EQ(last_line(res.out), "error  51");
    }

    // beside an old list, that list serves
    e2e::Run r;
    r.args = {"run"};
    r.files["run.in"] = "'masses'\n";
    r.dirs = {"data/MASS_EXP.MAS03"};
    r.files["data/massktz"] = e2e::slurp(std::string(KELTAR_TEST_DATA) + "/masses/massktz");
    auto res = run_keltar(r);
    EXPECT_EQ(res.status, 0) << res.out;
    EXPECT_NE(res.out.find("is a directory; it is not used\nReading old mass table massktz.\n"),
              std::string::npos)
        << res.out;

    // an old list that is itself unreadable ends the run as a missing one does
    r.files.erase("data/massktz");
    r.dirs.push_back("data/massktz");
    res = run_keltar(r);
    EXPECT_EQ(res.status, status_of(-51)) << res.out;
    EXPECT_NE(res.out.find("bldlist: mass list " + (res.dir / "data" / "massktz").string() +
                           " is a directory\n"),
              std::string::npos)
        << res.out;
}

// A compressed spline table that exists is never reported as missing.
TEST(ReadersE2E, UnreadableCompressedSplineTableEndsTheRunWithItsCause) {
    const FileCase cases[] = {
        {"directory", FileCase::directory, "", "is a directory"},
        {"empty", FileCase::text, "", "is empty"},
        {"not gzip", FileCase::text, "no gzip data\n",
         "is not a valid gzip file (gunzip -c exit status 1)"},
        {"too large", FileCase::too_large, "", "is larger than 64 MB"},
    };
    for (const FileCase& c : cases) {
        SCOPED_TRACE(c.name);
        e2e::Run r = layer_run(false);
        const std::string table =
            std::string("splines_gz/") + keltar::enlos_projectile_name(1) + "-C.dat.gz";
        place(r, table, c);
        const auto res = run_keltar(r);
        EXPECT_EQ(res.status, status_of(-76)) << res.out;
        EXPECT_NE(
            res.out.find("<E> spline file " + (res.dir / table).string() + ": " + c.why + "\n"),
            std::string::npos)
            << res.out;
        EXPECT_EQ(res.out.find("cannot open file"), std::string::npos) << res.out;
        EXPECT_EQ(last_line(res.out), "error  76");
    }
}

// Runs ended by a routine deep in the set-up say "error  N" as the last line,
// as runs ended by the driver do; the messages of missing data name the cure.
TEST(ReadersE2E, EveryFailedRunEndsWithItsErrorLine) {
    const char* const beam =
        "beam\n1\n100 0 12 6 0\n0\n0.1 0.2 0 0 0\n0\n0 0 0 0 0\n0\n0 0 0 0 0\n";
    struct Case {
        const char* name;
        int code;
        std::string input;
        bool mass_table;
        std::vector<std::string> says;
    } cases[] = {
        {"nested loop",
         -46,
         std::string(beam) + "loop 2\nloop 2\ndrift 1\nendloop\nendloop\nend\n",
         true,
         {"<E> siinit: loop nest cannot be used yet.\n"}},
        {"no mass table",
         -51,
         "'t'\n",
         false,
         {"no mass table: neither MASS_EXP.MAS03 nor massktz can be read",
          "the build writes MASS_EXP.MAS03 into ", "(tool make_masses, target demo_masses"}},
        {"missing matrix file",
         -66,
         std::string(beam) + "matrix doublet.mat 1 1 12 6 100\nend\n",
         true,
         {"error while allocating doublet.mat.\n",
          "  cannot open the matrix file doublet.mat: No such file or directory (looked for from "
          "the working directory "}},
        {"missing external library",
         -71,
         std::string(beam) + "call ./libabsent.so identity\n\n\nend\n",
         true,
         {"error: the external library ./libabsent.so was not found\n"}},
        {"missing compressed spline table",
         -76,
         std::string(beam) + "matter\n12 6 2000\n3 100 0 0 0\n0 0 0\n0 0 0\n0 0 0\n0 0 0 0\nend\n",
         true,
         {"cannot open file ", "spline tables are written by keltar_splinegen --gz DIR MATERIAL",
          "KELTAR_SPLINES_GZ, or KELTAR_DIR followed by splines_gz/"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        e2e::Run r;
        r.args = {"run"};
        r.files["run.in"] = "'" + std::string(c.name) + "'\n" + c.input;
        if (!c.mass_table) r.env["KELTAR_DATA"] = "nothing";
        const auto res = run_keltar(r);
        EXPECT_EQ(res.status, status_of(c.code)) << res.out;
        for (const std::string& text : c.says)
            EXPECT_NE(res.out.find(text), std::string::npos) << text << "\n" << res.out;
        EXPECT_EQ(last_line(res.out), "error  " + std::to_string(-c.code)) << res.out;
    }
}

// A matrix file that is a directory is named as one.
TEST(ReadersE2E, MatrixFileThatIsADirectory) {
    e2e::Run r;
    r.args = {"run"};
    r.files["run.in"] = "'dir'\nbeam\n1\n100 0 12 6 0\n0\n0.1 0.2 0 0 0\n0\n0 0 0 0 0\n0\n0 0 0 0 "
                        "0\nmatrix m.mat 1 1 12 6 100\nend\n";
    r.dirs = {"m.mat"};
    const auto res = run_keltar(r);
    EXPECT_EQ(res.status, status_of(-66)) << res.out;
    EXPECT_NE(res.out.find(" error on reading gma file: m.mat\n  the matrix file m.mat is a "
                           "directory\n"),
              std::string::npos)
        << res.out;
}

// A cross-section file that is a directory or empty is refused as a missing
// one is, with what failed, instead of being announced as read.
TEST(ReadersE2E, UnreadableCrossSectionFileStoresNothing) {
    const FileCase cases[] = {
        {"directory", FileCase::directory, "", "is a directory"},
        {"empty", FileCase::text, "", "is empty"},
    };
    for (const FileCase& c : cases) {
        SCOPED_TRACE(c.name);
        e2e::Run r;
        r.args = {"run"};
        // one ray: a run without a beam makes the default ten million
        r.files["run.in"] = "'xs'\ncross-section 0 mine.cs\nbeam\n1\n100 0 12 6 0\n0\n0 0 0 0 "
                            "0\n0\n0 0 0 0 0\n0\n0 0 0 0 0\nend\n";
        place(r, "mine.cs", c);
        const auto res = run_keltar(r);
        EXPECT_EQ(res.status, 0) << res.out;
        EXPECT_NE(
            res.out.find("*ERROR:SIREAD cross-section: cross section file mine.cs " + c.why + "\n"),
            std::string::npos)
            << res.out;
        EXPECT_EQ(res.out.find("Reading cross section file mine.cs"), std::string::npos);
    }
}

} // namespace
