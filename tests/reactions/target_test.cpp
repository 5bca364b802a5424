#include "reactions/target.h"

#include "control/driver.h"
#include "core/keltar.h"
#include "core/options.h"
#include "core/random.h"
#include "matter/energy_loss.h"
#include "matter/layer.h"
#include "matter/registry.h"
#include "matter/spline_fixture.h"
#include "nuclear/masses.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace keltar;
namespace fs = std::filesystem;

// Beam 18O at 300 MeV/u on carbon of 1 g/cm3. In the fixture's tables the
// beam's range is about 106 mg/cm2.
constexpr double AP = 18.0;
constexpr int ZP = 8;
constexpr double E0 = 300.0;
constexpr double RHO = 1000.0;

struct ProductionTargetTest : testing::Test {
    static fs::path dir;
    static void SetUpTestSuite() {
        dir = fixture::registered_carbon("target");
        ASSERT_EQ(read_audi_table(KELTAR_TEST_DATA "/MASS_EXP.MAS03"), 0);
    }
    static void TearDownTestSuite() {
        materials.reset();
        fs::remove_all(dir);
    }

    Slots rows[3] = {};
    double* s = rows[1];

    void SetUp() override {
        run.b_check = false;
        random_initialize(4895785);
        gauss_cache = GaussCache{};
        for (int i = 0; i < FRAGMENT_ROWS; ++i) {
            frag.d_v_gs[i] = 1.0;
            frag.d_target_mu[i] = 0.0;
        }
        production_target.fragmentation_position = NOT_SET;
        fission_notes = FissionNotes{};
        s[1] = 12.0, s[2] = 6, s[3] = RHO;
        s[11] = 0.0, s[12] = 0.0; // no straggling
        s[13] = 0.0, s[14] = 0.0; // no momentum width, no Coulomb deflection
        s[15] = 100.0;            // mg/cm2
        s[16] = 42700.0;
        s[20] = 0.0, s[21] = 0.0, s[22] = 4; // fragmentation without draws
        s[25] = -1, s[26] = -1;
    }
    double d_cm() const { return s[15] / s[3]; }

    static void ray(double* t, double xp = 2.0, double yp = -1.0, double w = 1.0) {
        for (int i = 0; i < N_PARTICLE; ++i) t[i] = 0.0;
        t[P_X] = 0.3, t[P_XP] = xp, t[P_Y] = -0.2, t[P_YP] = yp;
        t[P_E] = E0, t[P_M] = AP, t[P_Z] = ZP, t[P_ELEC] = 2, t[P_W] = w;
        t[P_T] = 1.0, t[P_TOF] = 2.0, t[P_DE] = 99.0;
    }
    int hit(double* t, int i_fragment, double af, int zf, double e1 = 0, double e2 = 0) {
        int err = -7;
        target_(1, rows, t, af, zf, i_fragment, &err, e1, e2);
        return err;
    }
};
fs::path ProductionTargetTest::dir;

int count(const std::string& s, const std::string& what) {
    int n = 0;
    for (size_t at = s.find(what); at != std::string::npos; at = s.find(what, at + 1)) ++n;
    return n;
}

TEST_F(ProductionTargetTest, PrimaryBeamCrossesTheWholeLayer) {
    s[11] = 1.0, s[12] = 1.0;
    double t[N_PARTICLE], u[N_PARTICLE];
    ray(t);
    ray(u);
    const int seed = iseed;
    EXPECT_EQ(hit(t, 0, AP, ZP), 0);
    random_initialize(seed);
    gauss_cache = GaussCache{};
    int err = 0;
    matter(u, 12, 6, RHO, 0, d_cm(), 0, 0, 0, 0, 0, 1.0, 1.0, 0, 42700.0, &err);
    for (int i = 0; i < N_PARTICLE; ++i) EXPECT_EQ(t[i], u[i]) << i;
    EXPECT_LT(t[P_W], 1.0); // survival applied
    EXPECT_EQ(production_target.fragmentation_position, NOT_SET);
}

