// The wedge degrader and the curved degrader on exact spline fixtures (range
// R = a E^2, so the exit energy after t mg/cm2 is sqrt(E0^2 - t/a)): the
// thickness a ray crosses as a function of where it enters, the thickness
// fluctuation, the reference-plane bookkeeping and the in-wedge reaction.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "core/keltar.h"
#include "core/options.h"
#include "core/random.h"
#include "matter/charge_states.h"
#include "matter/curved_degrader.h"
#include "matter/registry.h"
#include "matter/straggling.h"
#include "matter/wedge.h"
#include "nuclear/yield_cache.h"
#include "spline_fixture.h"

using namespace keltar;
namespace fs = std::filesystem;

namespace {

constexpr int ZP = 10;
const double AP = fixture::mass_of(ZP); // the tabulated mass: no isotope scaling
const double A_RANGE = fixture::a_of(ZP);
constexpr double LR = 42700.0;

double exit_energy(double e0, double t) {
    return std::sqrt(e0 * e0 - t / A_RANGE);
}

double beta_of(double e) {
    return std::sqrt(e * (e + AMU2)) / (e + AMU);
}

struct Draws {
    int seed;
    GaussCache cache;
    static Draws now() { return {iseed, gauss_cache}; }
    bool operator==(const Draws& o) const {
        return seed == o.seed && cache.flag == o.cache.flag && cache.r == o.cache.r &&
               cache.u2 == o.cache.u2;
    }
};

void start_random(int seed) {
    random_initialize(seed);
    gauss_cache = GaussCache{};
}

struct Wedge : testing::Test {
    static fs::path dir;
    static void SetUpTestSuite() { dir = fixture::registered_carbon("wedge"); }
    static void TearDownTestSuite() {
        materials.reset();
        yield_cache.reset();
        fs::remove_all(dir);
    }

    Slots rows[2] = {};
    double* s = rows[1];

    void SetUp() override {
        run.b_check = false;
        run.i_primmode = 0;
        start_random(4711);
    }
    void TearDown() override { run.i_primmode = 0; }

    // Carbon of density rho, mode `mode`, thickness coefficients (slots 17,
    // 18, 19, 26, 27), straggling off unless asked.
    void element(double mode, double rho, double c17, double c18, double c19, double c26 = 0,
                 double c27 = 0, double klwi = 0, double enstr = 0) {
        for (double& v : rows[1]) v = 0;
        s[1] = 12, s[2] = 6, s[3] = rho, s[7] = mode, s[11] = klwi, s[12] = enstr;
        s[17] = c17, s[18] = c18, s[19] = c19, s[26] = c26, s[27] = c27, s[22] = LR;
    }
    static void ray(double* t, double e, double x, double xp, double y = 0.2, double yp = 1.5) {
        for (int i = 0; i < N_PARTICLE; ++i) t[i] = 0;
        t[P_X] = x, t[P_XP] = xp, t[P_Y] = y, t[P_YP] = yp;
        t[P_E] = e, t[P_M] = AP, t[P_Z] = ZP, t[P_ELEC] = 3, t[P_W] = 0.8;
        t[P_T] = 7.0, t[P_TOF] = 8.0, t[P_DE] = 99.0;
    }
    int pass(double* t) {
        int err = -1;
        siwedge(1, rows, t, &err);
        return err;
    }
};
fs::path Wedge::dir;

// The root of T(X) = k (X - x_e) nearest to x_e, found by scanning outward
// and bisecting: independent of the closed forms the element uses.
double nearest_crossing(double xe, double k, double t0, double t1, double t2) {
    auto g = [&](double X) { return t0 + t1 * X + t2 * X * X - k * (X - xe); };
    const double step = 1e-3;
    for (int i = 0; i < 2000000; ++i)
        for (double dir : {1.0, -1.0}) {
            double lo = xe + dir * i * step, hi = xe + dir * (i + 1) * step;
            if ((g(lo) > 0) == (g(hi) > 0)) continue;
            for (int n = 0; n < 200; ++n) {
                const double mid = (lo + hi) / 2;
                ((g(mid) > 0) == (g(lo) > 0) ? lo : hi) = mid;
            }
            return (lo + hi) / 2;
        }
    return NAN;
}

} // namespace

