// List-mode files as a user sees them: written at save elements, read back
// as the beam of a later run; and the table file.
//
// The suite stays disabled until the driver calls the list-mode hooks and the
// table writer; then it loses its DISABLED_ prefix.
#include "e2e/run_keltar.h"

#include "util/child_process.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

namespace {

using e2e::run_keltar;
using e2e::status_of;

// n identical rays of 12C at 100 MeV/u: x = 0.1 cm, x' = 0.2 mrad.
std::string beam(int n) {
    return "beam\n" + std::to_string(n) +
           "\n100 0 12 6 0\n0\n0.1 0.2 0 0 0\n0\n0 0 0 0 0\n0\n0 0 0 0 0\n";
}

std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> v;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);) v.push_back(l);
    return v;
}

// Data lines (not comments) of an ASCII list-mode file, the pair line first.
std::vector<std::string> data_lines(const std::string& text) {
    std::vector<std::string> v;
    for (const std::string& l : lines(text))
        if (!l.empty() && l[0] != '*') v.push_back(l);
    return v;
}

std::vector<double> numbers(const std::string& line) {
    std::vector<double> v;
    std::istringstream in(line);
    for (double x; in >> x;) v.push_back(x);
    return v;
}

std::string gunzip(const std::string& bytes) {
    FILE* f = std::tmpfile();
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fflush(f);
    std::rewind(f);
    std::string out;
    static const char* const argv[] = {"gunzip", "-c", nullptr};
    EXPECT_EQ(keltar::child_filter(argv, {fileno(f)}, out, 1 << 20), 0);
    std::fclose(f);
    return out;
}

unsigned word(const std::string& file, size_t record, int w) {
    const size_t at = record * 4096 + 2 * static_cast<size_t>(w);
    return (static_cast<unsigned char>(file.at(at)) << 8) |
           static_cast<unsigned char>(file[at + 1]);
}

const char* const COLUMNS =
    "*save point, fragment, teilchen(1-14): x[cm], x'[mrad], y[cm], y'[mrad], energy[AMeV], "
    "time[us], mass[amu], z, electrons, nf/nsf, range[mg/cm2], tof[us], deltaE[MeV], weight, "
    "Brho[Tm]";

// A hand-made list-mode file: pair line beam 40/20, fragment 1 38/18; the
// records of save point 2 and fragment 1 carry x = 1, 2, 3 and 100 MeV/u.
std::string listmode_file(const std::string& bad_line = "") {
    std::string s = "********** KELTAR ascii listmode output file ********* 1\n"
                    "*(mass,charge): primary, fragment1, 2....\n"
                    "40.000000 20 38.000000 18\n";
    s += std::string(COLUMNS) + "\n";
    auto rec = [](int save, int frag, double x) {
        char b[256];
        snprintf(b, sizeof b,
                 "%3d %3d %13.6e 0 0 0 1.000000e+02 0 3.8e+01 1.8e+01 0 1 0 0 0 0.1 3\n", save,
                 frag, x);
        return std::string(b);
    };
    s += rec(1, 1, 9) + rec(2, 1, 1) + rec(2, 0, 8) + rec(2, 1, 2) + bad_line + rec(2, 1, 3);
    return s;
}

TEST(ListModeE2E, AsciiLinesStopWhereTheRayIsLost) {
    e2e::Run r;
    r.args = {"run"};
    r.files["run.in"] = "'ascii'\noption listmode ascii\n" + beam(3) +
                        "drift 100\nsave\nsave\nslit 0.5 1 -1 1\nsave\nend\n";
    const auto res = run_keltar(r);
    ASSERT_EQ(res.status, 0) << res.out;
    EXPECT_NE(
        res.out.find("\n\n***********************************\n***  ASCII listmode output     "
                     "****\n***********************************\n"),
        std::string::npos)
        << res.out;
    const auto l = lines(res.file("run.asc"));
    ASSERT_EQ(l.size(), 10u) << res.file("run.asc"); // four header lines, 2 lines a ray
    EXPECT_EQ(l[0], "********** KELTAR ascii listmode output file ********* 0");
    EXPECT_EQ(l[2], "12.000000 6 0.000000 0");
    EXPECT_EQ(l[3], COLUMNS);
    for (size_t i = 4; i < l.size(); ++i) {
        const auto v = numbers(l[i]);
        ASSERT_EQ(v.size(), 17u) << l[i];
        EXPECT_EQ(v[0], i % 2 == 0 ? 1 : 2); // save points 1 and 2, never 3
        EXPECT_EQ(v[1], 0);                  // the primary beam
        EXPECT_DOUBLE_EQ(v[2], 0.12);
        EXPECT_DOUBLE_EQ(v[11], 1.0);        // nf/nsf
        EXPECT_NEAR(v[15], 1.0 / 3.0, 1e-6); // weight 1 / rays
        EXPECT_NEAR(v[16], 2.955754, 1e-6);  // rigidity
    }
    EXPECT_EQ(l[4].substr(0, 22), "  1   0  1.200000e-01 ");
}

