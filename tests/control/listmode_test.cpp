// List-mode output (analysis-system records, ASCII and gzipped ASCII, the
// column-wise record, the save and END hooks) and list-mode input.
#include "control/listmode.h"
#include "control/listmode_input.h"

#include "control/input.h"
#include "core/keltar.h"
#include "core/options.h"
#include "output/hbook.h"
#include "util/child_process.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <vector>

using namespace keltar;
namespace fs = std::filesystem;

namespace {

std::string read_file(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

void write_file(const fs::path& p, const std::string& text) {
    std::ofstream f(p, std::ios::binary);
    f << text;
}

std::string gunzipped(const fs::path& p) {
    ChildPipe c;
    EXPECT_TRUE(gunzip_open(p.string(), c));
    std::string out;
    if (!c.fp) return out;
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, c.fp)) > 0) out.append(buf, n);
    EXPECT_EQ(child_close(c), 0);
    return out;
}

// A scratch directory per test and fresh list-mode state.
class ListMode : public ::testing::Test {
  protected:
    fs::path dir;

    void SetUp() override {
        char tmpl[] = "/tmp/keltar_listmode_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
        listmode_close();
        listmode = ListModeState{};
        listmode_input_close();
        opt.b_listmode = 0;
        opt.ntuple_num = 0;
        opt.tarux_filename.clear();
        for (int i = 0; i < 20; ++i) opt.tarux_parameter[i] = i < 10 ? 0.0 : 1.0;
        run.b_error = false;
        run.b_check = false;
        read_settings.read_filename.clear();
        read_settings.read_file_format = 0;
        read_settings.read_file_isave = 0;
        read_settings.read_file_fragment = 0;
        lex.in_block = false;
    }
    void TearDown() override {
        listmode_close();
        listmode_input_close();
        opt.b_listmode = 0;
        run.b_error = false;
        run.failed_output = 0;
        run.failed_output_why.clear();
        fs::remove_all(dir);
    }

    // A ray of 12C at 100 MeV/u without electrons.
    static void ray(double* t) {
        for (int i = 0; i < N_PARTICLE; ++i) t[i] = NOT_SET;
        t[P_X] = 0.1;
        t[P_XP] = -0.2;
        t[P_Y] = 0.3;
        t[P_YP] = 0.4;
        t[P_E] = 100.0;
        t[P_T] = 0.05;
        t[P_M] = 12.0;
        t[P_Z] = 6.0;
        t[P_ELEC] = 0.0;
        t[P_W] = 0.5;
        t[P_RANGE] = 0.0;
        t[P_TOF] = 0.07;
        t[P_DE] = 1.5;
        t[P_BRHO] = 0.0;
    }

    int setup(int kind, int i_fraglist = 1, double d_ab = 12.0, int i_zb = 6, double d_af0 = 0,
              int i_zf0 = 0, const double* d_a_all = nullptr, const int* i_z_all = nullptr) {
        static const double no_a[FRAGMENT_ROWS] = {};
        static const int no_z[FRAGMENT_ROWS] = {};
        opt.b_listmode = kind;
        return listmode_setup((dir / "run.asc").string(), (dir / "run.orva").string(),
                              "listmode test", i_fraglist, d_ab, i_zb, d_af0, i_zf0,
                              d_a_all ? d_a_all : no_a, i_z_all ? i_z_all : no_z);
    }
};

unsigned word(const std::string& file, size_t record, int w) {
    const size_t at = record * TARUX_RECORD_BYTES + 2 * static_cast<size_t>(w);
    return (static_cast<unsigned char>(file.at(at)) << 8) |
           static_cast<unsigned char>(file[at + 1]);
}

std::string hex(const std::string& bytes) {
    std::string s;
    char b[4];
    for (unsigned char c : bytes) {
        snprintf(b, sizeof b, "%02x ", c);
        s += b;
    }
    return s;
}

// --- EBCDIC -----------------------------------------------------------------------------

TEST(Ebcdic, CharactersAndBlankFilledFields) {
    char out[8];
    asc2ibm_string("ab.1/", out, 8);
    EXPECT_EQ(hex(std::string(out, 8)), "c1 c2 4b f1 61 40 40 40 ");
    char cut[9] = {};
    cut[8] = 'x';
    asc2ibm_string("JRSZ+09-?z", cut, 8);
    EXPECT_EQ(hex(std::string(cut, 8)), "d1 d9 e2 e9 4e f0 f9 40 ");
    EXPECT_EQ(cut[8], 'x'); // nothing written past n
    EXPECT_EQ(static_cast<unsigned char>(asc2ibm('i')), 0xc9u);
    EXPECT_EQ(static_cast<unsigned char>(asc2ibm(' ')), 0x40u);
    EXPECT_EQ(static_cast<unsigned char>(asc2ibm('\xe9')), 0x40u);
}

