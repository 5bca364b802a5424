// The stopping theory behind the spline generator: the Lindhard-Sorensen
// corrections in their known limits, the density-effect rules and the
// continuity of the stopping the tables are integrated from.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

#include "tools/ion_stopping.h"
#include "tools/materials.h"

using namespace keltar::stopping;

namespace {

double gamma_of(double beta) {
    return 1.0 / std::sqrt(1.0 - beta * beta);
}

double gamma_of_energy(double e) {
    return 1.0 + e / MASS_UNIT;
}

} // namespace

// Non-relativistic limit at fixed eta = alpha q / beta: Bloch's correction
// psi(1) - Re psi(1 + i eta), and Bohr's straggling unchanged.
TEST(IonStopping, LindhardSorensenGoesOverIntoBloch) {
    for (double eta : {0.5, 1.0, 3.0}) {
        const double beta = 1e-4, q = eta * beta / ALPHA;
        const LsTerms t = lindhard_sorensen(q, gamma_of(beta), 0.0);
        double bloch = 0.0;
        for (int n = 1; n < 200000; ++n) bloch -= eta * eta / (n * (double(n) * n + eta * eta));
        EXPECT_NEAR(t.stopping, bloch, 1e-4) << "eta " << eta;
        EXPECT_NEAR(t.straggling, 1.0, 1e-3) << "eta " << eta;
    }
}

// A singly charged ion: the first-order Mott term pi alpha beta / 2 plus
// Bloch's -1.202 eta^2, and the Born value 1 - beta^2/2 of the straggling
// factor, up to terms of higher order in alpha.
TEST(IonStopping, LindhardSorensenGoesOverIntoMott) {
    for (double beta : {0.5, 0.8, 0.95}) {
        const LsTerms t = lindhard_sorensen(1.0, gamma_of(beta), 0.0);
        const double eta = ALPHA / beta;
        const double mott = std::numbers::pi / 2 * ALPHA * beta - 1.2020569 * eta * eta;
        EXPECT_NEAR(t.stopping, mott, 2e-4) << "beta " << beta;
        EXPECT_NEAR(t.straggling, 1.0 - beta * beta / 2, 5e-3) << "beta " << beta;
    }
}

// The extended nucleus: no change for a vanishing radius; for uranium a
// small reduction that grows with the energy.
TEST(IonStopping, NuclearSizeLowersTheCorrectionAtHighEnergy) {
    const double g = gamma_of_energy(1000.0);
    const LsTerms point = lindhard_sorensen(92, g, 0.0);
    const LsTerms tiny = lindhard_sorensen(92, g, 1e-3);
    EXPECT_NEAR(tiny.stopping, point.stopping, 1e-6);
    EXPECT_NEAR(tiny.straggling, point.straggling, 1e-6);
    double last = 0.0;
    for (double e : {300.0, 1000.0, 3000.0}) {
        const double radius = 1.2 * std::cbrt(238.0);
        const double drop = lindhard_sorensen(92, gamma_of_energy(e), 0.0).stopping -
                            lindhard_sorensen(92, gamma_of_energy(e), radius).stopping;
        EXPECT_GT(drop, last) << e << " MeV/u";
        EXPECT_LT(drop, 0.1) << e << " MeV/u";
        last = drop;
    }
}

// The tabulated corrections of a projectile follow the direct evaluation
// for its bare nucleus.
TEST(IonStopping, ProjectileTablesInterpolateTheTheory) {
    const Projectile u(92, 238.05, 238);
    for (double e : {0.123, 1.7, 47.0, 333.0, 2999.0}) {
        const LsTerms direct = lindhard_sorensen(92, gamma_of_energy(e), 1.2 * std::cbrt(238.0));
        EXPECT_NEAR(u.ls(e).stopping, direct.stopping, 1e-5) << e;
        EXPECT_NEAR(u.ls(e).straggling, direct.straggling, 1e-4 * direct.straggling) << e;
    }
    // the mean charge approaches the bare charge
    EXPECT_GT(u.charge(1000.0), 0.995 * 92);
    EXPECT_LT(u.charge(50.0), 0.9 * 92);
}