TEST(ListModeE2E, ReadTakesMatchingRecordsInFileOrderAndReopens) {
    e2e::Run r;
    r.args = {"run"};
    r.files["prev.asc"] = listmode_file();
    r.files["run.in"] = "'read back'\noption listmode ascii\nread\n5\nprev.asc\n5 2 1\nsave\nend\n";
    const auto res = run_keltar(r);
    ASSERT_EQ(res.status, 0) << res.out;
    const auto d = data_lines(res.file("run.asc"));
    ASSERT_EQ(d.size(), 6u) << res.file("run.asc");
    // the beam of this run is fragment 1 of the earlier one
    EXPECT_EQ(d[0], "38.000000 18 0.000000 0");
    // the set-up took its energy from the first record, so the rays begin
    // with the second; the reopened file starts again at the first
    const double x[] = {2, 3, 1, 2, 3};
    for (int i = 0; i < 5; ++i) {
        const auto v = numbers(d[i + 1]);
        ASSERT_EQ(v.size(), 17u);
        EXPECT_EQ(v[2], x[i]) << i;
        EXPECT_EQ(v[11], 1.0); // the earlier weight factor, not its reported weight
    }
    size_t n = 0;
    for (size_t p = 0; (p = res.out.find("ASCII listmode input file is closed and reopened.\n",
                                         p)) != std::string::npos;
         ++p)
        ++n;
    EXPECT_EQ(n, 1u) << res.out;
}

TEST(ListModeE2E, GzippedOutputReadBack) {
    e2e::Run r;
    r.args = {"run"};
    r.files["run.in"] = "'gz'\noption listmode gz\n" + beam(2) + "drift 100\nsave\nend\n";
    const auto res = run_keltar(r);
    ASSERT_EQ(res.status, 0) << res.out;
    ASSERT_TRUE(res.has("run.asc.gz"));
    EXPECT_FALSE(res.has("run.asc"));
    const auto l = lines(gunzip(res.file("run.asc.gz")));
    ASSERT_EQ(l.size(), 6u);
    EXPECT_EQ(l[0], "********** KELTAR ascii listmode output file *********");
    EXPECT_EQ(l[3].find("deltaE[MeV],weight, Brho[Tm]"), l[3].size() - 28);

    e2e::Run again;
    again.args = {"again"};
    again.files["prev.asc.gz"] = res.file("run.asc.gz");
    again.files["again.in"] =
        "'again'\noption listmode ascii\nread\n3\nprev.asc.gz\n6 1 -1\ndrift 100\nsave\nend\n";
    const auto back = run_keltar(again);
    ASSERT_EQ(back.status, 0) << back.out;
    const auto d = data_lines(back.file("again.asc"));
    ASSERT_EQ(d.size(), 4u) << back.out;
    EXPECT_EQ(d[0], "12.000000 6 0.000000 0");
    for (int i = 1; i <= 3; ++i) EXPECT_DOUBLE_EQ(numbers(d[i])[2], 0.14);
}

