// Charge-state draws and path index, the survival factor and the stopper.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <memory>
#include <string>

#include "core/keltar.h"
#include "core/options.h"
#include "core/random.h"
#include "matter/charge_states.h"
#include "matter/energy_loss.h"
#include "matter/registry.h"
#include "nuclear/xsec_reaction.h"
#include "spline_fixture.h"

using namespace keltar;
namespace fs = std::filesystem;

namespace {

void start_random(int seed) {
    random_initialize(seed);
    gauss_cache = GaussCache{};
}

// The next uniform draw, without consuming it.
double peek_uniform() {
    const int seed = iseed;
    const double u = prn();
    iseed = seed;
    return u;
}

// One charge-state element in the last row of its own allocation, so that a
// read past slot 80 leaves the memory of the rows.
struct ChargeRow {
    std::unique_ptr<Slots[]> rows{new Slots[2]()};
    double* s = rows[1];
    ChargeRow(double n, double first, std::initializer_list<double> p) {
        s[1] = n, s[2] = first;
        int i = 3;
        for (double v : p) s[i++] = v;
    }
    // Runs the element; returns the electrons set.
    int pass(int primcharge, int chargemax, int* chpos, int* err) {
        double t[N_PARTICLE] = {};
        t[P_ELEC] = -7;
        charge(1, rows.get(), t, primcharge, chargemax, chpos, err);
        return int(t[P_ELEC]);
    }
};

} // namespace

TEST(Charge, DrawFollowsTheCumulativeProbabilities) {
    ChargeRow row(3, 0, {0.2, 0.5, 0.3});
    for (int seed : {1, 17, 99, 12345, 777777, 31337, 4895785}) {
        start_random(seed);
        const double u = peek_uniform();
        int chpos = 1, err = -1;
        const int e = row.pass(0, 3, &chpos, &err);
        const int expect = u <= 0.2 ? 0 : u <= 0.7 ? 1 : 2;
        EXPECT_EQ(e, expect) << u;
        EXPECT_EQ(err, 0);
        EXPECT_EQ(chpos, e + 1);
    }
    // the fractions over many rays
    start_random(2024);
    int count[3] = {};
    const int n = 20000;
    for (int i = 0; i < n; ++i) {
        int chpos = 1, err = 0;
        ++count[row.pass(0, 3, &chpos, &err)];
    }
    EXPECT_NEAR(count[0] / double(n), 0.2, 0.012);
    EXPECT_NEAR(count[1] / double(n), 0.5, 0.012);
    EXPECT_NEAR(count[2] / double(n), 0.3, 0.012);
}

TEST(Charge, SwitchedOffAndLostRays) {
    struct Case {
        double n, first;
        std::initializer_list<double> p;
        int primcharge;
        bool draws;
    } cases[] = {
        {1, 5, {1.0}, 0, false},      // one state, no primary setting: bare
        {0, 5, {}, 0, false},         // no states
        {1, 5, {0.4}, 1, true},       // drawn with the primary setting
        {-2, 5, {0.3, 0.3}, 1, true}, // |n| states
    };
    for (const Case& c : cases)
        for (int seed : {3, 8, 21, 55, 89, 144, 233}) {
            ChargeRow row(c.n, c.first, c.p);
            start_random(seed);
            const double u = peek_uniform();
            int chpos = 2, err = -1;
            const int e = row.pass(c.primcharge, 10, &chpos, &err);
            if (!c.draws) {
                EXPECT_EQ(iseed, [&] {
                    start_random(seed);
                    return iseed;
                }());
                EXPECT_EQ(e, 0);
                EXPECT_EQ(err, 0);
                continue;
            }
            EXPECT_NE(peek_uniform(), u); // one draw made
            double sum = 0;
            int expect = -1;
            int i = 0;
            for (double p : c.p) {
                sum += p;
                if (sum >= u) {
                    expect = int(c.first) + i;
                    break;
                }
                ++i;
            }
            EXPECT_EQ(err, expect < 0 ? 1 : 0) << u;
            EXPECT_EQ(e, expect < 0 ? 0 : expect) << u;
            EXPECT_EQ(chpos, (expect < 0 ? 0 : expect) + 10 * (2 - 1) + 1);
        }
}

