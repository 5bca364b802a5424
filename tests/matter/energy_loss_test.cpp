// Energy-loss services on exact fixtures: every projectile z has the range
// R = a_z E^2 (mg/cm2), range variance v_z E^2 and angular variance c_z E^2
// with the tabulated mass m_z, so scalings and substitutions have closed
// forms.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "core/keltar.h"
#include "core/options.h"
#include "matter/energy_loss.h"
#include "matter/registry.h"
#include "nuclear/masses.h"
#include "spline_fixture.h"

using namespace keltar;
namespace fs = std::filesystem;

namespace {

double m_of(int z) {
    return fixture::mass_of(z);
}
double a_of(int z) {
    return fixture::a_of(z);
}
double v_of(int z) {
    return 1e-6 * z;
}
double c_of(int z) {
    return 1e-7 / z;
}

// Closed-form exit energy of the tabulated projectile z.
double exit_energy(int z, double e, double t) {
    double r = a_of(z) * e * e;
    return t >= r ? 0.0 : std::sqrt(e * e - t / a_of(z));
}

// Exit energy (0: stopped) of projectile z with q electrons after t
// mg/cm2 seen by its tables, when its stopping is f(E) times the table's:
// the thickness is the integral of g dR = g 2 a E dE with g = 1/f, summed
// here with Simpson's rule on a fine grid from e down.
double integrated_exit(int z, int q, double chstr, double e, double t) {
    auto g = [&](double x) {
        const double gamma = 1.0 + x / AMU;
        const double beta = std::sqrt(1.0 - 1.0 / (gamma * gamma));
        const double q_eff = z * (1.0 - std::exp(-130.0 * beta / std::pow(double(z), 0.6666)));
        return std::pow(q_eff / (z - q), 2.0 * chstr) * 2.0 * a_of(z) * x;
    };
    const int n = 100000;
    const double h = e / n;
    double x = 0.0;
    for (int i = 0; i < n; ++i) {
        const double hi = e - i * h;
        const double piece = h / 6.0 * (g(hi) + 4.0 * g(hi - h / 2) + g(hi - h));
        if (x + piece >= t) return hi - h * (t - x) / piece;
        x += piece;
    }
    return 0.0;
}

// Materials: carbon (6, all tables), PE (203), aluminium (13, tables only
// up to uranium), silicon (14) whose files wrongly name carbon.
struct EnergyLoss : testing::Test {
    static fs::path dir;
    static void SetUpTestSuite() {
        dir = fixture::temp_dir("energy_loss");
        materials.reset();
        run.splines_dir = (dir / "plain").string() + "/";
        opt.enlos_compress = 0;
        fixture::write_material(dir / "plain", 6, {{6, 1.0, 78.0, 12.011}});
        fixture::write_material(dir / "plain", 203,
                                {{6, 1.0, 57.4, 12.011}, {1, 2.0, 57.4, 1.008}});
        fixture::write_material(dir / "plain", 13, {{13, 1.0, 166.0, 26.982}}, 92);
        fixture::write_material(dir / "plain", 14, {{6, 1.0, 78.0, 12.011}});
        testing::internal::CaptureStdout();
        sirera(12, 6);
        sirera(1, 203);
        sirera(27, 13);
        sirera(28, 14);
        testing::internal::GetCapturedStdout();
    }
    static void TearDownTestSuite() {
        materials.reset();
        fs::remove_all(dir);
    }
};
fs::path EnergyLoss::dir;

} // namespace

