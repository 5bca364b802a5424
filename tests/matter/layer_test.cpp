// The matter layer on exact spline fixtures (range R = a E^2, so the exit
// energy after t mg/cm2 is sqrt(E0^2 - t/a) whatever the sub-steps), the
// charge-changing collisions and the fit files.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <string>

#include "core/keltar.h"
#include "core/options.h"
#include "core/random.h"
#include "matter/charge_states.h"
#include "matter/geometry.h"
#include "matter/layer.h"
#include "matter/registry.h"
#include "spline_fixture.h"
#include "util/child_process.h"

using namespace keltar;
namespace fs = std::filesystem;

namespace {

// Projectile of the fixtures: its mass equals the tabulated one, so the
// tables see the layer's own thickness.
constexpr int ZP = 10;
const double AP = fixture::mass_of(ZP);
const double A_RANGE = fixture::a_of(ZP);

double exit_energy(double e0, double t) {
    return std::sqrt(e0 * e0 - t / A_RANGE);
}

struct RandomState {
    int seed;
    GaussCache cache;
    static RandomState now() { return {iseed, gauss_cache}; }
    void restore() const {
        iseed = seed;
        gauss_cache = cache;
    }
    bool operator==(const RandomState& o) const {
        return seed == o.seed && cache.flag == o.cache.flag && cache.r == o.cache.r &&
               cache.u2 == o.cache.u2;
    }
};

void start_random(int seed) {
    random_initialize(seed);
    gauss_cache = GaussCache{};
}

// A fit file in the fixed-column format.
std::string fit_header(int zp, int zt) {
    char buf[80];
    snprintf(buf, sizeof buf, "Zp= %3d  target=%3d\n", zp, zt);
    return std::string("test fit\nsecond line\n") + buf;
}
std::string interval_line(int k) {
    char buf[80];
    snprintf(buf, sizeof buf, "energy interval:%3d\n", k);
    return buf;
}
std::string e_in_line(int q, int delta, double c0, double c1 = 0, double c2 = 0) {
    char buf[80];
    snprintf(buf, sizeof buf, " e_in=%3d  %2d    %15.7e%15.7e%14.6e\n", q, delta, c0, c1, c2);
    return buf;
}
// Constant cross sections in every interval.
std::string constant_fit(int zp, int zt, const std::vector<std::tuple<int, int, double>>& rows) {
    std::string s = fit_header(zp, zt);
    for (int k = 1; k <= 8; ++k) {
        s += interval_line(k);
        for (auto [q, d, c] : rows) s += e_in_line(q, d, c);
    }
    return s;
}

struct Layer : testing::Test {
    static fs::path dir;
    static void SetUpTestSuite() {
        dir = fixture::temp_dir("layer");
        materials.reset();
        run.splines_dir = (dir / "plain").string() + "/";
        run.data_dir = (dir / "data").string() + "/";
        fs::create_directories(dir / "data");
        opt.enlos_compress = 0;
        fixture::write_material(dir / "plain", 6, {{6, 1.0, 78.0, 12.011}});
        fixture::write_material(dir / "plain", 203,
                                {{6, 1.0, 57.4, 12.011}, {1, 2.0, 57.4, 1.008}});
        testing::internal::CaptureStdout();
        sirera(12, 6);
        sirera(0, 203);
        testing::internal::GetCapturedStdout();
    }
    static void TearDownTestSuite() {
        materials.reset();
        charge_changing.reset();
        fs::remove_all(dir);
    }
    void SetUp() override {
        charge_changing.reset();
        run.b_check = false;
    }

    // A ray of the fixture projectile at energy e, with Q electrons.
    static void ray(double* t, double e, int q = 0, double w = 1.0) {
        for (int i = 0; i < N_PARTICLE; ++i) t[i] = 0;
        t[P_X] = 0.1, t[P_XP] = 2.0, t[P_Y] = -0.2, t[P_YP] = 1.0;
        t[P_E] = e, t[P_M] = AP, t[P_Z] = ZP, t[P_ELEC] = q, t[P_W] = w;
        t[P_T] = 7.0, t[P_TOF] = 8.0, t[P_DE] = 99.0;
    }
    // A slab of carbon (rho mg/cm3, g1 cm) through matter(), straggling off.
    static int slab(double* t, double rho, double g1, double chstr = 0.0, int zm = 6, int am = 12) {
        int err = -1;
        matter(t, am, zm, rho, GEO_SLAB, g1, 0, 0, 0, 0, 0, 0.0, 0.0, chstr, 42700.0, &err);
        return err;
    }
};
fs::path Layer::dir;

} // namespace

