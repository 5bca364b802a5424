#include "reactions/fragment_list.h"

#include "core/keltar.h"
#include "nuclear/masses.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <string>
#include <utility>

namespace {

using namespace keltar;

struct List {
    double a[FRAGMENT_ROWS] = {};
    int z[FRAGMENT_ROWS] = {};
    int fmax = -1, primturn = 0, error = -1;
};

class Siturn : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_EQ(read_audi_table(KELTAR_TEST_DATA "/MASS_EXP.MAS03"), 0); }
};

TEST_F(Siturn, WithoutTargetOnlyTheBeam) {
    List l;
    siturn(0, 0, 0, 238.05, 92, l.a, l.z, &l.fmax, &l.primturn, 0, 0, &l.error);
    EXPECT_EQ(l.error, 0);
    EXPECT_EQ(l.fmax, 0);
    EXPECT_EQ(l.z[0], 92);
    EXPECT_DOUBLE_EQ(l.a[0], 238.05);

    testing::internal::CaptureStdout();
    siturn(0, 0, 1, 238.05, 92, l.a, l.z, &l.fmax, &l.primturn, 0, 0, &l.error);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "  siturn: fragment card requires target card\n");
    EXPECT_EQ(l.error, 1);
}

TEST_F(Siturn, OneRingAroundTheTargetFragment) {
    List l;
    siturn(132, 50, 1, 238.05, 92, l.a, l.z, &l.fmax, &l.primturn, 1, 0, &l.error);
    ASSERT_EQ(l.error, 0);
    // the square of half-width 1 around (Z, N) = (50, 82): 8 neighbours
    EXPECT_EQ(l.fmax, 9);
    EXPECT_NEAR(l.a[1], 131.917816, 1e-6); // mass number replaced by the table's mass
    std::set<std::pair<int, int>> ring;
    for (int f = 2; f <= l.fmax; ++f)
        ring.insert({l.z[f], static_cast<int>(l.a[f] + 0.5) - l.z[f]});
    const std::set<std::pair<int, int>> expected = {{49, 81}, {49, 82}, {49, 83}, {51, 81},
                                                    {51, 82}, {51, 83}, {50, 81}, {50, 83}};
    EXPECT_EQ(ring, expected);
    EXPECT_EQ(l.primturn, 0);
}

TEST_F(Siturn, FragmentHeavierThanTheBeamIsRefused) {
    List l;
    l.z[2] = 93;
    l.a[2] = 230;
    testing::internal::CaptureStdout();
    siturn(132, 50, 0, 238.05, 92, l.a, l.z, &l.fmax, &l.primturn, 2, 0, &l.error);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "  siturn: invalid (A,Z)-combination for fragment: 230   93\n");
    EXPECT_EQ(l.error, 1);
}

TEST_F(Siturn, BeamNuclideAsTargetFragmentIsTrackedItself) {
    List l;
    // the ring around 237U reaches the beam nuclide, which is not listed again
    const double beam = simass(92, 238, 1);
    siturn(237, 92, 1, beam, 92, l.a, l.z, &l.fmax, &l.primturn, 1, 0, &l.error);
    EXPECT_EQ(l.error, 0);
    EXPECT_EQ(l.primturn, 1);
    for (int f = 1; f <= l.fmax; ++f) EXPECT_FALSE(l.z[f] == 92 && l.a[f] > 237.5) << f;
}

// Every ring whose square holds the beam nuclide makes the beam a tracked
// species, wherever on the square it lies, and never adds it: around 47K and
// 46Ar the beam 48Ca lies on a row of the square, which the ring walks only
// below the beam's mass number; around 49Sc (fusion) on the row below.
TEST_F(Siturn, EveryRingReachingTheBeamTracksIt) {
    const double beam = simass(20, 48, 1);
    const struct {
        const char* name;
        int a, z, rings, kind;
        int primturn;
    } cases[] = {
        {"47Ca, one ring", 47, 20, 1, 0, 1},  {"46Ca, two rings", 46, 20, 2, 0, 1},
        {"47K, one ring", 47, 19, 1, 0, 1},   {"46K, one ring", 46, 19, 1, 0, 1},
        {"46Ar, two rings", 46, 18, 2, 0, 1}, {"47K, two rings", 47, 19, 2, 0, 1},
        {"49Sc, one ring", 49, 21, 1, -1, 1}, {"46Ar, one ring", 46, 18, 1, 0, 0},
        {"45Ar, one ring", 45, 18, 1, 0, 0},  {"46K, no ring", 46, 19, 0, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        List l;
        siturn(c.a, c.z, c.rings, beam, 20, l.a, l.z, &l.fmax, &l.primturn, 1, c.kind, &l.error);
        ASSERT_EQ(l.error, 0);
        EXPECT_EQ(l.primturn, c.primturn);
        for (int f = 1; f <= l.fmax; ++f) {
            const int a = static_cast<int>(l.a[f] + 0.5);
            EXPECT_FALSE(l.z[f] == 20 && a == 48) << "the beam listed as fragment " << f;
            if (c.kind >= 0) {
                EXPECT_LT(a, 48) << f;
            }
        }
    }
}

TEST_F(Siturn, RingReachesTheBeamMassNumberNotItsMass) {
    // 136Xe weighs less than 136 u; the ring still reaches A = 135
    List l;
    testing::internal::CaptureStdout();
    siturn(134.9, 54, 1, 135.907, 54, l.a, l.z, &l.fmax, &l.primturn, 1, 0, &l.error);
    testing::internal::GetCapturedStdout();
    ASSERT_EQ(l.error, 0);
    std::set<std::pair<int, int>> ring;
    for (int f = 2; f <= l.fmax; ++f)
        ring.insert({l.z[f], static_cast<int>(l.a[f] + 0.5) - l.z[f]});
    const std::set<std::pair<int, int>> expected = {{53, 80}, {53, 81}, {53, 82}, {54, 80}};
    EXPECT_EQ(ring, expected);
    EXPECT_EQ(l.primturn, 1); // (54, 82) is the beam
}

TEST_F(Siturn, HalfIntegralMassRoundsDown) {
    // mass + 0.4999999 truncated: 131.5 u is A = 131, not the beam's 132
    List l;
    l.z[2] = 50;
    l.a[2] = 131.5;
    siturn(120.3, 50, 0, 131.9, 50, l.a, l.z, &l.fmax, &l.primturn, 2, 0, &l.error);
    EXPECT_EQ(l.error, 0);
    EXPECT_EQ(l.fmax, 2);
}

TEST_F(Siturn, TargetFragmentOrBeamWithoutMassIsRefused) {
    const struct {
        double af0;
        int zf0;
        double ab;
    } cases[] = {{std::nan(""), 50, 238.05}, {0.0, 50, 238.05}, {-3.0, 50, 238.05},
                 {1e300, 50, 238.05},        {132, -2, 238.05}, {132, 50, std::nan("")}};
    for (const auto& c : cases) {
        List l;
        testing::internal::CaptureStdout();
        siturn(c.af0, c.zf0, 1, c.ab, 92, l.a, l.z, &l.fmax, &l.primturn, 1, 0, &l.error);
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(l.error, 1) << c.af0 << " " << c.zf0 << " " << c.ab;
        EXPECT_NE(out.find("is not a nuclide"), std::string::npos) << out;
    }
}

} // namespace
