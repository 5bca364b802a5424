// Edge cases of the physics seen through the real program: small inputs
// written by each test, layers on exact spline fixtures (range R = a E^2).
#include "e2e/material_files.h"
#include "e2e/run_keltar.h"
#include "matter/spline_fixture.h"
#include "optics/bendax_listing.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

const fixture::Component BERYLLIUM{4, 1.0, 63.7, 9.012};
const fixture::Component CARBON{6, 1.0, 78.0, 12.011};

// A beam of n rays without spread: energy MeV/u, mass, Z, bound electrons.
std::string beam(int n, double e, double a, int z, int electrons = 0) {
    char buf[200];
    snprintf(buf, sizeof buf, "beam\n%d\n%g 0 %g %d %d\n0\n0 0 0 0 0\n0\n0 0 0 0 0\n0\n0 0 0 0 0\n",
             n, e, a, z, electrons);
    return buf;
}

e2e::Run run_of(const std::string& body) {
    e2e::Run r;
    r.files["run.in"] = "'edge case'\nenlos_splines_ascii\n" + body + "end\n";
    r.args = {"run"};
    return r;
}

// The number after `label` in the n-th (from 0) expected-value block of
// fragment `fragment` (0: the primary beam) of a results file.
double value_in_block(const std::string& out, int fragment, int n, const std::string& label) {
    const std::string head = fragment == 0 ? std::string(" primary beam\n") : [&] {
        char buf[64];
        snprintf(buf, sizeof buf, "   i_fragment  = %9d\n", fragment);
        return std::string(buf);
    }();
    size_t at = 0;
    for (int i = 0; i <= n; ++i) {
        at = out.find(head, i == 0 ? at : at + 1);
        if (at == std::string::npos) return NAN;
    }
    const size_t v = out.find(label, at);
    if (v == std::string::npos) return NAN;
    return std::atof(out.c_str() + v + label.size());
}