TEST_F(Layer, ExitEnergyFollowsTheRangeSpline) {
    struct Case {
        double e0, rho, g1;
    } cases[] = {{100.0, 10.0, 0.5}, {300.0, 20.0, 1.0}, {50.0, 1.85, 1.0}, {800.0, 100.0, 2.0}};
    for (const Case& c : cases) {
        double t[N_PARTICLE];
        ray(t, c.e0, 3);
        ASSERT_EQ(slab(t, c.rho, c.g1), 0);
        double path, dz;
        geomet(0.1, 2.0, -0.2, 1.0, GEO_SLAB, c.g1, 0, 0, 0, 0, 0, &path, &dz);
        const double thick = path * c.rho;
        EXPECT_NEAR(thick, c.rho * c.g1, c.rho * c.g1 * 1e-5); // slopes of a few mrad
        const double e = exit_energy(c.e0, thick);
        EXPECT_NEAR(t[P_E], e, 2e-5 * c.e0) << c.e0;
        EXPECT_NEAR(t[P_DE], (c.e0 - t[P_E]) * AP, 1e-9);
        // straggling off: slopes kept, the ray moves along them over the extent
        EXPECT_EQ(t[P_XP], 2.0);
        EXPECT_EQ(t[P_YP], 1.0);
        EXPECT_NEAR(t[P_X], 0.1 + 2.0 * dz / 1000.0, 1e-12);
        EXPECT_NEAR(t[P_Y], -0.2 + 1.0 * dz / 1000.0, 1e-12);
        EXPECT_EQ(t[P_ELEC], 3);
        EXPECT_EQ(t[P_T], 7.0);
        EXPECT_EQ(t[P_TOF], 8.0);
        EXPECT_DOUBLE_EQ(t[P_W], ueberl(AP, ZP, 12, 6, thick, c.e0, t[P_E]));
        EXPECT_LT(t[P_W], 1.0);
    }
}

TEST_F(Layer, DrawsThreeNormalsPerLayerAndNoneWhenTheIonStops) {
    double t[N_PARTICLE];
    start_random(12345);
    RandomState before = RandomState::now();
    ray(t, 200.0);
    int err = -1;
    matter(t, 12, 6, 10.0, GEO_SLAB, 1.0, 0, 0, 0, 0, 0, 1.0, 1.0, 0.0, 42700.0, &err);
    EXPECT_EQ(err, 0);
    RandomState after = RandomState::now();
    before.restore();
    for (int i = 0; i < 3; ++i) rnorm();
    EXPECT_TRUE(RandomState::now() == after);
    EXPECT_NE(t[P_XP], 2.0); // straggling on this time

    // thicker than the range (a E0^2 = 4 mg/cm2 at 60 MeV/u): lost, no draws
    before = RandomState::now();
    ray(t, 60.0, 0, 0.5);
    matter(t, 12, 6, 10.0, GEO_SLAB, 1.0, 0, 0, 0, 0, 0, 1.0, 1.0, 0.0, 42700.0, &err);
    EXPECT_EQ(err, 1);
    EXPECT_TRUE(RandomState::now() == before);
    EXPECT_EQ(t[P_E], 0.0);
    EXPECT_NEAR(t[P_DE], 60.0 * AP, 1e-9);
    EXPECT_EQ(t[P_XP], 2.0);
}

TEST_F(Layer, RayThroughTheHoleIsUntouched) {
    double t[N_PARTICLE], t0[N_PARTICLE];
    ray(t, 100.0, 2, 0.7);
    t[P_X] = 0.0, t[P_Y] = 0.0;
    std::copy(t, t + N_PARTICLE, t0);
    int err = -1;
    testing::internal::CaptureStdout();
    run.b_check = true;
    matter(t, 12, 6, 1000.0, GEO_HOLE, 1.0, 0.5, 0, 0, 0, 0, 1.0, 1.0, 1.0, 42700.0, &err);
    run.b_check = false;
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(err, 0);
    for (int i = 0; i < N_PARTICLE; ++i) EXPECT_EQ(t[i], t0[i]) << i;
    EXPECT_NE(out.find("   matter : no matter was hit \n"), std::string::npos);
}

TEST_F(Layer, ZeroWeightSkipsTheSurvivalFactor) {
    double t[N_PARTICLE];
    ray(t, 100.0, 0, 0.0);
    testing::internal::CaptureStdout();
    run.b_check = true;
    slab(t, 10.0, 0.5);
    run.b_check = false;
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(t[P_W], 0.0);
    EXPECT_EQ(out.find("ueberleb"), std::string::npos);
    EXPECT_NE(out.find("   sienwi: sienwi wird abgearbeitet\n"), std::string::npos);
}

