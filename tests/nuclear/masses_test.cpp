#include "core/keltar.h"
#include "core/options.h"
#include "nuclear/masses.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

using namespace keltar;

const std::string kData = std::string(KELTAR_TEST_DATA) + "/masses/";

std::string captured() {
    std::fflush(stdout);
    return testing::internal::GetCapturedStdout();
}

// Writes a throw-away input file and returns its path.
std::string write_temp(const std::string& name, const std::string& text) {
    const auto dir = std::filesystem::temp_directory_path() / "keltar_masses_test";
    std::filesystem::create_directories(dir);
    const auto path = (dir / name).string();
    std::ofstream(path) << text;
    return path;
}

class MassesTest : public ::testing::Test {
  protected:
    void SetUp() override {
        masses.reset();
        opt.b_mass_mode = 0;
        run.b_check = false;
    }
    void TearDown() override {
        masses.reset();
        opt.b_mass_mode = 0;
        run.b_check = false;
    }
    void load_ame() {
        ASSERT_EQ(read_audi_table((kData + "ame_small.mas03").c_str()), 0);
        masses.i_sel_mass_table = 2;
    }
    void load_old_list(const std::string& path) {
        bldlist(path.c_str(), &masses.p_mass);
        masses.i_sel_mass_table = 1;
    }
};

// --- evaluation table -------------------------------------------------------------

TEST_F(MassesTest, TableReadsDataColumnsAndSkipsEverythingElse) {
    EXPECT_EQ(audi_mass(26, 56), NOT_SET); // not read yet
    load_ame();
    EXPECT_EQ(masses.i_read_audi_table, 1);
    struct {
        int z, a;
        double m;
    } cases[] = {
        {0, 1, 1.008670}, // free neutron: ordinary entry
        {1, 1, 1.007830}, // N = 0
        {6, 12, 12.0},       {26, 56, 55.935},
        {82, 208, 207.976},  {3, 7, 7.016}, // '#' ends the micro-u number
        {10, 20, NOT_SET},                  // line ends before the mass columns
        {10, 22, NOT_SET},                  // line cut inside the columns
        {11, 23, NOT_SET},                  // micro-u not a number
        {100, 360, NOT_SET},                // N beyond the table
        {150, 310, NOT_SET},                // Z beyond the table
        {50, 120, NOT_SET},                 // absent
        {5, 3, NOT_SET},                    // N < 0
    };
    for (const auto& c : cases)
        EXPECT_NEAR(audi_mass(c.z, c.a), c.m, 1e-12) << "Z=" << c.z << " A=" << c.a;
}

TEST_F(MassesTest, MissingTableFileIsNotAnError) {
    EXPECT_EQ(read_audi_table((kData + "no_such_file").c_str()), -1);
    EXPECT_EQ(masses.i_read_audi_table, 0);
    EXPECT_EQ(audi_mass(6, 12), NOT_SET);
}

TEST_F(MassesTest, TabulatedMassIsReturnedAsIs) {
    load_ame();
    testing::internal::CaptureStdout();
    EXPECT_DOUBLE_EQ(simass(26, 56, 0), 55.935);
    EXPECT_DOUBLE_EQ(simass(0, 1, 1), 1.00867);
    EXPECT_EQ(captured(), "");
}

TEST_F(MassesTest, AbsentNuclideFallsBackToFormulaOnce) {
    load_ame();
    const double expect = 120 + mymass(50, 120) / 931.4940428;
    testing::internal::CaptureStdout();
    const double m1 = simass(50, 120, 0);
    const double m2 = simass(50, 120, 0);
    EXPECT_EQ(captured(),
              "The nucleus(Z=50 A=120) is not in AME2003, used Myers formula instead. \n");
    EXPECT_DOUBLE_EQ(m1, expect);
    EXPECT_EQ(m2, m1);
    EXPECT_EQ(audi_mass(50, 120), m1);
}