TEST_F(ProductionTargetTest, FragmentWithoutDrawsKeepsVelocityAndDirection) {
    s[15] = 30.0; // the fragment stays far from the end of its range
    frag.d_v_gs[1] = 2e-3;
    frag.d_v_gs[3] = 5e-4;
    const double af = 17.0;
    double t[N_PARTICLE];
    ray(t, 2.0, -1.0, 0.8);
    ASSERT_EQ(hit(t, 3, af, ZP), 0);
    const double z = production_target.fragmentation_position + d_cm() / 2;
    ASSERT_GE(z, 0.0);
    ASSERT_LE(z, d_cm());
    // projectile to the reaction point, fragment of the same speed onwards
    double e1, e2;
    int err;
    sienver(AP, ZP, 0, E0, 12, 6, z * RHO, e1, 0.0, err);
    sienver(af, ZP, 0, e1, 12, 6, (d_cm() - z) * RHO, e2, 0.0, err);
    EXPECT_NEAR(t[P_E], e2, 1e-5 * e2); // the tables are single precision
    EXPECT_NEAR(t[P_XP], 2.0, 1e-9);
    EXPECT_NEAR(t[P_YP], -1.0, 1e-9);
    // a straight line through the middle plane: the position is unchanged
    EXPECT_NEAR(t[P_X], 0.3, 1e-12);
    EXPECT_NEAR(t[P_Y], -0.2, 1e-12);
    EXPECT_EQ(t[P_M], af);
    EXPECT_EQ(t[P_Z], ZP);
    EXPECT_EQ(t[P_ELEC], 0.0);
    EXPECT_DOUBLE_EQ(t[P_W], 0.8 * 5e-4 / 2e-3);
    EXPECT_NEAR(t[P_DE], (E0 - e1) * AP + (e1 - e2) * af, 1e-5 * E0 * AP);
    EXPECT_EQ(t[P_T], 1.0); // no flight time inside the target
}

TEST_F(ProductionTargetTest, DepthFollowsTheAttenuationProfile) {
    const double d = d_cm();
    const int n = 20000;
    for (double mu_rho_d : {0.0, 3.0, -2.0}) {
        frag.d_target_mu[2] = mu_rho_d / (RHO * d);
        double sum = 0.0, lo = 1e9, hi = -1e9;
        for (int i = 0; i < n; ++i) {
            double t[N_PARTICLE];
            ray(t);
            ASSERT_EQ(hit(t, 2, 16.0, 7), 0);
            const double z = production_target.fragmentation_position + d / 2;
            sum += z;
            lo = std::min(lo, z);
            hi = std::max(hi, z);
        }
        // mean of a density proportional to exp(-l z) on [0, d]
        const double l = mu_rho_d / d;
        const double mean = l == 0.0 ? d / 2 : 1.0 / l - d / std::expm1(l * d);
        EXPECT_NEAR(sum / n, mean, 0.01 * d) << mu_rho_d;
        EXPECT_GE(lo, 0.0);
        EXPECT_LE(hi, d);
    }
}