TEST(Charge, PathIndex) {
    // N = 5: 2 then 3 electrons give 1 + 2*5 + 3
    ChargeRow two(1, 2, {1.0}), three(1, 3, {1.0});
    int chpos = 1, err = 0;
    start_random(5);
    two.pass(1, 5, &chpos, &err);
    three.pass(1, 5, &chpos, &err);
    EXPECT_EQ(chpos, 14);
    EXPECT_EQ(err, 0);

    // nine elements of 76 states pass the int range: held at its end
    ChargeRow last(76, 0, {});
    last.s[3 + 75] = 1.0;
    chpos = 1;
    long long expect = 1;
    for (int k = 0; k < 9; ++k) {
        last.pass(1, 76, &chpos, &err);
        expect =
            expect < INT_MAX ? std::min<long long>(75 + 76 * (expect - 1) + 1, INT_MAX) : INT_MAX;
        EXPECT_EQ(chpos, expect) << k;
    }
    EXPECT_EQ(chpos, INT_MAX);
    last.pass(1, 76, &chpos, &err);
    EXPECT_EQ(chpos, INT_MAX);
}

TEST(Charge, StateCountBeyondTheRowStopsAtItsEnd) {
    // probabilities all 0: the draw runs over every slot up to 80, then the ray is lost
    for (double n : {200.0, -1e6, 1e12}) {
        ChargeRow row(n, 0, {});
        int chpos = 1, err = 0;
        start_random(11);
        EXPECT_EQ(row.pass(1, 76, &chpos, &err), 0);
        EXPECT_EQ(err, 1);
        EXPECT_EQ(chpos, 1);
    }
}

TEST(Charge, DebugTrace) {
    ChargeRow row(2, 4, {0.0, 1.0});
    testing::internal::CaptureStdout();
    run.b_check = true;
    int chpos = 1, err = 0;
    row.pass(0, 6, &chpos, &err);
    run.b_check = false;
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out.rfind("charge -----------------data[0}=0.000000\tdata[1}=2.000000\t", 0), 0u)
        << out;
    EXPECT_NE(out.find("data[49}=0.000000\t2 5\n"), std::string::npos) << out;
}

namespace {

// Carbon (6) with all tables and PE (203) with tables only up to uranium.
struct Survival : testing::Test {
    static fs::path dir;
    static void SetUpTestSuite() {
        dir = fixture::temp_dir("survival");
        materials.reset();
        run.splines_dir = (dir / "plain").string() + "/";
        opt.enlos_compress = 0;
        fixture::write_material(dir / "plain", 6, {{6, 1.0, 78.0, 12.011}});
        fixture::write_material(dir / "plain", 203, {{6, 1.0, 57.4, 12.011}, {1, 2.0, 57.4, 1.008}},
                                92);
        testing::internal::CaptureStdout();
        sirera(12, 6);
        sirera(0, 203);
        testing::internal::GetCapturedStdout();
    }
    static void TearDownTestSuite() {
        materials.reset();
        fs::remove_all(dir);
    }
};
fs::path Survival::dir;

double emd(int at, int zt, double ap, int zp, double e) {
    double e1, e2, sum;
    sied(at, zt, ap, zp, e, &e1, &e2, &sum);
    return sum;
}

} // namespace