// Sternheimer and Peierls's rule: C from the plasma energy (beryllium and
// air as tabulated), delta continuous where its pieces meet.
TEST(IonStopping, GeneralDensityEffectIsContinuous) {
    const DensityEffect be = DensityEffect::general(63.7, 1.848, 4 / 9.0122, false);
    EXPECT_NEAR(be.cbar, 2.7847, 1e-3);
    const DensityEffect air = DensityEffect::general(85.7, 1.20479e-3, 0.49919, true);
    EXPECT_NEAR(air.cbar, 10.5961, 1e-3);
    for (const DensityEffect& d : {be, air}) {
        for (double x : {d.x0, d.x1}) {
            EXPECT_NEAR(d(x - 1e-9), d(x + 1e-9), 1e-6) << x;
        }
        EXPECT_NEAR(d(d.x0), 0.0, 1e-9); // a conductor's delta0 is 0 in the rule
    }
}

// The stopping the tables integrate is positive and continuous from the
// lowest energies to the top of the tables, through the join below the
// stopping maximum.
TEST(IonStopping, StoppingIsPositiveAndContinuous) {
    Medium be;
    be.parts = {{4, 1.0, 9.0122, 63.7}};
    be.i_ev = 63.7;
    be.density = {2.7847, 0.0592, 1.6922, 0.80392, 2.4339, 0.14};
    for (int z : {1, 18, 92}) {
        const Projectile p(z, 2.5 * z, int(2.5 * z));
        const IonInMedium ion(p, be);
        double last = ion.stopping(1e-3);
        for (double le = -3.0; le <= 3.5; le += 0.001) {
            const double s = ion.stopping(std::pow(10.0, le));
            ASSERT_GT(s, 0.0) << "Z " << z << " at 10^" << le;
            EXPECT_NEAR(s / last, 1.0, 0.01) << "Z " << z << " at 10^" << le;
            last = s;
        }
    }
}

// A set of density-effect parameters carried to another density: delta
// shifts along log10(beta gamma) by half the decades of the density ratio.
TEST(IonStopping, DensityEffectFollowsTheDensity) {
    const DensityEffect gas{11.7307, 1.5262, 4.9899, 0.06335, 3.467, 0.0};
    for (double ratio : {441.2, 0.2, 1.0}) {
        const DensityEffect d = gas.at_density(ratio);
        const double shift = 0.5 * std::log10(ratio);
        for (double x : {-1.0, 0.5, 1.5, 2.0, 3.0, 5.0, 6.0})
            EXPECT_NEAR(d(x - shift), gas(x), 1e-9) << ratio << " at " << x;
        // the asymptote 2 ln(beta gamma) + 2 ln(plasma energy / I) + 1
        EXPECT_NEAR(d(8.0) - gas(8.0), std::log(ratio), 1e-9) << ratio;
    }
}

// The low-energy stopping: at velocities far above the orbital ones every
// ion carries its full charge and stops as Z1^2 protons; the stopping the
// tables integrate is the low-energy form below the join, the stopping
// number above it, each with the nuclear stopping.
TEST(IonStopping, LowEnergyStoppingScalesTheProtons) {
    for (int z2 : {4, 50, 82}) {
        const double p = proton_stopping(z2, 3e5);
        EXPECT_NEAR(low_energy_stopping(2, z2, 3e5) / (4 * p), 1.0, 0.005) << z2;
        for (int z1 : {6, 18, 54, 92}) {
            const double ratio = low_energy_stopping(z1, z2, 3e5) / (z1 * z1 * p);
            EXPECT_GT(ratio, 0.97) << z1 << " in " << z2;
            EXPECT_LE(ratio, 1.01) << z1 << " in " << z2;
        }
        // heavy ions slower than their electrons carry a small fraction of it
        EXPECT_LT(low_energy_stopping(92, z2, 100.0), 0.1 * 92 * 92 * proton_stopping(z2, 100.0));
    }
    Medium pb;
    pb.parts = {{82, 1.0, 207.2, 823.0}};
    pb.i_ev = 823.0;
    pb.density = {6.2018, 0.3776, 3.8073, 0.09359, 3.1608, 0.14};
    for (int z : {1, 92}) {
        const Projectile p(z, z == 1 ? 1.007276 : 238.05, z == 1 ? 1 : 238);
        const IonInMedium ion(p, pb);
        const double low = JOIN_LOW, high = JOIN_HIGH;
        EXPECT_DOUBLE_EQ(ion.stopping(low), ion.slow_stopping(low) + ion.nuclear(low)) << z;
        EXPECT_DOUBLE_EQ(ion.stopping(high), ion.fast_stopping(high) + ion.nuclear(high)) << z;
        // the nuclear stopping matters at low energy only
        EXPECT_LT(ion.nuclear(low), 0.005 * ion.stopping(low)) << z;
    }
    const Projectile uranium(92, 238.05, 238);
    const IonInMedium u(uranium, pb);
    EXPECT_GT(u.nuclear(0.01), u.slow_stopping(0.01));
}