TEST_F(ProductionTargetTest, ParallelMomentumShifts) {
    s[15] = 1e-6; // a thin layer: the exit energy is the product's energy
    const double af = 12.0, da = AP - af;
    const double gamma = (E0 + AMU) / AMU, beta = std::sqrt(1 - 1 / (gamma * gamma));
    auto lab_energy = [&](double shift) {
        const double ep = std::sqrt(shift * shift + (af * AMU) * (af * AMU));
        const double p = gamma * (-shift + beta * ep);
        return std::sqrt((p / af) * (p / af) + AMU * AMU) - AMU;
    };
    auto lowered = [&](double c) {
        const double e = E0 - c * af * da / ((AP - 1) * AP);
        const double q = std::sqrt((e + AMU) * (e + AMU) - AMU * AMU);
        return -gamma * af * (q - beta * (e + AMU));
    };
    const struct {
        double sk, shift;
    } cases[] = {{0.0, 0.0},          {0.5, 0.5 * 13 * da / beta}, {-1.0, 8 * da},
                 {-2.0, lowered(12)}, {-3.0, lowered(8)},          {-4.0, 0.0}};
    for (auto c : cases) {
        s[20] = c.sk;
        double t[N_PARTICLE];
        ray(t, 0.0, 0.0);
        ASSERT_EQ(hit(t, 1, af, 6), 0);
        EXPECT_NEAR(t[P_E], lab_energy(c.shift), 1e-4) << c.sk;
    }
    // a projectile too slow for the lowered energy: the fragment at rest in
    // the laboratory, not a non-number
    s[20] = -2.0;
    double t[N_PARTICLE];
    ray(t, 0.0, 0.0);
    t[P_E] = 0.5;
    hit(t, 1, af, 6); // the fragment then stops at once
    for (int i = 0; i < N_PARTICLE; ++i) EXPECT_FALSE(std::isnan(t[i])) << i;
}

TEST_F(ProductionTargetTest, MomentumWidthsSpreadTheAngles) {
    s[15] = 1e-6;
    const double af = 12.0, da = AP - af;
    const double gamma = (E0 + AMU) / AMU, beta = std::sqrt(1 - 1 / (gamma * gamma));
    const double pz = gamma * beta * af * AMU;
    const int n = 4000;
    struct Case {
        int distr;
        double g, sigma;
    } cases[] = {{1, 1.0, 90 * std::sqrt(da * af / (AP - 1))},
                 {2, 2.0, 87 * 2.0 * std::sqrt(da)},
                 {0, -2.0, 87 * 2.0 * std::sqrt(da)}}; // negative width selects model 2
    for (const Case& c : cases) {
        s[22] = c.distr;
        s[13] = c.g;
        double sum2 = 0.0;
        for (int i = 0; i < n; ++i) {
            double t[N_PARTICLE];
            ray(t, 0.0, 0.0);
            ASSERT_EQ(hit(t, 1, af, 6), 0);
            sum2 += t[P_XP] * t[P_XP];
        }
        EXPECT_NEAR(std::sqrt(sum2 / n), 1000 * c.sigma / pz, 0.05 * 1000 * c.sigma / pz)
            << c.distr;
    }
    // the Lorentzian is cut at ten half widths
    s[22] = 3;
    s[13] = 20.0;
    double worst = 0.0;
    for (int i = 0; i < n; ++i) {
        double t[N_PARTICLE];
        ray(t, 0.0, 0.0);
        ASSERT_EQ(hit(t, 1, af, 6), 0);
        worst = std::max(worst, std::hypot(t[P_XP], t[P_YP]));
    }
    EXPECT_LT(worst, 1000 * 10 * 20.0 * std::sqrt(2.0) / (pz * 0.99));
    EXPECT_GT(worst, 1000 * 3 * 20.0 / pz);
}