TEST_F(Wedge, SlabReturnsTheRayAtItsReferencePlane) {
    const double e0 = 400.0, rho = 1000.0, t0 = 60.0, xp = 5.0, yp = 1.5;
    element(5, rho, t0, 0, 0);
    double t[N_PARTICLE];
    ray(t, e0, 0.3, xp, 0.2, yp);
    ASSERT_EQ(pass(t), 0);
    const double sf = std::sqrt(1 + xp * xp * 1e-6 + yp * yp * 1e-6);
    const double d = t0 * sf;
    const double e = exit_energy(e0, d);
    EXPECT_NEAR(t[P_E], e, 2e-5 * e0);
    EXPECT_DOUBLE_EQ(t[P_X], 0.3);
    EXPECT_DOUBLE_EQ(t[P_Y], 0.2);
    EXPECT_EQ(t[P_XP], xp);
    EXPECT_EQ(t[P_YP], yp);
    const double vz = (beta_of(t[P_E]) + beta_of(e0)) / 2 * C_LIGHT / sf;
    EXPECT_NEAR(t[P_T] - 7.0, t0 / rho / vz * 1e6, 1e-12);
    EXPECT_NEAR(t[P_TOF] - 8.0, t0 / rho / vz * 1e6, 1e-12);
    EXPECT_NEAR(t[P_DE], (e0 - t[P_E]) * AP, 1e-9);
    EXPECT_DOUBLE_EQ(t[P_W], 0.8 * ueberl(AP, ZP, 12, 6, d, e0, t[P_E]));
    EXPECT_EQ(t[P_M], AP);
    EXPECT_EQ(t[P_Z], ZP);
    EXPECT_EQ(t[P_ELEC], 3);
}

TEST_F(Wedge, DrawsThreeNormalsPerRayAndThreeMoreForTheFluctuation) {
    double t[N_PARTICLE];
    element(5, 1000.0, 60.0, 5.0, 0, 0, 0, 1.0, 1.0);
    ray(t, 400.0, 0.3, 5.0);
    pass(t);
    const Draws after = Draws::now();
    start_random(4711);
    for (int i = 0; i < 3; ++i) rnorm();
    EXPECT_TRUE(Draws::now() == after);

    struct Case {
        int mode;
        double (*draw)();
    } cases[] = {{1, prn}, {2, rnorm}};
    for (const Case& c : cases) {
        start_random(4711);
        s[13] = c.mode;
        ray(t, 400.0, 0.3, 5.0);
        pass(t);
        const Draws got = Draws::now();
        start_random(4711);
        for (int i = 0; i < 3; ++i) c.draw();
        for (int i = 0; i < 3; ++i) rnorm();
        EXPECT_TRUE(Draws::now() == got) << c.mode;
    }
}

TEST_F(Wedge, ThicknessFollowsTheExitFace) {
    struct Case {
        double rho, t0, t1, t2, x, xp, yp;
    } cases[] = {
        {10.0, 100.0, 20.0, 0.0, 0.5, 50.0, 3.0},    // linear, steep ray in a light material
        {10.0, 100.0, -10.0, 5.0, 1.0, -40.0, 0.0},  // quadratic
        {10.0, 80.0, 10.0, -4.0, -1.5, 30.0, -20.0}, // quadratic, concave
        {10.0, 100.0, 20.0, 5.0, 0.7, 0.0, 8.0},     // x' = 0: the thickness at x itself
        {1000.0, 150.0, 12.0, 3.0, 2.0, 4.0, 1.0},   // a dense wedge: X close to x_e
    };
    const double e0 = 500.0;
    for (const Case& c : cases) {
        element(3, c.rho, c.t0, c.t1, c.t2);
        double t[N_PARTICLE];
        ray(t, e0, c.x, c.xp, 0.2, c.yp);
        ASSERT_EQ(pass(t), 0) << c.x;
        const double xe = c.x - c.xp * c.t0 / (2000 * c.rho);
        const double X =
            c.xp == 0 ? xe : nearest_crossing(xe, 1000 * c.rho / c.xp, c.t0, c.t1, c.t2);
        const double th = c.t0 + c.t1 * X + c.t2 * X * X;
        const double d = th * std::sqrt(1 + c.xp * c.xp * 1e-6 + c.yp * c.yp * 1e-6);
        EXPECT_NEAR(t[P_E], exit_energy(e0, d), 2e-5 * e0) << c.x;
        EXPECT_NEAR(t[P_X], xe + c.xp * (th - c.t0 / 2) / (1000 * c.rho), 1e-9) << c.x;
        // the flight time counts the axis thickness whatever the path
        const double vz = (beta_of(t[P_E]) + beta_of(e0)) / 2 * C_LIGHT /
                          std::sqrt(1 + c.xp * c.xp * 1e-6 + c.yp * c.yp * 1e-6);
        EXPECT_NEAR(t[P_TOF] - 8.0, c.t0 / c.rho / vz * 1e6, 1e-9) << c.x;
    }
}