TEST_F(MassesTest, NuclideOutsideTableWarnsEveryCall) {
    load_ame();
    const std::string once =
        "The nucleus(Z=150 A=400) is not in AME2003, used Myers formula instead. \n"
        "setmymass: z(150) and a(400) should be smaller than 150 and 400, respectively.";
    testing::internal::CaptureStdout();
    const double m1 = simass(150, 400, 0);
    const double m2 = simass(150, 400, 0);
    EXPECT_EQ(captured(), once + once);
    EXPECT_TRUE(std::isfinite(m1));
    EXPECT_EQ(m1, m2);
}

TEST_F(MassesTest, IonMassesFromTableIgnoreMode) {
    load_ame();
    opt.b_mass_mode = 1;
    const double ion = 55.935 - (0.511 * 26 + binding_energy(26)) / 931.4940428;
    EXPECT_DOUBLE_EQ(simass(26, 56, 0), ion);
    EXPECT_DOUBLE_EQ(simass(26, 56, 1), ion);
    // The neutron has no electrons to remove.
    EXPECT_DOUBLE_EQ(simass(0, 1, 1), 1.00867);
}

// --- old mass list ------------------------------------------------------------------

TEST_F(MassesTest, OldListLookups) {
    load_old_list(kData + "massktz");
    struct {
        int z, a;
        double excess; // 0: formula
    } cases[] = {
        {1, 1, 7.29},   {1, 3, 14.95},    {6, 10, 15.70}, {6, 14, 3.02},
        {8, 16, -4.74}, {26, 58, -62.15}, {8, 17, 0}, // listed as 0.0
        {7, 14, 0},                                   // element missing from the list
        {6, 15, 0},                                   // beyond the element's range
        {26, 53, 0},                                  // below it
        {130, 300, 0},                                // beyond z = 125
    };
    for (const auto& c : cases) {
        const double e = c.excess != 0 ? c.excess : mymass(c.z, c.a);
        EXPECT_DOUBLE_EQ(simass(c.z, c.a, 0), c.a + e / 931.4940428) << "Z=" << c.z << " A=" << c.a;
    }
    // Carbon-12 is exactly 12 u although the list gives it 0.0.
    EXPECT_EQ(simass(6, 12, 0), 12.0);
    EXPECT_EQ(masdef(6, 12), 0.0);
    EXPECT_EQ(masdef(26, 56), -60.61);
    EXPECT_EQ(masdef(0, 1), 0.0);
    EXPECT_EQ(masdef(26, 20), 0.0); // a < z
}

TEST_F(MassesTest, OldListFormulaMassesAreRemembered) {
    load_old_list(kData + "massktz");
    testing::internal::CaptureStdout();
    const double m1 = simass(7, 14, 0);
    EXPECT_EQ(masses.formula_excess[7][7], mymass(7, 14));
    EXPECT_EQ(simass(7, 14, 0), m1);
    EXPECT_EQ(captured(), ""); // this path never reports formula masses
}

TEST_F(MassesTest, IonMassesFromOldListHonourMode) {
    load_old_list(kData + "massktz");
    opt.b_mass_mode = 1;
    const double atomic = 56 + -60.61 / 931.4940428;
    EXPECT_DOUBLE_EQ(simass(26, 56, 0), atomic);
    EXPECT_DOUBLE_EQ(simass(26, 56, 1), atomic + (-0.511 * 26 + binding_energy(26)) / 931.4940428);
    EXPECT_DOUBLE_EQ(simass(6, 12, 1), 12.0 + (-0.511 * 6 + binding_energy(6)) / 931.4940428);
}

TEST_F(MassesTest, OldListOutOfOrderKeepsWhatWasRead) {
    const auto path = write_temp("order", "8 16 16 -4.7\n26 56 56 -60.6\n20 40 40 -34.8\n");
    testing::internal::CaptureStdout();
    load_old_list(path);
    EXPECT_EQ(captured(), "file ===> " + path +
                              "\nerror, element data not in order, i/o stopped last element "
                              "processed: z= 26\n");
    EXPECT_EQ(masdef(26, 56), -60.6);
    EXPECT_EQ(masdef(20, 40), 0.0);
    ASSERT_NE(masses.p_mass, nullptr);
    ASSERT_NE(masses.p_mass->p_nxt, nullptr);
    EXPECT_EQ(masses.p_mass->p_nxt->p_nxt, nullptr);
}