TEST_F(ProductionTargetTest, FissionFragmentsHaveTheTabulatedSpeed) {
    EXPECT_EQ(fission_energy(27), 0.0);
    EXPECT_EQ(fission_energy(28), 134.3521);
    EXPECT_EQ(fission_energy(42), 186.3693);
    EXPECT_EQ(fission_energy(55), 159.1804);
    EXPECT_EQ(fission_energy(56), 0.0);

    s[15] = 1e-6;
    s[21] = 1.0;
    const double af = 100.0;
    const int zf = 40;
    const double gamma = (E0 + AMU) / AMU, beta = std::sqrt(1 - 1 / (gamma * gamma));
    const double b2 = 2 * fission_energy(zf) / (AMU * af) / (af / (235 - af) + 1);
    const double e_rest = af * AMU / std::sqrt(1 - b2); // total energy in the projectile frame
    for (int i = 0; i < 50; ++i) {
        double t[N_PARTICLE];
        ray(t, 0.0, 0.0);
        t[P_M] = 238.0, t[P_Z] = 92;
        ASSERT_EQ(hit(t, 1, af, zf), 0);
        const double e_lab = (t[P_E] + AMU) * af;
        const double p = std::sqrt(e_lab * e_lab - af * af * AMU * AMU);
        const double tx = t[P_XP] / 1000, ty = t[P_YP] / 1000;
        const double pz = p / std::sqrt(1 + tx * tx + ty * ty);
        EXPECT_NEAR(gamma * (e_lab - beta * pz), e_rest, 1e-6 * e_rest);
    }
    // a systematics without a positive kinetic energy gives no product
    s[21] = 2.5;
    double t[N_PARTICLE];
    ray(t);
    EXPECT_EQ(hit(t, 1, 8.0, 4), 1);

    // A projectile slower than the fission fragments in its frame sends
    // about half of them backwards: those are lost with the warning, the
    // others leave downstream.
    s[21] = 1.0;
    int lost = 0;
    for (int i = 0; i < 40; ++i) {
        ray(t, 0.0, 0.0);
        t[P_M] = 238.0, t[P_Z] = 92, t[P_E] = 0.2;
        testing::internal::CaptureStdout();
        const int err = hit(t, 1, af, zf);
        const std::string out = testing::internal::GetCapturedStdout();
        if (err == 1) {
            ++lost;
            EXPECT_EQ(out, "*** warning backward scattered ions, KELTAR can't handle opposite "
                           "direction.\n");
        } else {
            ASSERT_EQ(err, 0);
            EXPECT_TRUE(std::isfinite(t[P_XP]));
            EXPECT_GT(t[P_E], 0.0);
        }
    }
    EXPECT_GT(lost, 5);
    EXPECT_LT(lost, 35);
}