TEST_F(Wedge, EquidistantRootsTakeThePlusRoot) {
    // T = 30 X + X^2 met by a ray of k = 10 mg/cm2 per cm entering at the
    // vertex of T(X) - k (X - x_e): the roots lie at x_e -+ sqrt(800)/2 and
    // only the + root lies downstream (T = k sqrt(800)/2).
    element(5, 1.0, 0.0, 30.0, 1.0);
    double t[N_PARTICLE];
    ray(t, 500.0, -10.0, 100.0, 0.0, 0.0);
    ASSERT_EQ(pass(t), 0);
    const double th = 10.0 * std::sqrt(800.0) / 2;
    EXPECT_NEAR(t[P_E], exit_energy(500.0, th * std::sqrt(1.01)), 1e-2);
    EXPECT_NEAR(t[P_X], -10.0 + std::sqrt(800.0) / 2, 1e-9);
}

TEST_F(Wedge, RaysWithoutExitPointAreLost) {
    struct Case {
        const char* what;
        double t0, t1, t2, x, xp;
        const char* printed;
    } cases[] = {
        // no real crossing: the first crossing's message has no line end
        {"no real root", 100.0, 0.0, 1.0, 60.0, 50.0,
         "  siwedge: keine reelle loesung. d_radikant =       -8.200000e+03"},
        // the profile is negative where the ray enters: no matter, no way out
        {"negative thickness", 100.0, 200.0, 0.0, -2.0, 0.0, ""},
        // parallel to a linear exit face: never meets it
        {"parallel", 100.0, 200.0, 0.0, 0.5, 50.0, ""},
        // stopped inside (range 11 mg/cm2 at 100 MeV/u)
        {"stopped", 100.0, 0.0, 0.0, 0.5, 5.0, ""},
    };
    for (const Case& c : cases) {
        element(5, 10.0, c.t0, c.t1, c.t2);
        double t[N_PARTICLE], t0[N_PARTICLE];
        ray(t, c.t1 == 0 && c.t2 == 0 ? 100.0 : 500.0, c.x, c.xp);
        std::copy(t, t + N_PARTICLE, t0);
        testing::internal::CaptureStdout();
        const int err = pass(t);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.printed) << c.what;
        EXPECT_EQ(err, 1) << c.what;
        for (int i = 0; i < N_PARTICLE; ++i) EXPECT_EQ(t[i], t0[i]) << c.what << " " << i;
    }
}

TEST_F(Wedge, FluctuationModes) {
    // nominal thickness 100 mg/cm2 on the axis; the energy tells the thickness
    const double e0 = 500.0;
    element(5, 1000.0, 100.0, 0, 0);
    double t[N_PARTICLE];
    ray(t, e0, 0.0, 0.0, 0.0, 0.0);
    pass(t);
    const double nominal = t[P_E];
    s[14] = 0.3;
    for (int mode : {1, 2}) {
        s[13] = mode;
        int thinner = 0;
        for (int i = 0; i < 50; ++i) {
            ray(t, e0, 0.0, 0.0, 0.0, 0.0);
            ASSERT_EQ(pass(t), 0);
            if (t[P_E] > nominal + 1e-3) ++thinner;
        }
        if (mode == 1)
            EXPECT_EQ(thinner, 0); // uniform factors 1..1.3 never thin the wedge
        else
            EXPECT_GT(thinner, 0);
    }
    EXPECT_EQ(s[17], 100.0); // the slots keep their set-up values

    s[13] = 3;
    auto [status, out] = fixture::in_child([&] {
        double r[N_PARTICLE];
        ray(r, e0, 0.0, 0.0);
        pass(r);
    });
    EXPECT_EQ(status, 256 - 82);
    EXPECT_EQ(out, "  siwedge : i_modeu =   3\nerror  82\n");

    s[13] = 0;
    s[3] = 0.0;
    auto [status2, out2] = fixture::in_child([&] {
        double r[N_PARTICLE];
        ray(r, e0, 0.0, 0.0);
        pass(r);
    });
    EXPECT_EQ(status2, 256 - 82);
    EXPECT_EQ(out2, "  siwedge : density 0.000000e+00 mg/cm3 is not positive\nerror  82\n");
}