namespace {

// Energy left in a classical isotropic oscillator (frequency w, unit mass
// and charge) after an ion of charge z has passed at p = 1 with v = 1, from
// the exact equations of motion (RK4 in t = sinh(s)).
double oscillator_energy(double w, double z) {
    const double s_max = std::asinh(400.0);
    const int n = 200000;
    const double h = 2.0 * s_max / n;
    double y[4] = {0, 0, 0, 0}; // x, z, x', z' (the ion moves along z at x = 1)
    auto deriv = [&](double s, const double* u, double* d) {
        const double t = std::sinh(s), dt = std::cosh(s);
        const double dx = 1.0 - u[0], dz = t - u[1];
        const double r3 = std::pow(dx * dx + dz * dz, 1.5);
        d[0] = u[2] * dt;
        d[1] = u[3] * dt;
        d[2] = (-w * w * u[0] + z * dx / r3) * dt;
        d[3] = (-w * w * u[1] + z * dz / r3) * dt;
    };
    double s = -s_max, k1[4], k2[4], k3[4], k4[4], u[4];
    for (int i = 0; i < n; ++i, s += h) {
        deriv(s, y, k1);
        for (int j = 0; j < 4; ++j) u[j] = y[j] + 0.5 * h * k1[j];
        deriv(s + 0.5 * h, u, k2);
        for (int j = 0; j < 4; ++j) u[j] = y[j] + 0.5 * h * k2[j];
        deriv(s + 0.5 * h, u, k3);
        for (int j = 0; j < 4; ++j) u[j] = y[j] + h * k3[j];
        deriv(s + h, u, k4);
        for (int j = 0; j < 4; ++j) y[j] += h / 6.0 * (k1[j] + 2 * k2[j] + 2 * k3[j] + k4[j]);
    }
    return 0.5 * (y[2] * y[2] + y[3] * y[3] + w * w * (y[0] * y[0] + y[1] * y[1]));
}

} // namespace

// The Z1^3 energy transfer to an oscillator: the part of the energy left by
// the exact motion that is odd in the ion's charge; for loosely bound
// electrons Lindhard's 3 pi xi.
TEST(IonStopping, BarkasOscillatorFollowsTheExactMotion) {
    EXPECT_NEAR(barkas_oscillator(0.02) / (3 * std::numbers::pi * 0.02), 1.0, 0.01);
    const double z = 0.01;
    for (double xi : {0.3, 1.0, 3.0}) {
        const double odd =
            (oscillator_energy(xi, z) - oscillator_energy(xi, -z)) / (2.0 * z * z * z);
        EXPECT_NEAR(barkas_oscillator(xi), odd, 0.003 * std::abs(odd) + 1e-6) << xi;
    }
    // an electron far too tightly bound to follow the ion takes nothing
    EXPECT_LT(barkas_oscillator(10.0), 1e-6);
}

// The Barkas term over the statistical atom: positive, rising with the
// velocity in units of the target's, of the size of Lindhard's formula with
// the mean excitation energy as oscillator energy (0.6 to 1.7 times it for
// targets from carbon to uranium at 50 to 500 MeV/u, velocity beta gamma c
// in both; the statistical atom's outer electrons make it the larger at
// high velocity).
TEST(IonStopping, BarkasTermHasLindhardsSize) {
    double last = 0.0;
    for (double v = 1.0; v < 1000.0; v *= 1.2) {
        EXPECT_GT(barkas_f(v), last) << v;
        last = barkas_f(v);
    }
    const struct {
        int z;
        double i_ev;
    } targets[] = {{6, 78}, {22, 233}, {50, 488}, {82, 823}, {92, 890}};
    for (const auto& t : targets)
        for (double e : {50.0, 100.0, 500.0}) {
            const double gamma = gamma_of_energy(e), bg = std::sqrt(gamma * gamma - 1);
            const double x = 2e6 * ELECTRON_MASS * bg * bg / t.i_ev;
            const double lindhard = 1.5 * std::numbers::pi * ALPHA / bg * 2.0 / x * std::log(x);
            EXPECT_GT(barkas_term(t.z, bg) / lindhard, 0.6) << t.z << " at " << e;
            EXPECT_LT(barkas_term(t.z, bg) / lindhard, 1.7) << t.z << " at " << e;
        }
}

