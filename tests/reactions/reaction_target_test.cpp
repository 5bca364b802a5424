// Reaction target on exact spline fixtures (range R = a E^2): species that
// match no channel cross it as matter, reacting rays get the depth of the
// first random number, the weight factor and the middle plane, and the
// product momentum follows the shift and width models.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "control/driver.h"
#include "core/keltar.h"
#include "core/options.h"
#include "core/random.h"
#include "matter/layer.h"
#include "matter/registry.h"
#include "matter/spline_fixture.h"
#include "nuclear/masses.h"
#include "reactions/reaction_target.h"

using namespace keltar;
namespace fs = std::filesystem;

namespace {

constexpr double U = 931.4940428;
constexpr int ZP = 10;
const double AP = fixture::mass_of(ZP);

double synth(int z, int a) {
    if (a < 1) return 0.0;
    return z * 1.00782503207 + (a - z) * 1.00866491574 - 8.0 * a / U;
}

struct Target : testing::Test {
    static fs::path dir;
    Slots rows[3] = {};
    double* s = rows[1];

    static void SetUpTestSuite() {
        dir = fixture::registered_carbon("reaction_target");
        masses.reset();
        ASSERT_EQ(read_audi_table(KELTAR_TEST_DATA "/MASS_EXP.MAS03"), 0);
        for (int z = 0; z <= 60; ++z)
            for (int a = std::max(z, 1); a <= z + 100; ++a) setmymass(z, a, synth(z, a));
    }
    static void TearDownTestSuite() {
        materials.reset();
        masses.reset();
        for (double& v : frag.d_v_gs) v = 1.0;
        fs::remove_all(dir);
    }
    void SetUp() override {
        random_initialize(777);
        gauss_cache = GaussCache{};
        run.b_check = false;
        for (double& v : frag.d_v_gs) v = 1.0;
        frag.d_v_gs[1] = 4.0;
        frag.d_v_gs[2] = 3.0;
        frag.d_v_gs[3] = 2.0;
        s[1] = 12, s[2] = 6, s[3] = 100.0; // carbon, 100 mg/cm3
        s[15] = 50.0;                      // mg/cm2 at x = 0
        s[16] = 42700.0;
        s[22] = 4; // no momentum width
        s[4] = AP, s[5] = ZP, s[23] = 1;
        for (int k = 1; k <= 10; ++k) s[30 + 3 * k] = -1;
        s[26] = s[27] = -1;
    }
    static void ray(double* t, double e, double x = 0.0, double xp = 0.0, double yp = 0.0) {
        for (int i = 0; i < N_PARTICLE; ++i) t[i] = 0.0;
        t[P_X] = x, t[P_XP] = xp, t[P_Y] = -0.2, t[P_YP] = yp;
        t[P_E] = e, t[P_M] = AP, t[P_Z] = ZP, t[P_ELEC] = 3, t[P_W] = 0.5;
        t[P_T] = 7.0, t[P_TOF] = 8.0, t[P_DE] = 1.0;
    }
    int react(double* t, int fragment) {
        int err = -1;
        reaction_target(1, rows, t, 33.0, 33, fragment, &err);
        return err;
    }
    static double next_uniform() {
        const int seed = iseed;
        const double u = prn();
        iseed = seed;
        return u;
    }
};
fs::path Target::dir;

} // namespace

TEST_F(Target, ChannelSelection) {
    // channel k: mass slot 28+3k, Z 29+3k, identifier 30+3k
    auto set = [&](int k, double m, double z, double id) {
        s[k == 0 ? 4 : 28 + 3 * k] = m;
        s[k == 0 ? 5 : 29 + 3 * k] = z;
        s[k == 0 ? 23 : 30 + 3 * k] = id;
    };
    set(0, 20.0, 10, 1);
    set(1, 0.0, 8, 2);    // no mass: cannot react
    set(2, 16.0, 0.9, 2); // Z 0
    set(3, 16.0, 8, 2.7); // identifier 2
    set(4, 15.0, 7, 2);   // same identifier, later
    set(10, 14.0, 7, 5);
    set(5, 13.0, 6, -0.5); // identifier 0 after truncation
    struct Case {
        int fragment, channel;
    } cases[] = {{1, 0}, {2, 3}, {5, 10}, {0, 5}, {3, -1}, {-1, -1}};
    for (const Case& c : cases) EXPECT_EQ(reaction_channel(s, c.fragment), c.channel) << c.fragment;
}