TEST(ListModeE2E, AnalysisSystemFile) {
    e2e::Run r;
    r.args = {"run"};
    r.files["run.in"] = "'tarux'\noption listmode s\n0 0 0 0 0 0 0 0 0 0\n1 1 1 1 1 1 1 1 1 "
                        "1\nlm\n" +
                        beam(2) + "save\ndrift 100\nsave\nend\n";
    const auto res = run_keltar(r);
    ASSERT_EQ(res.status, 0) << res.out;
    EXPECT_NE(res.out.find("\n**** listmode file:ORVA.lm ****\n\n"), std::string::npos) << res.out;
    EXPECT_NE(res.out.find("c6 c9 d3 c5 c8 c5 c1 c4 "), std::string::npos); // dump of the header
    // each dump, 200 bytes as "%02x " without a line end, stands on a line
    // of its own: no message runs into it
    EXPECT_NE(res.out.find(" \n  primary beam  :"), std::string::npos) << res.out;
    EXPECT_NE(res.out.find(" \n  ****"), std::string::npos) << res.out;
    const std::string f = res.file("ORVA.lm");
    ASSERT_EQ(f.size(), 8192u); // the file header and one data record
    EXPECT_EQ(word(f, 1, 21), 1u);
    for (int ray = 0; ray < 2; ++ray) {
        const int at = 22 + 29 * ray;
        EXPECT_EQ(word(f, 1, at), 28u);       // two save points, no range
        EXPECT_EQ(word(f, 1, at + 1), 1000u); // x = 0.1 cm
        // 0.12 cm after the drift: its single-precision copy lies just below, and
        // the packing truncates
        EXPECT_EQ(word(f, 1, at + 1 + 14), 1199u);
        EXPECT_EQ(word(f, 1, at + 5), 32767u); // 100 MeV/u is out of range
        EXPECT_EQ(word(f, 1, at + 7), 12u);    // mass
    }
    EXPECT_EQ(word(f, 1, 22 + 58), 0u);
}

TEST(ListModeE2E, ColumnWiseNtuple) {
    e2e::Run r;
    r.args = {"run"};
    r.files["run.in"] = "'cwn'\noption listmode cwn\n" + beam(2) + "save\ndrift 100\nsave\nend\n";
    const auto res = run_keltar(r);
    ASSERT_EQ(res.status, 0) << res.out;
    const std::string hbk = res.file("run.hbk");
    EXPECT_NE(hbk.find("# title: SAVE\n"), std::string::npos) << hbk;
    EXPECT_NE(hbk.find("# events: 2\n"), std::string::npos);
    EXPECT_NE(hbk.find("\n2 2 2 0.12 0.2 "), std::string::npos);
}

TEST(ListModeE2E, SaveAndReadFailures) {
    struct Case {
        std::string body;
        int code;
        std::string message;
    };
    std::string many;
    for (int i = 0; i < 21; ++i) many += "save\n";
    const std::vector<Case> cases = {
        {beam(1) + "loop 2\nsave\nendloop\nend\n", -27,
         "<E> save keyword cannot be used inside of loop"},
        {beam(1) + many + "end\n", -27,
         "     sisave: innerne daten felder ueberschritten i_store =    21\nerror happened at "
         "sisave routine\n"},
        {"read\n2\nprev.asc\n5 2 1\nloop 2\nread\n2\nprev.asc\n5 2 1\nendloop\nend\n", -28,
         "<E> restore keyword cannot be used inside of loop"},
        {"read\n2\nmissing.asc\n5 2 1\nend\n", -11,
         "\n******* cannot open ascii listmode output file *******\nfilename=missing.asc\n"},
        {"read\n2\nprev.asc\n5 7 1\nend\n", -11,
         "no data are in the listmode input file for isave=7, fragment=1\n"},
        {"option listmode ascii\n" + beam(1) + "end\n", -11,
         "\n******* cannot open ascii listmode output file *******\n"},
    };
    for (const Case& c : cases) {
        e2e::Run r;
        r.args = {"run"};
        r.files["prev.asc"] = listmode_file();
        r.files["run.in"] = "'failing'\n" + c.body;
        if (c.body.rfind("option", 0) == 0) r.files["run.asc/keep"] = ""; // a directory
        const auto res = run_keltar(r);
        EXPECT_EQ(res.status, status_of(c.code)) << c.body << res.out;
        EXPECT_NE(res.out.find(c.message), std::string::npos) << res.out;
    }
}

