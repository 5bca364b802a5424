// Data files that exist but cannot be read whole, as the user meets them: the
// run names the file and what failed, is never told the file is missing or
// of another pair, and ends (or goes on) at least as a missing file would.
// Also: every failed run ends with "error  N", and the messages of missing
// data name the cure.
#include "e2e/run_keltar.h"
#include "matter/spline_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <sstream>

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

// The file of a case: its text, a directory, a hole of TOO_LARGE bytes, or
// a symbolic link to itself (a name that is there but cannot be opened,
// whoever runs the test: permissions do not stop the superuser).
struct FileCase {
    const char* name;
    enum { text, directory, too_large, loop } kind;
    std::string content;
    std::string why; // what the message says after the file's name
};

void place(e2e::Run& r, const std::string& file, const FileCase& c) {
    switch (c.kind) {
    case FileCase::text: r.files[file] = c.content; break;
    case FileCase::directory: r.dirs.push_back(file); break;
    case FileCase::too_large: r.sparse[file] = TOO_LARGE; break;
    case FileCase::loop: r.symlinks[file] = file.substr(file.rfind('/') + 1); break;
    }
}

const char* const LOOP_WHY = "cannot be opened: Too many levels of symbolic links";

// Where text holds needle, counted.
size_t occurrences(const std::string& text, const std::string& needle) {
    size_t n = 0;
    for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1))
        ++n;
    return n;
}

std::string last_line(std::string out) {
    if (!out.empty() && out.back() == '\n') out.pop_back();
    const auto start = out.rfind('\n');
    return start == std::string::npos ? out : out.substr(start + 1);
}

const char* const FIT_HEAD = "charge-changing cross sections in barn\n"
                             "sigma = c0 + c1*E + c2*E^2, E in MeV/u\n"
                             "Zp=   6  target=  6\n";

// A whole fit of 12C in carbon: in every energy interval 1 to 8 the capture
// of an electron by the bare ion and the loss of the one electron.
std::string whole_fit(int intervals = 8) {
    std::string s = FIT_HEAD;
    for (int k = 1; k <= intervals; ++k) {
        char buf[200];
        snprintf(buf, sizeof buf,
                 "energy interval:%3d\n"
                 " e_in=%3d  %2d    %15.7e%15.7e%14.6e\n"
                 " e_in=%3d  %2d    %15.7e%15.7e%14.6e\n",
                 k, 0, 1, 10.0, 0.0, 0.0, 1, -1, 1000.0, 0.0, 0.0);
        s += buf;
    }
    return s;
}

// The text with its line n (counted from 1) in place of the one there.
std::string with_line(const std::string& text, int n, const std::string& line) {
    size_t start = 0;
    for (int i = 1; i < n; ++i) start = text.find('\n', start) + 1;
    return text.substr(0, start) + line + text.substr(text.find('\n', start));
}

// The run goes on without charge changing for the pair, as with a missing
// fit file, but says once which file could not be read and why: a file that
// cannot be opened or read whole, one cut short (inside its last record, or
// at a line end inside or before an energy interval).
TEST(ReadersE2E, UnreadableFitFileIsNamedAndTakenAsMissing) {
    const std::string fit = whole_fit();
    const std::string without_last_line = fit.substr(0, fit.rfind('\n', fit.size() - 2) + 1);
    const FileCase cases[] = {
        {"directory", FileCase::directory, "", "is a directory"},
        {"empty", FileCase::text, "", "is empty"},
        {"a link to itself", FileCase::loop, "", LOOP_WHY},
        {"cut inside its last coefficient", FileCase::text, fit.substr(0, fit.size() - 5),
         "ends inside its last record (its last coefficient 0.000000 is cut)"},
        {"cut before its last coefficient", FileCase::text, fit.substr(0, fit.size() - 30),
         "ends inside its last record (a coefficient is missing)"},
        {"cut at a line end inside the last interval", FileCase::text, without_last_line,
         "ends inside energy interval 8 (it gives 1 of the 2 cross sections the other intervals "
         "give)"},
        {"cut after four intervals", FileCase::text, whole_fit(4),
         "lacks the energy intervals 5 to 8 (a fit has 1 to 8)"},
        {"no interval at all", FileCase::text, FIT_HEAD,
         "lacks the energy intervals 1 to 8 (a fit has 1 to 8)"},
        {"cut before the atomic numbers", FileCase::text, "charge-changing\nsigma\n",
         "ends before record 3, which holds the atomic numbers"},
        {"a number running into the next columns", FileCase::text,
         with_line(fit, 6, " e_in=  1  -1      0.0000000e+00   1.00000000000e+03 0.00e+00"),
         "line 6: \"0e+03 0.00e+00\" in columns 48 to 61 (c2) is not one number within them"},
        {"cut at column 61 inside a wider last coefficient", FileCase::text,
         fit.substr(0, fit.size() - 15) + " 3.000000000e-",
         "ends inside its last record (its last coefficient 3.000000000e- is cut)"},
        // the capture by the bare ion (line 5) with its bound electrons in
        // column 7, outside their columns 8 to 9: read there, the bare ion
        // would take up electrons the file gives to none
        {"the bound electrons in column 7", FileCase::text,
         with_line(fit, 5, " e_in=5     1      1.0000000e+01  0.0000000e+00  0.000000e+00"),
         "line 5: \"5\" in column 7 stands outside the columns of every number (bound electrons "
         "8 to 9, change 12 to 13, c0 18 to 32, c1 33 to 47, c2 48 to 61)"},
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
        EXPECT_EQ(occurrences(res.out, "*** ERROR"), 1u) << res.out;
    }
}