TEST_F(Layer, HandlerFluctuatesTheThickness) {
    Slots rows[2] = {};
    double* s = rows[1];
    s[1] = 12, s[2] = 6, s[3] = 10.0, s[9] = GEO_SLAB, s[25] = 42700.0;
    s[26] = 0.5, s[17] = 2, s[18] = 0.1;
    double t[N_PARTICLE];
    ray(t, 100.0);
    t[P_XP] = t[P_YP] = 0.0;
    start_random(777);
    const double n = rnorm();
    start_random(777);
    int err = -1;
    matter_(1, rows, t, &err);
    EXPECT_EQ(err, 0);
    EXPECT_NEAR(t[P_E], exit_energy(100.0, 5.0 * (1.0 + 0.1 * n)), 1e-4);

    s[17] = 3;
    auto [status, out] = fixture::in_child([&] { matter_(1, rows, t, &err); });
    EXPECT_EQ(status, 256 - 58);
    EXPECT_NE(out.find("  elmatter : i_modeu =   3\n"), std::string::npos);
}

TEST_F(Layer, FitFileParsingSkipsRecordsOutsideTheTable) {
    std::string text = fit_header(54, 6);
    text += e_in_line(1, -1, 5.0); // before any interval: skipped
    text += interval_line(2);
    text += e_in_line(0, 1, 1.0, 2.0, 3.0);
    text += e_in_line(22, -2, 4.0);
    text += e_in_line(23, -1, 9.0);         // q > 22
    text += e_in_line(-1, 1, 9.0);          // q < 0
    text += e_in_line(5, 0, 9.0);           // no change
    text += e_in_line(5, 3, 9.0);           // three electrons
    text += " e_in=  5  -1          nan\n"; // not a number
    text += "a comment line that is ignored\n";
    text += interval_line(9); // outside 1..8: the records after it are skipped
    text += e_in_line(3, 1, 9.0);
    text += interval_line(8);
    text += e_in_line(3, 2, 6.0);
    // a long line: its first 61 characters are one record, the rest another
    text += e_in_line(4, 1, 7.0, 0.5, 0.25).substr(0, 61) + " 9999999999\n";
    QsigTable q;
    testing::internal::CaptureStdout();
    XfitParse p = parse_xfit(text.data(), text.size(), "54-06.xfit", q);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(p.zp, 54);
    EXPECT_EQ(p.zt, 6);
    EXPECT_EQ(p.skipped, 7);
    EXPECT_NE(out.find("54-06.xfit record 4 skipped"), std::string::npos) << out;
    EXPECT_NE(out.find("energy interval 9 outside 1 to 8"), std::string::npos) << out;
    EXPECT_NE(out.find("bound electrons outside 0 to 22"), std::string::npos);
    EXPECT_NE(out.find("not -2, -1, 1 or 2"), std::string::npos);
    EXPECT_NE(out.find("not a finite number"), std::string::npos);
    struct Cell {
        int q, j, k;
        double c0, c1, c2;
    } cells[] = {{0, 2, 2, 1.0, 2.0, 3.0},
                 {22, 0, 2, 4.0, 0, 0},
                 {3, 3, 8, 6.0, 0, 0},
                 {4, 2, 8, 7.0, 0.5, 0.25}};
    double total = 0;
    for (auto& a : q)
        for (auto& b : a)
            for (auto& c : b)
                for (double v : c) total += v;
    double expect_total = 0;
    for (const Cell& c : cells) {
        EXPECT_EQ(q[c.q][c.j][0][c.k], c.c0);
        EXPECT_EQ(q[c.q][c.j][1][c.k], c.c1);
        EXPECT_EQ(q[c.q][c.j][2][c.k], c.c2);
        expect_total += c.c0 + c.c1 + c.c2;
    }
    EXPECT_EQ(total, expect_total); // nothing else was stored
}