TEST_F(MassesTest, OldListBadValuesBecomeFormulaMasses) {
    const auto path = write_temp("bad", "6 12 14 0.0 oops 3.1\n8 16 18 -4.7\n");
    testing::internal::CaptureStdout();
    load_old_list(path);
    EXPECT_EQ(captured(), "bldlist: value \"oops\" of z=6 a=13 in " + path +
                              " is not a number; the mass formula is used\n"
                              "bldlist: file " +
                              path +
                              " ends inside the record of z=8; the missing masses come from the "
                              "mass formula\n");
    EXPECT_EQ(masdef(6, 14), 3.1);
    EXPECT_EQ(masdef(8, 16), -4.7);
    EXPECT_DOUBLE_EQ(simass(6, 13, 0), 13 + mymass(6, 13) / 931.4940428);
    EXPECT_DOUBLE_EQ(simass(8, 17, 0), 17 + mymass(8, 17) / 931.4940428);
}

// The 12C line of the small table.
std::string carbon_line() {
    std::ifstream in(kData + "ame_small.mas03");
    std::string carbon;
    while (std::getline(in, carbon) && carbon.find(" C ") == std::string::npos) {
    }
    return carbon;
}

// carbon's line made 23Na's, N and Z (columns 5 to 14) and the mass
// (columns 96 to 112, or on) as given.
std::string sodium_line(const std::string& carbon, const char* n_z, const char* mass) {
    return carbon.substr(0, 4) + n_z + "   23" + carbon.substr(19, 76) + mass + carbon.substr(112) +
           "\n";
}

// A mass more than 1 u from the mass number is no mass of a nucleus: the
// entry is refused with a message and the formula stands in for it.
// Every field of a data line is read from its own columns: a blank one is
// no number, where reading on into the next column would take that
// column's value for it (Z for N, the uncertainty for the micro-u) and
// store a mass that is possible but another nuclide's, or another mass.
TEST_F(MassesTest, BlankTableColumnIsNoNumber) {
    const std::string carbon = carbon_line();
    ASSERT_GT(carbon.size(), 120u);
    auto sodium = [&](const char* n_z, const char* mass) { return sodium_line(carbon, n_z, mass); };
    const struct {
        const char* name;
        std::string line;
        double na23, na22; // the masses stored for 23Na and 22Na
    } cases[] = {
        {"as written", sodium("   12   11", "  22 989769.00000"), 22.989769, NOT_SET},
        {"N blank", sodium("        11", "  22 989769.00000"), NOT_SET, NOT_SET},
        {"micro-u blank", sodium("   12   11", "  22             "), NOT_SET, NOT_SET},
        {"integer part blank", sodium("   12   11", "     989769.00000"), NOT_SET, NOT_SET},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        masses.reset();
        const auto path = write_temp("blank.mas03", carbon + "\n" + c.line);
        testing::internal::CaptureStdout();
        ASSERT_EQ(read_audi_table(path.c_str()), 0);
        EXPECT_EQ(captured(), "");
        EXPECT_EQ(audi_mass(11, 23), c.na23);
        EXPECT_EQ(audi_mass(11, 22), c.na22);
        EXPECT_EQ(audi_mass(6, 12), 12.0);
    }
}