TEST_F(Wedge, EvenModesActAsTheOddOnes) {
    for (int mode : {1, 3, 5}) {
        double t1[N_PARTICLE], t2[N_PARTICLE];
        element(mode, 100.0, 80.0, 7.0, 2.0, 0, 0, 1.0, 1.0);
        start_random(99);
        ray(t1, 500.0, 0.4, 12.0);
        pass(t1);
        s[7] = mode + 1;
        start_random(99);
        ray(t2, 500.0, 0.4, 12.0);
        pass(t2);
        for (int i = 0; i < N_PARTICLE; ++i) EXPECT_EQ(t1[i], t2[i]) << mode << " " << i;
    }
}

TEST_F(Wedge, DebugTraceAnnouncesTheElement) {
    element(5, 1000.0, 60.0, 0, 0);
    double t[N_PARTICLE];
    ray(t, 400.0, 0.0, 0.0);
    run.b_check = true;
    testing::internal::CaptureStdout();
    pass(t);
    run.b_check = false;
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out.rfind("   siwedge : siwedge being executed.\n", 0), 0u);
}

// --- in-wedge reaction -----------------------------------------------------------

TEST_F(Wedge, ReactionShareFollowsTheYieldAndFragmentsAreBare) {
    yield_cache.reset();
    run.i_primmode = 1;
    const double e0 = 650.0, t0 = 80.0, rho = 1000.0;
    element(5, rho, t0, 0, 0, 0, 0, 1.0, 1.0);
    s[20] = 1.0; // momentum width
    s[21] = 1.0; // Coulomb deflection
    // the table is built on first use, with its report
    testing::internal::CaptureStdout();
    const double p = fragmentation_total_yields(ZP, 20, 6, 12, t0, e0);
    testing::internal::GetCapturedStdout();
    const int n = 20000;
    int reacted = 0;
    for (int i = 0; i < n; ++i) {
        double t[N_PARTICLE];
        ray(t, e0, 0.0, 0.0, 0.0, 0.0);
        const int err = pass(t);
        if (t[P_ELEC] != 0) {
            ASSERT_EQ(err, 0);
            EXPECT_EQ(t[P_Z], ZP);
            continue;
        }
        ++reacted;
        // a fragment: integer mass below the projectile's, bare, weight kept
        EXPECT_EQ(err, 0);
        EXPECT_EQ(t[P_M], std::floor(t[P_M]));
        EXPECT_LT(t[P_M], 20.0);
        EXPECT_LE(t[P_Z], ZP);
        EXPECT_GE(t[P_Z], 1);
        EXPECT_EQ(t[P_W], 0.8);
        EXPECT_GT(t[P_E], 0.0);
        EXPECT_TRUE(std::isfinite(t[P_X]) && std::isfinite(t[P_XP]));
        EXPECT_EQ(t[P_TOF], 8.0); // no flight time on the reaction path
    }
    // mass 20.5 u enters the lookup as mass number 20; the axis ray crosses T0
    ASSERT_GT(p, 0.0);
    ASSERT_LT(p, 0.2);
    const double sigma = std::sqrt(n * p * (1 - p));
    EXPECT_NEAR(reacted, n * p, 5 * sigma);
    EXPECT_EQ(yield_cache.cross_section_pos, 1); // one table for the layer
}

TEST_F(Wedge, FluctuatingThicknessAsksForATableEachAndGoesOnOnceTheStoreIsFull) {
    yield_cache.reset();
    run.i_primmode = 1;
    element(5, 1000.0, 200.0, 0, 0);
    s[13] = 1;
    s[14] = 0.1;
    testing::internal::CaptureStdout();
    for (int i = 0; i < 12; ++i) {
        double r[N_PARTICLE];
        ray(r, 600.0, 0.0, 0.0);
        const int err = pass(r);
        EXPECT_TRUE(err == 0 || err == 1) << i;
    }
    const std::string out = testing::internal::GetCapturedStdout();
    // nine tables, the later thicknesses recomputed in their places, and the
    // full store said once
    EXPECT_EQ(yield_cache.cross_section_pos, CS_FRAGMENT_MAX - 1);
    const std::string warning = "<W> in-wedge yields: more than 9 layer thicknesses; tables are "
                                "recomputed as they are needed\n";
    EXPECT_NE(out.find(warning), std::string::npos) << out;
    EXPECT_EQ(out.find(warning), out.rfind(warning));
    yield_cache.reset();
}