TEST_F(Target, UnmatchedSpeciesCrossesAsMatter) {
    s[11] = s[12] = 1.0; // straggling on
    s[18] = 10.0;        // 10 mg/cm2 more per cm of x
    double t[N_PARTICLE], ref[N_PARTICLE];
    ray(t, 400.0, 0.5, 2.0, -1.0);
    std::copy(t, t + N_PARTICLE, ref);
    const int seed = iseed;
    const GaussCache cache = gauss_cache;
    int err_ref = -1;
    matter(ref, 12, 6, 100.0, 0, 55.0 / 100.0, 0, 0, 0, 0, 0, 1.0, 1.0, 0, 42700.0, &err_ref);
    iseed = seed;
    gauss_cache = cache;
    EXPECT_EQ(react(t, 2), 0);
    for (int i = 0; i < N_PARTICLE; ++i) EXPECT_EQ(t[i], ref[i]) << i;
    EXPECT_LT(t[P_W], 0.5); // survival factor
    EXPECT_EQ(t[P_M], AP);

    // an ion that stops in the layer is lost
    ray(t, 50.0);
    EXPECT_EQ(react(t, 2), 1);
}

TEST_F(Target, ReactingRayDepthWeightAndMiddlePlane) {
    // channel 0 (identifier 1) gives a heavier nuclide with its own range table
    const int zf = 12;
    const double af = fixture::mass_of(zf);
    s[4] = af, s[5] = zf, s[23] = 3;
    s[18] = 10.0;
    const double e0 = 400.0, x0 = 0.5;
    const double thick = 50.0 + 10.0 * x0, d = thick / 100.0;
    for (int i = 0; i < 30; ++i) {
        const double z = d * next_uniform();
        double t[N_PARTICLE];
        ray(t, e0, x0, 2.0, 1.0);
        ASSERT_EQ(react(t, 3), 0);
        const double e1 = std::sqrt(e0 * e0 - 100.0 * z / fixture::a_of(ZP));
        const double e2 = std::sqrt(e1 * e1 - 100.0 * (d - z) / fixture::a_of(zf));
        EXPECT_NEAR(t[P_E], e2, 1e-5 * e0);
        EXPECT_EQ(t[P_M], af);
        EXPECT_EQ(t[P_Z], zf);
        EXPECT_EQ(t[P_ELEC], 0);
        // moved back to the entrance, through the layer, back to the middle
        EXPECT_NEAR(t[P_X], x0, 1e-12);
        EXPECT_NEAR(t[P_Y], -0.2, 1e-12);
        EXPECT_NEAR(t[P_XP], 2.0, 1e-9);
        EXPECT_NEAR(t[P_YP], 1.0, 1e-9);
        // weight: W times F = d / rho, no survival factor; the rate ratio
        // (2 / 4 here) came with the ray from the production target
        EXPECT_DOUBLE_EQ(t[P_W], 0.5 * (d / 100.0));
        // the layer's deposit: both parts, the earlier deposit replaced
        EXPECT_NEAR(t[P_DE], (e0 - e1) * AP + (e1 - e2) * af, 1e-5 * e0 * af);
    }
}