TEST_F(ProductionTargetTest, FissionWithoutAFragmentSaysEachCauseOnce) {
    s[15] = 1e-6;
    // kind 3 on an 18O projectile: 0.14 Z^2 / A^(1/3) - 30 < 0
    const double tke2 = 0.14 * ZP * ZP / std::pow(AP, 1.0 / 3.0) - 30.0;
    ASSERT_LT(tke2, 0.0);
    char negative[240];
    snprintf(negative, sizeof negative,
             "<W> target: element 1 (reaction kind 3) gives fission fragment Z=4, A=8.00 of the "
             "projectile Z=8, A=18.00 a total kinetic energy of %f MeV: no fragment is formed "
             "and the ray is lost (reported once per run)\n",
             tke2);
    const struct {
        double kind, g, ap;
        int zp, zf;
        double af;
        const char* note; // the start of the one note, or nullptr: none
        bool every_ray;   // or only the rays that draw a speed of c or more
    } cases[] = {
        {3.0, 0.0, AP, ZP, 4, 8.0, negative, true},
        // the table shares its energy as in a split of mass 235
        {1.0, 0.0, 238.0, 92, 54, 236.0,
         "<W> target: element 1 (reaction kind 1): fission fragment Z=54, A=236.00 is heavier "
         "than the nucleus that splits, A=235.00: no fragment is formed and the ray is lost "
         "(reported once per run)\n",
         true},
        // said already; the kinetic energy is no number here
        {3.5, 0.0, AP, ZP, 4, 20.0, nullptr, true},
        // a velocity spread of 1000 widths puts most fragments beyond c
        {1.0, 1000.0, 238.0, 92, 40, 100.0,
         "<W> target: element 1 (reaction kind 1) gives fission fragment Z=40, A=100.00 a "
         "speed of ",
         false},
        // said already; a width that is no number gives a speed that is none
        {1.0, std::nan(""), 238.0, 92, 40, 100.0, nullptr, true},
    };
    // the notes are not reset between the cases: each cause has its own
    for (const auto& c : cases) {
        s[21] = c.kind;
        s[13] = c.g;
        int lost = 0;
        testing::internal::CaptureStdout();
        for (int i = 0; i < 50; ++i) {
            double t[N_PARTICLE];
            ray(t);
            t[P_M] = c.ap, t[P_Z] = c.zp;
            const int err = hit(t, 1, c.af, c.zf);
            if (err == 1) {
                ++lost;
            } else {
                EXPECT_EQ(err, 0);
            }
            // lost at the reaction point, with the weight held at 0
            if (c.every_ray) {
                EXPECT_EQ(t[P_W], 0.0);
            }
        }
        // the rays that do react may warn of their own (a fragment too fast
        // for the tables): only the fission notes are counted
        const std::string out = testing::internal::GetCapturedStdout();
        if (c.note) {
            const size_t at = out.find(c.note);
            ASSERT_NE(at, std::string::npos) << out;
            EXPECT_EQ(count(out, "<W> target:"), 1) << out;
            const std::string line = out.substr(at, out.find('\n', at) + 1 - at);
            const std::string end = "no fragment is formed and the ray is lost (reported once "
                                    "per run)\n";
            EXPECT_EQ(line.rfind(end), line.size() - end.size()) << out;
        } else {
            EXPECT_EQ(out, "") << c.kind;
        }
        if (c.every_ray) {
            EXPECT_EQ(lost, 50) << c.kind;
        } else {
            EXPECT_GT(lost, 25);
            EXPECT_LT(lost, 50);
        }
    }
    // a value that is no number is named as such
    fission_notes = FissionNotes{};
    s[21] = 1.0;
    s[13] = std::nan("");
    testing::internal::CaptureStdout();
    for (int i = 0; i < 3; ++i) {
        double t[N_PARTICLE];
        ray(t);
        t[P_M] = 238.0, t[P_Z] = 92;
        EXPECT_EQ(hit(t, 1, 100.0, 40), 1);
    }
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "<W> target: element 1 (reaction kind 1) gives fission fragment Z=40, A=100.00 a "
              "speed of nan c (velocity spread nan): no fragment is formed and the ray is lost "
              "(reported once per run)\n");
}

TEST_F(ProductionTargetTest, FusionWindowSetsDepthAndWeight) {
    s[21] = -4.0; // fusion-fission
    s[22] = 1;
    const double mt = simass(6, 12, 1);
    const double f = (AP + mt) / (mt * AP);
    auto range = [&](double e) { return sirange(AP, ZP, e, 12, 6) / RHO; };
    const double d = d_cm();
    const struct {
        double lab_lo, lab_hi;
    } windows[] = {{200.0, 250.0}, {200.0, 400.0}, {-10.0, 250.0}};
    for (auto w : windows) {
        const double t1 = std::max(range(E0) - range(std::max(w.lab_hi, 0.0)), 0.0);
        const double t2 = std::min(range(E0) - range(std::max(w.lab_lo, 0.0)), d);
        for (int i = 0; i < 20; ++i) {
            double t[N_PARTICLE];
            ray(t, 2.0, -1.0, 0.5);
            // in the fixture's short ranges the product may stop in the target
            const int err = hit(t, 1, 24.0, 12, w.lab_lo / f, w.lab_hi / f);
            ASSERT_TRUE(err == 0 || err == 1);
            const double z = production_target.fragmentation_position + d / 2;
            EXPECT_GE(z, t1 - 1e-12);
            EXPECT_LE(z, t2 + 1e-12);
            EXPECT_NEAR(t[P_W], 0.5 * (t2 - t1) / d, 1e-12);
        }
    }
    // windows the beam does not meet inside the target
    char buf[128];
    double t[N_PARTICLE];
    ray(t);
    testing::internal::CaptureStdout();
    EXPECT_EQ(hit(t, 1, 24.0, 12, 20.0 / f, 50.0 / f), 1);
    snprintf(buf, sizeof buf, "Beam energy is higher than the fusion window (%lf-%lf).\n",
             f * (50.0 / f), f * (20.0 / f));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), buf);
    ray(t);
    testing::internal::CaptureStdout();
    EXPECT_EQ(hit(t, 1, 24.0, 12, 350.0 / f, 400.0 / f), 1);
    snprintf(buf, sizeof buf, "Beam energy is lower than the fusion window (%lf-%lf).\n",
             f * (400.0 / f), f * (350.0 / f));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), buf);
    // an inverted window is refused rather than given a negative weight
    ray(t);
    testing::internal::CaptureStdout();
    EXPECT_EQ(hit(t, 1, 24.0, 12, 250.0 / f, 200.0 / f), 1);
    EXPECT_EQ(testing::internal::GetCapturedStdout().rfind("Fusion window is empty (", 0), 0u);
}