// --- analysis-system file ----------------------------------------------------------------

TEST_F(ListMode, TaruxFileHeaderRecordAndDump) {
    opt.tarux_parameter[0] = 1.5;
    ::testing::internal::CaptureStdout();
    ASSERT_EQ(setup(1), 0);
    listmode_end_run(); // no event: nothing more is written
    listmode_close();
    const std::string out = ::testing::internal::GetCapturedStdout();
    const std::string f = read_file(dir / "run.orva");
    ASSERT_EQ(f.size(), static_cast<size_t>(TARUX_RECORD_BYTES));
    EXPECT_EQ(hex(f.substr(0, 8)), "c6 c9 d3 c5 c8 c5 c1 c4 "); // FILEHEAD
    EXPECT_EQ(hex(f.substr(32, 24)),
              "00 78 00 00 00 00 01 01 00 00 00 00 00 00 00 01 40 40 40 40 40 40 00 00 ");
    EXPECT_EQ(hex(f.substr(56, 30)), "f2 f9 d4 c1 d9 f9 f5 40 00 00 fc 33 40 40 40 40 40 40 40 "
                                     "40 d2 c5 d3 e3 c1 d9 40 40 00 4e ");
    std::string title(80, '\x40');
    asc2ibm_string("listmode test", title.data(), 80);
    EXPECT_EQ(f.substr(86, 80), title);
    EXPECT_EQ(f.substr(166, 34), std::string(34, '\x40'));
    const std::string params = "1.500000 0.000000 0.000000 0.000000 0.000000 0.000000 0.000000 "
                               "0.000000 0.000000 0.000000 1.000000 1.000000 1.000000 1.000000 "
                               "1.000000 1.000000 1.000000 1.000000 1.000000 1.000000";
    EXPECT_EQ(f.substr(200, params.size() + 1), params + std::string(1, '\0'));
    EXPECT_EQ(f.substr(200 + params.size() + 1),
              std::string(TARUX_RECORD_BYTES - 201 - params.size(), '\x40'));

    EXPECT_NE(out.find("\n\n***********************************\n***    tarux listmode output   "
                       "****\n***********************************\n"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("\n**** listmode file:" + (dir / "run.orva").string() + " ****\n\n"),
              std::string::npos);
    EXPECT_NE(out.find(hex(f.substr(0, 200))), std::string::npos); // the dump
}

TEST_F(ListMode, TaruxNamedFileAndParametersThatDoNotFit) {
    // the name is taken in the working directory, with ORVA. in front of it
    opt.tarux_filename = "x";
    for (int i = 0; i < 20; ++i) opt.tarux_parameter[i] = 1e300;
    const fs::path cwd = fs::current_path();
    fs::current_path(dir);
    ::testing::internal::CaptureStdout();
    const int rc = setup(1);
    listmode_close();
    ::testing::internal::GetCapturedStdout();
    fs::current_path(cwd);
    ASSERT_EQ(rc, 0);
    EXPECT_FALSE(fs::exists(dir / "run.orva"));
    const std::string f = read_file(dir / "ORVA.x");
    // twenty 308-digit numbers are cut at the record's end, which keeps a NUL
    ASSERT_EQ(f.size(), static_cast<size_t>(TARUX_RECORD_BYTES));
    EXPECT_EQ(f.back(), '\0');
    EXPECT_EQ(f.find('\0', 200), static_cast<size_t>(TARUX_RECORD_BYTES - 1));
}

TEST_F(ListMode, TaruxEventWordsLimitsAndRange) {
    ::testing::internal::CaptureStdout();
    ASSERT_EQ(setup(1), 0);
    double t[N_PARTICLE];
    // ray 1: one save point, no range
    listmode_ray_start();
    ray(t);
    t[P_X] = 1.2345;
    t[P_XP] = -0.5;
    t[P_Y] = 4.0;   // 40000 is limited to 32767
    t[P_YP] = -5.0; // -50000 is limited to -32767 (8001)
    t[P_T] = 0.1;
    t[P_M] = 11.9999;
    listmode_save(1, 1, 0, t, 1.0, 10);
    listmode_end_ray(1);
    // ray 2: two save points, a range at the second
    listmode_ray_start();
    ray(t);
    listmode_save(1, 1, 0, t, 1.0, 10);
    t[P_RANGE] = 2.5;
    t[P_X] = -0.5;
    listmode_save(2, 2, 0, t, 1.0, 10);
    listmode_end_ray(2);
    // ray 3: lost before its save element
    listmode_ray_start();
    listmode_end_ray(0);
    listmode_end_run();
    listmode_close();
    ::testing::internal::GetCapturedStdout();

    const std::string f = read_file(dir / "run.orva");
    ASSERT_EQ(f.size(), 2u * TARUX_RECORD_BYTES);
    std::string head(32, '\x40');
    asc2ibm_string("WRITTEN BY TRUMVEL V.01/65", head.data(), 32);
    EXPECT_EQ(f.substr(TARUX_RECORD_BYTES, 32), head);
    EXPECT_EQ(hex(f.substr(TARUX_RECORD_BYTES + 32, 12)), "0f a2 00 03 00 00 01 01 00 00 00 01 ");

    const std::vector<unsigned> ray1 = {14, 12345, 60536, 32767, 0x8001, 32767, 1000, 12,
                                        6,  0,     0,     0,     0,      0,     15000};
    for (size_t i = 0; i < ray1.size(); ++i) EXPECT_EQ(word(f, 1, 22 + int(i)), ray1[i]) << i;
    // ray 2: 2 x 14 words and the range word
    EXPECT_EQ(word(f, 1, 37), 29u);
    EXPECT_EQ(word(f, 1, 38), 1000u);              // x = 0.1
    EXPECT_EQ(word(f, 1, 38 + 14), 60536u);        // x = -0.5 at save point 2
    EXPECT_EQ(word(f, 1, 38 + 28), 25000u);        // range 2.5
    EXPECT_EQ(word(f, 1, 37 + 30), 0u);            // end of the data
    EXPECT_EQ(listmode.tarux_buffer_pos, 37 + 30); // ray 3 added nothing
}

TEST_F(ListMode, TaruxOffsetsAndScales) {
    opt.tarux_parameter[0] = 1.0;  // o0
    opt.tarux_parameter[10] = 2.0; // c0
    opt.tarux_parameter[9] = 0.5;  // o9: energy deposit
    opt.tarux_parameter[19] = 2.0; // c9
    opt.tarux_parameter[16] = 0.0; // c6 = 0 would divide by zero: packs as 1
    ::testing::internal::CaptureStdout();
    ASSERT_EQ(setup(1), 0);
    double t[N_PARTICLE];
    listmode_ray_start();
    ray(t);
    t[P_X] = 1.2345;
    t[P_RANGE] = 0.25;
    listmode_save(1, 1, 0, t, 1.0, 10);
    listmode_end_ray(1);
    listmode_end_run();
    listmode_close();
    ::testing::internal::GetCapturedStdout();
    const std::string f = read_file(dir / "run.orva");
    EXPECT_EQ(word(f, 1, 22), 15u);
    EXPECT_EQ(word(f, 1, 23), 1172u); // (1.2345 - 1) * 10000 / 2
    EXPECT_EQ(word(f, 1, 36), 5000u); // (1.5 - 0.5) * 10000 / 2
    EXPECT_EQ(word(f, 1, 37), 2500u); // range with c6 taken as 1
}

TEST_F(ListMode, TaruxRecordFullStartsNext) {
    ::testing::internal::CaptureStdout();
    ASSERT_EQ(setup(1), 0);
    double t[N_PARTICLE];
    // 15 words an event: 134 fit between word 22 and the end word at 2046
    for (int r = 0; r < 135; ++r) {
        listmode_ray_start();
        ray(t);
        t[P_X] = 0.0001 * r + 0.00002;
        listmode_save(1, 1, 0, t, 1.0, 10);
        listmode_end_ray(1);
    }
    listmode_end_run();
    listmode_close();
    ::testing::internal::GetCapturedStdout();
    const std::string f = read_file(dir / "run.orva");
    ASSERT_EQ(f.size(), 3u * TARUX_RECORD_BYTES);
    EXPECT_EQ(word(f, 1, 21), 1u); // record number 1
    EXPECT_EQ(word(f, 1, 22 + 15 * 133), 14u);
    EXPECT_EQ(word(f, 1, 23 + 15 * 133), 133u);
    EXPECT_EQ(word(f, 1, 22 + 15 * 134), 0u); // end word of the full record
    EXPECT_EQ(word(f, 2, 21), 2u);            // record number 2
    EXPECT_EQ(word(f, 2, 22), 14u);
    EXPECT_EQ(word(f, 2, 23), 134u);
    EXPECT_EQ(word(f, 2, 37), 0u);
}

TEST_F(ListMode, TaruxKeepsFifteenSavePoints) {
    opt.ntuple_num = 17;
    ::testing::internal::CaptureStdout();
    ASSERT_EQ(setup(1), 0);
    double t[N_PARTICLE];
    listmode_ray_start();
    ray(t);
    for (int s = 1; s <= 17; ++s) {
        t[P_X] = 0.0001 * s + 0.00002;
        listmode_save(s, s, 0, t, 1.0, 10);
    }
    listmode_end_ray(17);
    listmode_end_run();
    listmode_close();
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("\n**** save keywords can be used 15 times ******\n"), std::string::npos);
    const std::string f = read_file(dir / "run.orva");
    EXPECT_EQ(word(f, 1, 22), 14u * 15u);
    EXPECT_EQ(word(f, 1, 23 + 14 * 14), 15u);
    EXPECT_EQ(word(f, 1, 23 + 14 * 15), 0u);
    EXPECT_FALSE(run.b_error);
}