TEST_F(EnergyLoss, ExitEnergyScalesWithProjectileMassAndIsotope) {
    ASSERT_EQ(materials.i_asave[find_material_slot(6)], 12);
    ASSERT_EQ(materials.i_fsave[find_material_slot(13)], 1);
    testing::internal::CaptureStdout(); // mass-table notes of simass
    const double f13 = simass(6, 13, 0) / simass(6, 12, 0);
    testing::internal::GetCapturedStdout();
    struct Case {
        double ap;
        int zp, at, zt;
        double e, d, f_iso;
    } cases[] = {
        {14.2, 6, 1, 203, 200, 20, 1.0}, // compound: no isotope factor
        {12.0, 6, 12, 6, 300, 50, 1.0},  // the tabulated isotope
        {12.0, 6, 13, 6, 300, 50, f13},  // another isotope of carbon
        {40.0, 18, 1, 203, 150, 20, 1.0},
        {238.05, 92, 27, 13, 500, 400, 1.0}, // uranium in a marked material
    };
    for (const Case& c : cases) {
        double out = -1;
        int err = -1;
        sienver(c.ap, c.zp, 0, c.e, c.at, c.zt, c.d, out, 0.0, err);
        double t = m_of(c.zp) * (c.d / c.f_iso) / c.ap;
        EXPECT_NEAR(out, exit_energy(c.zp, c.e, t), 2e-5 * c.e) << c.zp << " in " << c.zt;
        EXPECT_EQ(err, 0);
        // range: the tabulated one times A_p/m and the isotope factor
        EXPECT_NEAR(sirange(c.ap, c.zp, c.e, c.at, c.zt),
                    a_of(c.zp) * c.e * c.e * c.ap / m_of(c.zp) * c.f_iso,
                    1e-5 * a_of(c.zp) * c.e * c.e * c.ap / m_of(c.zp));
        double range, sigra;
        sisigra(c.ap, c.zp, c.e, c.at, c.zt, range, sigra);
        EXPECT_NEAR(range, a_of(c.zp) * c.e * c.e * c.ap / m_of(c.zp) * c.f_iso, 1e-5 * range);
        EXPECT_NEAR(sigra, std::sqrt(v_of(c.zp)) * c.e * std::sqrt(c.ap / m_of(c.zp)) * c.f_iso,
                    1e-5 * sigra);
    }
}

TEST_F(EnergyLoss, StoppingInTheLayer) {
    double range = sirange(14.0, 6, 250.0, 1, 203);
    double out = 1;
    int err = 0;
    sienver(14.0, 6, 0, 250.0, 1, 203, range, out, 0.0, err);
    EXPECT_EQ(out, 0.0);
    EXPECT_EQ(err, 1);
    sienver(14.0, 6, 0, 250.0, 1, 203, 2 * range, out, 0.0, err);
    EXPECT_EQ(err, 1);
    sienver(14.0, 6, 0, 250.0, 1, 203, 0.0, out, 0.0, err);
    EXPECT_EQ(out, 250.0);
    EXPECT_EQ(err, 0);
}

TEST_F(EnergyLoss, StragglingBetweenTwoEnergies) {
    const double ap = 15.0, e_in = 400, e_out = 300;
    const int zp = 7;
    float ang = sisigan(ap, zp, e_in, e_out, 1, 203);
    EXPECT_NEAR(ang, std::sqrt(c_of(zp) * (e_in * e_in - e_out * e_out)) * std::sqrt(m_of(zp) / ap),
                1e-5 * ang);
    float en = sisigen(ap, zp, e_in, e_out, 1, 203);
    double scale = std::sqrt(ap / m_of(zp));
    double r_in = std::sqrt(v_of(zp)) * e_in * scale, r_out = std::sqrt(v_of(zp)) * e_out * scale;
    double dedx = m_of(zp) / (2 * a_of(zp) * e_out);
    EXPECT_NEAR(en, std::sqrt(r_in * r_in - r_out * r_out) * dedx, 1e-4 * en);
    // no isotope factor in either
    EXPECT_FLOAT_EQ(sisigan(ap, zp, e_in, e_out, 13, 6), sisigan(ap, zp, e_in, e_out, 12, 6));
    EXPECT_FLOAT_EQ(sisigen(ap, zp, e_in, e_out, 13, 6), sisigen(ap, zp, e_in, e_out, 12, 6));
}

