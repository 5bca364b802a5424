// Beam generation: every distribution mode, its draw order on the run's one
// random stream, the moments it produces, and the 450 GeV/u redraw.
#include "core/random.h"
#include "optics/optics.h"
#include "optics/optics_test_util.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

using namespace keltar;
using keltar::test::reseed;

namespace {

constexpr int SEED = 4895785;

struct BeamFixture : testing::Test {
    Slots d_data[2] = {};
    double t[N_PARTICLE] = {};
    int i_data[2] = {2, 1};
    int i_chpos = 1;

    void SetUp() override {
        double* s = d_data[1];
        s[1] = 1000;  // rays
        s[2] = 200.0; // E0, MeV/u
        s[3] = 2.0;   // T0, us
        s[4] = 40, s[5] = 18;
        s[6] = 1; // bound electrons
        reseed(SEED);
    }
    // pair p (1 x-x', 2 y-y', 3 energy-time): mode, widths, angle, centres
    void pair(int p, double mode, double w1, double w2, double r, double c1, double c2) {
        double* s = d_data[1] + 7 + 6 * (p - 1);
        s[0] = mode, s[1] = w1, s[2] = w2, s[3] = r, s[4] = c1, s[5] = c2;
    }
    void draw() {
        for (double& v : t) v = -1000;
        t[P_W] = 1, t[P_RANGE] = 0, t[P_DE] = 0, t[P_BRHO] = 0;
        sibeam(1, i_data, d_data, t, &i_chpos, 18, 39.96);
    }
};

TEST_F(BeamFixture, OffsetModeDrawsNothing) {
    pair(1, 0, 0.1, 2.0, 0, 1.0, -1.0);
    pair(2, -0.5, 0.3, 4.0, 0, 0.0, 0.5); // truncates to 0
    pair(3, 0, 1.0, 10.0, 0, 0.5, 0.0);
    draw();
    EXPECT_EQ(iseed, SEED);
    EXPECT_DOUBLE_EQ(t[P_X], 1.1);
    EXPECT_DOUBLE_EQ(t[P_XP], 1.0);
    EXPECT_DOUBLE_EQ(t[P_Y], 0.3);
    EXPECT_DOUBLE_EQ(t[P_YP], 4.5);
    EXPECT_DOUBLE_EQ(t[P_E], 200.0 * (1.5 / 100 + 1));
    EXPECT_DOUBLE_EQ(t[P_T], 2.0 * (10.0 / 100 + 1));
    EXPECT_EQ(t[P_TOF], t[P_T]);
    EXPECT_EQ(t[P_M], 39.96);
    EXPECT_EQ(t[P_Z], 18.0);
    EXPECT_EQ(t[P_ELEC], 1.0);
    // entries the driver set stay
    EXPECT_EQ(t[P_W], 1.0);
    EXPECT_EQ(t[P_RANGE], 0.0);
    EXPECT_EQ(t[P_DE], 0.0);
    EXPECT_EQ(t[P_BRHO], 0.0);
    EXPECT_EQ(t[0], -1000.0);
}

TEST_F(BeamFixture, PairModesDrawInOrder) {
    // x-x' uniform, y-y' Gaussian, energy-time uniform ellipse
    pair(1, 1, 0.2, 3.0, 0, 0.1, 0.0);
    pair(2, 2, 0.4, 5.0, 0, 0.0, 1.0);
    pair(3, 4, 1.0, 2.0, 0, 0.0, 0.0);
    reseed(SEED);
    double u1 = prn(), u2 = prn();
    double n1 = rnorm(), n2 = rnorm();
    double e1, e2;
    do {
        e1 = 1 - 2 * prn();
        e2 = 1 - 2 * prn();
    } while (e1 * e1 + e2 * e2 >= 1);
    int seed_after = iseed;
    reseed(SEED);
    draw();
    EXPECT_EQ(t[P_X], 0.1 + 0.2 * (1 - 2 * u1));
    EXPECT_EQ(t[P_XP], 0.0 + 3.0 * (1 - 2 * u2));
    EXPECT_EQ(t[P_Y], 0.0 + 0.4 * n1);
    EXPECT_EQ(t[P_YP], 1.0 + 5.0 * n2);
    EXPECT_EQ(t[P_E], 200.0 * ((0.0 + 1.0 * e1) / 100 + 1));
    EXPECT_EQ(t[P_T], 2.0 * ((0.0 + 2.0 * e2) / 100 + 1));
    EXPECT_EQ(iseed, seed_after);
}

TEST_F(BeamFixture, ShearedEllipseAndUnknownMode) {
    // mode 5 with angle 0 draws exactly as mode 4
    pair(1, 4, 0.2, 3.0, 0, 0.1, 0.5);
    draw();
    double x4 = t[P_X], xp4 = t[P_XP];
    reseed(SEED);
    pair(1, 5, 0.2, 3.0, 0, 0.1, 0.5);
    draw();
    EXPECT_EQ(t[P_X], x4);
    EXPECT_EQ(t[P_XP], xp4);
    // with an angle the first coordinate is sheared by the second, centres included
    reseed(SEED);
    pair(1, 5, 0.2, 3.0, 30.0, 0.1, 0.5);
    draw();
    EXPECT_EQ(t[P_XP], xp4);
    EXPECT_DOUBLE_EQ(t[P_X], x4 + std::tan(30.0 * 3.14159265 / 180) * xp4 * 0.2 / 3.0);
    // mode 3 is not implemented: message, then mode 1
    reseed(SEED);
    pair(1, 1, 0.2, 3.0, 0, 0.1, 0.5);
    draw();
    double x1 = t[P_X];
    reseed(SEED);
    pair(1, 3, 0.2, 3.0, 0, 0.1, 0.5);
    testing::internal::CaptureStdout();
    draw();
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(t[P_X], x1);
    EXPECT_EQ(out, " otherwise in sigen \n not implemented up to now, program takes mode 1\n");
}

TEST_F(BeamFixture, JointModesDrawInOrder) {
    pair(1, 6, 0.2, 3.0, 45, 0.1, 0.0);
    pair(2, 2, 0.4, 5.0, 45, 0.0, 1.0);
    pair(3, 2, 1.0, 2.0, 45, 0.5, 0.0);
    double u[6], sum;
    do {
        sum = 0;
        for (double& v : u) {
            v = 1 - 2 * prn();
            sum += v * v;
        }
    } while (sum >= 1);
    reseed(SEED);
    draw();
    EXPECT_EQ(t[P_X], 0.1 + 0.2 * u[0]);
    EXPECT_EQ(t[P_XP], 0.0 + 3.0 * u[1]);
    EXPECT_EQ(t[P_Y], 0.0 + 0.4 * u[2]);
    EXPECT_EQ(t[P_YP], 1.0 + 5.0 * u[3]);
    EXPECT_EQ(t[P_E], 200.0 * ((0.5 + 1.0 * u[4]) / 100 + 1));
    EXPECT_EQ(t[P_T], 2.0 * ((0.0 + 2.0 * u[5]) / 100 + 1));

    // mode 8: spot pair first, then angle pair; energy-time by its own mode (2)
    reseed(SEED);
    double sx, sy, ax, ay;
    do {
        sx = 1 - 2 * prn();
        sy = 1 - 2 * prn();
    } while (sx * sx + sy * sy >= 1);
    do {
        ax = 1 - 2 * prn();
        ay = 1 - 2 * prn();
    } while (ax * ax + ay * ay >= 1);
    double ne = rnorm(), nt = rnorm();
    reseed(SEED);
    d_data[1][7] = 8;
    draw();
    EXPECT_EQ(t[P_X], 0.1 + 0.2 * sx);
    EXPECT_EQ(t[P_Y], 0.0 + 0.4 * sy);
    EXPECT_EQ(t[P_XP], 0.0 + 3.0 * ax);
    EXPECT_EQ(t[P_YP], 1.0 + 5.0 * ay);
    EXPECT_EQ(t[P_E], 200.0 * ((0.5 + 1.0 * ne) / 100 + 1));
    EXPECT_EQ(t[P_T], 2.0 * ((0.0 + 2.0 * nt) / 100 + 1));

    // mode 9: six Gaussians in entry order
    reseed(SEED);
    double g[6];
    for (double& v : g) v = rnorm();
    reseed(SEED);
    d_data[1][7] = 9;
    draw();
    EXPECT_EQ(t[P_X], 0.1 + 0.2 * g[0]);
    EXPECT_EQ(t[P_YP], 1.0 + 5.0 * g[3]);
    EXPECT_EQ(t[P_T], 2.0 * ((0.0 + 2.0 * g[5]) / 100 + 1));
}

// Second moments over many rays: uniform in an n-ball of radius 1 has
// <u_i^2> = 1/(n + 2); uniform on [-1, 1] 1/3; Gaussian 1.
TEST_F(BeamFixture, JointModeMoments) {
    struct {
        int mode;
        double var_x;  // of x / width
        double var_e;  // of the energy deviation / width
        bool in_ball4; // x, x', y, y' inside the unit 4-ball
    } cases[] = {{6, 1.0 / 8, 1.0 / 8, true},
                 {7, 1.0 / 6, 1.0 / 3, true},
                 {8, 1.0 / 4, 1.0 / 3, false},
                 {9, 1.0, 1.0, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        pair(1, c.mode, 2.0, 4.0, 0, 0, 0);
        pair(2, 0, 1.0, 3.0, 0, 0, 0);
        pair(3, 1, 5.0, 1.0, 0, 0, 0);
        const int n = 20000;
        double sx = 0, se = 0;
        bool inside = true, spot_inside = true;
        for (int i = 0; i < n; ++i) {
            draw();
            const double ux = t[P_X] / 2, uxp = t[P_XP] / 4, uy = t[P_Y] / 1, uyp = t[P_YP] / 3;
            const double ue = (t[P_E] / 200 - 1) * 100 / 5;
            sx += ux * ux;
            se += ue * ue;
            inside = inside && ux * ux + uxp * uxp + uy * uy + uyp * uyp < 1;
            spot_inside = spot_inside && ux * ux + uy * uy < 1 && uxp * uxp + uyp * uyp < 1;
        }
        EXPECT_NEAR(sx / n, c.var_x, 0.05 * c.var_x);
        EXPECT_NEAR(se / n, c.var_e, 0.05 * c.var_e);
        if (c.in_ball4) {
            EXPECT_TRUE(inside);
        }
        if (c.mode == 8) {
            EXPECT_TRUE(spot_inside);
        }
    }
}

TEST_F(BeamFixture, TimeAndEnergyEdges) {
    d_data[1][3] = 0; // T0 = 0
    pair(3, 0, -100.0, 5.0, 0, 0, 0);
    draw();
    EXPECT_EQ(t[P_T], 0.0);
    EXPECT_EQ(t[P_TOF], 0.0);
    EXPECT_EQ(t[P_E], 0.0);
    // exactly 450 GeV/u is accepted without a message
    d_data[1][2] = 450000.0;
    pair(3, 0, 0.0, 0.0, 0, 0, 0);
    testing::internal::CaptureStdout();
    draw();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(t[P_E], 450000.0);
}

TEST_F(BeamFixture, RedrawAbove450GeV) {
    d_data[1][2] = 449000.0;
    pair(3, 1, 1.0, 0.0, 0, 0, 0); // +-1 %: some draws exceed the limit
    testing::internal::CaptureStdout();
    for (int i = 0; i < 200; ++i) {
        draw();
        ASSERT_LE(t[P_E], 450000.0);
    }
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("The incident energy is larger than 450 GeV/u!!\ncalculate again!!\n"),
              std::string::npos);
}

TEST_F(BeamFixture, RedrawIsBounded) {
    d_data[1][2] = 500000.0;
    pair(3, 1, 1.0, 0.0, 0, 0, 0);
    optics.beam_redraw_limit = 5;
    EXPECT_EXIT(KELTAR_ON_STDERR(draw()), testing::ExitedWithCode(-22 & 0xff),
                "calculate again!!\nsibeam: no energy at or below 450 GeV/u after 5 draws");
    optics.beam_redraw_limit = 1000000;
    // an energy that no draw can change ends the run at its first failure
    pair(3, 0, 1.0, 0.0, 0, 0, 0);
    EXPECT_EXIT(KELTAR_ON_STDERR(draw()), testing::ExitedWithCode(-22 & 0xff), "after 1 draws");
}

TEST_F(BeamFixture, CheckRefusesShearWithoutSecondWidth) {
    struct {
        double xmode, ymode, emode, second_width;
        int refused;
    } cases[] = {
        {5, 0, 0, 0.0, 1}, // x-x' pair refused
        {5, 0, 0, 1.0, 0}, // fine with a width
        {1, 5, 0, 0.0, 1}, // y-y' pair
        {1, 0, 5, 0.0, 1}, // energy-time pair
        {6, 5, 5, 0.0, 0}, // joint mode 6 ignores every pair mode
        {9, 5, 5, 0.0, 0}, // and so does 9
        {7, 5, 0, 0.0, 0}, // mode 7 ignores the y-y' pair
        {8, 0, 5, 0.0, 1}, // but uses the energy-time pair
    };
    for (const auto& c : cases) {
        pair(1, c.xmode, 1.0, c.second_width, 0, 0, 0);
        pair(2, c.ymode, 1.0, c.second_width, 0, 0, 0);
        pair(3, c.emode, 1.0, c.second_width, 0, 0, 0);
        testing::internal::CaptureStdout();
        int rc = sibeam_check(1, d_data);
        std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(rc, c.refused) << c.xmode << " " << c.ymode << " " << c.emode;
        EXPECT_EQ(out.empty(), !c.refused);
    }
}

} // namespace