TEST_F(ListMode, OutputFileThatCannotBeCreated) {
    const fs::path missing = dir / "no" / "such";
    opt.b_listmode = 1;
    ::testing::internal::CaptureStdout();
    const double a[FRAGMENT_ROWS] = {};
    const int z[FRAGMENT_ROWS] = {};
    int rc = listmode_setup((missing / "run.asc").string(), (missing / "run.orva").string(), "", 1,
                            0, 0, 0, 0, a, z);
    std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(rc, -11);
    EXPECT_NE(out.find("\n******* cannot open ORVA file *******\n"), std::string::npos);
    for (int kind : {5, 6}) {
        opt.b_listmode = kind;
        ::testing::internal::CaptureStdout();
        rc = listmode_setup((missing / "run.asc").string(), (missing / "run.orva").string(), "", 1,
                            0, 0, 0, 0, a, z);
        out = ::testing::internal::GetCapturedStdout();
        EXPECT_EQ(rc, -11);
        EXPECT_NE(out.find(kind == 5 ? "\n******* cannot open ascii listmode output file *******\n"
                                     : "\n******* cannot open gzipped ascii listmode output file "
                                       "*******\n"),
                  std::string::npos)
            << out;
    }
}

// --- ASCII files ------------------------------------------------------------------------

const char* const COLUMNS =
    "*save point, fragment, teilchen(1-14): x[cm], x'[mrad], y[cm], y'[mrad], energy[AMeV], "
    "time[us], mass[amu], z, electrons, nf/nsf, range[mg/cm2], tof[us], deltaE[MeV], weight, "
    "Brho[Tm]\n";
