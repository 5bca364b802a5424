// Material registry: loading all projectile files of a material, plain and
// compressed, mean mass, sharing of slots, missing files and the limits.
#include <gtest/gtest.h>

#include "core/keltar.h"
#include "core/options.h"
#include "matter/registry.h"
#include "spline_fixture.h"

using namespace keltar;
namespace fs = std::filesystem;

namespace {

constexpr int EXIT_PLAIN = 256 - 75;
constexpr int EXIT_GZ = 256 - 76;

const std::vector<fixture::Component> carbon{{6, 1.0, 78.0, 12.011}};
const std::vector<fixture::Component> pe{{6, 1.0, 57.4, 12.011}, {1, 2.0, 57.4, 1.008}};

struct Registry : testing::Test {
    fs::path dir;
    void SetUp() override {
        dir = fixture::temp_dir(testing::UnitTest::GetInstance()->current_test_info()->name());
        materials.reset();
        run.splines_dir = (dir / "plain").string() + "/";
        run.splines_gz_dir = (dir / "gz").string() + "/";
        opt.enlos_compress = 0;
    }
    void TearDown() override {
        materials.reset();
        fs::remove_all(dir);
    }
};

} // namespace

TEST_F(Registry, LoadsAllProjectilesAndPrintsTheComposition) {
    fixture::write_material(dir / "plain", 203, pe);
    testing::internal::CaptureStdout();
    double mean = sirera(1, 203);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NEAR(mean, (12.011 + 2 * 1.008) / 3.0, 1e-5);
    EXPECT_EQ(out, "<I> read ENLOS splines for PE.\n"
                   "1: Z=6, A=12.011000, w=1.000000, pot=57.400002\n"
                   "2: Z=1, A=1.008000, w=2.000000, pot=57.400002\n");
    int s = find_material_slot(203);
    ASSERT_EQ(s, 1);
    EXPECT_EQ(materials.i_zsave[s], 203);
    EXPECT_EQ(materials.i_asave[s], 1); // a compound keeps the A it was given
    EXPECT_EQ(materials.i_fsave[s], 0);
    for (int zp = 1; zp <= 120; ++zp) EXPECT_EQ(materials.enlos_spline[zp - 1][s].z_projectile, zp);
    EXPECT_EQ(materials.enlos_spline[91][s].file, (dir / "plain" / "U238-PE.dat").string());
}

TEST_F(Registry, SameMaterialCodeSharesTheSlot) {
    fixture::write_material(dir / "plain", 6, carbon);
    testing::internal::CaptureStdout();
    double first = sirera1(12, 6);
    double second = sirera1(13, 6);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_DOUBLE_EQ(first, second);
    EXPECT_EQ(materials.count, 1);
    // an element keeps the mass number of the tabulated isotope
    EXPECT_EQ(materials.i_asave[1], 12);
    EXPECT_EQ(out.find("read ENLOS"), out.rfind("read ENLOS")); // loaded once
}

TEST_F(Registry, DebugTrace) {
    fixture::write_material(dir / "plain", 6, carbon);
    run.b_check = true;
    testing::internal::CaptureStdout();
    sirera(12, 6);
    run.b_check = false;
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out.rfind("  sirera : sirera wird abgearbeitet\n12 6\n", 0), 0u) << out;
}

TEST_F(Registry, CompoundPeFallsBackToTheLowerCaseName) {
    for (bool gz : {false, true}) {
        materials.reset();
        const std::string d = gz ? run.splines_gz_dir : run.splines_dir;
        const std::string sfx = gz ? ".dat.gz" : ".dat";
        fixture::write_material(d, 203, pe, 120, gz, "pe");
        testing::internal::CaptureStdout();
        gz ? sirera2(1, 203) : sirera1(1, 203);
        std::string out = testing::internal::GetCapturedStdout();
        // every failed upper-case attempt is reported, in projectile order
        std::string expect;
        for (int zp = 1; zp <= 120; ++zp)
            expect += "cannot open file " + d + enlos_projectile_name(zp) + "-PE" + sfx + " \n";
        EXPECT_EQ(out.rfind(expect + "<I> read ENLOS splines for PE.\n", 0), 0u) << out;
        EXPECT_EQ(materials.enlos_spline[0][1].file, d + "H1-pe" + sfx);
    }
}