// A fit that lacks an energy interval, or that ends short of a whole one or
// inside its last record, is said to be incomplete and how; a whole fit is
// whole also without the line end of its last record, and when it holds no
// cross section at all (an ion that keeps its charge). The last record is
// cut when it stops inside the columns of its last coefficient.
TEST_F(Layer, FitFileThatIsNotWholeIsSaidSo) {
    auto fit = [](std::initializer_list<int> intervals, int rows_of_last = 2) {
        std::string s = fit_header(10, 6);
        for (int k : intervals) {
            s += interval_line(k);
            const int rows = k == *(intervals.end() - 1) ? rows_of_last : 2;
            if (rows > 0) s += e_in_line(0, 1, 1.0);
            if (rows > 1) s += e_in_line(1, -1, 2.0);
        }
        return s;
    };
    const std::string whole = fit({1, 2, 3, 4, 5, 6, 7, 8});
    // its last record without its last coefficient (columns 48 to 61) and line end
    const std::string before_c2 = whole.substr(0, whole.size() - 15);
    std::string hydrogen = fit_header(1, 6);
    for (int k = 1; k <= 8; ++k) hydrogen += interval_line(k);
    const struct {
        const char* name;
        std::string text;
        const char* incomplete;
    } cases[] = {
        {"whole", whole, ""},
        {"whole without its last line end", whole.substr(0, whole.size() - 1), ""},
        {"no cross section at all", hydrogen, ""},
        {"intervals left out", fit({1, 2, 3, 5, 7}),
         "lacks the energy intervals 4, 6 and 8 (a fit has 1 to 8)"},
        {"one interval left out", fit({1, 2, 3, 4, 5, 6, 7}),
         "lacks energy interval 8 (a fit has 1 to 8)"},
        {"cut inside the last interval", fit({1, 2, 3, 4, 5, 6, 7, 8}, 1),
         "ends inside energy interval 8 (it gives 1 of the 2 cross sections the other intervals "
         "give)"},
        {"cut after the last interval's line", fit({1, 2, 3, 4, 5}, 0),
         "ends inside energy interval 5 (it gives 0 of the 2 cross sections the other intervals "
         "give); lacks the energy intervals 6 to 8 (a fit has 1 to 8)"},
        {"cut inside the last record", whole.substr(0, whole.size() - 9),
         "ends inside its last record (its last coefficient 0.00 is cut)"},
        // right-aligned to the end of its column, a number is whole however
        // it is written; the same short of the column's end is cut
        {"a plain 0 last, without the line end", before_c2 + "             0", ""},
        {"0.00e+00 last, without the line end", before_c2 + "      0.00e+00", ""},
        {"a plain 0 short of the column's end", before_c2 + "        0",
         "ends inside its last record (its last coefficient 0 is cut)"},
        {"a blank after the last coefficient", before_c2 + "   0.0 ", ""},
        // a wider number that the text cuts at column 61, the end of its
        // columns, is no number there ("3.000000000e-" would be 3.0)
        {"cut at column 61 inside an exponent", before_c2 + " 3.000000000e-",
         "ends inside its last record (its last coefficient 3.000000000e- is cut)"},
        {"cut at column 61 after an exponent's sign", before_c2 + " 1.234567890e+",
         "ends inside its last record (its last coefficient 1.234567890e+ is cut)"},
        {"cut at column 61 after its sign", before_c2 + "             -",
         "ends inside its last record (its last coefficient - is cut)"},
        // and text glued to it is no cut but not a number
        {"text glued on, without the line end", before_c2 + "     3.0e-04cm",
         "line 27: \"3.0e-04cm\" in columns 48 to 61 (c2) is not one number within them"},
    };
    for (const auto& c : cases) {
        QsigTable q;
        testing::internal::CaptureStdout();
        const XfitParse p = parse_xfit(c.text.data(), c.text.size(), "10-06.xfit", q);
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(p.incomplete, c.incomplete) << c.name;
    }
}