const char* const COLUMNS_GZ =
    "*save point, fragment, teilchen(1-14): x[cm], x'[mrad], y[cm], y'[mrad], energy[AMeV], "
    "time[us], mass[amu], z, electrons, nf/nsf, range[mg/cm2], tof[us], deltaE[MeV],weight, "
    "Brho[Tm]\n";

TEST_F(ListMode, AsciiAndGzippedHeadersAndLines) {
    double a[FRAGMENT_ROWS] = {};
    int z[FRAGMENT_ROWS] = {};
    a[2] = 36.0;
    z[2] = 16;
    a[3] = 35.97;
    z[3] = 17;
    double t[N_PARTICLE];
    ray(t);
    const double brho =
        3.1071306 * (12.0 * std::sqrt(100.0 * (100.0 + 1862.9880856))) / 6.0 / 931.4940428;
    char data[256];
    snprintf(data, sizeof data,
             "  2   1  1.000000e-01 -2.000000e-01  3.000000e-01  4.000000e-01  1.000000e+02  "
             "5.000000e-02  1.200000e+01  6.000000e+00  0.000000e+00  5.000000e-01  "
             "0.000000e+00  7.000000e-02  1.500000e+00  2.500000e-02 %13.6e\n",
             brho);
    for (int kind : {5, 6}) {
        ::testing::internal::CaptureStdout();
        ASSERT_EQ(setup(kind, 3, 40.0, 20, 38.0, 18, a, z), 0);
        listmode_ray_start();
        listmode_save(1, 2, 1, t, 0.5, 10); // weight 0.5 * 0.5 / 10
        listmode_end_ray(2);
        listmode_close();
        const std::string out = ::testing::internal::GetCapturedStdout();
        if (kind == 5) {
            EXPECT_NE(out.find("***  ASCII listmode output     ****"), std::string::npos);
            EXPECT_EQ(read_file(dir / "run.asc"),
                      std::string("********** KELTAR ascii listmode output file ********* 3\n"
                                  "*(mass,charge): primary, fragment1, 2....\n"
                                  "40.000000 20 38.000000 18 36.000000 16 35.970000 17\n") +
                          COLUMNS + data);
            fs::remove(dir / "run.asc");
        } else {
            EXPECT_NE(out.find("** Gzipped ASCII listmode output***"), std::string::npos);
            EXPECT_FALSE(fs::exists(dir / "run.asc"));
            EXPECT_EQ(gunzipped(dir / "run.asc.gz"),
                      std::string("********** KELTAR ascii listmode output file *********\n"
                                  "*(mass,charge): primary, fragment1, 2....\n"
                                  "40.000000 20 38.000000 18 36 16 36 17\n") +
                          COLUMNS_GZ + data);
        }
    }
}

// --- ntuples and hooks --------------------------------------------------------------------