TEST_F(EnergyLoss, ChargeStateModes) {
    const double ap = 20.0, e = 100.0, d = 300.0;
    const int zp = 10;
    double plain, out;
    int err;
    sienver(ap, zp, 0, e, 1, 203, d, plain, 0.0, err);

    // effective-charge power law: the stopping is f(E) times the table's, and
    // the exit energy solves the integral of dE / (f S) = thickness, with the
    // fixture's 1/S = dR/dE = 2 a E per thickness seen by the tables
    for (double chstr : {0.5, 1.0, 1.5}) {
        for (int q : {0, 2, 9}) {
            for (double thick : {3.0, d}) {
                sienver(ap, zp, q, e, 1, 203, thick, out, chstr, err);
                const double expect = integrated_exit(zp, q, chstr, e, m_of(zp) * thick / ap);
                if (expect > 0.0) {
                    EXPECT_EQ(err, 0) << chstr << " " << q << " " << thick;
                    EXPECT_NEAR(out, expect, 1e-5 * e) << chstr << " " << q << " " << thick;
                } else {
                    EXPECT_EQ(err, 1) << chstr << " " << q << " " << thick;
                    EXPECT_LE(out, 0.0) << chstr << " " << q << " " << thick;
                }
                // cutting the thickness into 50 steps changes nothing
                double e_split = e;
                int err_split = 0;
                for (int k = 0; k < 50 && err_split == 0; ++k)
                    sienver(ap, zp, q, e_split, 1, 203, thick / 50, e_split, chstr, err_split);
                EXPECT_EQ(err_split, err) << chstr << " " << q << " " << thick;
                if (err == 0) {
                    EXPECT_NEAR(e_split, out, 2e-5 * e) << chstr << " " << q << " " << thick;
                }
            }
        }
    }
    // a bare ion at high velocity: the plain result
    double fast_plain, fast;
    sienver(ap, zp, 0, 950.0, 1, 203, 10.0, fast_plain, 0.0, err);
    sienver(ap, zp, 0, 950.0, 1, 203, 10.0, fast, 1.0, err);
    EXPECT_NEAR(fast, fast_plain, 1e-3 * (950.0 - fast_plain));
    // where q_eff is Z_p all along the step (a bare proton or helium ion
    // fast enough), the scaled loss is the bare one, as the power law has it
    for (auto [z, e_fast] : {std::pair{1, 200.0}, std::pair{2, 600.0}}) {
        const double a = m_of(z);
        sienver(a, z, 0, e_fast, 1, 203, 3.0, fast_plain, 0.0, err);
        sienver(a, z, 0, e_fast, 1, 203, 3.0, fast, 1.0, err);
        EXPECT_EQ(fast, e_fast - 1.0 * (e_fast - fast_plain)) << z;
    }

    // tables of the ionic charge
    sienver(ap, zp, 3, e, 1, 203, d, out, -1.0, err);
    EXPECT_NEAR(out, exit_energy(7, e, m_of(7) * d / ap), 2e-5 * e);
    // electron counts outside 0..Z_p are clamped: -2 electrons is bare
    sienver(ap, zp, -2, e, 1, 203, d, out, -1.0, err);
    EXPECT_NEAR(out, exit_energy(10, e, m_of(10) * d / ap), 2e-5 * e);
}

TEST_F(EnergyLoss, NeutralAtom) {
    // the power law scales the loss of a neutral atom to nothing, and in the
    // ionic-charge mode (no table for charge 0) it goes on without loss too
    for (double chstr : {1.0, 0.5, -1.0, -0.5}) {
        for (int q : {10, 14}) {
            double e_out = -1;
            int err = -1;
            sienver(20.0, 10, q, 100.0, 1, 203, 10.0, e_out, chstr, err);
            EXPECT_EQ(e_out, 100.0) << chstr << " " << q;
            EXPECT_EQ(err, 0);
        }
    }
}

TEST_F(EnergyLoss, HeavyProjectilesSubstitute) {
    const double ap = 300.0, e = 500.0, e_out = 400.0, d = 200.0;
    struct Case {
        int zp, at, zt;
        int z_loss, z_range, z_angle, z_energy; // tables used by sienver, sisigra (and
                                                // sirange), sisigan, sisigen
    } cases[] = {
        {125, 1, 203, 92, 120, 92, 120},   // beyond the tables
        {100, 1, 203, 100, 100, 100, 100}, // own tables
        {100, 27, 13, 92, 92, 92, 92},     // marked material
        {92, 27, 13, 92, 92, 92, 92},
    };
    for (const Case& c : cases) {
        double out;
        int err;
        sienver(ap, c.zp, 0, e, c.at, c.zt, d, out, 0.0, err);
        double e1 = exit_energy(c.z_loss, e, m_of(c.z_loss) * d / ap);
        double ratio = double(c.zp) / c.z_loss;
        double expect = c.z_loss == c.zp ? e1 : e - ratio * ratio * (e - e1);
        EXPECT_NEAR(out, expect, 2e-5 * e) << c.zp << " in " << c.zt;
        // the charge-state switch does not matter beyond the tables
        if (c.z_loss != c.zp) {
            double out2;
            sienver(ap, c.zp, 3, e, c.at, c.zt, d, out2, 1.0, err);
            EXPECT_EQ(out2, out);
        }

        double f = double(c.z_range) / c.zp;
        f *= f;
        double range, sigra;
        sisigra(ap, c.zp, e, c.at, c.zt, range, sigra);
        double r_expect = a_of(c.z_range) * e * e * ap / m_of(c.z_range) * f;
        EXPECT_NEAR(range, r_expect, 1e-5 * r_expect) << c.zp;
        EXPECT_NEAR(sigra, std::sqrt(v_of(c.z_range)) * e * std::sqrt(ap / m_of(c.z_range)) * f,
                    1e-5 * sigra);
        // sirange substitutes like sisigra where the projectile has no table
        EXPECT_NEAR(sirange(ap, c.zp, e, c.at, c.zt), r_expect, 1e-5 * r_expect);

        float ang = sisigan(ap, c.zp, e, e_out, c.at, c.zt);
        EXPECT_NEAR(ang,
                    std::sqrt(c_of(c.z_angle) * (e * e - e_out * e_out)) *
                        std::sqrt(m_of(c.z_angle) / ap),
                    1e-5 * ang);
        float en = sisigen(ap, c.zp, e, e_out, c.at, c.zt);
        double s = std::sqrt(ap / m_of(c.z_energy)) * std::sqrt(v_of(c.z_energy));
        double en_expect = s * std::sqrt(e * e - e_out * e_out) * m_of(c.z_energy) /
                           (2 * a_of(c.z_energy) * e_out);
        EXPECT_NEAR(en, en_expect, 1e-4 * en_expect) << c.zp;
    }
}

