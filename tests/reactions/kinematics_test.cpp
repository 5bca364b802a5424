// Reaction kinematics: energy and momentum balance of the two-body reaction,
// the centre-of-mass angle range, evaporation bookkeeping, fission kinetic
// energies and capture at the centre-of-mass velocity.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "core/keltar.h"
#include "core/random.h"
#include "nuclear/masses.h"
#include "reactions/kinematics.h"

using namespace keltar;

namespace {

constexpr double U = 931.4940428;
constexpr double MH = 1.00782503207;
constexpr double MN = 1.00866491574;

// Synthetic masses with a binding of 8 MeV per nucleon: every proton and
// neutron separation energy is 8 MeV and fusion releases nothing.
double synth(int z, int a) {
    if (z == 1 && a == 1) return MH;
    if (z == 0 && a == 1) return MN;
    return z * MH + (a - z) * MN - 8.0 * a / U;
}

void fill_masses() {
    for (int z = 0; z <= 100; ++z)
        for (int a = std::max(z, 1); a <= z + 200; ++a) setmymass(z, a, synth(z, a));
}

struct Kin : testing::Test {
    static void SetUpTestSuite() {
        masses.reset();
        ASSERT_EQ(read_audi_table(KELTAR_TEST_DATA "/MASS_EXP.MAS03"), 0);
        fill_masses();
    }
    static void TearDownTestSuite() { masses.reset(); }
    void SetUp() override {
        random_initialize(4711);
        gauss_cache = GaussCache{};
        run.b_check = false;
        fusion_fission_notes = FissionNotes{};
    }
};

// Ray along the axis (or with slopes) of the projectile (a u, z) at e MeV/u.
struct Ray {
    double v[9];
    Ray(double e, double a, int z, double xp = 0.0, double yp = 0.0)
        : v{0.1, xp, -0.2, yp, e, 5.0, a, double(z), 3.0} {}
};

// Laboratory four-momentum of the product in `in` with total mass m (MeV).
struct Four {
    double e, px, py, pz;
};
Four product(const double* in, double m) {
    const double e = m + in[4] * m / U;
    const double p = std::sqrt(e * e - m * m);
    const double n = std::sqrt(1.0 + in[1] * in[1] / 1e6 + in[3] * in[3] / 1e6);
    return {e, p * in[1] / 1000.0 / n, p * in[3] / 1000.0 / n, p / n};
}

// Projectile (a u at e MeV/u) on a target of mass mt (MeV) at rest.
struct Cm {
    double e1, p1, beta, gamma;
    Cm(double a, double e, double mt) {
        const double m1 = a * U;
        e1 = m1 * (e / U + 1.0);
        p1 = std::sqrt(e1 * e1 - m1 * m1);
        beta = p1 / (e1 + mt);
        gamma = 1.0 / std::sqrt(1.0 - beta * beta);
    }
    // momentum of f in the centre-of-mass frame: (transverse, longitudinal)
    std::pair<double, double> to_cm(const Four& f) const {
        return {std::hypot(f.px, f.py), gamma * (f.pz - beta * f.e)};
    }
};

int count(const std::string& s, const std::string& what) {
    int n = 0;
    for (size_t p = s.find(what); p != std::string::npos; p = s.find(what, p + 1)) ++n;
    return n;
}

} // namespace

TEST_F(Kin, InelasticScatteringConservesEnergyAndMomentum) {
    struct Case {
        int zp;
        double ap;
        int zt, at, zf;
        double af, ex3, ex4, e;
        bool light; // a light projectile on a heavy target may bounce back
    } cases[] = {
        {20, synth(20, 40), 6, 12, 20, synth(20, 40), 0.0, 0.0, 100.0, false}, // elastic
        {20, synth(20, 40), 6, 12, 20, synth(20, 40), 3.5, 4.4, 50.0, false},
        {8, synth(8, 16), 82, 208, 7, synth(7, 15), 1.0, 0.0, 20.0, true}, // transfer
        {1, MH, 50, 120, 1, MH, 0.0, 0.0, 1.0, true},
    };
    for (const Case& c : cases) {
        const double m2 = synth(c.zt, c.at) * U;
        const double m3 = c.af * U + c.ex3;
        const int zr = c.zp + c.zt - c.zf;
        const int ar = int(c.at + c.ap - c.af + 0.5);
        const double m4 = synth(zr, ar) * U + c.ex4;
        const Cm cm(c.ap, c.e, m2);
        for (int i = 0; i < 50; ++i) {
            Ray r(c.e, c.ap, c.zp);
            testing::internal::CaptureStdout();
            const int rc = reaction_inelastic_scattering(r.v, c.ex3, c.ex4, 0.0, 180.0, c.zp, c.ap,
                                                         c.zt, c.at, c.zf, c.af);
            const std::string out = testing::internal::GetCapturedStdout();
            if (rc != 0) {
                EXPECT_TRUE(c.light);
                EXPECT_NE(out.find("backward scattered ions"), std::string::npos);
                continue;
            }
            EXPECT_EQ(out, "");
            EXPECT_NEAR(r.v[6], c.af, 1e-12);
            EXPECT_EQ(r.v[7], c.zf);
            EXPECT_EQ(r.v[8], 3.0); // electrons are not the function's business
            const Four f = product(r.v, m3);
            const double e4 = cm.e1 + m2 - f.e;
            const double p4x = -f.px, p4y = -f.py, p4z = cm.p1 - f.pz;
            const double m4_seen = std::sqrt(e4 * e4 - p4x * p4x - p4y * p4y - p4z * p4z);
            EXPECT_NEAR(m4_seen, m4, 1e-3 * (1.0 + m4 / 1e4)) << c.zp << " " << c.e;
        }
    }
}