TEST(AsciiLine, EveryValueAsPrintfWritesIt) {
    const double tiny = std::numeric_limits<double>::denorm_min();
    const double tricky[] = {0.0,
                             -0.0,
                             1.0,
                             -1.0,
                             9.9999995,
                             9.9999994999,
                             1.0000005,
                             0.5e-6,
                             1.5e-7,
                             2.5,
                             123456.5,
                             1234565.0,
                             -1000.0,
                             1e100,
                             -1e-100,
                             1e300,
                             std::numeric_limits<double>::max(),
                             -std::numeric_limits<double>::max(),
                             std::numeric_limits<double>::min(),
                             tiny,
                             -tiny,
                             4.9406564584124654e-320,
                             std::numeric_limits<double>::infinity(),
                             -std::numeric_limits<double>::infinity(),
                             std::nan(""),
                             -std::nan(""),
                             9.99999949999999e99,
                             0.1,
                             1.0 / 3};
    const int ints[][2] = {{1, 1}, {0, 0}, {20, 999}, {-5, 12}, {1000, -1000}, {INT_MIN, INT_MAX}};
    auto check = [](int a, int b, const double(&v)[ASCII_LINE_VALUES]) {
        char want[512];
        const int n = std::snprintf(want, sizeof want,
                                    "%3d %3d %13.6e %13.6e %13.6e %13.6e %13.6e %13.6e %13.6e "
                                    "%13.6e %13.6e %13.6e %13.6e %13.6e %13.6e %13.6e %13.6e\n",
                                    a, b, v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], v[8],
                                    v[9], v[10], v[11], v[12], v[13], v[14]);
        char got[ASCII_LINE_BYTES];
        const size_t len = format_ascii_line(got, a, b, v);
        return std::string(got, len) == std::string(want, size_t(n));
    };
    // every tricky value in every column at least once
    const size_t count = std::size(tricky);
    for (size_t shift = 0; shift < count; ++shift) {
        double v[ASCII_LINE_VALUES];
        for (int i = 0; i < ASCII_LINE_VALUES; ++i) v[i] = tricky[(shift + size_t(i)) % count];
        const int* ab = ints[shift % std::size(ints)];
        EXPECT_TRUE(check(ab[0], ab[1], v)) << shift;
    }
    // random bit patterns (every exponent, NaN payloads) and random values
    // of ordinary size, with ties of the sixth decimal made likely
    std::mt19937_64 gen(2024);
    std::uniform_real_distribution<double> mantissa(-10, 10);
    std::uniform_int_distribution<int> exponent(-30, 30);
    int failures = 0;
    for (int line = 0; line < 20000 && failures < 5; ++line) {
        double v[ASCII_LINE_VALUES];
        for (int i = 0; i < ASCII_LINE_VALUES; ++i) {
            if (i % 3 == 0) {
                const std::uint64_t bits = gen();
                std::memcpy(&v[i], &bits, sizeof bits);
            } else if (i % 3 == 1) {
                v[i] = mantissa(gen) * std::pow(10.0, exponent(gen));
            } else {
                v[i] = std::round(mantissa(gen) * 2e6) / 2e6 * std::pow(10.0, exponent(gen));
            }
        }
        const int a = int(gen() % 2000) - 1000, b = int(gen() % 100000);
        if (!check(a, b, v)) ++failures;
    }
    EXPECT_EQ(failures, 0);
}

TEST_F(ListMode, ColumnWiseSetUpCapsSaveCountAndBooksTheTree) {
    // no histogram file open: the booking reports it, the set-up still succeeds
    close_root();
    opt.ntuple_num = 17;
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(setup(2), 0);
    std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(out, "\n\n***********************************\n"
                   "***   NTUPLE listmode output   ****\n"
                   "***********************************\n"
                   "\n**** save keywords can be used 15 times ******\n"
                   "OPEN_CWNTUPLE:error, hbook file was not opened\n");
    EXPECT_EQ(opt.ntuple_num, 15);

    // with the file open the column-wise ntuple is booked quietly
    opt.ntuple_num = 14;
    ASSERT_EQ(open_root((dir / "run").string().c_str()), 0);
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(setup(2), 0);
    out = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(out.find("save keywords"), std::string::npos);
    EXPECT_EQ(out.find("OPEN_CWNTUPLE"), std::string::npos);
    EXPECT_EQ(opt.ntuple_num, 14);
    close_root();
    EXPECT_NE(read_file(dir / "run.hbk").find("cwntuple"), std::string::npos);
}