namespace {
std::vector<int> material_codes() {
    std::vector<int> codes;
    for (int z = 1; z <= 99; ++z) codes.push_back(z);
    for (int c = 201; c <= 220; ++c) codes.push_back(c);
    return codes;
}
} // namespace

// Every density-effect set in use, of the elements and of the compounds
// that have their own, is continuous where its pieces meet: at x0 the
// published delta0 (0 for insulators), at x1 the asymptote (a transcription
// fault in a, m or x0 shows as a step here).
TEST(IonStopping, EveryDensityEffectSetIsContinuous) {
    for (int code : material_codes()) {
        Material mat;
        ASSERT_TRUE(make_material(code, mat)) << code;
        if (code > 200 && mat.tabulated.cbar <= 0) continue; // its elements' sets
        const DensityEffect d = mat.tabulated.cbar > 0 ? mat.tabulated : element_set(code);
        for (double x : {d.x0, d.x1})
            EXPECT_NEAR(d(x - 1e-9), d(x + 1e-9), 0.003) << "material " << code << " at x " << x;
    }
}

// Far above x1 every set of Sternheimer's form reaches delta = 2 ln(beta
// gamma) + 2 ln(plasma energy / I) - 1 (-C = 2 ln(I / plasma energy) + 1),
// so the asymptote tells the electron density a set belongs to. Every
// material, element or compound, takes its set at its own electron density
// (plasma energy 28.816 eV sqrt(rho Z/A)), with the mean excitation energy
// of the set: the medium's (for compounds without a set of their own the
// Bragg mean of their elements'), or that of the material whose set it
// borrows. A set at another density is off by the logarithm of the density
// ratio: 0.57 for graphite's at diamond's density, 0.17 for liquid
// hydrogen's, whose set belongs to 0.060 g/cm3.
TEST(IonStopping, EveryMaterialTakesItsSetAtItsOwnElectronDensity) {
    struct Borrowed {
        int code;
        double i_ev; // of the set
    };
    const Borrowed borrowed[] = {
        {35, 343.0},  // bromine: the gas's set, computed with 343 eV
        {85, 830.0},  // astatine: polonium's set
        {87, 826.0},  // francium: radium's
        {207, 78.0},  // diamond: graphite's
        {217, 57.4},  // polyolefin: polyethylene's
        {218, 746.5}, // CmO2: plutonium dioxide's
    };
    constexpr double X = 8.0; // beyond x1 of every set, gases carried to solids and back
    for (int code : material_codes()) {
        Material mat;
        ASSERT_TRUE(make_material(code, mat)) << code;
        const Medium medium = make_medium(mat);
        double z = 0, mass = 0;
        for (const MaterialPart& c : mat.parts) z += c.count * c.z, mass += c.count * c.mass;
        const double plasma_ev = 28.816 * std::sqrt(mat.density * z / mass);
        double i_ev = medium.i_ev;
        for (const Borrowed& b : borrowed)
            if (b.code == code) i_ev = b.i_ev;
        const double expected = 2.0 * std::log(10.0) * X + 2.0 * std::log(plasma_ev / i_ev) - 1.0;
        EXPECT_NEAR(medium.delta(X), expected, 0.01) << "material " << code;
    }
}