TEST_F(Survival, ElementFactor) {
    struct Case {
        double af;
        int zf, aw, zw;
        double d, e0, e;
    } cases[] = {{238, 92, 12, 6, 1000, 500, 400},
                 {40, 18, 9, 4, 2500, 200, 120},
                 {12, 6, 208, 82, 100, 1000, 990}};
    for (const Case& c : cases) {
        const double em = (c.e0 + c.e) / 2;
        const double sigma = sikox1(c.af, c.aw, em) + emd(c.aw, c.zw, c.af, c.zf, em);
        const double expect = std::exp(-6.022045e-7 * c.d * sigma / c.aw);
        EXPECT_DOUBLE_EQ(ueberl(c.af, c.zf, c.aw, c.zw, c.d, c.e0, c.e), expect);
        EXPECT_LT(expect, 1.0);
        EXPECT_EQ(ueberl(c.af, c.zf, c.aw, c.zw, 0.0, c.e0, c.e), 1.0);
        EXPECT_EQ(ueberl(c.af, c.zf, c.aw, c.zw, 0.0, 0.0, 0.0), 1.0); // even at rest
    }
    testing::internal::CaptureStdout();
    EXPECT_EQ(ueberl(40, 18, 0, 6, 100, 200, 100), 0.0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "  ueberleb:zerodivide condition raised\n");
}

TEST_F(Survival, CompoundTakesTheHeliumComposition) {
    // PE: one carbon of 12.011 and two hydrogens of 1.008 per molecule
    const double m = 12.011 * 1 + 1.008 * 2;
    for (int zf : {10, 100}) { // Z 100 has no tables of its own in this PE
        const double af = 2.5 * zf, d = 800, em = 300;
        double expect = 1.0;
        const double mc[2] = {12.011f, 1.008f}, wc[2] = {1, 2};
        const int zc[2] = {6, 1}, ac[2] = {12, 1};
        for (int c = 0; c < 2; ++c) {
            const double sigma = emd(ac[c], zc[c], af, zf, em) + sikox1(af, mc[c], em);
            expect *= std::exp(-6.022045e-7 * d * sigma * mc[c] * wc[c] / m / ac[c]);
        }
        EXPECT_NEAR(ueberl(af, zf, 0, 203, d, 350, 250), expect, 1e-6 * expect) << zf;
        EXPECT_LT(expect, 0.999);
    }
    EXPECT_EQ(ueberl(25, 10, 0, 203, 0.0, 350, 250), 1.0);
    EXPECT_LT(ueberl(750, 300, 0, 203, 100.0, 350, 250), 1.0); // no array is indexed by Z_f
}

TEST_F(Survival, UnregisteredCompoundIsFatal) {
    auto [status, out] = fixture::in_child([] { ueberl(40, 18, 7, 210, 100, 200, 100); });
    EXPECT_EQ(status, 256 - 87);
    EXPECT_EQ(out, "**UEBERL ERR* system error\nThe matter(Z=210,A=7) doesn't exist stored list\n"
                   "error  87\n");
}

TEST_F(Survival, StopperRecordsRangeDepositAndSurvival) {
    Slots rows[2] = {};
    rows[1][1] = 12.0, rows[1][2] = 6;
    int i_data[2] = {1, 17};
    double t[N_PARTICLE] = {};
    const double ap = 21.0, e = 150.0;
    t[P_X] = 0.3, t[P_XP] = -1, t[P_E] = e, t[P_M] = ap, t[P_Z] = 10.7, t[P_W] = 0.5;
    start_random(31);
    const double xi = [] {
        const double v = rnorm();
        start_random(31);
        return v;
    }();
    double range, sigra;
    sisigra(ap, 10, e, 12, 6, range, sigra);
    const double w = 0.5 * ueberl(ap, 10, 12, 6, range, e, 0.0);
    sistop(1, i_data, rows, t);
    // R = a E^2 scaled by A_p / m of the tables
    EXPECT_NEAR(range, fixture::a_of(10) * e * e * ap / fixture::mass_of(10), 1e-3 * range);
    EXPECT_DOUBLE_EQ(t[P_RANGE], range + sigra * xi);
    EXPECT_DOUBLE_EQ(t[P_W], w);
    EXPECT_LT(w, 0.5);
    EXPECT_EQ(t[P_DE], ap * e);
    EXPECT_EQ(t[P_E], e);
    EXPECT_EQ(t[P_X], 0.3);
    EXPECT_EQ(t[P_XP], -1);
}