TEST(ListModeE2E, ShortLineEndsTheFragment) {
    e2e::Run r;
    r.args = {"run"};
    r.files["prev.asc"] = listmode_file("2 1 0 0 0 0 100 0 38 18 0 1\n");
    r.files["run.in"] = "'short'\noption listmode ascii\nread\n5\nprev.asc\n5 2 1\nsave\nend\n";
    const auto res = run_keltar(r);
    ASSERT_EQ(res.status, 0) << res.out;
    EXPECT_NE(res.out.find("Read: illegal data format at line 2 in prev.asc\n"
                           "line: 2 1 0 0 0 0 100 0 38 18 0 1 \n"),
              std::string::npos)
        << res.out;
    const auto d = data_lines(res.file("run.asc"));
    ASSERT_EQ(d.size(), 2u); // the pair line and the one ray before the short line
    EXPECT_EQ(numbers(d[1])[2], 2.0);
}

// A record needs 14 fields (save point, fragment, entries 1 to 12): one with
// 13 is a short line, whether the fields before it came from a longer record
// or from none at all.
TEST(ListModeE2E, RecordOfThirteenFieldsIsAShortLine) {
    const std::string thirteen = "2 1 7 0 0 0 100 0 38 18 0 1 0";
    const std::string only_short = "********** KELTAR ascii listmode output file ********* 1\n"
                                   "40.000000 20 38.000000 18\n" +
                                   thirteen + "\n" + thirteen + "\n";
    struct Case {
        std::string file;
        int status;
        size_t rays; // lines of run.asc after the pair line
    } cases[] = {
        // after a record of 17 fields: the ray before the short line, then the fragment ends
        {listmode_file(thirteen + "\n"), 0, 1},
        // records of 13 fields only: refused at set-up
        {only_short, status_of(-11), 0},
    };
    for (const Case& c : cases) {
        e2e::Run r;
        r.args = {"run"};
        r.files["prev.asc"] = c.file;
        r.files["run.in"] = "'short'\noption listmode ascii\nread\n5\nprev.asc\n5 2 1\nsave\nend\n";
        const auto res = run_keltar(r);
        ASSERT_EQ(res.status, c.status) << res.out;
        EXPECT_NE(res.out.find("Read: illegal data format at line "), std::string::npos) << res.out;
        EXPECT_NE(res.out.find("line: " + thirteen + " \n"), std::string::npos) << res.out;
        const auto d = data_lines(res.file("run.asc"));
        EXPECT_EQ(d.empty() ? 0 : d.size() - 1, c.rays) << res.file("run.asc");
        if (c.rays > 0) {
            EXPECT_EQ(numbers(d[1])[2], 2.0);
        }
    }
}

std::string gzip(const std::string& text) {
    FILE* f = std::tmpfile();
    std::fwrite(text.data(), 1, text.size(), f);
    std::fflush(f);
    std::rewind(f);
    std::string out;
    static const char* const argv[] = {"gzip", "-c", nullptr};
    EXPECT_EQ(keltar::child_filter(argv, {fileno(f)}, out, 1 << 20), 0);
    std::fclose(f);
    return out;
}

// Records i = from to to of save point 1 and fragment 1, x differing from
// record to record (so that a compressed file of them is not all repeats).
std::string records(int from, int to) {
    std::string s;
    for (int i = from; i <= to; ++i) {
        char b[256];
        snprintf(b, sizeof b,
                 "  1   1 %13.6e 0 0 0 1.000000e+02 0 3.8e+01 1.8e+01 0 1 0 0 0 0.1 3\n",
                 0.001 * i + 1e-7 * i * i);
        s += b;
    }
    return s;
}

// The rays a read of 1000 rays takes from the records gunzip gives out of
// bytes: the whole records after the pair line, less the first, which the
// set-up reads for the energy.
long rays_before_the_cut(const std::string& bytes) {
    std::string text;
    e2e::gunzip_chunks(bytes, [&text](const char* b, size_t n) { text.append(b, n); });
    const auto whole = data_lines(text.substr(0, text.rfind('\n') + 1)).size();
    return static_cast<long>(whole) - 2;
}