TEST_F(Registry, MissingHeavyProjectilesMarkTheMaterial) {
    for (bool gz : {false, true}) {
        materials.reset();
        fs::remove_all(dir / "plain");
        fs::remove_all(dir / "gz");
        fixture::write_material(dir / (gz ? "gz" : "plain"), 13, {{13, 1.0, 166.0, 26.982}}, 92,
                                gz);
        opt.enlos_compress = gz ? 1 : 0;
        testing::internal::CaptureStdout();
        sirera(27, 13);
        std::string out = testing::internal::GetCapturedStdout();
        const std::string hint =
            "Please install new spline files (keltar-data-35.tgz) to your PC.\n";
        ASSERT_NE(out.find(hint), std::string::npos) << out;
        EXPECT_EQ(out.find(hint), out.rfind(hint)); // once per material
        // the reader's own message for every missing file, in order
        std::string dirs = gz ? run.splines_gz_dir : run.splines_dir;
        std::string sfx = gz ? ".dat.gz" : ".dat";
        EXPECT_EQ(out.rfind("cannot open file " + dirs + "Np237-Al" + sfx + " \n" + hint, 0), 0u)
            << out;
        EXPECT_NE(out.find("cannot open file " + dirs + "120X297-Al" + sfx + " \n"),
                  std::string::npos);
        EXPECT_EQ(materials.i_fsave[1], 1);
        EXPECT_EQ(materials.enlos_spline[92][1].n_nuc, 0); // empty set
        EXPECT_EQ(materials.enlos_spline[91][1].z_projectile, 92);
        EXPECT_EQ(materials.i_asave[1], 27);
    }
}

TEST_F(Registry, CompressedFilesMatchThePlainOnes) {
    fixture::write_material(dir / "plain", 203, pe);
    fixture::write_material(dir / "gz", 203, pe, 120, true);
    testing::internal::CaptureStdout();
    opt.enlos_compress = 0;
    double plain_mean = sirera(1, 203);
    splines plain_u = materials.enlos_spline[91][1];
    materials.reset();
    opt.enlos_compress = 1;
    double gz_mean = sirera(1, 203);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_DOUBLE_EQ(plain_mean, gz_mean);
    const splines& gz_u = materials.enlos_spline[91][1];
    EXPECT_EQ(gz_u.range_spline.b, plain_u.range_spline.b);
    EXPECT_EQ(gz_u.astragg_spline.t, plain_u.astragg_spline.t);
    EXPECT_EQ(gz_u.file, run.splines_gz_dir + "U238-PE.dat.gz");
}

TEST_F(Registry, DamagedCompressedFileIsFoundOneByOne) {
    fixture::write_material(dir / "gz", 6, carbon, 120, true);
    // an empty file in the middle: the one-child stream cannot tell the sets
    // apart any more, so the files are read one by one and the empty one is
    // named as what it is, never as missing, even where a missing file would
    // be let pass
    fixture::write_file(dir / "gz" / "Np237-C.dat.gz", "");
    opt.enlos_compress = 1;
    auto [status, out] = fixture::in_child([] { sirera(12, 6); });
    EXPECT_EQ(status, EXIT_GZ);
    EXPECT_NE(out.find("<E> spline file " + run.splines_gz_dir + "Np237-C.dat.gz: is empty\n"),
              std::string::npos)
        << out;
    EXPECT_EQ(out.find("cannot open file"), std::string::npos) << out;
}

TEST_F(Registry, MeanMassZeroWithoutAtoms) {
    fixture::write_material(dir / "plain", 6, {{6, 1e-7, 78.0, 12.0}});
    testing::internal::CaptureStdout();
    EXPECT_EQ(sirera1(12, 6), 0.0);
    testing::internal::GetCapturedStdout();
}

using RegistryDeath = Registry;