// A fit of 12C in carbon in which the ion takes up electrons, one after the
// other, until it holds 5 (which it barely loses again): 100 mg/cm2 of carbon
// leave 5 electrons behind the layer where the fit is used, none without it.
std::string capturing_fit() {
    std::string s = FIT_HEAD;
    for (int k = 1; k <= 8; ++k) {
        char buf[80];
        snprintf(buf, sizeof buf, "energy interval:%3d\n", k);
        s += buf;
        for (int q = 0; q <= 5; ++q) {
            snprintf(buf, sizeof buf, " e_in=%3d  %2d    %15.7e%15.7e%14.6e\n", q, q < 5 ? 1 : -1,
                     q < 5 ? 1e4 : 1e-6, 0.0, 0.0);
            s += buf;
        }
    }
    return s;
}

// A whole fit file is read as it stands, also when its last record has no
// line end: the run is the same as with the line end, without a word. Its
// last coefficient is whole when it reaches the end of its column, however
// it is written (a file edited by hand may give a plain 0).
TEST(ReadersE2E, WholeFitFileWithoutItsLastLineEndIsRead) {
    const std::string fit = capturing_fit();
    // the last record without its last coefficient (columns 48 to 61) and line end
    const std::string before_c2 = fit.substr(0, fit.size() - 15);
    const struct {
        const char* name;
        std::string text;
    } cases[] = {
        {"with its line end", fit},
        {"as written", fit.substr(0, fit.size() - 1)},
        {"a plain 0", before_c2 + "             0"},
        {"0.00e+00", before_c2 + "      0.00e+00"},
    };
    std::string ended;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        e2e::Run r = layer_run(true);
        r.files["data/06-06.xfit"] = c.text;
        const auto res = run_keltar(r);
        EXPECT_EQ(res.status, 0) << res.out;
        EXPECT_EQ(res.out.find("*** ERROR"), std::string::npos) << res.out;
        EXPECT_EQ(res.out.find("*** WARNING"), std::string::npos) << res.out;
        const std::string out = e2e::without_times(res.file("run.out"));
        EXPECT_NE(out.find("< electrons >=  5.000000e+00"), std::string::npos) << out;
        if (ended.empty())
            ended = out;
        else
            EXPECT_EQ(out, ended);
    }
}

// A fit of 12C in carbon with one electron taken up and lost at the same
// rate; the capture as c2*E^2, its c2 in `c2` (columns 48 to 61 on).
std::string balanced_fit(const std::string& c2) {
    std::string s = FIT_HEAD;
    for (int k = 1; k <= 8; ++k) {
        char buf[200];
        snprintf(buf, sizeof buf, "energy interval:%3d\n e_in=%3d  %2d    %15.7e%15.7e", k, 0, 1,
                 0.0, 0.0);
        s += buf + c2 + "\n";
        snprintf(buf, sizeof buf, " e_in=%3d  %2d    %15.7e%15.7e%14.6e\n", 1, -1, 1000.0, 0.0,
                 0.0);
        s += buf;
    }
    return s;
}