// Every number of a fit is read as written or the fit is refused, naming
// the line: a last coefficient written wider than its columns runs on past
// the record's end (61 characters) and is read whole; a number that runs
// into the columns of its neighbour, or begins before its own, would be read
// as another value in either and refuses the fit.
TEST_F(Layer, FitFileNumbersAreReadWholeOrRefused) {
    // a whole fit whose last record (line 27) is the case's
    auto fit = [](const std::string& last) {
        std::string s = fit_header(10, 6);
        for (int k = 1; k <= 8; ++k)
            s += interval_line(k) + e_in_line(0, 1, 1.0) + (k < 8 ? e_in_line(1, -1, 2.0) : last);
        return s;
    };
    // columns 1 to 47: bound electrons 1, change -1, c0 = 2 and c1 = 0
    const std::string to_c1 = e_in_line(1, -1, 2.0).substr(0, 47);
    const std::string to_c0 = to_c1.substr(0, 32);
    const std::string rest_of_c0 = e_in_line(1, -1, 2.0).substr(17);
    const struct {
        const char* name;
        std::string record;
        double c2;              // as read when the fit is taken
        const char* incomplete; // or why it is refused
    } cases[] = {
        {"in its columns", to_c1 + "  3.000000e-04\n", 3e-4, ""},
        {"c2 past column 61", to_c1 + " 3.000000000e-04\n", 3e-4, ""},
        {"c2 past column 61 and a comment", to_c1 + "-3.00000000000e-04 fitted by hand\n", -3e-4,
         ""},
        {"c2 past column 61 with CRLF", to_c1 + " 3.000000000e-04\r\n", 3e-4, ""},
        {"c2 past column 61, the text ending in it", to_c1 + " 3.000000000e-04", 0,
         "ends inside its last record (its last coefficient 3.000000000e-04 is cut)"},
        {"c2 past column 61 with text glued on", to_c1 + " 3.00000000e-04cm2\n", 0,
         "line 27: \"3.00000000e-04cm2\" in columns 48 to 61 (c2) is not one number within "
         "them"},
        {"c1 into the columns of c2", to_c0 + "   0.000000000e+00  3.000000e-04\n", 0,
         "line 27: \"0.000000000e\" in columns 33 to 47 (c1) is not one number within them"},
        {"c0 into the columns of c1",
         to_c0.substr(0, 17) + "  2.00000000000000  0.00e+00  3.000000e-04\n", 0,
         "line 27: \"000  0.00e+00\" in columns 33 to 47 (c1) is not one number within them"},
        {"the bound electrons from column 7", " e_in=101  -1    " + rest_of_c0, 0,
         "line 27: \"101\" in columns 8 to 9 (bound electrons) is not one number within them"},
        {"c0 from column 17",
         " e_in=  1  -1   12.00000000e+00 " + to_c1.substr(32) + "  3.000000e-04\n", 0,
         "line 27: \"12.00000000e+00\" in columns 18 to 32 (c0) is not one number within them"},
        // columns outside every field are blank: what stands there would be
        // passed over, its field read as blank (0) or as what is left in it,
        // and the cross section filed under another electron count
        {"the bound electrons in column 7 alone", " e_in=1    -1    " + rest_of_c0, 0,
         "line 27: \"1\" in column 7 stands outside the columns of every number (bound "
         "electrons 8 to 9, change 12 to 13, c0 18 to 32, c1 33 to 47, c2 48 to 61); ends inside "
         "energy interval 8 (it gives 1 "
         "of the 2 cross sections the other intervals give)"},
        {"the bound electrons in columns 9 to 10", " e_in=  12 -1    " + rest_of_c0, 0,
         "line 27: \"12\" in columns 9 to 10 stands outside the columns of every number (bound "
         "electrons 8 to 9, change 12 to 13, c0 18 to 32, c1 33 to 47, c2 48 to 61)"},
        {"written %4d%3d", " e_in=   1 -1    " + rest_of_c0, 0,
         "line 27: \"1\" in column 10 stands outside the columns of every number (bound "
         "electrons 8 to 9, change 12 to 13, c0 18 to 32, c1 33 to 47, c2 48 to 61); ends inside "
         "energy interval 8 (it gives 1 "
         "of the 2 cross sections the other intervals give)"},
        {"text between the change and c0", " e_in=  1  -1 x  " + rest_of_c0, 0,
         "line 27: \"x\" in column 15 stands outside the columns of every number (bound "
         "electrons 8 to 9, change 12 to 13, c0 18 to 32, c1 33 to 47, c2 48 to 61)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string text = fit(c.record);
        QsigTable q;
        testing::internal::CaptureStdout();
        const XfitParse p = parse_xfit(text.data(), text.size(), "10-06.xfit", q);
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(p.incomplete, c.incomplete);
        if (*c.incomplete) continue;
        EXPECT_EQ(p.skipped, 0);
        const int j = 1; // one electron lost
        EXPECT_EQ(q[1][j][0][8], 2.0);
        EXPECT_EQ(q[1][j][1][8], 0.0);
        EXPECT_EQ(q[1][j][2][8], c.c2);
        EXPECT_EQ(q[1][j][0][7], 2.0); // the records before it as they were
    }
}

TEST_F(Layer, CrossSectionsByEnergyInterval) {
    std::string text = fit_header(10, 6);
    for (int k = 1; k <= 8; ++k) {
        text += interval_line(k);
        text += e_in_line(2, -1, k, 0.5 * k, 0.001 * k);
        text += e_in_line(2, 2, 10.0 * k);
    }
    fixture::write_file(dir / "data" / "10-06.xfit", text);
    testing::internal::CaptureStdout();
    chargecross(10, 6);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out, "<I> read charge exchange cross sections 10-06.xfit for\n    Z_p=10 on Z_t=6\n");
    struct Case {
        double e;
        int k;
    } cases[] = {{0.5, 1},   {30.0, 1},  {30.001, 2}, {90.0, 2},   {150.0, 3},
                 {290.0, 4}, {450.0, 5}, {600.0, 6},  {1000.0, 7}, {1000.5, 8}};
    for (const Case& c : cases) {
        EXPECT_EQ(charge_interval(c.e), c.k) << c.e;
        double s[4];
        singchargecross(2, c.e, s);
        EXPECT_DOUBLE_EQ(s[1], c.k + 0.5 * c.k * c.e + 0.001 * c.k * c.e * c.e) << c.e;
        EXPECT_EQ(s[3], 10.0 * c.k);
        EXPECT_EQ(s[0], 0.0);
        EXPECT_EQ(s[2], 0.0);
    }
    double s[4] = {1, 1, 1, 1};
    singchargecross(23, 100.0, s);
    EXPECT_EQ(s[0] + s[1] + s[2] + s[3], 0.0);
}