TEST_F(ProductionTargetTest, UnsupportedKindsLoseTheRay) {
    for (double k : {-50.0, -7.0, 0.5}) {
        s[21] = k;
        double t[N_PARTICLE];
        ray(t);
        testing::internal::CaptureStdout();
        EXPECT_EQ(hit(t, 1, 16.0, 7), 1);
        char buf[96];
        snprintf(buf, sizeof buf, "KELTAR does not support F_fiss %lf  <=-4\n", k);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), buf);
        EXPECT_EQ(t[P_W], 0.0);
    }
}

TEST_F(ProductionTargetTest, ReactionKindsCallTheKinematics) {
    // elastic scattering: the projectile leaves as itself
    s[15] = 1e-6;
    s[21] = -1.0;
    s[25] = 0.0, s[26] = 10.0;
    double t[N_PARTICLE];
    ray(t, 0.0, 0.0);
    ASSERT_EQ(hit(t, 1, AP, ZP, 0.0, 0.0), 0);
    EXPECT_NEAR(t[P_M], AP, 1e-12);
    EXPECT_EQ(t[P_Z], ZP);
    EXPECT_GT(t[P_E], 0.0);
    // radiative capture: the compound nucleus
    s[21] = -100.0;
    ray(t, 0.0, 0.0);
    ASSERT_EQ(hit(t, 1, 30.0, 14), 0);
    EXPECT_EQ(t[P_Z], 14);
    EXPECT_NEAR(t[P_M], simass(14, 30, 1), 1e-9);
}

TEST_F(ProductionTargetTest, IonStoppedBeforeTheReactionPointIsLost) {
    s[15] = 1e5; // far beyond the beam's range
    int lost = 0;
    for (int i = 0; i < 20; ++i) {
        double t[N_PARTICLE];
        ray(t);
        const int err = hit(t, 1, 16.0, 7);
        if (err == 1) {
            ++lost;
            EXPECT_EQ(t[P_W], 0.0);
            EXPECT_EQ(t[P_M], AP); // still the projectile
        }
    }
    EXPECT_GE(lost, 19);
}

TEST_F(ProductionTargetTest, NonNumberAfterTheReactionEndsTheRun) {
    auto [status, out] = fixture::in_child([&] {
        double t[N_PARTICLE];
        ray(t);
        t[P_T] = std::nan("");
        hit(t, 1, 16.0, 7);
    });
    EXPECT_EQ(status, 255);
    EXPECT_EQ(out.rfind("after[6]: ", 0), 0u) << out;
}

TEST_F(ProductionTargetTest, TraceLine) {
    run.b_check = true;
    double t[N_PARTICLE];
    ray(t);
    testing::internal::CaptureStdout();
    hit(t, 1, 16.0, 7);
    const std::string out = testing::internal::GetCapturedStdout();
    run.b_check = false;
    EXPECT_EQ(out.rfind("   target: is being processed.", 0), 0u);
}

} // namespace