// Materials whose own density or composition differs from that of the
// published set they take: Sternheimer, Berger and Seltzer's (Atomic Data
// and Nuclear Data Tables 30 (1984) 261) for graphite at 2.0 g/cm3, silicon
// dioxide at 2.32, polyethylene at 0.94, liquid hydrogen at 0.060, butane
// at 2.4934e-3 and plutonium dioxide at 11.46 (of 239PuO2, taken by CmO2),
// shifted along log10(beta gamma) by half the decades of the
// electron-density ratio.
TEST(IonStopping, BorrowedSetsFollowTheElectronDensity) {
    struct Case {
        int code;
        DensityEffect set;
        double set_density;  // g/cm3
        double set_z_over_a; // electrons per u
    };
    const DensityEffect hydrogen{3.2632, 0.4759, 1.9215, 0.13483, 5.6249, 0.0};
    const Case cases[] = {
        {207, {2.9925, -0.0351, 2.4860, 0.20240, 3.0036, 0.10}, 2.0, 6 / 12.011},
        {219, {4.0029, 0.1385, 3.0025, 0.08408, 3.5064, 0.0}, 2.32, 30 / 60.083},
        {217, {3.0016, 0.1370, 2.5177, 0.12108, 3.4292, 0.0}, 0.94, 8 / 14.027},
        {204, hydrogen, 0.060, 1 / 1.008},
        {205, hydrogen, 0.060, 1 / 1.008},
        {212, {8.5633, 1.3788, 3.7524, 0.10852, 3.4884, 0.0}, 2.4934e-3, 34 / 58.123},
        {218, {5.9719, -0.2311, 3.5554, 0.20594, 2.6522, 0.0}, 11.46, 110 / 271.048},
    };
    for (const Case& c : cases) {
        Material mat;
        ASSERT_TRUE(make_material(c.code, mat));
        double z = 0, mass = 0;
        for (const MaterialPart& p : mat.parts) z += p.count * p.z, mass += p.count * p.mass;
        const double ratio = mat.density * z / mass / (c.set_density * c.set_z_over_a);
        const double shift = 0.5 * std::log10(ratio);
        for (double x : {-1.0, 0.0, 0.3, 0.6, 1.0, 2.0, 3.0, 4.5})
            EXPECT_NEAR(mat.tabulated(x - shift), c.set(x), 2e-4)
                << "material " << c.code << " at x " << x;
    }
}