TEST_F(Target, ParallelMomentumShift) {
    // a thickness of zero (far off axis) shows the product as it is formed
    s[18] = 100.0;
    s[4] = 18.0; // delta A = 2.5
    const double e = 300.0;
    const double p = AP * std::sqrt(e * (e + 2 * U));
    const double beta = p / (AP * (e + U)), gamma = 1 / std::sqrt(1 - beta * beta);
    auto energy_after = [&](double shift) {
        const double m = 18.0 * U;
        const double pl = gamma * (-shift + beta * std::sqrt(shift * shift + m * m));
        return std::sqrt(pl * pl / (18.0 * 18.0) + U * U) - U;
    };
    struct Case {
        double sk, shift;
    } cases[] = {{0.0, 0.0},  {-0.5, 0.0},        {-0.6, 20.0},
                 {-1.5, 0.0}, {1.0, 32.5 / beta}, {-4.0, 0.0}};
    for (const Case& c : cases) {
        s[20] = c.sk;
        double t[N_PARTICLE];
        ray(t, e, -1.0, 3.0, -2.0);
        ASSERT_EQ(react(t, 1), 0) << c.sk;
        EXPECT_NEAR(t[P_E], energy_after(c.shift), 1e-9) << c.sk;
        EXPECT_NEAR(t[P_XP], 3.0, 1e-9);
        EXPECT_NEAR(t[P_YP], -2.0, 1e-9);
        EXPECT_EQ(t[P_W], 0.0); // F = 0 at zero thickness
        EXPECT_EQ(t[P_X], -1.0);
    }
    // the lowered-energy forms slow the fragment
    for (double sk : {-2.0, -3.0}) {
        s[20] = sk;
        double t[N_PARTICLE];
        ray(t, e, -1.0);
        ASSERT_EQ(react(t, 1), 0);
        EXPECT_LT(t[P_E], e - 0.1);
    }
}

TEST_F(Target, LorentzianIsRedrawnBelowTheProjectileMomentum) {
    s[18] = 100.0;
    s[22] = 3;
    s[13] = 60.0;
    const double e = 300.0;
    const double p = AP * std::sqrt(e * (e + 2 * U));
    for (int i = 0; i < 200; ++i) {
        double t[N_PARTICLE];
        ray(t, e, -1.0);
        ASSERT_EQ(react(t, 1), 0);
        const double pf = AP * std::sqrt(t[P_E] * (t[P_E] + 2 * U));
        const double n = std::sqrt(1 + t[P_XP] * t[P_XP] / 1e6 + t[P_YP] * t[P_YP] / 1e6);
        EXPECT_LT(pf / n, p);
    }
    // no width, no slowing and a heavier product: no draw ever falls below,
    // the ray is lost
    s[13] = 0.0;
    s[4] = AP + 1.0;
    double t[N_PARTICLE];
    ray(t, e, -1.0);
    testing::internal::CaptureStdout();
    EXPECT_EQ(react(t, 1), 1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "reaction_target: no momentum below the projectile's after 10000 draws\n");
}

TEST_F(Target, UnsupportedKindsAndFissionBeyondTheTable) {
    s[18] = 100.0;
    for (auto [k, text] : {std::pair{-7.0, "KELTAR does not support F_fiss -7.000000  <=-4\n"},
                           {0.5, "KELTAR does not support F_fiss 0.500000  <=-4\n"}}) {
        s[21] = k;
        double t[N_PARTICLE];
        ray(t, 300.0, -1.0);
        testing::internal::CaptureStdout();
        EXPECT_EQ(react(t, 1), 1);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), text);
    }
    // fission kind 1 of a Z beyond the energy table: no kinetic energy
    s[21] = 1.0;
    s[4] = 150.0, s[5] = 60;
    double t[N_PARTICLE];
    ray(t, 300.0, -1.0, 1.0);
    EXPECT_EQ(react(t, 1), 0);
    EXPECT_NEAR(t[P_E], 300.0, 1e-9);
    EXPECT_NEAR(t[P_XP], 1.0, 1e-9);
    EXPECT_EQ(t[P_Z], 60);
}