// A list-mode input cut short, or with a short line inside, gives no ray it
// does not hold: the fragment (short line) or the run (cut file) ends with
// the rays read, and every count of the run is taken over them.
TEST(ListModeE2E, CutOrShortInputCountsOnlyTheRaysRead) {
    const std::string head = "********** KELTAR ascii listmode output file ********* 1\n"
                             "*(mass,charge): primary, fragment1, 2....\n"
                             "40.000000 20 38.000000 18\n" +
                             std::string(COLUMNS) + "\n";
    const std::string whole = head + records(1, 300);
    const std::string last = records(301, 301);
    const std::string gz = gzip(whole + last);
    const std::string gunzip_cut = " is cut: gunzip -c reports the compressed stream cut or "
                                   "damaged (exit status 1)";
    struct Case {
        const char* what;
        std::string name, bytes;
        long rays;
        int code;
        std::string ended; // after "... ended after N rays: "
    };
    const Case cases[] = {
        {"short line", "prev.asc",
         head + records(1, 20) + "1 1 0 0 0 0 100 0 38 18 0 1\n" + records(21, 300), 19, 0,
         "illegal data format at line 20 in prev.asc"},
        {"plain, cut inside a field before the twelfth entry", "prev.asc",
         whole + last.substr(0, 40), 299, -28,
         "the listmode input file prev.asc is cut: its last line has no line end"},
        {"plain, cut before the line end only", "prev.asc", whole + last.substr(0, last.size() - 1),
         299, -28, "the listmode input file prev.asc is cut: its last line has no line end"},
        {"gzip, stream cut in the middle", "prev.asc.gz", gz.substr(0, gz.size() / 2),
         rays_before_the_cut(gz.substr(0, gz.size() / 2)), -28,
         "the listmode input file prev.asc.gz" + gunzip_cut},
        // every record comes out, the cut shows only in gunzip's status
        {"gzip, cut in its trailer", "prev.asc.gz", gz.substr(0, gz.size() - 4), 300, -28,
         "the listmode input file prev.asc.gz" + gunzip_cut},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_GT(c.rays, 0);
        e2e::Run r;
        r.args = {"run"};
        r.files[c.name] = c.bytes;
        r.files["run.in"] = "'cut'\nprint_coll\nread\n1000\n" + c.name + "\n" +
                            (c.name.size() > 8 ? "6" : "5") +
                            " 1 1\ncoll\n1 0 0 1 1 0\nexpected_values exit\nend\n";
        const auto res = run_keltar(r);
        EXPECT_EQ(res.status, status_of(c.code)) << res.out;
        const std::string n = std::to_string(c.rays);
        const std::string ended = std::string(c.code == 0 ? "fragment" : "run") + " ended after " +
                                  n + " rays: " + c.ended;
        const std::string out = res.file("run.out");
        EXPECT_NE(out.find("\n  " + ended + "\n"), std::string::npos) << out;
        EXPECT_NE(res.out.find("  " + ended + "\n"), std::string::npos) << res.out;
        if (c.code != 0) {
            EXPECT_NE(res.out.find(c.ended + "\n"), std::string::npos) << res.out;
        }
        // every ray read passes: the transmission is whole
        EXPECT_NE(out.find("tr: opt    =          1"), std::string::npos) << out;
        char coll[128];
        snprintf(coll, sizeof coll, "beam           :%10ld\nafter coll    1:%10ld ( 100.00 %%)\n",
                 c.rays, c.rays);
        EXPECT_NE(out.find(coll), std::string::npos) << out;
        EXPECT_EQ(res.file("run.coll").rfind(coll, 0), 0u) << res.file("run.coll");
    }
}

TEST(ListModeE2E, TableFile) {
    e2e::Run r;
    r.args = {"run"};
    r.files["run.in"] = "'table'\n" + beam(3) +
                        "expected_values start\ndrift 100\nexpected_values exit\n"
                        "table\n2\n2 1\n2 115\nend\n";
    const auto res = run_keltar(r);
    ASSERT_EQ(res.status, 0) << res.out;
    EXPECT_EQ(res.file("run.tab"),
              "***************************** part  1 ******************************\n"
              "|end erwa.| erwa.# 2 | erwa.# 2 |\n"
              "| mass |z |    x     |   tr     |\n"
              "|      |  |          |          |\n"
              "|  u   |  |    cm    |          |\n"
              "---------------------------------\n"
              "  12.00  6  1.200e-01  1.000e+00 \n"
              "\n\n");
}

} // namespace