TEST_F(Layer, FitFilesAreReadOncePerPair) {
    fixture::write_file(dir / "data" / "10-06.xfit", constant_fit(10, 6, {{0, 1, 1e-3}}));
    fixture::write_file(dir / "data" / "10-203.xfit", constant_fit(11, 6, {{0, 1, 1e-3}}));
    testing::internal::CaptureStdout();
    double t[N_PARTICLE];
    ray(t, 100.0);
    slab(t, 10.0, 0.1, 1.0, 6, 12);
    ray(t, 100.0);
    slab(t, 10.0, 0.1, 1.0, 203, 0);
    // the files are gone: the second round must come from what was parsed
    fs::remove(dir / "data" / "10-06.xfit");
    fs::remove(dir / "data" / "10-203.xfit");
    ray(t, 100.0);
    slab(t, 10.0, 0.1, 1.0, 6, 12);
    ray(t, 100.0);
    slab(t, 10.0, 0.1, 1.0, 203, 0);
    slab(t, 10.0, 0.1, 1.0, 203, 0); // same pair: nothing printed
    std::string out = testing::internal::GetCapturedStdout();
    const std::string carbon =
        "<I> read charge exchange cross sections 10-06.xfit for\n    Z_p=10 on Z_t=6\n";
    const std::string pe = "<I> read charge exchange cross sections 10-203.xfit for\n"
                           "    Z_p=10 on Z_t=203\n*** ERROR : wrong Z_proj. on file\n"
                           "*** ERROR : wrong Z_target on file\n";
    EXPECT_EQ(out, carbon + pe + carbon + pe);
    EXPECT_EQ(charge_changing.fits.size(), 2u);
}

TEST_F(Layer, MissingFitFileKeepsTheCharge) {
    double t[N_PARTICLE];
    struct Case {
        int z, q_in, q_out;
    } cases[] = {{ZP, 3, 3}, {ZP, -4, 0}, {ZP, 9, 9}, {50, 30, 22}};
    for (const Case& c : cases) {
        charge_changing.reset();
        ray(t, 100.0, c.q_in);
        t[P_Z] = c.z;
        t[P_M] = fixture::mass_of(c.z);
        testing::internal::CaptureStdout();
        slab(t, 10.0, 0.2, 1.0);
        std::string out = testing::internal::GetCapturedStdout();
        char name[80];
        snprintf(name, sizeof name, "*** ERROR : FILE %s%02d-06.xfit NOT FOUND\n",
                 run.data_dir.c_str(), c.z);
        EXPECT_NE(out.find(name), std::string::npos) << out;
        EXPECT_NE(out.find("            no charge exchange\n"), std::string::npos);
        EXPECT_EQ(t[P_ELEC], c.q_out) << c.q_in;
    }
}

TEST_F(Layer, CaptureProbabilityFollowsTheMeanFreePath) {
    // q = 0 captures with 3000 b and nothing else happens: after one mean
    // free path 1 - 1/e of the ions carry one electron
    const double sigma = 3000.0;
    fixture::write_file(dir / "data" / "10-06.xfit", constant_fit(10, 6, {{0, 1, sigma}}));
    const double lambda = 12.0 / AVOGADRO_B / sigma; // mg/cm2
    start_random(4711);
    testing::internal::CaptureStdout();
    const int n = 4000;
    int captured = 0;
    for (int i = 0; i < n; ++i) {
        double t[N_PARTICLE];
        ray(t, 200.0);
        t[P_XP] = t[P_YP] = 0;
        ASSERT_EQ(slab(t, 1000.0, lambda / 1000.0, 1.0), 0);
        captured += t[P_ELEC] == 1.0;
        ASSERT_TRUE(t[P_ELEC] == 0.0 || t[P_ELEC] == 1.0);
    }
    testing::internal::GetCapturedStdout();
    EXPECT_NEAR(captured / double(n), 1.0 - std::exp(-1.0), 0.025);
}

TEST_F(Layer, ChargeStatesReachEquilibrium) {
    // capture 3000 b from 0, loss 1000 b from 1: a thick layer leaves 3/4 of
    // the ions with one electron
    fixture::write_file(dir / "data" / "10-06.xfit",
                        constant_fit(10, 6, {{0, 1, 3000.0}, {1, -1, 1000.0}}));
    start_random(99);
    testing::internal::CaptureStdout();
    const int n = 3000;
    int one = 0;
    for (int i = 0; i < n; ++i) {
        double t[N_PARTICLE];
        ray(t, 300.0);
        t[P_XP] = t[P_YP] = 0;
        ASSERT_EQ(slab(t, 1000.0, 0.05, -1.0), 0);
        one += t[P_ELEC] == 1.0;
    }
    testing::internal::GetCapturedStdout();
    EXPECT_NEAR(one / double(n), 0.75, 0.03);
}