// A fission that forms no fragment loses the ray every time and says why the
// first time each cause occurs.
TEST_F(Target, FissionWithoutAFragmentSaysEachCauseOnce) {
    s[18] = 100.0;
    reaction_fission_notes = FissionNotes{};
    const struct {
        double kind, g, ap;
        int zp, zf;
        double af;
        const char* note; // the start of the one note, or nullptr: none
    } cases[] = {
        // the table shares its energy as in a split of mass 235
        {1.0, 0.0, 238.0, 50, 40, 236.0,
         "<W> reaction_target: element 1 (reaction kind 1): fission fragment Z=40, A=236.00 is "
         "heavier than the nucleus that splits, A=235.00"},
        // kind 3 on a light projectile: 0.14 Z^2 / A^(1/3) - 30 < 0
        {3.0, 0.0, AP, ZP, 4, 8.0,
         "<W> reaction_target: element 1 (reaction kind 3) gives fission fragment Z=4, A=8.00 of "
         "the projectile Z=10, A="},
        // said already
        {3.0, 0.0, AP, ZP, 4, 9.0, nullptr},
        // a velocity spread of a million widths: every fragment beyond c
        {1.0, 1e6, 238.0, 50, 40, 100.0,
         "<W> reaction_target: element 1 (reaction kind 1) gives fission fragment Z=40, A=100.00 "
         "a speed of "},
    };
    for (const auto& c : cases) {
        s[21] = c.kind;
        s[13] = c.g;
        s[4] = c.af, s[5] = c.zf;
        testing::internal::CaptureStdout();
        for (int i = 0; i < 20; ++i) {
            double t[N_PARTICLE];
            ray(t, 300.0, -1.0);
            t[P_M] = c.ap, t[P_Z] = c.zp;
            EXPECT_EQ(react(t, 1), 1) << c.kind << " " << c.af;
        }
        const std::string out = testing::internal::GetCapturedStdout();
        if (c.note) {
            EXPECT_EQ(out.find(c.note), 0u) << out;
            EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1) << out;
            EXPECT_NE(out.find("no fragment is formed and the ray is lost (reported once per "
                               "run)\n"),
                      std::string::npos)
                << out;
        } else {
            EXPECT_EQ(out, "");
        }
    }
}

TEST_F(Target, FusionWindow) {
    s[21] = -4.0; // fusion-fission
    s[22] = 1;
    s[4] = fixture::mass_of(8), s[5] = 8;
    const double e0 = 900.0; // the fission fragment keeps about 40 % of it
    const double mt = synth(6, 12);
    const double f = (AP + mt) / (mt * AP);
    auto run_window = [&](double lo, double hi, std::string* out) {
        s[24] = lo, s[25] = hi;
        double t[N_PARTICLE];
        ray(t, e0);
        testing::internal::CaptureStdout();
        const int err = react(t, 1);
        *out = testing::internal::GetCapturedStdout();
        return std::pair{err, t[P_W]};
    };
    std::string out;
    char msg[160];
    auto [err, w] = run_window(50.0, 100.0, &out);
    EXPECT_EQ(err, 1);
    snprintf(msg, sizeof msg, "Beam energy is higher than the reaction window (%lf-%lf).\n",
             f * 100.0, f * 50.0);
    EXPECT_EQ(out, msg);
    std::tie(err, w) = run_window(7000.0, 7500.0, &out);
    EXPECT_EQ(err, 1);
    snprintf(msg, sizeof msg, "Beam energy is lower than the reaction window (%lf-%lf).\n",
             f * 7500.0, f * 7000.0);
    EXPECT_EQ(out, msg);
    // a window between depths 10 and 30 mg/cm2: no share of the thickness in the weight
    const double a = fixture::a_of(ZP);
    const double e_hi = std::sqrt(e0 * e0 - 10.0 / a), e_lo = std::sqrt(e0 * e0 - 30.0 / a);
    std::tie(err, w) = run_window(e_lo / f, e_hi / f, &out);
    EXPECT_EQ(err, 0) << out;
    EXPECT_DOUBLE_EQ(w, 0.5 * 1.0 * 0.5 / 100.0);
}

TEST_F(Target, TraceLine) {
    run.b_check = true;
    double t[N_PARTICLE];
    ray(t, 400.0);
    testing::internal::CaptureStdout();
    react(t, 4);
    const std::string out = testing::internal::GetCapturedStdout();
    run.b_check = false;
    EXPECT_EQ(out.rfind("   target_: is being processed.", 0), 0u);
}

TEST_F(Target, ZeroThicknessCountsNoDepositTwice) {
    s[18] = 100.0;
    double t[N_PARTICLE];
    ray(t, 300.0, -1.0);
    ASSERT_EQ(react(t, 1), 0);
    EXPECT_EQ(t[P_DE], 1.0); // the deposit the ray brought, once
}