int count(const std::string& text, const std::string& what) {
    int n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

TEST(EdgeCasesE2E, ReactionTargetWeightIsArrivalWeightTimesF) {
    // 18O on beryllium makes 17O (fragment 1) and 16N (fragment 2); a carbon
    // reaction target of 100 mg/cm2 at 2000 mg/cm3 turns 16N into 15N. The
    // 16N rays arrive carrying their rate ratio, and leave with F = d / rho
    // = 0.05 cm / 2000 more: the yield after the reaction target is the
    // rate of 16N times F.
    e2e::Run r = run_of(beam(20, 600, 18, 8) +
                        "target\n9 4 1848 0 0 0\n17 8\n5 100 0 0 0\n0 0 0 0 0 0\n"
                        "fragment\n2 1\n7 16\n"
                        "expected_values after_target\n"
                        "reaction_target\n12 6 2000\n15 7 2\n5 100 0 0 0 0\n0 0 0 0 0 0\n"
                        "expected_values after_reaction_target\n");
    e2e::add_material(r, 4, BERYLLIUM);
    e2e::add_material(r, 6, CARBON);
    const auto res = run_keltar(r);
    ASSERT_EQ(res.status, 0) << res.out;
    const std::string out = res.file("run.out");
    const double before = value_in_block(out, 2, 0, "yield  =");
    const double after = value_in_block(out, 2, 1, "yield  =");
    ASSERT_GT(before, 0.0) << out;
    EXPECT_NEAR(after / before, 0.05 / 2000.0, 1e-5 * 0.05 / 2000.0) << out;
    EXPECT_NEAR(value_in_block(out, 2, 1, "<  mass     >="), 15.0, 0.01); // 15N
    EXPECT_EQ(value_in_block(out, 2, 1, "<    z      >="), 7.0);
}

TEST(EdgeCasesE2E, DecayWithoutEnergyDoesNotHappen) {
    // beta decay of 14N with a half-life of 1e-7 ms (a mean path of 4 cm at
    // 300 MeV/u): with Q > 0 every ion decays within the 100 cm section,
    // with Q <= 0 none does
    const struct {
        double q, z_exit;
        bool warned;
    } cases[] = {{0.5, 8, false}, {-0.5, 7, true}};
    for (const auto& c : cases) {
        char decay[120];
        snprintf(decay, sizeof decay, "in-flight-decay\n100 14 7 2 1e-7 %g 0\n", c.q);
        const auto res = run_keltar(run_of(beam(5, 300, 14, 7) + decay + "expected_values exit\n"));
        ASSERT_EQ(res.status, 0) << res.out;
        EXPECT_EQ(value_in_block(res.file("run.out"), 0, 0, "<    z      >="), c.z_exit) << c.q;
        EXPECT_EQ(res.out.find("<W> decay: Q(-0.500000 MeV) of Z=7, A=14 is not positive: no "
                               "such ion decays in element 2, it is only transported\n") !=
                      std::string::npos,
                  c.warned)
            << res.out;
    }
}

TEST(EdgeCasesE2E, FragmentOneWithoutProductionRateIsRefused) {
    e2e::Run r = run_of("cross-section 1\n8 17 0\n" + beam(5, 600, 18, 8) +
                        "target\n9 4 1848 0 0 0\n17 8\n5 100 0 0 0\n0 0 0 0 0 0\n"
                        "fragment\n2 1\n7 16\n"
                        "expected_values exit\n");
    e2e::add_material(r, 4, BERYLLIUM);
    const auto res = run_keltar(r);
    EXPECT_EQ(res.status, e2e::status_of(-17)) << res.out;
    EXPECT_NE(res.out.find("<E> tacross: production rate of fragment 1 (Z=8, A="),
              std::string::npos)
        << res.out;
    EXPECT_NE(res.out.find(") is 0.000000e+00 (cross section 0.000000e+00 mb, target "
                           "1.000000e+02 mg/cm**2); weights and yields are normalised to it\n"),
              std::string::npos)
        << res.out;
    EXPECT_NE(res.out.find("error happened at tacross routine\n"), std::string::npos);
    EXPECT_EQ(res.file("run.out").find("nan"), std::string::npos);
}

TEST(EdgeCasesE2E, LayersWithoutDensityAreRefused) {
    const struct {
        const char* element;
        const char* message;
    } cases[] = {
        // thickness mode 5 (mg/cm2) used to lose every ray without a word
        {"target\n9 4 0 0 0 0\n17 8\n5 100 0 0 0\n0 0 0 0 0 0\n",
         "<E> target: density(0.000000) should be greater than 0\n"},
        {"wedge\n12 6 0\n100 0 0 0 0\n5 0 0 0\n0 0 0 0 0\n0 0 0 0\n",
         "<E> wedge: density(0.000000) should be greater than 0\n"},
        // a non-number lost every ray without a word
        {"target\n9 4 nan 0 0 0\n17 8\n5 100 0 0 0\n0 0 0 0 0 0\n",
         "<E> target: density(nan) should be greater than 0\n"},
        {"reaction_target\n12 6 nan\n15 7 0\n5 100 0 0 0 0\n0 0 0 0 0 0\n",
         "<E> reaction_target: density(nan) should be greater than 0\n"},
        {"wedge\n12 6 nan\n100 0 0 0 0\n5 0 0 0\n0 0 0 0 0\n0 0 0 0\n",
         "<E> wedge: density(nan) should be greater than 0\n"},
        // the matter element in every thickness mode; in mode 2 (cm) the
        // layer used to be vacuum
        {"matter\n9 4 0\n2 0.1 0 0 0\n0 0 0\n0 0 0\n0 0 0\n0 0 0 0\n",
         "<E> matter: density(0.000000) should be greater than 0\n"},
        {"matter\n9 4 -1848\n2 0.1 0 0 0\n0 0 0\n0 0 0\n0 0 0\n0 0 0 0\n",
         "<E> matter: density(-1848.000000) should be greater than 0\n"},
        {"matter\n9 4 nan\n2 0.1 0 0 0\n0 0 0\n0 0 0\n0 0 0\n0 0 0 0\n",
         "<E> matter: density(nan) should be greater than 0\n"},
        {"matter\n9 4 nan\n1 0.1 18 8 600\n0 0 0\n0 0 0\n0 0 0\n0 0 0 0\n",
         "<E> matter: density(nan) should be greater than 0\n"},
        {"matter\n9 4 nan\n3 100 0 0 0\n0 0 0\n0 0 0\n0 0 0\n0 0 0 0\n",
         "<E> matter: density(nan) should be greater than 0\n"},
    };
    for (const auto& c : cases) {
        e2e::Run r = run_of(beam(5, 600, 18, 8) + c.element + "expected_values exit\n");
        e2e::add_material(r, 4, BERYLLIUM);
        e2e::add_material(r, 6, CARBON);
        const auto res = run_keltar(r);
        EXPECT_EQ(res.status, e2e::status_of(-15)) << res.out;
        EXPECT_NE(res.out.find(c.message), std::string::npos) << res.out;
        EXPECT_NE(res.out.find("error happened at siinit routine\n"), std::string::npos);
    }
}

// A thickness mode of the other numbering (matter 1-3, targets and the wedge
// 1-6) is the likeliest slip: after the line that names the bad mode comes
// one that names the modes the element takes (docs/input.md quotes both).
TEST(EdgeCasesE2E, WrongThicknessModeNamesTheValidModes) {
    const char* matter_modes =
        "valid modes: 1 fraction of the reference ion's range, 2 cm, 3 mg/cm2\n";
    const char* target_modes = "valid modes: 1 or 2 fraction of the reference ion's range, 3 or "
                               "4 cm, 5 or 6 mg/cm2";
    const struct {
        const char* element;
        int code;
        std::string first, second;
    } cases[] = {
        {"matter\n9 4 1848\n5 100 0 0 0\n0 0 0\n0 0 0\n0 0 0\n0 0 0 0\n", -15,
         " siinit : fehler bei matter i_dmode =    5\n",
         std::string("<E> matter: element 2: thickness mode 5 is not valid; ") + matter_modes},
        {"target\n9 4 1848 0 0 0\n17 8\n7 100 0 0 0\n0 0 0 0 0 0\n", -15,
         " siinit : fehler bei target i_mode =    7\n",
         std::string("<E> target: element 2: thickness mode 7 is not valid; ") + target_modes +
             "\n"},
        {"reaction_target\n12 6 2000\n15 7 0\n0 100 0 0 0 0\n0 0 0 0 0 0\n", -15,
         " siinit : error on target mode: i_mode =    0\n",
         std::string("<E> reaction_target: element 2: thickness mode 0 is not valid; ") +
             target_modes + "\n"},
        {"wedge\n12 6 2000\n100 0 0 0 0\n13 0 0 0\n0 0 0 0 0\n0 0 0 0\n", -66,
         " siinit : error in wedge i_mode =   13\n",
         std::string("<E> wedge: element 2: thickness mode 13 is not valid; ") + target_modes +
             " (planar wedge), 7 to 12 curved degrader\n"},
    };
    for (const auto& c : cases) {
        e2e::Run r = run_of(beam(5, 600, 18, 8) + c.element + "expected_values exit\n");
        e2e::add_material(r, 4, BERYLLIUM);
        e2e::add_material(r, 6, CARBON);
        const auto res = run_keltar(r);
        EXPECT_EQ(res.status, e2e::status_of(c.code)) << res.out;
        EXPECT_NE(res.out.find(c.first + c.second), std::string::npos) << res.out;
        char last[32];
        snprintf(last, sizeof last, "error  %d\n", -c.code);
        const size_t end = res.out.rfind(last);
        EXPECT_TRUE(end != std::string::npos && end + strlen(last) == res.out.size()) << res.out;
    }
}

TEST(EdgeCasesE2E, BeamThatIsNoNucleusIsRefused) {
    const struct {
        const char* line; // E0 T0 A Z electrons
        const char* message;
    } cases[] = {
        // the time left out: mass 92, atomic number 0
        {"1000.0 238 92 0", "Z_beam(0) should be at least 1 and A_beam(92) above 0\n"},
        {"1000.0 0 0 0 0", "Z_beam(0) should be at least 1 and A_beam(0) above 0\n"},
        {"1000.0 0 238 -3 0", "Z_beam(-3) should be at least 1 and A_beam(238) above 0\n"},
        {"1000.0 0 -5 -10 0", "Z_beam(-10) should be at least 1 and A_beam(-5) above 0\n"},
        {"1000.0 0 nan 92 0", "Z_beam(92) should be at least 1 and A_beam(nan) above 0\n"},
        {"1000.0 0 238 nan 0", "Z_beam(nan) should be at least 1 and A_beam(238) above 0\n"},
    };
    for (const auto& c : cases) {
        const std::string body = std::string("beam\n5\n") + c.line +
                                 "\n0\n0 0 0 0 0\n0\n0 0 0 0 0\n0\n0 0 0 0 0\n"
                                 "drift 10\nexpected_values exit\n";
        const auto res = run_keltar(run_of(body));
        EXPECT_EQ(res.status, e2e::status_of(-15)) << c.line << res.out;
        EXPECT_NE(res.out.find(std::string("<E> beam: element 1 is no nucleus: ") + c.message),
                  std::string::npos)
            << res.out;
        EXPECT_NE(res.out.find("error happened at siinit routine\n"), std::string::npos);
        // no nuclide is looked up for it
        EXPECT_EQ(res.out.find("is not in AME2003"), std::string::npos) << res.out;
    }
}

// In mode 0 every ray has the energy E0 (centre + width) / 100 + E0: a beam
// is judged by that energy before the rays, as each ray will have it. Here
// 480000 MeV/u less 10 %, every ray at 432000, below the 450 GeV/u bound.
TEST(EdgeCasesE2E, AFixedBeamEnergyIsItsCentrePlusItsWidth) {
    for (const char* xmode : {"0", "7"}) {
        SCOPED_TRACE(std::string("x-x' mode ") + xmode);
        const std::string body = std::string("beam\n3\n480000 0 12 6 0\n") + xmode +
                                 "\n0 0 0 0 0\n0\n0 0 0 0 0\n0\n-10 0 0 0 0\n"
                                 "drift 10\nexpected_values exit\n";
        const auto res = run_keltar(run_of(body));
        ASSERT_EQ(res.status, 0) << res.out;
        EXPECT_EQ(res.out.find("larger than 450 GeV/u"), std::string::npos) << res.out;
        EXPECT_DOUBLE_EQ(value_in_block(res.file("run.out"), 0, 0, "<  energy   >="), 432000.0)
            << res.file("run.out");
    }
}

TEST(EdgeCasesE2E, NeutralIonInTheIonicChargeModeCrossesWithoutLoss) {
    // a carbon atom with all six electrons; without a charge-changing fit
    // file it keeps them, and the ionic-charge mode has no table for it
    e2e::Run r = run_of(beam(3, 500, fixture::mass_of(6), 6, 6) +
                        "matter\n12 6 2000\n3 100 0 0 0\n0 0 0\n0 0 0\n0 0 -1\n0 0 0 0\n"
                        "expected_values exit\n");
    e2e::add_material(r, 6, CARBON);
    const auto res = run_keltar(r);
    ASSERT_EQ(res.status, 0) << res.out;
    const std::string out = res.file("run.out");
    EXPECT_NE(out.find("tr: particles  =          3"), std::string::npos) << out;
    EXPECT_EQ(value_in_block(out, 0, 0, "<  energy   >="), 500.0) << out;
    EXPECT_EQ(value_in_block(out, 0, 0, "< electrons >="), 6.0) << out;
}

TEST(EdgeCasesE2E, SharedMatrixFileServesEveryElementAtItsOwnOrder) {
    // x = 1 cm: the element of order 4 adds (x|xxxx) x^4 = 1 cm, the one of
    // order 2 after it leaves x as it is; the file is read once
    for (bool high_first : {true, false}) {
        const char* first =
            high_first ? "matrix m.mat 4 1 12 6 100\n" : "matrix m.mat 2 1 12 6 100\n";
        const char* second =
            high_first ? "matrix m.mat 2 1 12 6 100\n" : "matrix m.mat 4 1 12 6 100\n";
        e2e::Run r = run_of(beam(1, 100, 12, 6) + "shift\n1 0 0 0 0 0\n" + first +
                            "expected_values first\n" + second + "expected_values second\n");
        r.files["m.mat"] = keltar::test::bendax_listing(209, 1e6); // (x|xxxx) = 1 cm per cm^4
        const auto res = run_keltar(r);
        ASSERT_EQ(res.status, 0) << res.out;
        const std::string out = res.file("run.out");
        EXPECT_EQ(count(res.out, "  File:"), 1) << res.out;
        const double x1 = value_in_block(out, 0, 0, "<     x     >=");
        const double x2 = value_in_block(out, 0, 1, "<     x     >=");
        EXPECT_NEAR(x1, high_first ? 2.0 : 1.0, 1e-6) << out;
        EXPECT_NEAR(x2, 2.0, 1e-6) << out;
        EXPECT_EQ(count(out, "          calc order  =   4"), 1);
        EXPECT_EQ(count(out, "          calc order  =   2"), 1);
    }
}

TEST(EdgeCasesE2E, WedgeWithFluctuatingThicknessInPrimaryModeFinishes) {
    // every ray crosses its own thickness, so every ray asks for a yield
    // table: more than the store holds
    e2e::Run r = run_of("primary_beam\n0 1\n" + beam(14, 500, fixture::mass_of(6), 6) +
                        "wedge\n12 6 2000\n300 0 0 0 0\n5 0 0 0\n0 0 1 0 0\n1 0.1 0 0\n"
                        "expected_values exit\n");
    e2e::add_material(r, 6, CARBON);
    const auto res = run_keltar(r);
    ASSERT_EQ(res.status, 0) << res.out;
    EXPECT_EQ(count(res.out, "<W> in-wedge yields: more than 9 layer thicknesses; tables are "
                             "recomputed as they are needed\n"),
              1)
        << res.out;
    EXPECT_NE(res.file("run.out").find("(exit)"), std::string::npos);
}

TEST(EdgeCasesE2E, EmptyFusionWindowIsReportedAtSetUp) {
    // kind -3 with the default bounds: no barrier is added, the window is 0-0
    e2e::Run r =
        run_of(beam(4, 600, 18, 8) + "target\n9 4 1848 0 0 0\n27 12\n5 100 0 0 0\n0 0 0 0 0 -3\n"
                                     "expected_values exit\n");
    e2e::add_material(r, 4, BERYLLIUM);
    const auto res = run_keltar(r);
    ASSERT_EQ(res.status, 0) << res.out;
    EXPECT_EQ(count(res.out, "<W> target: element 2 (reaction kind -3) has an empty fusion window "
                             "0.000000-0.000000 MeV: the rays that should react in it are lost\n"),
              1)
        << res.out;
    // and each ray is lost with its own message
    EXPECT_EQ(count(res.out, "Beam energy is higher than the fusion window (0.000000-0.000000).\n"),
              4)
        << res.out;
}

TEST(EdgeCasesE2E, EmptyFusionWindowOfAListedFragmentIsReportedAtSetUp) {
    // fragment 1 has the window B + 100 to B + 2000 MeV; the list gives
    // fragment 2 none, fragment 3 a window that holds the beam's 923 MeV
    // and fragment 4 an inverted one
    e2e::Run r = run_of(beam(4, 100, 40, 18) +
                        "target\n12 6 2000 1 100 2000\n50 24\n5 10 0 0 0\n0 0 0 0 0 -2\n"
                        "fragment\n2 3\n24 49 0 0\n24 49 100 2000\n24 49 2000 100\n"
                        "expected_values exit\n");
    e2e::add_material(r, 6, CARBON);
    const auto res = run_keltar(r);
    ASSERT_EQ(res.status, 0) << res.out;
    EXPECT_EQ(count(res.out, "<W> target: element 2 (reaction kind -2) has an empty fusion window "
                             "0.000000-0.000000 MeV for fragment 2 of the list: its rays are "
                             "lost\n"),
              1)
        << res.out;
    EXPECT_EQ(count(res.out, "<W> target: element 2 (reaction kind -2) has an empty fusion window "
                             "2000.000000-100.000000 MeV for fragment 4 of the list: its rays are "
                             "lost\n"),
              1)
        << res.out;
    EXPECT_EQ(count(res.out, "empty fusion window"), 2) << res.out;
}

TEST(EdgeCasesE2E, FissionWithoutAFragmentSaysWhyOnce) {
    // Both fission systematics 0.14 Z^2 / A^(1/3) - 30 give a negative total
    // kinetic energy here: every ray is lost, the cause said once.
    const struct {
        const char* target;       // the target element's lines
        const char* prefix;       // every note of the kind starts so
        const char *note, *value; // its first words, and the value it gives
    } cases[] = {
        // fusion-fission model 2, the compound 52Cr of 40Ar + 12C
        {"target\n12 6 2000 2 100 2000\n24 12\n5 10 0 0 0\n0 0 0 0 0 -4\n", "<W> fusion-fission",
         "<W> fusion-fission: model 2 gives fragment Z=12, A=",
         " of the compound Z=24, A=52 a total kinetic energy of -8."},
        // fission kind 3 of the 40Ar projectile
        {"target\n12 6 2000 1 0 0\n24 12\n5 10 0 0 0\n0 0 0 0 0 3\n", "<W> target:",
         "<W> target: element 2 (reaction kind 3) gives fission fragment Z=12, A=23.98 of the "
         "projectile Z=18, A=39.96 a total kinetic energy of ",
         "a total kinetic energy of -16."},
    };
    for (const auto& c : cases) {
        e2e::Run r = run_of(beam(6, 100, 40, 18) + c.target + "expected_values exit\n");
        e2e::add_material(r, 6, CARBON);
        const auto res = run_keltar(r);
        ASSERT_EQ(res.status, 0) << res.out;
        EXPECT_EQ(count(res.out, c.prefix), 1) << res.out;
        EXPECT_EQ(count(res.out, c.note), 1) << res.out;
        EXPECT_NE(res.out.find(c.value), std::string::npos) << res.out;
        EXPECT_NE(res.out.find(" MeV: no fragment is formed and the ray is lost (reported once "
                               "per run)\n"),
                  std::string::npos)
            << res.out;
        EXPECT_NE(res.file("run.out").find("tr: particles  =          0"), std::string::npos)
            << res.file("run.out");
    }
}

} // namespace