TEST_F(ListMode, ColumnWiseRecordAndRowCopies) {
    opt.b_listmode = 2;
    double t[N_PARTICLE];
    ray(t);
    listmode_ray_start();
    EXPECT_EQ(n_teilchen.record_length, 0);
    for (int s = 1; s <= 16; ++s) listmode_save(s, s, 0, t, 2.0, 4);
    EXPECT_EQ(n_teilchen.record_length, CWN_SAVE_POINTS); // the 16th is not kept
    EXPECT_FLOAT_EQ(n_teilchen.ratio[14], 0.25f);
    EXPECT_FLOAT_EQ(n_teilchen.tof[0], 0.07f);
    EXPECT_FLOAT_EQ(n_teilchen.de[0], 1.5f);
    EXPECT_NEAR(n_teilchen.brho[0], 2.9558, 1e-3);
    listmode_end_ray(16);

    opt.b_listmode = 4;
    listmode_ray_start();
    listmode_save(3, 1, 0, t, 2.0, 4);
    const float* f = listmode.f_teilchen;
    EXPECT_FLOAT_EQ(f[0], 0.1f);
    EXPECT_FLOAT_EQ(f[9], 0.5f);      // entry 10
    EXPECT_FLOAT_EQ(f[12], 1.5f);     // entry 13
    EXPECT_NEAR(f[13], 2.9558, 1e-3); // the rigidity in place of entry 14
    EXPECT_FLOAT_EQ(f[14], 0.25f);    // the weight
    EXPECT_FLOAT_EQ(f[15], -1000.0f);
}

TEST_F(ListMode, SaveHookCountsAndEndsAtTwentyOne) {
    double t[N_PARTICLE];
    ray(t);
    t[P_RANGE] = 7.5;
    ::testing::internal::CaptureStdout();
    for (int i = 1; i <= 20; ++i) sisave(t);
    EXPECT_FALSE(run.b_error);
    EXPECT_EQ(listmode.d_stra, 7.5);
    t[P_RANGE] = 9.0;
    sisave(t);
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_TRUE(run.b_error);
    EXPECT_EQ(out, "     sisave: innerne daten felder ueberschritten i_store =    21\n");
    EXPECT_EQ(listmode.d_stra, 7.5);
    siend();
    EXPECT_EQ(listmode.i_store, 0);
    listmode.d_stra = 3.0;
    listmode_end_fragment();
    EXPECT_EQ(listmode.d_stra, 0.0);
}

// --- list-mode input ------------------------------------------------------------------------

// A data line as the ASCII output writes it: save point, fragment, entries 1
// to 13 (x and the energy given, the rest fixed), weight, rigidity.
std::string record(int isave, int fragment, double x, double energy, int fields = 17) {
    char b[300];
    snprintf(b, sizeof b,
             "%3d %3d %13.6e  2.0e-01  3.0e-01  4.0e-01 %13.6e  5.0e-02  1.2e+01  6.0e+00  "
             "1.0e+00  7.5e-01  2.5e+00  8.0e-02  1.5e+00  2.5e-02  1.7e+00",
             isave, fragment, x, energy);
    std::istringstream in(b);
    std::string w, line;
    for (int i = 0; i < fields && in >> w; ++i) line += (i ? " " : "") + w;
    return line + "\n";
}

const char* const HEAD = "********** KELTAR ascii listmode output file ********* 2\n"
                         "*(mass,charge): primary, fragment1, 2....\n";

class ListInput : public ListMode {
  protected:
    double d_ab = 0, d_ebeam = 0;
    int i_zb = 0;
    std::string out;

    void use(const std::string& text, int isave, int fragment, bool gz = false) {
        const fs::path p = dir / (gz ? "in.asc.gz" : "in.asc");
        if (gz) {
            ChildPipe c;
            ASSERT_TRUE(gzip_open(p.string(), c));
            std::fwrite(text.data(), 1, text.size(), c.fp);
            ASSERT_EQ(child_close(c), 0);
        } else {
            write_file(p, text);
        }
        read_settings.read_filename = p.string();
        read_settings.read_file_format = gz ? 6 : 5;
        read_settings.read_file_isave = isave;
        read_settings.read_file_fragment = fragment;
    }
    int setup_input() {
        ::testing::internal::CaptureStdout();
        const int rc = listmode_input_setup(&d_ab, &i_zb, &d_ebeam);
        out = ::testing::internal::GetCapturedStdout();
        return rc;
    }
    // x of the next ray, or the read's result code when it is not 0.
    double next_x(int* rc_out = nullptr, long l_run = 1) {
        double t[N_PARTICLE];
        for (double& v : t) v = NOT_SET;
        t[P_DE] = 0.0;
        t[P_BRHO] = 0.0;
        ::testing::internal::CaptureStdout();
        const int rc = listmode_read(t, l_run);
        out = ::testing::internal::GetCapturedStdout();
        if (rc_out) *rc_out = rc;
        if (rc == 0) {
            EXPECT_EQ(t[0], NOT_SET);
            EXPECT_EQ(t[P_DE], 0.0); // entries 13 and 14 keep their ray-start values
            EXPECT_EQ(t[P_BRHO], 0.0);
            EXPECT_EQ(t[P_W], 0.75); // the weight factor, not the reported weight
            EXPECT_EQ(t[P_RANGE], 2.5);
            EXPECT_EQ(t[P_TOF], 0.08);
        }
        return rc == 0 ? t[P_X] : NAN;
    }
};