TEST_F(Layer, StoppedIonMeetsNoFurtherCollision) {
    // A bare ion whose only collision would take an electron from it keeps
    // its charge, so the ionic-charge tables give the exact range a E0^2
    // (11 mg/cm2 at 100 MeV/u) in a layer of 1000 mg/cm2. Collisions are
    // drawn up to the one it does not reach alive, and none after it.
    const double sigma = 3000.0;
    fixture::write_file(dir / "data" / "10-06.xfit", constant_fit(10, 6, {{0, -1, sigma}}));
    const double lambda = 12.0 / AVOGADRO_B / sigma; // 6.6 mg/cm2
    const double e0 = 100.0, d = 1000.0, range = A_RANGE * e0 * e0;
    start_random(31);
    testing::internal::CaptureStdout();
    for (int i = 0; i < 30; ++i) {
        const RandomState before = RandomState::now();
        double t[N_PARTICLE];
        ray(t, e0);
        t[P_XP] = t[P_YP] = 0;
        ASSERT_EQ(slab(t, 1000.0, 1.0, -1.0), 1);
        EXPECT_LE(t[P_E], 0.0);
        EXPECT_EQ(t[P_ELEC], 0.0);
        EXPECT_NEAR(t[P_DE], (e0 - t[P_E]) * AP, 1e-9);
        const RandomState after = RandomState::now();
        // the draws of the stopping ray: distance, three normals of the
        // sub-step and the change, per collision it survives; the distance
        // to the collision it does not reach
        before.restore();
        double crossed = 0.0;
        int collisions = 0;
        for (;;) {
            const double s = -lambda * std::log(1.0 - prn());
            ASSERT_LT(s, d - crossed); // a collision inside the layer
            if (crossed + s >= range) break;
            for (int k = 0; k < 3; ++k) rnorm();
            prn();
            crossed += s;
            ++collisions;
        }
        EXPECT_TRUE(RandomState::now() == after) << i << " after " << collisions;
        after.restore();
    }
    testing::internal::GetCapturedStdout();
}

TEST_F(Layer, CompoundWithoutMassTakesTheMeanMass) {
    fixture::write_file(dir / "data" / "10-203.xfit", constant_fit(10, 203, {{0, 1, 1e-3}}));
    double t[N_PARTICLE];
    ray(t, 100.0);
    testing::internal::CaptureStdout();
    EXPECT_EQ(slab(t, 10.0, 0.1, 1.0, 203, 0), 0);
    testing::internal::GetCapturedStdout();
    EXPECT_GT(t[P_E], 0.0);
    EXPECT_LT(t[P_E], 100.0);
}

TEST_F(Layer, MeanFreePathThatCannotEndStopsTheRun) {
    fixture::write_file(dir / "data" / "10-06.xfit",
                        constant_fit(10, 6, {{0, 1, -50.0}, {0, -1, 10.0}}));
    auto [status, out] = fixture::in_child([] {
        double t[N_PARTICLE];
        ray(t, 100.0);
        slab(t, 1000.0, 0.1, 1.0);
    });
    EXPECT_EQ(status, 256 - 58);
    EXPECT_NE(out.find("*** ERROR in matter(), cross section negative\n"), std::string::npos);
    EXPECT_NE(out.find("sigma= 0.000000 10.000000 -50.000000 0.000000 \n"), std::string::npos)
        << out;
    EXPECT_NE(out.find("*** ERROR in matter(), mean free path"), std::string::npos);
}