// --- curved degrader -------------------------------------------------------------

TEST_F(Wedge, FlatPlateHasNoLateralShift) {
    const double e0 = 400.0, rho = 1000.0, th = 0.06, xp = 30.0, yp = 10.0;
    element(11, rho, th, 0, 0, 0, 0);
    double t[N_PARTICLE];
    ray(t, e0, 0.3, xp, 0.2, yp);
    testing::internal::CaptureStdout();
    ASSERT_EQ(pass(t), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "\n d*rho = 0.000000 0.000000 0.000000 0.000000"
              "\n c_i = 1.000000 0.000000 0.000000 0.000000"
              "\n e0=0.060000, a1=0.000000e+00 a2=0.000000e+00 a3=0.000000e+00 a4=0.000000e+00");
    const double a = xp / 1000, b = yp / 1000;
    const double ell = th * std::sqrt(1 + a * a);
    const double d = rho * ell * std::sqrt(1 + b * b);
    EXPECT_NEAR(t[P_E], exit_energy(e0, d), 2e-5 * e0);
    EXPECT_DOUBLE_EQ(t[P_X], 0.3);
    EXPECT_DOUBLE_EQ(t[P_Y], 0.2);
    EXPECT_DOUBLE_EQ(t[P_XP], xp);
    const double b0 = beta_of(e0), b1 = beta_of(t[P_E]);
    const double sf = std::sqrt(1 + a * a + b * b);
    const double dt = (sf * (-th / 2) / (b0 * C_LIGHT) + d / rho / ((b0 + b1) / 2 * C_LIGHT) -
                       sf * (th / 2) / (b1 * C_LIGHT)) *
                      1e6;
    EXPECT_NEAR(t[P_TOF] - 8.0, dt, 1e-15);
    EXPECT_NEAR(t[P_T] - 7.0, dt, 1e-15);
    EXPECT_DOUBLE_EQ(t[P_W], 0.8 * ueberl(AP, ZP, 12, 6, d, e0, t[P_E]));

    // scattered: z_m = 0 still keeps the position
    element(12, rho, th, 0, 0, 0, 0, 1.0, 1.0);
    ray(t, e0, 0.3, xp, 0.2, yp);
    testing::internal::CaptureStdout();
    ASSERT_EQ(pass(t), 0);
    testing::internal::GetCapturedStdout();
    EXPECT_NE(t[P_XP], xp);
    EXPECT_NEAR(t[P_X], 0.3, 1e-15);
    EXPECT_NEAR(t[P_Y], 0.2, 1e-15);
}

TEST_F(Wedge, ShapeAndSecantSeriesInvertEachOther) {
    const double rho = 2.5, th = 0.4;
    const CurvedShape given = curved_shape(11, rho, th, 0.3, 0.05, -0.01, 0.002);
    EXPECT_DOUBLE_EQ(given.c0, std::sqrt(1.09));
    for (double mode : {9.0, 7.0, 9.5}) {
        const CurvedShape back =
            curved_shape(mode, rho, th, rho * th * given.c0, rho * th * given.c1,
                         rho * th * given.c2, rho * th * given.c3);
        EXPECT_NEAR(back.a1, 0.3, 1e-12) << mode;
        EXPECT_NEAR(back.a2, 0.05, 1e-12) << mode;
        EXPECT_NEAR(back.a3, -0.01, 1e-12) << mode;
        EXPECT_NEAR(back.a4, 0.002, 1e-12) << mode;
    }
    // exactly 8, 10 and 12 bend the plate the other way; 12.5 does not
    for (double mode : {8.0, 10.0, 12.0, 12.5}) {
        const CurvedShape m =
            mode < 11 ? curved_shape(mode, rho, th, rho * th * given.c0, rho * th * given.c1,
                                     rho * th * given.c2, rho * th * given.c3)
                      : curved_shape(mode, rho, th, 0.3, 0.05, -0.01, 0.002);
        const double sign = mode == 12.5 ? 1.0 : -1.0;
        EXPECT_NEAR(m.a1, sign * 0.3, 1e-12) << mode;
        EXPECT_NEAR(m.a4, sign * 0.002, 1e-12) << mode;
        EXPECT_NEAR(m.c1, given.c1, 1e-12) << mode;
        EXPECT_NEAR(m.c3, given.c3, 1e-12) << mode;
    }
}