// What follows a number in its columns is blank, or the line is refused
// with its place and the nuclide takes the mass formula: text glued on (a
// Fortran exponent, a decimal comma) would leave the number's beginning to
// be read as all of it (5.07882D4 micro-u as 5.07882). An estimate's '#'
// in place of the decimal point is the published table's own.
TEST_F(MassesTest, TableNumberWithTextGluedOnRefusesItsLine) {
    // 23Na's line is line 2 of the table
    const std::string carbon = carbon_line();
    ASSERT_GT(carbon.size(), 120u);
    auto sodium = [&](const char* n_z, const char* mass) { return sodium_line(carbon, n_z, mass); };
    const struct {
        const char* name;
        std::string line;
        const char* text; // refused: what stands in which columns
    } cases[] = {
        {"as written", sodium("   12   11", "  22 989769.00000"), nullptr},
        {"an estimate", sodium("   12   11", "  22 989769#00000"), nullptr},
        {"a Fortran exponent", sodium("   12   11", "  22    9.89769D5"),
         "\"9.89769D5\" in columns 100 to 112 (micro-u of the atomic mass)"},
        {"a decimal comma", sodium("   12   11", "  22    989769,00"),
         "\"989769,00\" in columns 100 to 112 (micro-u of the atomic mass)"},
        {"run past its columns into text", sodium("   12   11", "  22 989769.000000D0"),
         "\"989769.000000D0\" in columns 100 to 112 (micro-u of the atomic mass)"},
        {"the integer part", sodium("   12   11", " 22u 989769.00000"),
         "\"22u\" in columns 96 to 99 (integer part of the atomic mass)"},
        {"N", sodium("  12+   11", "  22 989769.00000"), "\"12+\" in columns 5 to 9 (N)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        masses.reset();
        const auto path = write_temp("glued.mas03", carbon + "\n" + c.line);
        testing::internal::CaptureStdout();
        ASSERT_EQ(read_audi_table(path.c_str()), 0);
        if (c.text)
            EXPECT_EQ(captured(), "read_audi_table: mass table " + path + " line 2: " + c.text +
                                      " is not one number within them; the line is not used, "
                                      "its nuclide takes the mass formula\n");
        else
            EXPECT_EQ(captured(), "");
        EXPECT_EQ(audi_mass(11, 23), c.text ? NOT_SET : 22.989769);
        EXPECT_EQ(audi_mass(6, 12), 12.0);
    }
}

TEST_F(MassesTest, ImpossibleTableMassesBecomeFormulaMasses) {
    std::ifstream in(kData + "ame_small.mas03");
    std::string carbon;
    while (std::getline(in, carbon) && carbon.find(" C ") == std::string::npos) {
    }
    ASSERT_GT(carbon.size(), 100u);
    // carbon-12's line with another integer part of the mass (columns 96-99)
    auto with_int_part = [&](const char* four) {
        return carbon.substr(0, 95) + four + carbon.substr(99) + "\n";
    };
    struct Case {
        const char* int_part;
        const char* mass;
    } cases[] = {{"   0", "0.000000"},
                 {"  -7", "-7.000000"},
                 {"9999", "9999.000000"},
                 {"  11", "11.000000"},
                 {"  13", "13.000000"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.int_part);
        masses.reset();
        const auto path = write_temp("impossible.mas03", with_int_part(c.int_part));
        testing::internal::CaptureStdout();
        ASSERT_EQ(read_audi_table(path.c_str()), 0);
        EXPECT_EQ(captured(), std::string("read_audi_table: mass ") + c.mass +
                                  " u of Z=6 A=12 in " + path +
                                  " is impossible; the mass formula is used\n");
        EXPECT_EQ(audi_mass(6, 12), NOT_SET);
    }
    masses.reset();
    const auto good = write_temp("good.mas03", with_int_part("  12"));
    ASSERT_EQ(read_audi_table(good.c_str()), 0);
    EXPECT_EQ(audi_mass(6, 12), 12.0);

    masses.reset();
    const auto list = write_temp("excess", "6 12 14 0.0 2.5e38 -931.5\n");
    testing::internal::CaptureStdout();
    load_old_list(list);
    EXPECT_EQ(captured(), "bldlist: mass excess 2.5e38 MeV of z=6 a=13 in " + list +
                              " is impossible; the mass formula is used\n"
                              "bldlist: mass excess -931.5 MeV of z=6 a=14 in " +
                              list + " is impossible; the mass formula is used\n");
    EXPECT_EQ(masdef(6, 13), 0.0);
    EXPECT_DOUBLE_EQ(simass(6, 14, 0), 14 + mymass(6, 14) / 931.4940428);
}

TEST_F(MassesTest, OldListGarbledRecordHeadStopsReading) {
    // A good record, then one whose head cannot be taken: the message names
    // it and the file (between before and after), and nothing past it is read.
    const struct {
        const char* name;
        const char* list;
        const char* before;
        const char* after;
    } cases[] = {
        {"head", "6 12 12 0.5\nseven 14 14 1.0\n8 16 16 -4.7\n9 19 -500 1.0\n",
         "bldlist: \"seven\" in ",
         " does not start an element record (z, first and last mass number); reading stopped\n"},
        {"range", "6 12 12 0.5\n9 19 -500 1.0\n",
         "bldlist: mass numbers 19 to -500 of element z=9 in ",
         " are out of range; reading stopped\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        masses.reset();
        const auto path = write_temp(c.name, c.list);
        testing::internal::CaptureStdout();
        load_old_list(path);
        EXPECT_EQ(captured(), c.before + path + c.after);
        EXPECT_EQ(masdef(6, 12), 0.5);
        EXPECT_EQ(masdef(8, 16), 0.0);
    }
}

TEST_F(MassesTest, OldListMissingEndsProgram) {
    EXPECT_EXIT(bldlist((kData + "no_such_file").c_str(), &masses.p_mass),
                testing::ExitedWithCode(-51 & 0xff), "");
}

TEST_F(MassesTest, LookupBeforeListEndsProgram) {
    masses.i_sel_mass_table = 1;
    EXPECT_EXIT(simass(26, 56, 0), testing::ExitedWithCode(-57 & 0xff), "");
}

TEST_F(MassesTest, DebugTrace) {
    load_old_list(kData + "massktz");
    run.b_check = true;
    testing::internal::CaptureStdout();
    simass(26, 56, 0);
    EXPECT_EQ(captured(), "simass------26 56\nmasdef--------------\n");
}

// --- mass formula ---------------------------------------------------------------------

TEST_F(MassesTest, FormulaIsPhysicallyPlausible) {
    // Loose bands around well-known excesses catch a wrong term or sign; the
    // formula is not expected to be closer than a few MeV.
    struct {
        int z, a;
        double lo, hi;
    } cases[] = {
        {20, 48, -50, -38},  {26, 56, -66, -55}, {50, 132, -82, -70},
        {82, 208, -27, -14}, {92, 238, 40, 55},
    };
    for (const auto& c : cases) {
        const double e = mymass(c.z, c.a);
        EXPECT_GT(e, c.lo) << "Z=" << c.z << " A=" << c.a;
        EXPECT_LT(e, c.hi) << "Z=" << c.z << " A=" << c.a;
    }
    // Doubly magic lead binds more than its shell-less droplet value.
    EXPECT_LT(empshl(82, 208), -5.0);
    // Electron binding of uranium is below one MeV, of hydrogen a few eV.
    EXPECT_GT(binding_energy(92), 0.5);
    EXPECT_LT(binding_energy(92), 1.0);
    EXPECT_NEAR(binding_energy(1), 14.4381e-6 + 1.55468e-12, 1e-15);
    EXPECT_EQ(binding_energy(0), 0.0);
}

TEST_F(MassesTest, FormulaIsFiniteAtTheEdges) {
    // No nucleons: no excess, no division by zero.
    EXPECT_EQ(mymass(0, 0), 0.0);
    EXPECT_EQ(mymass(5, 0), 0.0);
    // Nucleon numbers beyond the last magic number 258 extend the last shell.
    for (int n : {258, 259, 300}) {
        const double e = mymass(110, 110 + n);
        EXPECT_TRUE(std::isfinite(e)) << "N=" << n;
    }
    // F is continuous across a magic number, so the extension joins smoothly.
    EXPECT_NEAR(empshl(100, 359), empshl(100, 358), 1.0);
    // The formula stands in for every nuclide of the old list.
    load_old_list(kData + "massktz");
    EXPECT_EQ(simass(0, 0, 0), 0.0);
    EXPECT_TRUE(std::isfinite(simass(120, 400, 0)));
}

} // namespace