// A coefficient written with more digits than its columns hold runs past the
// 61 characters of its record and is read whole: the layer's charge states
// are those of the same value written in its columns (at 500 MeV/u the
// capture, 4e-3 * 500^2 barn, equals the loss, 1000 barn), where the cut
// "4.000000000e-" would capture a thousand times as often.
TEST(ReadersE2E, FitCoefficientPastItsRecordIsReadWhole) {
    std::string in_columns;
    for (const char* c2 : {"  4.000000e-03", " 4.000000000e-03", " 4.0000000000000e-03"}) {
        SCOPED_TRACE(c2);
        e2e::Run r = layer_run(true);
        std::string& in = r.files["run.in"];
        in.replace(in.find("beam\n1\n"), 7, "beam\n400\n");
        r.files["data/06-06.xfit"] = balanced_fit(c2);
        const auto res = run_keltar(r);
        EXPECT_EQ(res.status, 0) << res.out;
        EXPECT_EQ(res.out.find("*** ERROR"), std::string::npos) << res.out;
        // the mean charge state and energy behind the layer
        std::istringstream results(res.file("run.out"));
        std::string out, line;
        while (std::getline(results, line))
            if (line.find("< electrons >") != std::string::npos ||
                line.find("<  energy   >") != std::string::npos)
                out += line + "\n";
        // about as often without an electron as with one (a cut c2 gives 1)
        EXPECT_NE(out.find("< electrons >=  4.0"), std::string::npos) << out;
        if (in_columns.empty())
            in_columns = out;
        else
            EXPECT_EQ(out, in_columns);
    }
}

// Tables of the projectiles up to Z 10 only (keltar_splinegen --zmax 10)
// cannot run a beam line, a proton beam through carbon neither: the run
// loads every projectile's table and stops at sodium's (README).
TEST(ReadersE2E, TablesOfSomeProjectilesOnlyStopEveryRun) {
    for (bool plain : {true, false}) {
        SCOPED_TRACE(plain ? "plain" : "compressed");
        e2e::Run r = layer_run(plain);
        std::string& in = r.files["run.in"];
        in.replace(in.find("500 0 "), in.find('\n', in.find("500 0 ")) - in.find("500 0 "),
                   "200 0 1.007825 1 0");
        const std::string dir = plain ? "splines/" : "splines_gz/";
        for (int zp = 1; zp <= 120; ++zp) {
            const std::string name =
                dir + keltar::enlos_projectile_name(zp) + "-C.dat" + (plain ? "" : ".gz");
            if (zp > 10)
                r.files.erase(name);
            else if (!plain)
                r.files[name] = e2e::slurp(std::string(KELTAR_BUILD_DIR) + "/share/" + name);
        }
        const auto res = run_keltar(r);
        EXPECT_EQ(res.status, status_of(plain ? -75 : -76)) << res.out;
        EXPECT_NE(res.out.find("cannot open file " + (res.dir / dir).string() + "Na23-C.dat"),
                  std::string::npos)
            << res.out;
        EXPECT_EQ(last_line(res.out), plain ? "error  75" : "error  76");
    }
}

// The test table with every atomic mass as the published table writes it:
// micro-u with five decimals, right-aligned in columns 101 to 112.
std::string five_decimal_table() {
    std::istringstream in(e2e::mass_table_fixture());
    std::string table, line;
    while (std::getline(in, line)) {
        int whole;
        double micro;
        if (line.size() > 99 && std::sscanf(line.c_str() + 95, "%d %lf", &whole, &micro) == 2) {
            char mass[40];
            snprintf(mass, sizeof mass, "%4d %12.5f", whole, micro);
            line = line.substr(0, 95) + mass;
        }
        table += line + "\n";
    }
    return table;
}