TEST_F(ListInput, RecordsCycleThroughTheFileWithReopening) {
    for (bool gz : {false, true}) {
        SCOPED_TRACE(gz ? "gzipped" : "plain");
        d_ab = 0;
        i_zb = 0;
        use(std::string(HEAD) + "40.0 20 38.0 18 36 16\n" + record(1, 1, 1, 100) +
                record(2, 1, 9, 50) + record(1, 2, 8, 60) + "* a comment\n" + record(1, 1, 2, 101) +
                record(1, 1, 3, 102),
            1, 1, gz);
        ASSERT_EQ(setup_input(), 0) << out;
        EXPECT_EQ(d_ab, 38.0);
        EXPECT_EQ(i_zb, 18);
        EXPECT_EQ(d_ebeam, 100.0);
        EXPECT_EQ(next_x(), 2.0);
        EXPECT_EQ(next_x(), 3.0);
        EXPECT_EQ(next_x(), 1.0);
        EXPECT_EQ(out, "ASCII listmode input file is closed and reopened.\n");
        EXPECT_EQ(next_x(), 2.0);
        EXPECT_EQ(out, "");
        EXPECT_EQ(next_x(), 3.0);
        listmode_input_close();
    }
}

TEST_F(ListInput, AnyFragmentTakesTheBeamPair) {
    use(std::string(HEAD) + "40.0 20 38.0 18\n" + record(2, 0, 1, 100) + record(1, 0, 7, 99) +
            record(2, 1, 2, 90),
        2, -1);
    ASSERT_EQ(setup_input(), 0);
    EXPECT_EQ(d_ab, 40.0);
    EXPECT_EQ(i_zb, 20);
    EXPECT_EQ(d_ebeam, 100.0);
    EXPECT_EQ(next_x(), 2.0);
    EXPECT_EQ(next_x(), 1.0);
}

TEST_F(ListInput, MissingPairKeepsTheBeam) {
    use(std::string(HEAD) + "40.0 20 38.0 18\n" + record(0, 2, 1, 100), 0, 2);
    d_ab = 0;
    i_zb = 0;
    ASSERT_EQ(setup_input(), 0);
    EXPECT_EQ(d_ab, 0.0);
    EXPECT_EQ(i_zb, 0);
}

TEST_F(ListInput, LongPairLineIsReadWhole) {
    std::string pairs = "40.000000 20";
    for (int f = 1; f <= 30; ++f)
        pairs.append(" ")
            .append(std::to_string(40 - f))
            .append(".000000 ")
            .append(std::to_string(f));
    ASSERT_GT(pairs.size(), 254u);
    // a remnant of a cut line must not pass for a record either
    use(std::string(HEAD) + pairs + "\n" + record(1, 30, 4, 80), 1, 30);
    ASSERT_EQ(setup_input(), 0) << out;
    EXPECT_EQ(d_ab, 10.0);
    EXPECT_EQ(i_zb, 30);
    EXPECT_EQ(d_ebeam, 80.0);
}

TEST_F(ListInput, SetUpFailures) {
    struct Case {
        std::string text;
        bool gz;
        std::string message;
    };
    const std::vector<Case> cases = {
        // the first matching record decides, even when later ones would do
        {std::string(HEAD) + "40 20\n" + record(1, 1, 1, -5) + record(1, 1, 2, 100), false,
         "no data are in the listmode input file for isave=1, fragment=1\n"},
        {std::string(HEAD) + "40 20\n" + record(2, 1, 1, 100), true,
         "line: " + record(2, 1, 1, 100).substr(0, record(2, 1, 1, 100).size() - 1) +
             " \n-1000.000000\nno data are in the listmode input file for isave=1, "
             "fragment=1\n"},
        {std::string(HEAD) + "40 20\n" + record(2, 1, 1, 100) + record(1, 1, 1, 100, 12), false,
         "Read: illegal data format at line 1 in "},
        {std::string(HEAD) + "40 20\n" + record(1, 1, 1, NAN), false,
         "no data are in the listmode input file"},
    };
    for (const Case& c : cases) {
        use(c.text, 1, 1, c.gz);
        EXPECT_EQ(setup_input(), -11);
        EXPECT_NE(out.find(c.message), std::string::npos) << out;
        listmode_input_close();
    }
    for (int format : {5, 6}) {
        read_settings.read_filename = (dir / "missing.asc").string();
        read_settings.read_file_format = format;
        EXPECT_EQ(setup_input(), -11);
        EXPECT_EQ(out, std::string(format == 5 ? "\n******* cannot open ascii listmode output file "
                                                 "*******\n"
                                               : "\n******* cannot open gzipped ascii listmode "
                                                 "output file *******\n") +
                           "filename=" + read_settings.read_filename + "\n" +
                           "listmode input file " + read_settings.read_filename +
                           " cannot be opened: No such file or directory\n");
    }
}