TEST_F(Kin, CentreOfMassAngleStaysInItsRange) {
    const double ap = synth(20, 40);
    const double m2 = synth(6, 12) * U;
    const Cm cm(ap, 100.0, m2);
    auto theta_cm = [&](const Ray& r) {
        const auto [pt, pl] = cm.to_cm(product(r.v, ap * U));
        return std::atan2(pt, pl) * 180.0 / M_PI;
    };
    double sum_cos = 0.0, lo = 180.0, hi = 0.0;
    const int n = 4000;
    testing::internal::CaptureStdout();
    for (int i = 0; i < n; ++i) {
        Ray r(100.0, ap, 20);
        ASSERT_EQ(reaction_inelastic_scattering(r.v, 0, 0, 30.0, 60.0, 20, ap, 6, 12, 20, ap), 0);
        const double th = theta_cm(r);
        lo = std::min(lo, th), hi = std::max(hi, th);
        sum_cos += std::cos(th * M_PI / 180.0);
    }
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_GE(lo, 30.0 - 1e-4);
    EXPECT_LE(hi, 60.0 + 1e-4);
    EXPECT_LT(lo, 31.0);
    EXPECT_GT(hi, 59.0);
    // cos uniform between cos 60 and cos 30
    const double mean = (0.5 + std::sqrt(3.0) / 2.0) / 2.0;
    EXPECT_NEAR(sum_cos / n, mean, 4.0 * (std::sqrt(3.0) / 2.0 - 0.5) / std::sqrt(12.0 * n));

    // an empty or inverted range warns at every reaction and goes isotropic
    for (auto [tmin, tmax] : {std::pair{40.0, 40.0}, {-1.0, -1.0}, {90.0, 10.0}, {0.0, 181.0}}) {
        testing::internal::CaptureStdout();
        lo = 180.0, hi = 0.0;
        for (int i = 0; i < 200; ++i) {
            Ray r(100.0, ap, 20);
            reaction_inelastic_scattering(r.v, 0, 0, tmin, tmax, 20, ap, 6, 12, 20, ap);
            lo = std::min(lo, theta_cm(r)), hi = std::max(hi, theta_cm(r));
        }
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(count(out, "*** warning inconsistent angular range for theta, use 0-180deg.\n"),
                  200);
        EXPECT_LT(lo, 20.0);
        EXPECT_GT(hi, 150.0);
    }
}

TEST_F(Kin, InelasticScatteringBelowThresholdOrBackwardIsNoProduct) {
    // excitation just above what the centre-of-mass energy offers
    const double ap = synth(20, 40);
    const double m1 = ap * U, m2 = synth(6, 12) * U;
    const Cm cm(ap, 10.0, m2);
    const double w = std::sqrt((cm.e1 + m2) * (cm.e1 + m2) - cm.p1 * cm.p1);
    const double ex3 = w - m1 - m2 + 1.0;
    Ray r(10.0, ap, 20, 2.0, 1.0);
    testing::internal::CaptureStdout();
    EXPECT_EQ(reaction_inelastic_scattering(r.v, ex3, 0, 0, 180, 20, ap, 6, 12, 20, ap), 1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "*** error in kinematics, argument of sqrt<0 \n");
    EXPECT_EQ(r.v[4], 0.0);
    EXPECT_EQ(r.v[1], 2.0);

    // a proton bounced back from tin
    Ray b(1.0, MH, 1);
    b.v[6] = 1.5; // marks the projectile's mass, which a lost product keeps
    testing::internal::CaptureStdout();
    EXPECT_EQ(reaction_inelastic_scattering(b.v, 0, 0, 170, 180, 1, MH, 50, 120, 1, MH), 1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "*** warning backward scattered ions, KELTAR can't handle opposite direction.\n");
    EXPECT_EQ(b.v[4], 0.0);
    EXPECT_EQ(b.v[6], 1.5);
    EXPECT_NE(b.v[1], 0.0); // the slopes are written all the same
}