// A mass table that cannot be read whole is said to be so and not used; with
// no old list beside it the run ends as without any table, naming both files.
// Without its last line end, a table whose last mass stops short of the end
// of its column may have been cut inside it.
TEST(ReadersE2E, UnreadableMassTableIsNamedAndTakenAsMissing) {
    const std::string table = e2e::mass_table_fixture();
    const std::string five = five_decimal_table();
    const FileCase cases[] = {
        {"directory", FileCase::directory, "", "is a directory"},
        {"empty", FileCase::text, "", "is empty"},
        {"a link to itself", FileCase::loop, "", LOOP_WHY},
        {"cut inside its last mass", FileCase::text, table.substr(0, table.size() - 5),
         "ends inside the atomic mass of its last line (Z=92 N=146)"},
        {"cut inside its last mass of five decimals", FileCase::text,
         five.substr(0, five.size() - 5),
         "ends inside the atomic mass of its last line (Z=92 N=146)"},
        {"its last mass left-aligned, short of its column", FileCase::text,
         table.substr(0, table.size() - 1),
         "ends inside the atomic mass of its last line (Z=92 N=146)"},
        {"cut before its last mass", FileCase::text,
         table.substr(0, table.rfind('\n', table.size() - 2) + 40),
         "ends inside its last line, before the atomic mass"},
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
    r.files["run.in"] =
        "'masses'\nbeam\n1\n100 0 12 6 0\n0\n0 0 0 0 0\n0\n0 0 0 0 0\n0\n0 0 0 0 0\n";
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

// A whole mass table is read as it stands, also when its last line has no
// line end: the nuclide of that line has its tabulated mass. Its last mass
// is whole when it reaches the end of its column, whatever decimals it is
// written with.
TEST(ReadersE2E, WholeMassTableWithoutItsLastLineEndIsRead) {
    const std::string five = five_decimal_table();
    ASSERT_EQ(five.substr(five.size() - 18), " 238  50788.20000\n");
    const std::string before_mass = five.substr(0, five.size() - 13);
    const struct {
        const char* name;
        std::string table;
    } cases[] = {
        {"as written", five.substr(0, five.size() - 1)},
        {"one decimal", before_mass + "     50788.2"},
        {"its uncertainty after it", before_mass + " 50788.20000    0.00100"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        e2e::Run r;
        r.args = {"run"};
        // 238U, the nuclide of the table's last line
        r.files["run.in"] = "'last line'\nbeam\n1\n100 0 238 92 0\n0\n0 0 0 0 0\n0\n0 0 0 0 "
                            "0\n0\n0 0 0 0 0\nend\n";
        r.files["data/MASS_EXP.MAS03"] = c.table;
        const auto res = run_keltar(r);
        EXPECT_EQ(res.status, 0) << res.out;
        EXPECT_NE(res.out.find("Reading mass table AME 2003.\n"), std::string::npos) << res.out;
        EXPECT_EQ(res.out.find("not in AME2003"), std::string::npos) << res.out;
        EXPECT_NE(res.out.find("  primary beam  : A0 =238.05 Z0 = 92"), std::string::npos)
            << res.out;
    }
}

// A mass with text glued on (a Fortran exponent) is not read as its
// beginning: its line is refused, naming the table, the line and the
// columns, and the nuclide takes the mass formula, as one the table lacks
// (238U would otherwise weigh 238.0000051 u).
TEST(ReadersE2E, MassWithTextGluedOnIsRefusedWithItsLine) {
    std::string table = e2e::mass_table_fixture();
    const size_t last = table.rfind('\n', table.size() - 2) + 1;
    ASSERT_EQ(table.substr(last + 95), "238 50788.2\n");
    const int line = static_cast<int>(std::count(table.begin(), table.end(), '\n'));
    table = table.substr(0, last + 95) + " 238    5.07882D4\n";
    e2e::Run r;
    r.args = {"run"};
    r.files["run.in"] = "'glued'\nbeam\n1\n100 0 238 92 0\n0\n0 0 0 0 0\n0\n0 0 0 0 "
                        "0\n0\n0 0 0 0 0\nend\n";
    r.files["data/MASS_EXP.MAS03"] = table;
    const auto res = run_keltar(r);
    EXPECT_EQ(res.status, 0) << res.out;
    const std::string path = (res.dir / "data" / "MASS_EXP.MAS03").string();
    EXPECT_NE(res.out.find("read_audi_table: mass table " + path + " line " + std::to_string(line) +
                           ": \"5.07882D4\" in columns 100 to 112 (micro-u of the atomic mass) "
                           "is not one number within them; the line is not used, its nuclide "
                           "takes the mass formula\nReading mass table AME 2003.\n"),
              std::string::npos)
        << res.out;
    EXPECT_NE(res.out.find("The nucleus(Z=92 A=238) is not in AME2003, used Myers formula"),
              std::string::npos)
        << res.out;
    EXPECT_EQ(res.out.find("A0 =238.00 "), std::string::npos) << res.out;
}

// A compressed spline table that exists is never reported as missing.
TEST(ReadersE2E, UnreadableCompressedSplineTableEndsTheRunWithItsCause) {
    const FileCase cases[] = {
        {"directory", FileCase::directory, "", "is a directory"},
        {"empty", FileCase::text, "", "is empty"},
        {"not gzip", FileCase::text, "no gzip data\n",
         "is not a valid gzip file (gunzip -c exit status 1)"},
        {"a link to itself", FileCase::loop, "", LOOP_WHY},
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
// None leaves a file behind: the directory is as the run found it, also
// when the run ends after its outputs were made (the results header, the
// production rates) or by an abort deep in a reader.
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
        {"no beam", -15, "drift 100\nend\n", true, {"<E> no beam: "}},
        // fission kind 1 drops the target's fragment, 28O: nothing to track,
        // and the message of the end has no line end of its own
        {"no valid nuclide",
         -14,
         "beam\n1\n100 0 238 92 0\n0\n0 0 0 0 0\n0\n0 0 0 0 0\n0\n0 0 0 0 0\n"
         "target\n9 4 1848 0 0 0\n28 8\n5 1000 0 0 0\n1 1 1 1 0 1\nend\n",
         true,
         {"fission mode=1: z=  8 a= 28.06\n           isotope skipped !\n"
          "\nno valid nuclide specified, program aborted\nerror  14\n"}},
        {"refused input line", -2, "fragment\n7 1\n", true, {"error happened at siread routine\n"}},
        {"fragment without target",
         -13,
         std::string(beam) + "fragment\n1 1\n20 8\nend\n",
         true,
         {"error happened at siturn routine\n"}},
        {"results header refused",
         -16,
         std::string(beam) + "decay-in-magnet\n100 40 20 0 0 0 0\n1 40 20 100 0 0\nend\n",
         true,
         {"error happened at siwrite routine\n"}},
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
        for (const auto& [name, text] : res.files)
            EXPECT_TRUE(name == "run.in" || name.rfind("data/", 0) == 0) << "written: " << name;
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

// A section length that begins before the character it is read from ends
// the set-up, naming the file, the line and what stands where: read from its
// character it would be its tail (45.0 mm of 2345.0 mm).
TEST(ReadersE2E, MatrixLengthBeginningBeforeItsCharacterEndsTheSetUp) {
    std::string text = e2e::slurp(std::string(KELTAR_TEST_DATA) + "/matrices/qamto.mat");
    text = "ABBILDUNGSMATRIX QAMTO run 7          2345.0 mm" + text.substr(text.find('\n'));
    e2e::Run r;
    r.args = {"run"};
    r.files["run.in"] = "'length'\nbeam\n1\n100 0 12 6 0\n0\n0.1 0.2 0 0 0\n0\n0 0 0 0 0\n0\n0 "
                        "0 0 0 0\nmatrix m.mat 1 1 12 6 100\nend\n";
    r.files["m.mat"] = text;
    const auto res = run_keltar(r);
    EXPECT_EQ(res.status, status_of(-66)) << res.out;
    EXPECT_NE(res.out.find(" error on reading gma file: m.mat\n  the matrix file m.mat line 1: "
                           "\"2345.0\" in characters 39 to 44 begins before character 41, where "
                           "the section length is read from\n"),
              std::string::npos)
        << res.out;
    EXPECT_EQ(last_line(res.out), "error  66");
}

// A matrix file is read up to the size bound of the data files: an endless
// one (a device, a stream that never ends) ends the set-up there, with the
// file and the cause named, as a file too large does.
TEST(ReadersE2E, MatrixFileIsReadUpToTheSizeBound) {
    for (const bool endless : {true, false}) {
        SCOPED_TRACE(endless ? "endless" : "too large");
        e2e::Run r;
        r.args = {"run"};
        r.files["run.in"] = "'bound'\nbeam\n1\n100 0 12 6 0\n0\n0.1 0.2 0 0 0\n0\n0 0 0 0 0\n0\n0 "
                            "0 0 0 0\nmatrix m.mat 1 1 12 6 100\nend\n";
        if (endless)
            r.symlinks["m.mat"] = "/dev/zero";
        else
            r.sparse["m.mat"] = TOO_LARGE;
        const auto res = run_keltar(r);
        EXPECT_EQ(res.status, status_of(-66)) << res.out;
        EXPECT_NE(
            res.out.find(" error on reading gma file: m.mat\n  the matrix file m.mat is larger "
                         "than 64 MB\n"),
            std::string::npos)
            << res.out;
        EXPECT_EQ(last_line(res.out), "error  66");
    }
}

// A cross-section file that cannot be opened, is a directory or is empty is
// refused as a missing one is, with what failed, instead of being announced
// as read.
TEST(ReadersE2E, UnreadableCrossSectionFileStoresNothing) {
    const FileCase cases[] = {
        {"directory", FileCase::directory, "", "is a directory"},
        {"empty", FileCase::text, "", "is empty"},
        {"a link to itself", FileCase::loop, "", LOOP_WHY},
    };
    for (const FileCase& c : cases) {
        SCOPED_TRACE(c.name);
        e2e::Run r;
        r.args = {"run"};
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