TEST_F(EnergyLoss, UnregisteredMaterial) {
    struct Case {
        const char* name;
        std::function<void()> call;
        int code;
        std::string out;
    } cases[] = {
        {"sienver",
         [] {
             double o;
             int e;
             sienver(12, 6, 0, 100, 27, 79, 1, o, 0, e);
         },
         -63, "The matter(Z=79,A=27) doesn't exist in stored list\n"},
        {"sirange", [] { sirange(12, 6, 100, 27, 79); }, -70,
         "**SIRANGE ERR* system error\nThe matter(Z=79,A=27) doesn't exist stored list\n"},
        {"sisigra",
         [] {
             double r, s;
             sisigra(12, 6, 100, 27, 79, r, s);
         },
         -81, "**SISIGRA ERR* system error\nThe matter(Z=79,A=27) doesn't exist in stored list\n"},
        {"sisigan", [] { sisigan(12, 6, 100, 90, 27, 79); }, -77,
         "**SISIGAN ERR* system error\nThe matter(Z=79,A=27) doesn't exist stored list\n"},
        {"sisigen", [] { sisigen(12, 6, 100, 90, 27, 79); }, -78,
         "**SISIGEN ERR* system error\nThe matter(Z=79,A=27) doesn't exist stored list\n"},
        // an element whose tables start with another element
        {"sirange component", [] { sirange(12, 6, 100, 28, 14); }, -70,
         "**SIRANGE ERR* system error\nThe matter(Z=14,A=28) doesn't exist stored list\n"},
        // material code 0 never matches a free slot
        {"sienver code 0",
         [] {
             double o;
             int e;
             sienver(12, 6, 0, 100, 0, 0, 1, o, 0, e);
         },
         -63, "The matter(Z=0,A=0) doesn't exist in stored list\n"},
    };
    for (const Case& c : cases) {
        auto [status, out] = fixture::in_child(c.call);
        EXPECT_EQ(status, 256 + c.code) << c.name;
        EXPECT_EQ(out, c.out + "error  " + std::to_string(-c.code) + "\n") << c.name;
    }
    // the component check is sirange's alone
    double o;
    int e;
    sienver(12, 6, 0, 100, 28, 14, 1, o, 0, e);
    EXPECT_GT(o, 0.0);
}

TEST_F(EnergyLoss, DebugTrace) {
    run.b_check = true;
    testing::internal::CaptureStdout();
    sirange(12, 6, 100, 12, 6);
    double r, s;
    sisigra(12, 6, 100, 12, 6, r, s);
    sisigan(12, 6, 100, 90, 12, 6);
    sisigen(12, 6, 100, 90, 12, 6);
    double o;
    int e;
    sienver(12, 6, 0, 100, 12, 6, 1, o, 0, e);
    run.b_check = false;
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out, "   sirange: sirange wird abgearbeitet\n12\n"
                   "12\t1\t27\t12\t0\t\n6\t203\t13\t14\t0\t\n"
                   "   sisigra: sisigra wird abgearbeitet\n\n"
                   "   sisigan: sisigan is working\n"
                   "   sisigen: sisigen is working\n"
                   "   sienver: sienver wird abgearbeitet\n");
}