// A list-mode input that exists but cannot be read whole is named with what
// failed, never reported as a file without matching records.
TEST_F(ListInput, UnreadableInputIsNamedWithTheCause) {
    struct Case {
        const char* name;
        bool gz;
        std::function<void(const fs::path&)> make;
        std::string why;
    } cases[] = {
        {"directory", false, [](const fs::path& p) { fs::create_directory(p); },
         " is a directory\n"},
        {"directory gz", true, [](const fs::path& p) { fs::create_directory(p); },
         " is a directory\n"},
        {"empty", false, [](const fs::path& p) { write_file(p, ""); }, " is empty\n"},
        {"empty gz", true, [](const fs::path& p) { write_file(p, ""); }, " is empty\n"},
        {"not gzip", true, [](const fs::path& p) { write_file(p, std::string(HEAD) + "40 20\n"); },
         " is not a valid gzip file (gunzip -c exit status 1)\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path p = dir / (std::string(c.name) + ".asc");
        c.make(p);
        read_settings.read_filename = p.string();
        read_settings.read_file_format = c.gz ? 6 : 5;
        EXPECT_EQ(setup_input(), -11);
        EXPECT_NE(out.find("listmode input file " + p.string() + c.why), std::string::npos) << out;
        EXPECT_EQ(out.find("no data are in"), std::string::npos) << out;
        listmode_input_close();
    }
}

// A compressed input cut short (here inside its trailer, so that every
// record still comes out): the records are used, and the cut is noticed
// when the stream runs out rather than taken for the end of the data; the
// run then ends with the rays read.
TEST_F(ListInput, CutCompressedInputEndsTheRunAtItsEnd) {
    use(std::string(HEAD) + "40 20\n" + record(1, 1, 1, 100) + record(1, 1, 2, 100), 1, 1, true);
    const fs::path p = read_settings.read_filename;
    const std::string bytes = read_file(p);
    write_file(p, bytes.substr(0, bytes.size() - 4));
    ASSERT_EQ(setup_input(), 0);
    EXPECT_EQ(next_x(nullptr, 1), 2.0);
    int rc = 0;
    next_x(&rc, 2);
    EXPECT_EQ(rc, LISTMODE_RUN_ENDS);
    const std::string why = "the listmode input file " + p.string() +
                            " is cut: gunzip -c reports the compressed stream cut or damaged "
                            "(exit status 1)";
    EXPECT_EQ(run.failed_output, -28);
    EXPECT_EQ(run.failed_output_why, why);
    EXPECT_NE(out.find(why + "\n"), std::string::npos) << out;
    listmode_input_close();
}

TEST_F(ListInput, ShortLineEndsTheFragmentAndReadingGoesOn) {
    use(std::string(HEAD) + "40 20\n" + record(1, 1, 1, 100) + record(1, 1, 2, 100) +
            record(1, 1, 9, 100, 12) + record(1, 1, 3, 100),
        1, 1);
    ASSERT_EQ(setup_input(), 0);
    EXPECT_EQ(next_x(nullptr, 1), 2.0);
    int rc = 0;
    EXPECT_TRUE(std::isnan(next_x(&rc, 2)));
    EXPECT_EQ(rc, LISTMODE_FRAGMENT_ENDS);
    EXPECT_EQ(out,
              "Read: illegal data format at line 2 in " + read_settings.read_filename + "\nline: " +
                  record(1, 1, 9, 100, 12).substr(0, record(1, 1, 9, 100, 12).size() - 1) + " \n");
    EXPECT_EQ(next_x(), 3.0);
}

TEST_F(ListInput, ReopeningFailures) {
    const std::string good = std::string(HEAD) + "40 20\n" + record(1, 1, 1, 100);
    struct Case {
        std::string replacement; // empty: the file is removed
        std::string message;
    };
    const std::vector<Case> cases = {
        {"", ""},
        {std::string(HEAD) + "40 20\n", "cannot read listmode input file "},
        // a whole pass without a matching record ends the run instead of
        // going round forever
        {std::string(HEAD) + "40 20\n" + record(2, 1, 1, 100),
         "no data are in the listmode input file for isave=1, fragment=1\n"},
    };
    for (const Case& c : cases) {
        use(good, 1, 1);
        ASSERT_EQ(setup_input(), 0);
        fs::remove(read_settings.read_filename); // the open stream keeps the old file
        if (!c.replacement.empty()) write_file(read_settings.read_filename, c.replacement);
        int rc = 0;
        next_x(&rc);
        EXPECT_EQ(rc, -28);
        EXPECT_EQ(out.rfind("ASCII listmode input file is closed and reopened.\n", 0), 0u);
        EXPECT_NE(out.find(c.message), std::string::npos) << out;
        listmode_input_close();
    }
}

} // namespace