namespace {

// The element sets of the reference theory's sum: each element's published
// set at the element's own density, as the tables' elements take them
// (hydrogen, nitrogen, oxygen, fluorine and argon as the gas; no element of
// the compounds has a set the tables carry from another density), but
// carbon's is graphite at 2.265 g/cm3, in a gas as in a solid, where the
// tables' carbon is graphite at 2.0. Sternheimer, Berger and Seltzer (Atomic
// Data and Nuclear Data Tables 30 (1984) 261) tabulate graphite at 2.265,
// 2.0 and 1.7 g/cm3; this is their set for 2.265 (I = 78 eV).
const DensityEffect graphite_2265{2.8680, -0.0178, 2.3415, 0.26142, 2.8697, 0.12};

DensityEffect reference_element_set(int z) {
    return z == 6 ? graphite_2265 : element_set(z);
}

// A difference in percent as the README gives it: two decimals, signed,
// "0.00" for none.
std::string percent(double fraction) {
    const double p = 100 * fraction;
    if (std::abs(p) < 0.005) return "0.00 %";
    char text[32];
    std::snprintf(text, sizeof text, "%+.2f %%", p);
    return text;
}

std::string slurp(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

} // namespace

// The tables' density effect in the compounds against the reference
// theory's, which sums its elements' sets, each at the element's own
// density (tests/data/stopping_reference.tsv holds elements only): the
// generator's own stopping, with the same composition and mean excitation
// energy, once with the tables' set and once with that sum. The published
// set of a real compound and the carried sets of the others move the
// stopping by about 1.6 % at most up to 1 GeV/u; a set transcribed wrong,
// or used decades away from its density, moves it by several percent.
// The largest difference over the reference's ions by energy band is
// printed, and the README's table of them holds these figures.
TEST(IonStopping, CompoundSetsStayNearTheElementSum) {
    const Projectile ions[] = {
        Projectile(1, 1.007825, 1),   Projectile(2, 4.0026, 4),     Projectile(3, 7.016, 7),
        Projectile(6, 12.0, 12),      Projectile(8, 15.995, 16),    Projectile(10, 19.992, 20),
        Projectile(14, 27.977, 28),   Projectile(18, 39.962, 40),   Projectile(28, 57.935, 58),
        Projectile(36, 83.911, 84),   Projectile(47, 106.905, 107), Projectile(54, 131.904, 132),
        Projectile(67, 164.930, 165), Projectile(79, 196.967, 197), Projectile(82, 206.976, 207),
        Projectile(92, 238.051, 238)};
    struct Band {
        const char* name;
        std::vector<double> e; // MeV/u
    };
    const Band bands[] = {{"100", {100}}, {"300", {300}}, {"700-1000", {700, 1000}}};
    // graphite's set at 2.265 g/cm3 as transcribed: continuous at x0 (delta0
    // 0.12) and at x1
    for (double x : {graphite_2265.x0, graphite_2265.x1})
        EXPECT_NEAR(graphite_2265(x - 1e-9), graphite_2265(x + 1e-9), 0.003) << x;
    const char* names[] = {"plastic scintillator",
                           "air",
                           "polyethylene",
                           "liquid hydrogen",
                           "liquid deuterium",
                           "water",
                           "diamond",
                           "Pyrex",
                           "AlMg3",
                           "Ar_CO2_30",
                           "CF4",
                           "isobutane",
                           "Kapton",
                           "Mylar",
                           "NaF",
                           "P10",
                           "polyolefin",
                           "CmO2",
                           "Suprasil",
                           "HAVAR"};
    const std::string readme = slurp(KELTAR_TEST_DATA "/../../README.md");
    ASSERT_FALSE(readme.empty()) << "README.md cannot be read";
    printf("stopping with the tables' density effect against the elements' sets, largest\n");
    for (int code = 201; code <= 220; ++code) {
        Material mat;
        make_material(code, mat);
        const Medium medium = make_medium(mat);
        Medium summed = medium;
        summed.density = DensityEffect{};
        for (Component& c : summed.parts) c.density = reference_element_set(c.z);
        std::string row = std::string("| ") + names[code - 201] + " |";
        printf("%d", code);
        for (const Band& band : bands) {
            double worst = 0.0;
            for (const Projectile& p : ions)
                for (double e : band.e) {
                    const double dev =
                        IonInMedium(p, medium).stopping(e) / IonInMedium(p, summed).stopping(e) - 1;
                    EXPECT_LT(std::abs(dev), 0.02)
                        << "material " << code << " Z " << p.z() << " at " << e << " MeV/u";
                    if (std::abs(dev) > std::abs(worst)) worst = dev;
                }
            printf(" | %s: %s", band.name, percent(worst).c_str());
            row += " " + percent(worst) + " |";
        }
        printf("\n");
        EXPECT_NE(readme.find(row), std::string::npos) << "README.md lacks the row: " << row;
    }
}

// The stopping the tables integrate, in every material and for light,
// medium and heavy ions, has no step from 1 keV/u to the top of the tables:
// not at the joins of its low- and high-energy forms, not where a density
// effect starts. On steps of 0.002 decades a step shows as a change of
// more than 0.4 % beyond the mean of the neighbouring changes (a kink, as
// where the proton fits change form at 25 keV, does not).
TEST(IonStopping, EveryMaterialStopsContinuously) {
    const Projectile ions[] = {Projectile(1, 1.00728, 1), Projectile(18, 39.96, 40),
                               Projectile(92, 238.05, 238)};
    constexpr int N = 3250;
    for (int code : material_codes()) {
        Material mat;
        make_material(code, mat);
        const Medium medium = make_medium(mat);
        for (const Projectile& p : ions) {
            const IonInMedium ion(p, medium);
            std::vector<double> d(N);
            double last = ion.stopping(1e-3);
            for (int i = 0; i < N; ++i) {
                const double s = ion.stopping(std::pow(10.0, -3.0 + 0.002 * (i + 1)));
                d[i] = std::log(s / last);
                last = s;
            }
            double worst = 0.0, at = 0.0;
            for (int i = 1; i + 1 < N; ++i) {
                const double jump = std::abs(d[i] - 0.5 * (d[i - 1] + d[i + 1]));
                if (jump > worst) worst = jump, at = std::pow(10.0, -3.0 + 0.002 * (i + 1));
            }
            EXPECT_LT(worst, 0.004)
                << "Z " << p.z() << " in material " << code << " at " << at << " MeV/u";
        }
    }
}