TEST_F(Wedge, CurvedPlateThicknessAcrossTheBeam) {
    // mode 9: the thickness along z is d1 + d2 x + d3 x^2 + d4 x^3
    const double rho = 1000.0, th = 0.05, e0 = 500.0;
    const double d[4] = {60.0, 4.0, 1.5, -0.2};
    element(9, rho, th, d[0], d[1], d[2], d[3]);
    const double x = 1.5, yp = 6.0;
    const double along_z = d[0] + d[1] * x + d[2] * x * x + d[3] * x * x * x;
    double t[N_PARTICLE];
    // below 1e-10 rad the faces are taken at x itself
    ray(t, e0, x, 1e-8, 0.0, yp);
    testing::internal::CaptureStdout();
    ASSERT_EQ(pass(t), 0);
    const double direct = t[P_E];
    EXPECT_NEAR(direct, exit_energy(e0, along_z * std::sqrt(1 + yp * yp * 1e-6)), 2e-5 * e0);
    // just above it Newton's method finds the same faces
    ray(t, e0, x, 1e-5, 0.0, yp);
    ASSERT_EQ(pass(t), 0);
    EXPECT_NEAR(t[P_E], direct, 1e-6 * e0);
    testing::internal::GetCapturedStdout();

    // a steep ray: the faces it finds lie on the plate's surfaces
    const CurvedShape sh = curved_shape(9, rho, th, d[0], d[1], d[2], d[3]);
    for (bool exit_face : {false, true}) {
        const double a = 0.2;
        double xf, zf;
        curved_face(x, a, th, sh, exit_face, &xf, &zf);
        const double S =
            sh.a1 * xf + sh.a2 * xf * xf + sh.a3 * xf * xf * xf + sh.a4 * std::pow(xf, 4);
        const double C = sh.c0 + sh.c1 * xf + sh.c2 * xf * xf + sh.c3 * xf * xf * xf;
        EXPECT_NEAR(zf, S + (exit_face ? 0.5 : -0.5) * th * C, 1e-9);
        EXPECT_NEAR(zf, (xf - x) / a, 1e-12);
    }
}

TEST_F(Wedge, CurvedPlateWithoutShapeLosesEveryRay) {
    // c0 = 1: the thickness along z equals the normal thickness on the axis
    struct Case {
        double mode, c18;
        double xp;
    } cases[] = {{9, 50.0, 0.0}, {9, 50.0, 20.0}, {9, 40.0, 20.0}};
    for (const Case& c : cases) {
        element(c.mode, 1000.0, 0.05, c.c18, 1.0, 0.0, 0.0);
        double t[N_PARTICLE], t0[N_PARTICLE];
        ray(t, 500.0, 0.5, c.xp);
        std::copy(t, t + N_PARTICLE, t0);
        testing::internal::CaptureStdout();
        EXPECT_EQ(pass(t), 1) << c.c18;
        const std::string out = testing::internal::GetCapturedStdout();
        for (int i = 0; i < N_PARTICLE; ++i) EXPECT_EQ(t[i], t0[i]) << i;
        if (c.xp != 0) {
            EXPECT_NE(out.find("\n siwedge: no convergence at entrance of curved_degrader resid="),
                      std::string::npos);
        }
    }
}

TEST_F(Wedge, RayParallelToThePlateReportsNoConvergence) {
    // a1 = 10 and a ray of slope 0.1: the linear part of both face
    // equations vanishes, Newton has nowhere to start
    element(11, 1000.0, 0.05, 10.0, 0.0, 0.0, 0.0);
    double t[N_PARTICLE];
    ray(t, 500.0, 0.5, 100.0);
    testing::internal::CaptureStdout();
    EXPECT_EQ(pass(t), 1);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("\n siwedge: no convergence at entrance of curved_degrader resid="),
              std::string::npos);
    EXPECT_NE(out.find("\n siwedge: no convergence at exit of curved degrader resid="),
              std::string::npos);
}