// The missing file is named, then the tool that writes such tables and the
// variable that names their directory.
TEST_F(RegistryDeath, MissingLightProjectileEndsTheRun) {
    fixture::write_material(dir / "plain", 6, carbon, 91);
    std::string path = run.splines_dir + "U238-C.dat";
    auto [status, out] = fixture::in_child([] { sirera1(12, 6); });
    EXPECT_EQ(status, EXIT_PLAIN);
    EXPECT_EQ(out, "cannot open file " + path + " \ncannot open file " + path +
                       " \nspline tables are written by keltar_splinegen --plain DIR MATERIAL (the "
                       "build makes those of the demo's materials: target demo_splines); "
                       "KELTAR_SPLINES, or KELTAR_DIR followed by splines/, names the directory "
                       "they are read from\nerror  75\n");

    fixture::write_material(dir / "gz", 6, carbon, 91, true);
    path = run.splines_gz_dir + "U238-C.dat.gz";
    std::tie(status, out) = fixture::in_child([] { sirera2(12, 6); });
    EXPECT_EQ(status, EXIT_GZ);
    EXPECT_EQ(out, "cannot open file " + path + " \ncannot open file " + path +
                       " \nspline tables are written by keltar_splinegen --gz DIR MATERIAL (the "
                       "build makes those of the demo's materials: target demo_splines); "
                       "KELTAR_SPLINES_GZ, or KELTAR_DIR followed by splines_gz/, names the "
                       "directory they are read from\nerror  76\n");
}

TEST_F(RegistryDeath, UnknownMaterialCode) {
    for (int code : {0, 100, 200, 221, -6}) {
        auto [status, out] = fixture::in_child([code] { sirera1(12, code); });
        EXPECT_EQ(status, EXIT_PLAIN) << code;
        char expect[160];
        snprintf(expect, sizeof expect,
                 " sirera1: *** table not implemented up to now ***i_at = %4d i_zt = %4d\n", 12,
                 code);
        EXPECT_EQ(out, std::string(expect) + "error  75\n");
    }
    EXPECT_EQ(fixture::in_child([] { sirera2(12, 300); }).first, EXIT_GZ);
}

TEST_F(RegistryDeath, FiftyMaterialsAtMost) {
    // 50 registrations of distinct codes
    std::vector<int> codes;
    for (int z = 1; z <= 40; ++z) codes.push_back(z);
    for (int z = 201; z <= 210; ++z) codes.push_back(z);
    for (int z : codes) {
        std::vector<fixture::Component> comps{{z <= 99 ? z : 6, 1.0, 50.0, 2.0 * z}};
        fixture::write_material(dir / "plain", z, comps);
    }
    testing::internal::CaptureStdout();
    for (int z : codes) sirera1(2 * z, z);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(materials.count, 50);
    EXPECT_EQ(find_material_slot(210), 50);
    EXPECT_EQ(find_material_slot(7), 7);

    auto results = dir / "results.txt";
    auto [status, out] = fixture::in_child([&] {
        run.out = fopen(results.c_str(), "w");
        sirera1(82, 82);
    });
    EXPECT_EQ(status, EXIT_PLAIN);
    FILE* f = fopen(results.c_str(), "r");
    ASSERT_TRUE(f);
    char line[128] = {};
    ASSERT_TRUE(fgets(line, sizeof line, f));
    fclose(f);
    EXPECT_STREQ(line, "**SIRERA ERR*KELTAR can treat only 50 matters!! \n");
}

TEST_F(RegistryDeath, MalformedFileEndsTheRun) {
    fixture::write_material(dir / "plain", 6, carbon);
    fixture::write_file(dir / "plain" / "O16-C.dat", "8 16.0\n1\n6 1 78 12\n1 0 0\n5 30\n");
    auto [status, out] = fixture::in_child([] { sirera1(12, 6); });
    EXPECT_EQ(status, EXIT_PLAIN);
    EXPECT_NE(out.find("<E> spline file " + run.splines_dir + "O16-C.dat: order k = 30"),
              std::string::npos)
        << out;
}