TEST_F(Layer, GeneratedFitFilesAreNonNegative) {
    const std::string tool = std::string(KELTAR_BUILD_DIR) + "/tools/keltar_xfitgen";
    if (!fs::exists(tool)) GTEST_SKIP() << "keltar_xfitgen not built";
    const std::string out = (dir / "gen").string();
    const char* argv[] = {tool.c_str(), "--quiet", out.c_str(), "1,6,54,92", "4,13,203", nullptr};
    ASSERT_EQ(child_run(argv), 0);
    const char* bad[] = {tool.c_str(), "--quiet", out.c_str(), "121", "6", nullptr};
    EXPECT_NE(child_run(bad), 0);
    for (int zp : {1, 6, 54, 92})
        for (int zt : {4, 13, 203}) {
            char name[32];
            snprintf(name, sizeof name, "%02d-%02d.xfit", zp, zt);
            std::string text;
            FILE* fp = fopen((fs::path(out) / name).c_str(), "r");
            ASSERT_TRUE(fp) << name;
            char buf[4096];
            size_t n;
            while ((n = fread(buf, 1, sizeof buf, fp)) > 0) text.append(buf, n);
            fclose(fp);
            QsigTable q;
            testing::internal::CaptureStdout();
            XfitParse p = parse_xfit(text.data(), text.size(), name, q);
            testing::internal::GetCapturedStdout();
            EXPECT_EQ(p.skipped, 0) << name;
            EXPECT_EQ(p.incomplete, "") << name; // hydrogen's too, which holds no record
            EXPECT_EQ(p.zp, zp);
            EXPECT_EQ(p.zt, zt);
            const double lo[9] = {0, 0, 30, 90, 150, 290, 450, 600, 1000};
            const double hi[9] = {0, 30, 90, 150, 290, 450, 600, 1000, 5000};
            double some = 0;
            for (int qq = 0; qq <= 22; ++qq)
                for (int j = 0; j < 4; ++j)
                    for (int k = 1; k <= 8; ++k)
                        for (int i = 0; i <= 100; ++i) {
                            const double e = lo[k] + (hi[k] - lo[k]) * i / 100.0;
                            const double v =
                                q[qq][j][0][k] + q[qq][j][1][k] * e + q[qq][j][2][k] * e * e;
                            ASSERT_GE(v, 0.0) << name << " q=" << qq << " j=" << j << " E=" << e;
                            // no electron beyond the atomic number, none lost from a bare ion
                            const int to = qq + (j < 2 ? j - 2 : j - 1);
                            if (to < 0 || to >= zp) {
                                EXPECT_EQ(v, 0.0) << name;
                            }
                            some += v;
                        }
            if (zp > 1) {
                EXPECT_GT(some, 0.0) << name;
            }
        }
}

TEST_F(Layer, IonStoppingAmidCollisionsIsLost) {
    fixture::write_file(dir / "data" / "10-06.xfit",
                        constant_fit(10, 6, {{0, 1, 3000.0}, {1, -1, 1000.0}}));
    // With the effective-charge scaling the thickness an ion crosses is the
    // integral of dE / (f S), so one that carries an electron over a long
    // last sub-step stops as well, whatever the random sequence (three
    // seeds, 50 rays each).
    testing::internal::CaptureStdout();
    for (int i = 0; i < 150; ++i) {
        if (i % 50 == 0) start_random(8 + i);
        double t[N_PARTICLE];
        ray(t, 100.0);
        // 100 mg/cm2, the range is 11
        EXPECT_EQ(slab(t, 1000.0, 0.1, 1.0), 1);
        EXPECT_LE(t[P_E], 0.0);
        EXPECT_NEAR(t[P_DE], (100.0 - t[P_E]) * AP, 1e-9);
        EXPECT_TRUE(t[P_ELEC] == 0.0 || t[P_ELEC] == 1.0);
    }
    testing::internal::GetCapturedStdout();
}

TEST_F(Layer, CaptureFollowsTheEnergyAlongALongStep) {
    // A bare ion at 100 MeV/u captures with A (100 - E) barn, nothing else
    // happens: at the entry the cross section is 0, so a draw with the entry
    // rates would never capture. Slowing down to E1 = 20 MeV/u the ion meets
    // n = N 2 a A (50 E^2 - E^3 / 3) from E1 to 100 collisions on average
    // (dx = 2 a E dE), and keeps its charge with probability exp(-n), in one
    // layer as in the same thickness cut into 50.
    const double amp = 50.0, e0 = 100.0, e1 = 20.0;
    std::string fit = fit_header(10, 6);
    for (int k = 1; k <= 3; ++k) fit += interval_line(k) + e_in_line(0, 1, amp * e0, -amp);
    // a whole fit holds every interval; the ion never reaches these
    for (int k = 4; k <= 8; ++k) fit += interval_line(k) + e_in_line(0, 1, 0.0);
    fixture::write_file(dir / "data" / "10-06.xfit", fit);
    const double d = A_RANGE * (e0 * e0 - e1 * e1);
    auto prim = [](double e) { return 50.0 * e * e - e * e * e / 3.0; };
    const double n_mean = AVOGADRO_B / 12.0 * 2.0 * A_RANGE * amp * (prim(e0) - prim(e1));
    const double expect = 1.0 - std::exp(-n_mean);
    testing::internal::CaptureStdout();
    for (int pieces : {1, 50}) {
        start_random(77 + pieces);
        const int n = 4000;
        int captured = 0;
        for (int i = 0; i < n; ++i) {
            double t[N_PARTICLE];
            ray(t, e0);
            t[P_XP] = t[P_YP] = 0;
            for (int k = 0; k < pieces; ++k)
                ASSERT_EQ(slab(t, 1000.0, d / 1000.0 / pieces, 1.0), 0);
            captured += t[P_ELEC] == 1.0;
        }
        EXPECT_NEAR(captured / double(n), expect, 0.03) << pieces << " layers";
    }
    testing::internal::GetCapturedStdout();
}
