// The matrix-file reader: every layout from small fixtures, layout detection,
// partial files and the failure results.
#include "optics/optics.h"
#include "optics/optics_test_util.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

using namespace keltar;
namespace fs = std::filesystem;

namespace {

const std::string data_dir = std::string(KELTAR_TEST_DATA) + "/matrices/";

struct Coefficient {
    int row;
    const char* name;
    double value;
};

struct ReadCase {
    const char* file;
    int order;
    int rc;
    int icode;
    double length; // cm
    bool b_error;
    std::vector<Coefficient> coefficients; // every non-zero coefficient
};

const Coefficient zeph[] = {
    {1, "x", 1},       {1, "a", 0.05},     {1, "p", 0.02},     {1, "xx", 0.03},
    {1, "pp", 0.0041}, {2, "x", -2},       {2, "a", 1},        {3, "y", 1},
    {3, "b", 0.2},     {4, "y", 4},        {4, "b", 1},        {6, "x", -0.05},
    {6, "p", -2.54},   {6, "xp", -0.0005}, {6, "pp", -0.0006}, {1, "ppp", 4e-5},
};

const Coefficient transport_first[] = {
    {1, "x", 1},    {1, "a", 0.5},  {1, "p", 0.2}, {2, "x", -0.4}, {2, "a", 1},
    {2, "p", 0.1},  {3, "y", 1},    {3, "b", 0.3}, {4, "y", -0.5}, {4, "b", 1},
    {6, "x", 0.01}, {6, "a", 0.02}, {6, "t", 1.0}, {6, "p", 0.7},  {5, "p", 1.0},
};

const Coefficient bendax[] = {
    {1, "x", 1},      {2, "x", -5},    {6, "x", 0.1},    {1, "a", 0.2},  {2, "a", 1},
    {3, "y", 1},      {4, "y", 30},    {3, "b", 0.02},   {4, "b", 1},    {1, "t", 0.3},
    {6, "t", 0.4},    {1, "p", 0.7},   {2, "p", 0.5},    {6, "p", -0.6}, {1, "xx", 0.05},
    {1, "xt", 0.015}, {2, "tt", 0.15}, {3, "ttt", 2e-4},
};

const Coefficient qamto[] = {
    {1, "x", 1}, {1, "a", 0.05},  {1, "p", 0.02}, {2, "x", -4}, {2, "a", 1},
    {3, "y", 1}, {3, "b", 0.02},  {4, "y", 10},   {4, "b", 1},  {6, "x", 0.01},
    {6, "t", 1}, {6, "p", 0.003}, {5, "p", 1},
};

template <size_t N> std::vector<Coefficient> all(const Coefficient (&c)[N]) {
    return std::vector<Coefficient>(c, c + N);
}
std::vector<Coefficient> plus(std::vector<Coefficient> c, std::vector<Coefficient> more) {
    c.insert(c.end(), more.begin(), more.end());
    return c;
}

std::vector<ReadCase> read_cases() {
    auto second = plus(all(transport_first), {{1, "xx", 0.01},
                                              {1, "xp", -0.3},
                                              {2, "ap", 0.4},
                                              {6, "aa", 0.002},
                                              {1, "pp", 0.05},
                                              {3, "yb", 0.07}});
    auto third = plus(
        all(transport_first),
        {{1, "xx", 0.01}, {1, "xxx", 0.001}, {2, "xpp", 0.5}, {4, "ybp", -0.25}, {3, "ttt", 0.9}});
    return {
        {"zeph_order3.mat", 3, 0, 1, 250, false, all(zeph)},
        {"zeph_order3.mat", 1, 0, 1, 250, false, all(zeph)},
        {"zeph_order4.mat", 4, 0, 1, 250, false, all(zeph)},
        // a partial ZEPH matrix is never converted: a fatal read error
        {"zeph_truncated.mat", 3, 1, 0, 0, true, {}},
        {"transport_first.mat", 1, 0, 2, 350, false, all(transport_first)},
        {"transport_second.mat", 2, 0, 2, 150, false, second},
        {"transport_third.mat", 3, 0, 2, 200, false, third},
        {"transport_truncated.mat",
         1,
         1,
         0,
         0,
         false,
         {{1, "x", 1},
          {1, "a", 0.5},
          {1, "p", 0.2},
          {2, "x", -0.4},
          {2, "a", 1},
          {2, "p", 0.1},
          {3, "y", 1},
          {3, "b", 0.3},
          {4, "y", -0.5},
          {4, "b", 1}}},
        {"bendax_order3.mat", 3, 0, 3, 120, false, all(bendax)},
        // a line longer than the buffer does not shift the following lines
        {"bendax_longline.mat", 3, 0, 3, 120, false, all(bendax)},
        // lines read before the end stay in the matrix, not yet converted
        {"bendax_truncated.mat",
         3,
         1,
         0,
         120,
         false,
         {{1, "x", 1},
          {2, "x", -0.5},
          {6, "x", 0.1},
          {1, "a", 2},
          {2, "a", 1},
          {3, "y", 1},
          {4, "y", 3},
          {3, "b", 0.2},
          {4, "b", 1},
          {1, "t", 0.3},
          {6, "t", 0.4},
          {1, "p", 0.7},
          {2, "p", 0.05},
          {6, "p", -0.6},
          {1, "xx", 5},
          {1, "xt", 1.5},
          {2, "tt", 1.5}}},
        {"qamto.mat", 1, 0, 4, 150, false, all(qamto)},
        {"qamto_nolength.mat", 1, 1, 0, 0, false, {}},
        {"qamto_truncated.mat",
         1,
         1,
         4,
         150,
         false,
         {{1, "x", 1},
          {1, "a", 0.5},
          {1, "p", 0.02},
          {2, "x", -0.4},
          {2, "a", 1},
          {3, "y", 1},
          {3, "b", 0.2}}},
    };
}

int nonzero_count(const s_matrix* m) {
    int n = 0;
    for (int i = 1; i <= 6; ++i)
        for (int k = 0; k < MATRIX_ROW; ++k)
            if (m->d_simatrix[i][k] != 0.0) ++n;
    return n;
}

struct Read {
    s_matrix* m = nullptr;
    double length = -1;
    int rc = 0;
    std::string out;
};

Read read(const std::string& c_mem, int order, const std::string& prefix = data_dir) {
    Read r;
    run.b_error = false;
    testing::internal::CaptureStdout();
    r.rc = sirema(&r.m, c_mem, &r.length, prefix, order);
    r.out = testing::internal::GetCapturedStdout();
    return r;
}

TEST(MatrixFile, EveryLayout) {
    for (const ReadCase& c : read_cases()) {
        SCOPED_TRACE(std::string(c.file) + " order " + std::to_string(c.order));
        Read r = read(c.file, c.order);
        ASSERT_EQ(r.rc, c.rc) << r.out;
        ASSERT_NE(r.m, nullptr);
        EXPECT_EQ(r.m->order, c.order);
        EXPECT_EQ(r.m->icode, c.icode);
        EXPECT_NEAR(r.m->d_length, c.length, 1e-9);
        EXPECT_NEAR(r.length, c.length, 1e-9); // written on a read error too
        EXPECT_EQ(run.b_error, c.b_error);
        for (const Coefficient& k : c.coefficients)
            EXPECT_NEAR(r.m->d_simatrix[k.row][monomial_index(k.name)], k.value,
                        1e-12 * std::max(1.0, std::fabs(k.value)))
                << "(" << k.row << "|" << k.name << ")";
        EXPECT_EQ(nonzero_count(r.m), static_cast<int>(c.coefficients.size()));
        EXPECT_NE(r.out.find("  File:" + data_dir + c.file + "\n"), std::string::npos);
        if (c.rc == 1) {
            EXPECT_NE(r.out.find("  If there was an error reading the files,\n"
                                 "  it must be close to the following line. \n"),
                      std::string::npos)
                << r.out;
        }
        simatrix_free(r.m);
    }
    run.b_error = false;
}

// --- files made for one test ---------------------------------------------------------------

struct TempDir : testing::Test {
    fs::path dir;
    void SetUp() override {
        dir = fs::temp_directory_path() /
              ("keltar_matrix_" + std::to_string(::getpid()) + "_" +
               testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(dir);
    }
    void TearDown() override {
        fs::remove_all(dir);
        run.b_error = false;
    }
    std::string write(const std::string& name, const std::string& text) {
        std::ofstream(dir / name) << text;
        return name;
    }
    std::string prefix() const { return dir.string() + "/"; }
};

std::string slurp(const std::string& path) {
    std::ifstream in(path);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

std::string with_first_line(const std::string& text, const std::string& first) {
    return first + text.substr(text.find('\n'));
}

TEST_F(TempDir, LayoutDetection) {
    const std::string bdx = slurp(data_dir + "bendax_order3.mat");
    const std::string qam = slurp(data_dir + "qamto.mat");
    const std::string pad = std::string(40, ' ');
    struct {
        std::string text;
        int rc;
        int icode;
    } cases[] = {
        {with_first_line(bdx, "TRANSFORM 1 written by bdax"), 0, 3}, // later match wins
        {with_first_line(qam, std::string("transform bdax ABBILDUNGSMATRIX") + pad.substr(31) +
                                  "1500.0"),
         0, 4},
        // lower-case "abbildungsmatrix" is no QAMTO: read as ZEPH, which fails
        {with_first_line(qam, "abbildungsmatrix" + pad.substr(16) + "1500.0"), 1, 0},
    };
    for (auto& c : cases) {
        write("m.mat", c.text);
        Read r = read("m.mat", 3, prefix());
        EXPECT_EQ(r.rc, c.rc) << c.text.substr(0, 50);
        EXPECT_EQ(r.m->icode, c.icode) << c.text.substr(0, 50);
    }
}

TEST_F(TempDir, TransportLengthMarkers) {
    const std::string first = slurp(data_dir + "transport_first.mat");
    // "length" in lower case after the first-order block is no marker there:
    // second-order data are expected and missing
    std::string lower = first;
    lower.replace(lower.find("*LENGTH*"), 8, "*length*");
    write("t.mat", lower);
    Read r = read("t.mat", 1, prefix());
    EXPECT_EQ(r.rc, 1);
    EXPECT_FALSE(run.b_error);
    // a length line too short to reach the 21st character leaves length 0
    std::string shortline = first;
    shortline.replace(shortline.find("*LENGTH*"), 23, "*LENGTH* 3.5");
    write("s.mat", shortline);
    r = read("s.mat", 1, prefix());
    EXPECT_EQ(r.rc, 0);
    EXPECT_EQ(r.length, 0.0);
}

// A section length is the number starting at its character: one that begins
// before it refuses the file, naming the line and what stands where, for its
// tail would be read as another length (45.0 mm of 2345.0 mm). A word that
// ends just before the character ("=") is no part of the number.
TEST_F(TempDir, LengthBeginningBeforeItsCharacterRefusesTheFile) {
    // the text with its line n (from 1) in place of the one there
    auto with_line = [](const std::string& file, int n, const std::string& line) {
        const std::string text = slurp(data_dir + file);
        size_t start = 0;
        for (int i = 1; i < n; ++i) start = text.find('\n', start) + 1;
        return text.substr(0, start) + line + text.substr(text.find('\n', start));
    };
    // a QAMTO first line with `tail` from character 17 + blanks
    auto qamto = [&](int blanks, const char* tail) {
        return with_line("qamto.mat", 1, "ABBILDUNGSMATRIX" + std::string(blanks, ' ') + tail);
    };
    const struct {
        const char* name;
        std::string text;
        int order;
        double length;       // cm, when read
        const char* refusal; // or why the file is refused
    } cases[] = {
        {"QAMTO at character 41", qamto(24, "2345.0 mm"), 1, 234.5, nullptr},
        {"QAMTO after a word", qamto(17, "LAENGE=2345.0 mm"), 1, 234.5, nullptr},
        {"QAMTO from character 39", qamto(22, "2345.0 mm"), 1, 0,
         "line 1: \"2345.0\" in characters 39 to 44 begins before character 41, where the "
         "section length is read from"},
        {"QAMTO with its sign before character 41", qamto(23, "-2345.0 mm"), 1, 0,
         "line 1: \"-2345.0\" in characters 40 to 46 begins before character 41, where the "
         "section length is read from"},
        {"TRANSPORT at character 21",
         with_line("transport_first.mat", 8, "*LENGTH*            3.456000 M"), 1, 345.6, nullptr},
        {"TRANSPORT from character 20",
         with_line("transport_first.mat", 8, "*LENGTH*           3.456000 M"), 1, 0,
         "line 8: \"3.456000\" in characters 20 to 27 begins before character 21, where the "
         "section length is read from"},
        {"BENDAX at character 18", with_line("bendax_order3.mat", 3, "Element length = 1.5 m"), 3,
         150, nullptr},
        {"BENDAX from character 17", with_line("bendax_order3.mat", 3, "Element length =1.5 m"), 3,
         0,
         "line 3: \"1.5\" in characters 17 to 19 begins before character 18, where the "
         "section length is read from"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        write("m.mat", c.text);
        Read r = read("m.mat", c.order, prefix());
        const std::string path = prefix() + "m.mat";
        if (c.refusal) {
            EXPECT_EQ(r.rc, -5);
            EXPECT_NE(r.out.find(" error on reading gma file: " + path + "\n  the matrix file " +
                                 path + " " + c.refusal + "\n"),
                      std::string::npos)
                << r.out;
        } else {
            EXPECT_EQ(r.rc, 0) << r.out;
            EXPECT_NEAR(r.length, c.length, 1e-9);
        }
        simatrix_free(r.m);
    }
}

TEST_F(TempDir, InvalidTransportCodeEndsTheProgram) {
    std::string text = slurp(data_dir + "transport_second.mat");
    text.replace(text.find("1 11 0.01"), 9, "1 71 0.01");
    write("bad.mat", text);
    s_matrix* m = nullptr;
    double length = 0;
    EXPECT_EXIT(KELTAR_ON_STDERR(sirema(&m, "bad.mat", &length, prefix(), 2)),
                testing::ExitedWithCode(-72 & 0xff), "ar: i not in table.  i = 71");
}

// Integers beyond the int range are read errors with a message, as any
// other unreadable field; the largest int still reads.
TEST_F(TempDir, IntegersOutOfRangeAreReadErrors) {
    const std::string zeph = slurp(data_dir + "zeph_order3.mat");
    const std::string transport = slurp(data_dir + "transport_second.mat");
    auto replaced = [](std::string text, const char* what, const std::string& by) {
        return text.replace(text.find(what), std::strlen(what), by);
    };
    const struct {
        const char* what;
        std::string text;
        int rc;
        const char* message;
    } cases[] = {
        {"ZEPH integer", replaced(zeph, "0.0 3\n", "0.0 2147483648\n"), 1,
         "  the integer 2147483648 is out of range\n"},
        {"ZEPH negative integer", replaced(zeph, "0.0 3\n", "0.0 -99999999999999999999\n"), 1,
         "  the integer -99999999999999999999 is out of range\n"},
        {"TRANSPORT unused integer", replaced(transport, "1 11 0.01", "4294967297 11 0.01"), 1,
         "  the integer 4294967297 is out of range\n"},
        {"TRANSPORT code", replaced(transport, "1 11 0.01", "1 " + std::string(40, '9') + " 0.01"),
         1, "  the integer 99999999999999999999... is out of range\n"},
        {"largest int", replaced(zeph, "0.0 3\n", "0.0 2147483647\n"), 0, ""},
        {"leading zeros", replaced(zeph, "0.0 3\n", "0.0 -" + std::string(30, '0') + "3\n"), 0, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        write("i.mat", c.text);
        Read r = read("i.mat", 2, prefix());
        EXPECT_EQ(r.rc, c.rc) << r.out;
        EXPECT_NE(r.out.find(c.message), std::string::npos) << r.out;
        if (c.rc == 1) {
            EXPECT_NE(r.out.find("  If there was an error reading the files,\n"),
                      std::string::npos);
        }
    }
}

TEST_F(TempDir, BendaxFifthOrderMapsHighLinesToThemselves) {
    std::string text = "bdax listing\nElement length = 0.5\n"
                       "  x             a             y             b             l\n"
                       "-\n-\n-\n";
    for (int i = 1; i <= N_MONOMIALS; ++i) {
        char line[128];
        double c1 = (i == 5 || i == 88) ? 2.0 : 0.0;
        double c5 = (i == 461) ? 3.0 : 0.0;
        std::snprintf(line, sizeof line, "  %6d  %g 0 0 0 %g\n", i, c1, c5);
        text += line;
    }
    write("b5.mat", text);
    Read r = read("b5.mat", 5, prefix());
    ASSERT_EQ(r.rc, 0) << r.out;
    EXPECT_EQ(r.m->icode, 3);
    EXPECT_DOUBLE_EQ(r.length, 50.0);
    EXPECT_DOUBLE_EQ(r.m->d_simatrix[1][monomial_index("t")], 2.0 * f(1) / f(6));
    EXPECT_DOUBLE_EQ(r.m->d_simatrix[1][monomial_index("xxxt")], 2.0 * f(1) / f(88));
    EXPECT_DOUBLE_EQ(r.m->d_simatrix[6][monomial_index("ppppp")], 3.0 * f(6) / f(461));
    EXPECT_EQ(nonzero_count(r.m), 3);
    // a missing length number is a read error
    write("nolen.mat", "bdax listing\nElement length = ?\n");
    r = read("nolen.mat", 5, prefix());
    EXPECT_EQ(r.rc, 1);
}

// Lines are read whole however long: a coefficient that crosses the 255th
// character, or stands after it, is read as written, where a line kept to
// its first 255 characters would give what is left of it, or nothing.
TEST_F(TempDir, LongMatrixLinesAreReadWhole) {
    const struct {
        const char* name;
        size_t pad; // blanks before the l coefficient of line 1
    } cases[] = {{"short", 1}, {"across character 255", 230}, {"past character 255", 300}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string text = "bdax listing\nElement length = 0.5\n"
                           "  x             a             y             b             l\n"
                           "-\n-\n-\n";
        for (int i = 1; i <= 83; ++i) {
            char line[128];
            std::snprintf(line, sizeof line, "  %6d  %g 0 0 0", i, i == 1 ? 1.0 : 0.0);
            text += line;
            if (i == 1) text += std::string(c.pad, ' ') + "3.00000000000e-04";
            text += " 0\n";
        }
        write("long.mat", text);
        Read r = read("long.mat", 3, prefix());
        ASSERT_EQ(r.rc, 0) << r.out;
        EXPECT_DOUBLE_EQ(r.m->d_simatrix[6][monomial_index("x")], 3e-4 * f(6) / f(1));
        EXPECT_DOUBLE_EQ(r.m->d_simatrix[1][monomial_index("x")], 1.0);
        EXPECT_EQ(nonzero_count(r.m), 2);
        simatrix_free(r.m);
    }
}

TEST_F(TempDir, ZephLongBlockNameIsCut) {
    std::string text = slurp(data_dir + "zeph_order3.mat");
    text.replace(0, 8, std::string(300, 'Q'));
    write("z.mat", text);
    Read r = read("z.mat", 3, prefix());
    EXPECT_EQ(r.rc, 0) << r.out;
    EXPECT_DOUBLE_EQ(r.length, 250.0);
}

TEST_F(TempDir, PathsAndFailures) {
    // found through the second open attempt with a dot appended
    fs::copy_file(data_dir + "qamto.mat", dir / "q.");
    Read r = read("q", 1, prefix());
    EXPECT_EQ(r.rc, 0);
    EXPECT_NE(r.out.find("  File:" + prefix() + "q\n"), std::string::npos);

    r = read("missing.mat", 1, prefix());
    EXPECT_EQ(r.rc, -4);
    EXPECT_NE(r.out.find(" error while allocating " + prefix() + "missing.mat.\n"),
              std::string::npos)
        << r.out;

    write("empty.mat", "");
    r = read("empty.mat", 1, prefix());
    EXPECT_EQ(r.rc, -5);
    EXPECT_NE(r.out.find(" error on reading gma file: " + prefix() + "empty.mat\n"),
              std::string::npos);

    s_matrix* untouched = nullptr;
    r = read("x.mat", 6, prefix());
    EXPECT_EQ(r.rc, -6);
    EXPECT_EQ(r.m, untouched);
    EXPECT_EQ(r.out, "illeagal matrix order 6 for x.mat\n");

    // b_error already set: the layouts with a unit conversion report 2
    run.b_error = true;
    s_matrix* m = nullptr;
    double length = 0;
    testing::internal::CaptureStdout();
    int rc = sirema(&m, "qamto.mat", &length, data_dir, 1);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(rc, 2);
    EXPECT_DOUBLE_EQ(length, 150.0);
}

TEST(MatrixFile, TraceLines) {
    run.b_check = true;
    Read r = read("qamto.mat", 1);
    run.b_check = false;
    EXPECT_EQ(r.rc, 0);
    EXPECT_NE(r.out.find("sirema--------\n   sirema: sirema wirt abgearbeitet\n"
                         "   sirema: matrix wird gelesen und gespeichert  c_mem    = qamto.mat\n"),
              std::string::npos);
    EXPECT_NE(r.out.find("   sirema: QAMTO_format\n"), std::string::npos);
    EXPECT_NE(r.out.find("   siconv: siconv in.\n"), std::string::npos);
}

} // namespace

namespace {

// The demo's doublet: a TRANSPORT listing to second order whose first-order
// blocks are symplectic (determinant 1 in each plane).
TEST(MatrixFile, ExampleDoublet) {
    Read r = read("doublet.mat", 2, std::string(KELTAR_TEST_DATA) + "/../../examples/");
    ASSERT_EQ(r.rc, 0) << r.out;
    EXPECT_EQ(r.m->icode, 2);
    EXPECT_DOUBLE_EQ(r.length, 340.0);
    double** s = r.m->d_simatrix;
    EXPECT_NEAR(s[1][1] * s[2][2] - s[1][2] * s[2][1], 1.0, 1e-5);
    EXPECT_NEAR(s[3][3] * s[4][4] - s[3][4] * s[4][3], 1.0, 1e-5);
    EXPECT_NE(s[1][monomial_index("xp")], 0.0); // chromatic terms
    EXPECT_NE(s[6][monomial_index("aa")], 0.0); // path length of the angles
    simatrix_free(r.m);
}

} // namespace