TEST_F(Kin, RadiativeCaptureMovesWithTheCentreOfMass) {
    const double ap = synth(2, 4);
    const double mc = synth(8, 16);
    const Cm cm(ap, 5.0, synth(6, 12) * U);
    Ray r(5.0, ap, 2);
    EXPECT_EQ(reaction_radiative_capture(r.v, 9, 9, 9, 9, 2, ap, 6, 12, 99, 99.0, 1), 0);
    EXPECT_EQ(r.v[1], 0.0);
    EXPECT_EQ(r.v[3], 0.0);
    EXPECT_NEAR(r.v[4], (cm.gamma - 1.0) * U, 1e-9);
    EXPECT_NEAR(r.v[6], mc, 1e-12);
    EXPECT_EQ(r.v[7], 8.0);

    // slopes follow the projectile's direction (x' turned after y')
    Ray s(5.0, ap, 2, 10.0, 20.0);
    EXPECT_EQ(reaction_radiative_capture(s.v, 0, 0, 0, 0, 2, ap, 6, 12, 0, 0.0, 1), 0);
    EXPECT_NEAR(s.v[1], 10.0 / std::cos(std::atan(0.02)), 1e-9);
    EXPECT_NEAR(s.v[3], 20.0, 1e-9);

    // a projectile at rest leaves a product at rest: no result, no warning
    Ray z(0.0, ap, 2, 3.0, 4.0);
    testing::internal::CaptureStdout();
    EXPECT_EQ(reaction_radiative_capture(z.v, 0, 0, 0, 0, 2, ap, 6, 12, 0, 0.0, 1), -1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(z.v[4], 0.0);
    EXPECT_EQ(z.v[1], 3.0);
}

namespace {
// Projectile energy (MeV/u) that gives the compound nucleus the excitation ex.
double energy_for_excitation(double ap, int zt, int at, double mc_u, double ex) {
    const double m1 = ap * U, m2 = synth(zt, at) * U, root_s = mc_u * U + ex;
    const double e1 = (root_s * root_s - m1 * m1 - m2 * m2) / (2.0 * m2);
    return (e1 / m1 - 1.0) * U;
}
} // namespace

TEST_F(Kin, FusionEvaporationBookkeeping) {
    const double ap = synth(20, 40);
    const int zc = 26, ac = 52;
    const double mc = synth(zc, ac);
    const double mn = MN * U;
    {
        // 12 MeV: one neutron of 1.7 MeV (8 MeV separation), then too little
        // for a second; the residue recoils against it alone
        const double e = energy_for_excitation(ap, 6, 12, mc, 12.0);
        const Cm cm(ap, e, synth(6, 12) * U);
        for (int i = 0; i < 20; ++i) {
            Ray r(e, ap, 20);
            run.b_check = i == 0;
            testing::internal::CaptureStdout();
            ASSERT_EQ(reaction_fusion(r.v, 0, 0, 0, 0, 20, ap, 6, 12, zc, 0.0, 1), 0);
            const std::string out = testing::internal::GetCapturedStdout();
            run.b_check = false;
            if (i == 0) {
                EXPECT_EQ(count(out, "fusion:neutron emission E_n=1.700000\n"), 1);
                EXPECT_EQ(count(out, "fusion:proton emission"), 0); // Z_f = Z: no proton stage
            }
            EXPECT_EQ(r.v[7], zc);
            EXPECT_NEAR(r.v[6], synth(zc, ac - 1), 1e-12);
            const auto [pt, pl] = cm.to_cm(product(r.v, r.v[6] * U));
            EXPECT_NEAR(std::hypot(pt, pl), std::sqrt((mn + 1.7) * (mn + 1.7) - mn * mn), 1e-4);
        }
    }
    {
        // 40 MeV with Z_f one below: a proton first, then neutrons
        const double e = energy_for_excitation(ap, 6, 12, mc, 40.0);
        Ray r(e, ap, 20);
        run.b_check = true;
        testing::internal::CaptureStdout();
        ASSERT_EQ(reaction_fusion(r.v, 0, 0, 0, 0, 20, ap, 6, 12, zc - 1, 0.0, 1), 0);
        const std::string out = testing::internal::GetCapturedStdout();
        run.b_check = false;
        EXPECT_EQ(count(out, "fusion:proton emission E_p="), 1);
        EXPECT_LT(out.find("fusion:proton emission"), out.find("fusion:neutron emission"));
        const int neutrons = count(out, "fusion:neutron emission E_n=1.700000\n");
        EXPECT_GE(neutrons, 1);
        EXPECT_EQ(r.v[7], zc - 1);
        EXPECT_NEAR(r.v[6], synth(zc - 1, ac - 1 - neutrons), 1e-12);
    }
}

TEST_F(Kin, FusionWithoutExcitationGivesTheCompoundAtTheCentreOfMassVelocity) {
    // a target lighter by 0.1 u leaves the compound nucleus below its ground state
    const double ap = synth(20, 40);
    const double mt = synth(6, 12) - 0.1;
    setmymass(6, 12, mt);
    const Cm cm(ap, 2.0, mt * U);
    Ray r(2.0, ap, 20);
    const int rc = reaction_fusion(r.v, 0, 0, 0, 0, 20, ap, 6, 12, 10, 0.0, 2);
    setmymass(6, 12, synth(6, 12));
    EXPECT_EQ(rc, 0);
    EXPECT_NEAR(r.v[6], synth(26, 52), 1e-12);
    EXPECT_EQ(r.v[7], 26.0);
    EXPECT_NEAR(r.v[4], (cm.gamma - 1.0) * U, 1e-9);
}

TEST_F(Kin, FusionBelowElevenNucleonsHasNoTemperature) {
    // 4He + 4He: A div 11 is 0; the temperature models emit nothing, the
    // fixed-energy model goes on
    const double ap = synth(2, 4);
    const double e = energy_for_excitation(ap, 2, 4, synth(4, 8), 15.0);
    for (int model : {3, 13, 23, 99}) {
        Ray r(e, ap, 2);
        ASSERT_EQ(reaction_fusion(r.v, 0, 0, 0, 0, 2, ap, 2, 4, 4, 0.0, model), 0) << model;
        EXPECT_NEAR(r.v[6], synth(4, 8), 1e-12) << model;
        EXPECT_TRUE(std::isfinite(r.v[4]));
    }
    Ray r(e, ap, 2);
    ASSERT_EQ(reaction_fusion(r.v, 0, 0, 0, 0, 2, ap, 2, 4, 4, 0.0, 1), 0);
    EXPECT_NEAR(r.v[6], synth(4, 7), 1e-12);
}

TEST_F(Kin, FusionFissionFragmentHasTheKineticEnergyOfItsModel) {
    const double ap = synth(40, 90);
    const int zt = 50, at = 120;
    const int z = 90, zf = 40;
    const double m = synth(z, int(ap + 0.2) + at);
    const double af = 100.0;
    const double c = 1.0 / 3.0;
    const double split = std::pow(af, c) + std::pow(m - af, c);
    const double tke[] = {0.1071 * z * z / std::pow(m, c) + 22.2,
                          0.14 * z * z / std::pow(m, c) - 30.0, 0.755 * zf * (z - zf) / split + 7.3,
                          1.43996 * zf * (z - zf) / (1.64333 * split + 2.0)};
    const double e = 50.0;
    const Cm cm(ap, e, synth(zt, at) * U);
    for (int model = 1; model <= 4; ++model) {
        const double b = std::sqrt(2.0 * tke[model - 1] / U * (m - af) / (m * af));
        const double p = b / std::sqrt(1.0 - b * b) * U * af;
        for (int i = 0; i < 20; ++i) {
            Ray r(e, ap, 40);
            ASSERT_EQ(reaction_fusion_fission(r.v, 0, 0, 0, 0, 40, ap, zt, at, zf, af, model, 0.9),
                      0);
            EXPECT_EQ(r.v[6], af);
            EXPECT_EQ(r.v[7], zf);
            EXPECT_EQ(r.v[8], 0.0);
            const auto [pt, pl] = cm.to_cm(product(r.v, af * U));
            EXPECT_NEAR(std::hypot(pt, pl), p, 1e-6 * p) << model;
        }
    }
    // a width of 3 spreads the velocity; no kinetic-energy formula for 5
    double lo = 1e30, hi = 0.0;
    for (int i = 0; i < 100; ++i) {
        Ray r(e, ap, 40);
        ASSERT_EQ(reaction_fusion_fission(r.v, 0, 0, 0, 0, 40, ap, zt, at, zf, af, 1, -3.7), 0);
        const auto [pt, pl] = cm.to_cm(product(r.v, af * U));
        lo = std::min(lo, std::hypot(pt, pl)), hi = std::max(hi, std::hypot(pt, pl));
    }
    EXPECT_GT(hi / lo, 1.3);
    Ray r(e, ap, 40);
    testing::internal::CaptureStdout();
    EXPECT_EQ(reaction_fusion_fission(r.v, 0, 0, 0, 0, 40, ap, zt, at, zf, af, 5, 0.0), -1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "fusion-fission: no kinetic-energy formula for distribution 5\n");
    EXPECT_EQ(r.v[4], 0.0);
}

TEST_F(Kin, FusionFissionWithoutAFragmentSaysEachCauseOnce) {
    // 40Ar on 12C: the compound 52Cr
    const double ap = synth(18, 40);
    const double m = synth(24, 52);
    const double tke2 = 0.14 * 24 * 24 / std::pow(m, 1.0 / 3.0) - 30.0;
    ASSERT_LT(tke2, 0.0);
    char negative[200], heavy[200];
    snprintf(negative, sizeof negative,
             "<W> fusion-fission: model 2 gives fragment Z=12, A=24.00 of the compound Z=24, A=52 "
             "a total kinetic energy of %f MeV: no fragment is formed and the ray is lost "
             "(reported once per run)\n",
             tke2);
    snprintf(heavy, sizeof heavy,
             "<W> fusion-fission: fragment Z=12, A=60.00 is heavier than the compound Z=24, "
             "A=%.2f (model 1): no fragment is formed and the ray is lost (reported once per "
             "run)\n",
             m);
    const struct {
        int model;
        double af, gold;
        const char* note; // the start of the one note, or nullptr: none
        bool every_ray;   // or only the rays that draw a speed of c or more
    } cases[] = {
        {2, 24.0, 0.0, negative, true},
        {1, 60.0, 0.0, heavy, true},
        // said already; the model's kinetic energy is no number here
        {3, 60.0, 0.0, nullptr, true},
        // a velocity spread of 1000 widths puts most fragments beyond c
        {1, 24.0, 1000.0, "<W> fusion-fission: model 1 gives fragment Z=12, A=24.00 a speed of ",
         false},
    };
    // the notes are not reset between the cases: each cause has its own
    for (const auto& c : cases) {
        int lost = 0;
        testing::internal::CaptureStdout();
        for (int i = 0; i < 50; ++i) {
            Ray r(100.0, ap, 18);
            if (reaction_fusion_fission(r.v, 0, 0, 0, 0, 18, ap, 6, 12, 12, c.af, c.model,
                                        c.gold) != 0) {
                ++lost;
                EXPECT_EQ(r.v[4], 0.0);
            }
        }
        const std::string out = testing::internal::GetCapturedStdout();
        if (c.note) {
            EXPECT_EQ(count(out, "<W> fusion-fission"), 1) << out;
            EXPECT_EQ(out.find(c.note), 0u) << out;
            EXPECT_NE(
                out.find("no fragment is formed and the ray is lost (reported once per run)\n"),
                std::string::npos)
                << out;
        } else {
            EXPECT_EQ(out, "");
        }
        if (c.every_ray) {
            EXPECT_EQ(lost, 50);
        } else {
            EXPECT_GT(lost, 25);
        }
    }
}

TEST_F(Kin, FusionFissionFragmentFlyingBackwardsIsNoProduct) {
    // barely moving compound nucleus: about half of the fragments go backwards
    const double ap = synth(40, 90);
    int lost = 0;
    testing::internal::CaptureStdout();
    for (int i = 0; i < 200; ++i) {
        Ray r(0.01, ap, 40);
        const int rc = reaction_fusion_fission(r.v, 0, 0, 0, 0, 40, ap, 50, 120, 40, 100.0, 1, 0);
        if (rc != 0) {
            ++lost;
            EXPECT_EQ(r.v[4], 0.0);
        } else {
            EXPECT_TRUE(std::isfinite(r.v[1]) && std::isfinite(r.v[3]));
        }
    }
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_GT(lost, 60);
    EXPECT_LT(lost, 140);
    EXPECT_EQ(count(out, "*** warning backward scattered ions"), lost);
}
