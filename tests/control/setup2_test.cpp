// Second set-up pass: radiation lengths, the walk through loops, path
// lengths at observation points, thickness modes, windows, decay constants
// and the refusals.
#include "control/setup2.h"

#include "core/options.h"
#include "matter/energy_loss.h"
#include "matter/registry.h"
#include "matter/spline_fixture.h"
#include "nuclear/masses.h"
#include "optics/bendax_listing.h"
#include "optics/matrix.h"
#include "optics/optics.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

namespace keltar {
namespace {

namespace fs = std::filesystem;

constexpr int EXIT_SETUP = 256 - 66;

// One element list and the results of one second pass over it.
struct Pass {
    int i_data[ELEMENT_ROWS];
    Slots d_data[ELEMENT_ROWS] = {};
    std::string c_mem[MATRIX_SLOTS];
    s_matrix* p_matrix[MATRIX_SLOTS] = {};
    // two guard entries past the statistics arrays show stray writes
    double d_sleng[MAX_EW_POINTS + 3] = {};
    int i_ewumlad[MAX_EW_POINTS + 3] = {};
    double d_e1_all[FRAGMENT_ROWS] = {}, d_e2_all[FRAGMENT_ROWS] = {};
    double d_ebeam = 0, d_dt = 0;
    int i_at = 0, i_zt = 0;
    int i_fmax = 0; // fragments of the list
    std::string c_mafile;
    std::string out;
    int n = 0;

    Pass() {
        for (int& c : i_data) c = 1;
        run.b_error = false;
        run.i_primmode = 0;
    }
    ~Pass() {
        for (s_matrix*& m : p_matrix) simatrix_free(m);
    }
    double* add(int code, std::initializer_list<std::pair<int, double>> slots = {}) {
        i_data[++n] = code;
        for (auto [k, v] : slots) d_data[n][k] = v;
        return d_data[n];
    }
    void go() {
        testing::internal::CaptureStdout();
        siinit(i_data, d_data, c_mem, p_matrix, &d_ebeam, &d_dt, &i_at, &i_zt, d_sleng, c_mafile,
               i_ewumlad, d_e1_all, d_e2_all, i_fmax);
        out = testing::internal::GetCapturedStdout();
    }
    // Runs the pass in a child process: its exit status and output.
    std::pair<int, std::string> go_in_child() {
        return fixture::in_child([this] {
            siinit(i_data, d_data, c_mem, p_matrix, &d_ebeam, &d_dt, &i_at, &i_zt, d_sleng,
                   c_mafile, i_ewumlad, d_e1_all, d_e2_all, i_fmax);
        });
    }
    bool printed(const std::string& text) const { return out.find(text) != std::string::npos; }
};

std::unique_ptr<Pass> pass() {
    return std::make_unique<Pass>();
}

class Setup2 : public ::testing::Test {
  protected:
    static inline fs::path dir;
    static inline std::string matrix200; // a first-order matrix of length 200 cm

    static void SetUpTestSuite() {
        ASSERT_EQ(read_audi_table(KELTAR_TEST_DATA "/MASS_EXP.MAS03"), 0);
        masses.i_sel_mass_table = 2;
        dir = fixture::temp_dir("setup2");
        fixture::write_material(dir / "plain", 4, {{4, 1.0, 63.7, 9.012}});
        fixture::write_material(dir / "plain", 6, {{6, 1.0, 78.0, 12.011}});
        fixture::write_material(dir / "plain", 1, {{1, 1.0, 19.2, 1.008}});
        fixture::write_material(dir / "plain", 219,
                                {{14, 1.0, 139.0, 28.0855}, {8, 2.0, 95.0, 15.999}});
        matrix200 = (dir / "m200.mat").string();
        // the first-order test matrix with its length changed to 2000 mm
        std::string text;
        if (FILE* f = fopen(KELTAR_TEST_DATA "/matrices/qamto.mat", "r")) {
            char buf[256];
            while (fgets(buf, sizeof buf, f)) text += buf;
            fclose(f);
        }
        const size_t at = text.find("1500.0 mm");
        ASSERT_NE(at, std::string::npos);
        text.replace(at, 6, "2000.0");
        fixture::write_file(matrix200, text);
    }
    static void TearDownTestSuite() {
        materials.reset();
        fs::remove_all(dir);
    }
    void SetUp() override {
        materials.reset();
        run.splines_dir = (dir / "plain").string() + "/";
        opt.enlos_compress = 0;
        run.b_check = false;
    }
};

TEST_F(Setup2, RadiationLengthTableAndFormula) {
    const struct {
        double a;
        int z;
        double x0, tol;
    } cases[] = {
        {9.012, 4, 65190, 0},   {1.008, 1, 61280, 0},   {2.014, 1, 122400, 0}, {207.2, 82, 6370, 0},
        {12, 207, 42700, 0},    {1, 205, 122400, 0},    {1, 216, 44800, 0},    {1, 217, 44800, 0},
        {1, 215, 29870, 0},     {10.811, 5, 52690, 10}, // boron, not tabulated: Tsai's formula
        {196.97, 79, 6460, 10},                         // gold
    };
    for (const auto& c : cases) EXPECT_NEAR(sirale(c.a, c.z), c.x0, c.tol) << c.z;
}

TEST_F(Setup2, CompoundRadiationLengthFromComposition) {
    testing::internal::CaptureStdout();
    const double unknown = sirale(60.08, 219); // not registered yet
    sirera(0, 219);
    const double quartz = sirale(60.08, 219);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(unknown, 0.0);
    EXPECT_NE(out.find("<E> sirale: composition of compound 219 unknown"), std::string::npos);
    // SiO2 by mass fractions of the tabulated Si and O values: 27.04 g/cm2
    const double w_si = 28.0855 / (28.0855 + 2 * 15.999);
    EXPECT_NEAR(quartz, 1.0 / (w_si / 21820 + (1 - w_si) / 34240), 0.01);
    EXPECT_NEAR(quartz, 27050, 20);
}

TEST_F(Setup2, TotalLengthAndMatrixReference) {
    auto p = pass();
    p->add(3, {{1, 100}});
    p->add(5, {{3, 5}});
    p->c_mem[1] = matrix200;
    double* m = p->add(6, {{1, 1}, {2, 12}, {3, 6}, {4, 100}, {5, 1}});
    p->add(3, {{1, 50}});
    p->go();
    ASSERT_FALSE(run.b_error) << p->out;
    EXPECT_TRUE(p->printed("Total length is        355.00 cm.\n")) << p->out;
    const double p0 = 12 * std::sqrt(100 * (100 + 1862.9880856));
    EXPECT_DOUBLE_EQ(m[7], p0);
    EXPECT_DOUBLE_EQ(m[8], p0 / ((100 + 931.4940428) * 12) * 29979245800.0);
    ASSERT_NE(p->p_matrix[1], nullptr);
}

TEST_F(Setup2, MatrixReferenceRefusals) {
    {
        auto p = pass();
        p->c_mem[1] = matrix200;
        p->add(6, {{1, 1}, {2, 12}, {3, 0}, {4, 100}, {5, 1}});
        auto [status, out] = p->go_in_child();
        EXPECT_EQ(status, EXIT_SETUP);
        EXPECT_NE(out.find("<E> matrix: reference momentum for the matrix is zero!!\n"
                           "matrix name[1]=" +
                           matrix200 +
                           ", i_element=1\n"
                           "mass_0=12.000000, energy_0=100.000000, charge_0=0.000000\n"),
                  std::string::npos)
            << out;
    }
    {
        auto p = pass();
        p->c_mem[1] = matrix200;
        p->add(6, {{1, 1}, {2, 6}, {3, 12}, {4, 100}, {5, 1}});
        p->go();
        EXPECT_TRUE(run.b_error);
        EXPECT_TRUE(p->printed("<E> matrix: A_0(     6) should be greater than Z_0(    12)\n"));
    }
    {
        auto p = pass(); // a file that is not there ends the run
        p->c_mem[1] = (dir / "missing.mat").string();
        p->add(6, {{1, 1}, {2, 12}, {3, 6}, {4, 100}, {5, 1}});
        EXPECT_EQ(p->go_in_child().first, EXIT_SETUP);
    }
}

TEST_F(Setup2, SharedMatrixFileIsReadOnceAtTheHighestOrder) {
    const std::string file = (dir / "order4.mat").string();
    fixture::write_file(file, test::bendax_listing(209, 1e6)); // (x|xxxx) = 1 cm per cm^4
    // both orders of the two elements: the file is read once, at order 4,
    // and each element applies its own order
    for (bool high_first : {true, false}) {
        auto p = pass();
        p->c_mem[1] = file;
        double* first = p->add(6, {{1, 1}, {2, 12}, {3, 6}, {4, 100}, {5, high_first ? 4 : 2}});
        double* second = p->add(6, {{1, 1}, {2, 12}, {3, 6}, {4, 100}, {5, high_first ? 2 : 4}});
        p->go();
        ASSERT_FALSE(run.b_error) << p->out;
        EXPECT_EQ(p->out.find("  File:"), p->out.rfind("  File:")) << p->out;
        EXPECT_TRUE(p->printed("Total length is        200.00 cm.\n")) << p->out;
        ASSERT_NE(p->p_matrix[1], nullptr);
        EXPECT_EQ(p->p_matrix[1]->order, 4);
        EXPECT_DOUBLE_EQ(p->p_matrix[1]->d_simatrix[1][84], 1.0);
        for (double* s : {first, second}) {
            double t[N_PARTICLE] = {};
            t[P_X] = 1.0, t[P_E] = 100, t[P_M] = 12, t[P_Z] = 6, t[P_ELEC] = 0;
            simult(t, p->p_matrix, s == first ? 1 : 2, p->d_data);
            EXPECT_NEAR(t[P_X], s[5] == 4 ? 2.0 : 1.0, 1e-9) << high_first;
        }
    }
    // an order the reader refuses still ends the run, whatever the others ask
    auto p = pass();
    p->c_mem[1] = file;
    p->add(6, {{1, 1}, {2, 12}, {3, 6}, {4, 100}, {5, 4}});
    p->add(6, {{1, 1}, {2, 12}, {3, 6}, {4, 100}, {5, 7}});
    auto [status, out] = p->go_in_child();
    EXPECT_EQ(status, EXIT_SETUP);
    EXPECT_NE(out.find("illeagal matrix order 7 for " + file), std::string::npos) << out;
}

TEST_F(Setup2, LoopPassesPathLengthsAndPoints) {
    auto p = pass();
    p->add(24);                          // one charge-state element before the loop
    double* loop = p->add(26, {{1, 3}}); // element 2
    p->add(3, {{1, 10}});
    double* inside = p->add(15, {{1, 1}, {2, 2}}); // points 1 (first pass) and 2 (last pass)
    p->c_mem[1] = matrix200;
    p->add(6, {{1, 1}, {2, 12}, {3, 6}, {4, 100}, {5, 1}});
    double* endloop = p->add(27);
    double* after = p->add(15, {{1, 3}});
    p->go();
    ASSERT_FALSE(run.b_error) << p->out;
    EXPECT_EQ(loop[1], 3);
    EXPECT_EQ(endloop[1], 2); // back-reference to its loop element
    // the matrix is loaded once and counted in every pass
    EXPECT_EQ(p->out.find("  File:"), p->out.rfind("  File:"));
    EXPECT_TRUE(p->printed("Total length is        630.00 cm.\n")) << p->out;
    EXPECT_EQ(inside[1], 1);
    EXPECT_EQ(after[1], 3);
    EXPECT_DOUBLE_EQ(p->d_sleng[1], 10);  // first pass
    EXPECT_DOUBLE_EQ(p->d_sleng[2], 430); // last pass: 3 drifts, 2 matrices before it
    EXPECT_DOUBLE_EQ(p->d_sleng[3], 630);
    for (int k = 1; k <= 3; ++k) EXPECT_EQ(p->i_ewumlad[k], 1);
}

TEST_F(Setup2, LoopOfOnePassFeedsBothPoints) {
    for (int passes : {1, 0}) {
        auto p = pass();
        p->add(3, {{1, 7}});
        p->add(26, {{1, double(passes)}});
        p->add(3, {{1, 10}});
        p->add(15, {{1, 1}, {2, 2}});
        p->add(27);
        p->go();
        ASSERT_FALSE(run.b_error);
        EXPECT_DOUBLE_EQ(p->d_sleng[1], 17) << passes;
        EXPECT_DOUBLE_EQ(p->d_sleng[2], 17) << passes;
        EXPECT_TRUE(p->printed("Total length is         17.00 cm.\n")) << p->out;
    }
}

TEST_F(Setup2, NothingWrittenPastTheLastPoint) {
    auto p = pass();
    for (int k = 1; k <= MAX_EW_POINTS - 1; ++k) p->add(15, {{1, double(k)}});
    p->add(3, {{1, 4}});
    p->add(26, {{1, 1}});
    double* last = p->add(15, {{1, 500}, {2, 501}});
    p->add(27);
    p->d_sleng[501] = p->d_sleng[502] = -7;
    p->i_ewumlad[501] = p->i_ewumlad[502] = -7;
    p->go();
    ASSERT_FALSE(run.b_error);
    EXPECT_EQ(last[1], 500);
    EXPECT_DOUBLE_EQ(p->d_sleng[500], 4);
    EXPECT_DOUBLE_EQ(p->d_sleng[501], -7);
    EXPECT_EQ(p->i_ewumlad[501], -7);
}

TEST_F(Setup2, ElementLimitCountsElementsNotVisits) {
    auto p = pass();
    p->add(26, {{1, 1000}});
    p->add(3, {{1, 1}});
    p->add(27);
    p->go();
    EXPECT_FALSE(run.b_error);
    EXPECT_TRUE(p->printed("Total length is       1000.00 cm.\n"));

    auto q = pass();
    for (int e = 1; e < ELEMENT_ROWS; ++e) q->i_data[e] = 3;
    q->go();
    EXPECT_TRUE(run.b_error);
    EXPECT_EQ(q->out, "   siinit: no end find. b_error = 1 \n");
}

TEST_F(Setup2, LoopNestingMessages) {
    auto p = pass();
    p->add(27); // endloop without a loop
    p->add(26, {{1, 2}});
    p->add(3, {{1, 1}});
    p->add(27);
    p->go();
    EXPECT_FALSE(run.b_error);
    EXPECT_TRUE(p->printed("<E> LOOP statement incorrectly nested\n"));
    EXPECT_TRUE(p->printed("Total length is          2.00 cm.\n")) << p->out;

    const int left[2] = {3, 2}, info[2][2] = {{1, 3}, {5, 2}};
    EXPECT_EQ(siinit_chk_first_loop(0, left, info), 1);
    EXPECT_EQ(siinit_chk_first_loop(2, left, info), 1);
    const int later[2] = {3, 1};
    EXPECT_EQ(siinit_chk_first_loop(2, later, info), 0);
}

// A nested loop ends the pass at the first nesting it meets, with the
// driver's code for it: the outer loop's passes are never walked, however
// many it asks for.
TEST_F(Setup2, NestedLoopIsRefusedAtTheFirstNesting) {
    auto p = pass();
    p->add(26, {{1, 1e9}});
    p->add(3, {{1, 1}});
    p->add(26, {{1, 2}});
    p->add(3, {{1, 1}});
    p->add(27);
    p->add(27);
    const auto [status, out] = p->go_in_child();
    EXPECT_EQ(status, 256 - 46);
    EXPECT_EQ(out, "<E> siinit: loop nest cannot be used yet.\nerror  46\n");
}

TEST_F(Setup2, RefusedInLaterLoopPasses) {
    const struct {
        int code;
        const char* message;
    } cases[] = {
        {10, "error: the reaction_target keyword cannot be used in loop\n"},
        {11, "error: the target keyword cannot be used in loop\n"},
        {12, "error: the wedge keyword cannot be used in loop\n"},
        {17, "error: the stop keyword cannot be used in loop\n"},
    };
    for (const auto& c : cases) {
        auto p = pass();
        p->add(2, {{2, 100}, {4, 12}, {5, 6}});
        p->add(26, {{1, 2}});
        // a valid element of its kind on beryllium, so only the second pass fails
        p->add(c.code, {{1, 9}, {2, 4}, {3, 1850}, {4, 8}, {5, 4}, {6, 5}, {7, 10}, {23, 1}});
        p->d_data[p->n][7] = c.code == 12 ? 5 : 10; // the wedge's mode slot
        p->add(27);
        auto [status, out] = p->go_in_child();
        EXPECT_EQ(status, EXIT_SETUP) << c.code << out;
        EXPECT_NE(out.find(c.message), std::string::npos) << out;
    }
}

TEST_F(Setup2, ProductionTargetThicknessModes) {
    const double range = [] {
        testing::internal::CaptureStdout();
        sirera(9, 4);
        const double r = sirange(12, 6, 100, 9, 4);
        testing::internal::GetCapturedStdout();
        return r;
    }();
    const struct {
        int mode;
        double value, thickness;
    } cases[] = {{1, 0.5, 0.5 * range}, {2, 0.25, 0.25 * range},
                 {3, 0.1, 185},         {4, 0.2, 370},
                 {5, 50, 50},           {6, 75, 75}};
    for (const auto& c : cases) {
        auto p = pass();
        double* t = p->add(11, {{1, 9},
                                {2, 4},
                                {3, 1850},
                                {6, double(c.mode)},
                                {7, c.value},
                                {8, 12},
                                {9, 6},
                                {10, 100}});
        p->go();
        ASSERT_FALSE(run.b_error) << p->out;
        EXPECT_NEAR(t[15], c.thickness, 1e-9 * c.thickness) << c.mode;
        EXPECT_DOUBLE_EQ(p->d_dt, t[15]);
        EXPECT_EQ(t[16], 65190);
        EXPECT_EQ(p->i_at, 9);
        EXPECT_EQ(p->i_zt, 4);
    }
    auto p = pass();
    double* t = p->add(11, {{1, 9}, {2, 4}, {3, 1850}, {6, 7}, {7, 3}, {15, -5}});
    p->go();
    EXPECT_TRUE(run.b_error);
    EXPECT_TRUE(p->printed(" siinit : fehler bei target i_mode =    7\n"));
    EXPECT_EQ(t[15], -5); // left alone, not some other element's thickness
    EXPECT_EQ(p->d_dt, 0);

    auto mean = pass(); // no mass given: the registry's mean mass
    double* m = mean->add(11, {{1, 0}, {2, 4}, {3, 1850}, {6, 5}, {7, 10}});
    mean->go();
    EXPECT_NEAR(m[1], 9.012, 1e-5);
    EXPECT_EQ(mean->i_at, 9);
}

TEST_F(Setup2, ProductionTargetRefusesCompounds) {
    auto p = pass();
    p->add(11, {{1, 1}, {2, 219}, {3, 2200}, {6, 5}, {7, 10}});
    auto [status, out] = p->go_in_child();
    EXPECT_EQ(status, EXIT_SETUP);
    EXPECT_NE(out.find("<E> compound material Z=219 cannot be used as target\n"),
              std::string::npos);
}

TEST_F(Setup2, DensityMustBePositive) {
    // targets in every thickness mode, the wedge and the curved degrader
    // divide thicknesses by the density on every ray
    const struct {
        int code, mode;
        double rho;
        const char* message;
    } cases[] = {
        {11, 1, 0, "<E> target: density(0.000000) should be greater than 0\n"},
        {11, 3, 0, "<E> target: density(0.000000) should be greater than 0\n"},
        {11, 5, 0, "<E> target: density(0.000000) should be greater than 0\n"},
        {11, 6, -2, "<E> target: density(-2.000000) should be greater than 0\n"},
        {10, 5, 0, "<E> reaction_target: density(0.000000) should be greater than 0\n"},
        {10, 2, -1, "<E> reaction_target: density(-1.000000) should be greater than 0\n"},
        {12, 5, 0, "<E> wedge: density(0.000000) should be greater than 0\n"},
        {12, 9, 0, "<E> wedge: density(0.000000) should be greater than 0\n"}, // curved
        {12, 11, -3, "<E> wedge: density(-3.000000) should be greater than 0\n"},
    };
    for (const auto& c : cases) {
        auto p = pass();
        const int mode_slot = c.code == 12 ? 7 : 6;
        double* s = p->add(c.code, {{1, 9},
                                    {2, 4},
                                    {3, c.rho},
                                    {4, 8},
                                    {5, 4},
                                    {8, 12},
                                    {9, 6},
                                    {10, 100},
                                    {15, -5},
                                    {17, -5}});
        s[mode_slot] = c.mode;
        s[c.code == 12 ? 4 : 7] = 10;
        p->go();
        EXPECT_TRUE(run.b_error) << c.message;
        EXPECT_TRUE(p->printed(c.message)) << p->out;
        EXPECT_EQ(s[c.code == 12 ? 17 : 15], -5) << c.message; // no thickness worked out
    }
}

TEST_F(Setup2, FusionWindows) {
    // the production target uses its mass number, the reaction target its mass
    const double b = fusion_barrier(48, 20, 9, 4);
    const double b_mass = fusion_barrier(48, 20, simass(4, 9, 0), 4);
    EXPECT_NEAR(fusion_barrier(48, 20, 208, 82), 185.53134303718, 1e-9);
    {
        auto p = pass();
        p->add(2, {{2, 10}, {4, 48}, {5, 20}});
        double* t = p->add(11, {{1, 9}, {2, 4}, {3, 1850}, {6, 5}, {7, 10}, {21, -2}});
        p->go();
        ASSERT_FALSE(run.b_error) << p->out;
        EXPECT_DOUBLE_EQ(t[23], b);
        EXPECT_DOUBLE_EQ(t[24], b + 10);
        EXPECT_DOUBLE_EQ(p->d_e1_all[1], b);
        EXPECT_DOUBLE_EQ(p->d_e2_all[1], b + 10);
        EXPECT_DOUBLE_EQ(p->d_ebeam, 10);
    }
    {
        auto p = pass();
        p->add(2, {{2, 10}, {4, 48}, {5, 20}});
        double* r = p->add(10, {{1, 9},
                                {2, 4},
                                {3, 1850},
                                {4, 8},
                                {5, 4},
                                {6, 5},
                                {7, 10},
                                {21, -2},
                                {24, 5},
                                {25, 8}});
        double* zero =
            p->add(10, {{1, 9}, {2, 4}, {3, 1850}, {4, 8}, {5, 4}, {6, 5}, {7, 10}, {21, -4}});
        double* plain = p->add(
            10, {{1, 9}, {2, 4}, {3, 1850}, {4, 8}, {5, 4}, {6, 5}, {7, 10}, {21, -1}, {24, 5}});
        p->go();
        ASSERT_FALSE(run.b_error) << p->out;
        EXPECT_DOUBLE_EQ(r[24], b_mass + 5);
        EXPECT_DOUBLE_EQ(r[25], b_mass + 8);
        EXPECT_DOUBLE_EQ(zero[24], b_mass);
        EXPECT_DOUBLE_EQ(zero[25], b_mass + 10);
        EXPECT_EQ(plain[24], 5); // inelastic scattering: no barrier
    }
    {
        auto p = pass();
        p->add(11, {{1, 9}, {2, 4}, {3, 1850}, {6, 5}, {7, 10}, {21, -100}});
        p->go();
        EXPECT_TRUE(run.b_error);
        EXPECT_TRUE(p->printed("**keltar-fusion error: no beam card\n"));
    }
}

TEST_F(Setup2, EmptyFusionWindowIsReportedOnce) {
    // kinds -3 and -5 get no barrier: their default window 0-0 holds no energy
    const struct {
        int code;
        double kind, lo, hi;
        bool warned;
    } cases[] = {
        {11, -3, 0, 0, true},    {11, -5, 0, 0, true},   {11, -3, 50, 40, true},
        {11, -3, 40, 50, false}, {11, -2, 0, 0, false}, // -2: B to B + 10
        {10, -3, 0, 0, true},    {10, -5, 30, 30, true}, {10, -4, 0, 0, false},
        {10, -1, 0, 0, false},   // inelastic scattering has no window
        {11, -100, 0, 0, false}, // nor has radiative capture
    };
    for (const auto& c : cases) {
        auto p = pass();
        p->add(2, {{2, 10}, {4, 48}, {5, 20}});
        const int lo = c.code == 11 ? 23 : 24;
        p->add(c.code, {{1, 9},
                        {2, 4},
                        {3, 1850},
                        {4, 8},
                        {5, 4},
                        {6, 5},
                        {7, 10},
                        {21, c.kind},
                        {lo, c.lo},
                        {lo + 1, c.hi}});
        p->go();
        ASSERT_FALSE(run.b_error) << p->out;
        char warning[200];
        snprintf(warning, sizeof warning,
                 "<W> %s: element 2 (reaction kind %g) has an empty fusion window %f-%f MeV: the "
                 "rays that should react in it are lost\n",
                 c.code == 11 ? "target" : "reaction_target", c.kind, c.lo, c.hi);
        EXPECT_EQ(p->printed(warning), c.warned) << c.code << " " << c.kind << p->out;
        EXPECT_EQ(p->printed("<W>"), c.warned) << p->out;
    }
}

TEST_F(Setup2, EmptyFusionWindowOfEveryListedFragmentIsReported) {
    // fragments 2 to 5 react in the target with the windows of their list
    // lines; fragment 1 has B to B + 10
    const double e1[6] = {0, 0, 0, 40, 50, -5}, e2[6] = {0, 0, 0, 50, 40, 0};
    const struct {
        double kind;
        int primmode;
        bool warned[6];
    } cases[] = {
        {-2, 0, {false, false, true, false, true, true}},
        {-4, 0, {false, false, true, false, true, true}},
        {-1, 0, {}},   // inelastic scattering: two excitation energies
        {-100, 0, {}}, // radiative capture takes no depth from a window
        {-2, 1, {}},   // primary mode tracks the target's own fragment only
    };
    for (const auto& c : cases) {
        auto p = pass();
        if (c.primmode == 1) p->add(23, {{2, 1}});
        p->add(2, {{2, 10}, {4, 48}, {5, 20}});
        p->add(11, {{1, 9}, {2, 4}, {3, 1850}, {6, 5}, {7, 10}, {21, c.kind}});
        for (int f = 2; f <= 5; ++f) p->d_e1_all[f] = e1[f], p->d_e2_all[f] = e2[f];
        p->i_fmax = 5;
        p->go();
        ASSERT_FALSE(run.b_error) << p->out;
        const int target = c.primmode == 1 ? 3 : 2;
        int warnings = 0;
        for (int f = 2; f <= 5; ++f) {
            char warning[200];
            snprintf(warning, sizeof warning,
                     "<W> target: element %d (reaction kind %g) has an empty fusion window %f-%f "
                     "MeV for fragment %d of the list: its rays are lost\n",
                     target, c.kind, e1[f], e2[f], f);
            EXPECT_EQ(p->printed(warning), c.warned[f]) << c.kind << " " << f << p->out;
            warnings += c.warned[f];
        }
        // after the total length: the walk is over
        EXPECT_EQ(p->out.find("<W>") == std::string::npos, warnings == 0) << p->out;
        if (warnings > 0) {
            EXPECT_GT(p->out.find("<W>"), p->out.find("Total length is"));
        }
    }
}

TEST_F(Setup2, ReactionTargetChecksAndSlope) {
    {
        auto p = pass();
        double* r =
            p->add(10, {{1, 9}, {2, 4}, {3, 1850}, {4, 12}, {5, 6}, {6, 3}, {7, 0.1}, {17, 0.01}});
        p->go();
        ASSERT_FALSE(run.b_error) << p->out;
        EXPECT_DOUBLE_EQ(r[15], 185);
        EXPECT_DOUBLE_EQ(r[18], 18.5);
        EXPECT_EQ(r[16], 65190);
        EXPECT_DOUBLE_EQ(r[4], simass(6, 12, 1)); // the channel's mass number
    }
    const struct {
        std::initializer_list<std::pair<int, double>> slots;
        const char* message;
    } cases[] = {
        {{{1, 1}, {2, 219}, {3, 2200}, {4, 12}, {5, 6}, {6, 5}},
         "<E> compound material Z=219 cannot be used as a secondary target\n"},
        {{{1, 3}, {2, 4}, {3, 1850}, {4, 12}, {5, 6}, {6, 5}},
         "<E> reaction_target: A_target(     3) should be greater than Z_target(     4)\n"},
        {{{1, 9}, {2, 4}, {3, 1850}, {4, 5}, {5, 6}, {6, 5}},
         "<E> reaction_target: A_f(     5) should be greater than Z_f(     6)\n"},
        {{{1, 9}, {2, 4}, {3, 1850}, {4, 12}, {5, 6}, {6, 1}, {8, 5}, {9, 6}},
         "<E> reaction_target: A_ref(     5) should be greater than Z_ref(     6)\n"},
        {{{1, 9}, {2, 4}, {3, 1850}, {4, 12}, {5, 6}, {6, 0}},
         " siinit : error on target mode: i_mode =    0\n"},
    };
    for (const auto& c : cases) {
        auto p = pass();
        p->add(10, c.slots);
        p->go();
        EXPECT_TRUE(run.b_error) << c.message;
        EXPECT_TRUE(p->printed(c.message)) << p->out;
    }
}

TEST_F(Setup2, WedgeModes) {
    testing::internal::CaptureStdout();
    sirera(9, 4);
    const double range = sirange(12, 6, 100, 9, 4);
    testing::internal::GetCapturedStdout();
    const double rho = 1850, w[5] = {0.1, 0.2, 0.3, 0.4, 0.5};
    const struct {
        int mode;
        double c[5];
    } cases[] = {
        {1, {w[0] * range, w[1] * range, w[2] * range, 0, 0}},
        {4, {w[0] * rho, w[1] * rho, w[2] * rho, 0, 0}},
        {6, {w[0], w[1], w[2], 0, 0}},
        {7, {w[0], w[1] * rho, w[2] * rho, w[3] * rho, w[4] * rho}},
        {12, {w[0], w[1], w[2], w[3], w[4]}},
    };
    for (const auto& c : cases) {
        auto p = pass();
        double* s = p->add(12, {{1, 9},
                                {2, 4},
                                {3, rho},
                                {4, w[0]},
                                {5, w[1]},
                                {6, w[2]},
                                {24, w[3]},
                                {25, w[4]},
                                {7, c.mode + 0.5},
                                {8, 12},
                                {9, 6},
                                {10, 100}});
        p->go();
        ASSERT_FALSE(run.b_error) << p->out;
        const int slot[5] = {17, 18, 19, 26, 27};
        for (int i = 0; i < 5; ++i) EXPECT_NEAR(s[slot[i]], c.c[i], 1e-12 * range) << c.mode << i;
        EXPECT_EQ(s[22], 65190);
    }
    auto p = pass();
    p->add(12, {{1, 9}, {2, 4}, {3, rho}, {7, 13}});
    auto [status, out] = p->go_in_child();
    EXPECT_EQ(status, EXIT_SETUP);
    EXPECT_NE(out.find(" siinit : error in wedge i_mode =   13\n"), std::string::npos);
}

TEST_F(Setup2, MatterThicknessAndGeometry) {
    testing::internal::CaptureStdout();
    sirera(12, 6);
    const double range = sirange(12, 6, 100, 12, 6);
    testing::internal::GetCapturedStdout();
    const double rho = 2000;
    const struct {
        int mode, key;
        double g0, slot27, slot28;
    } cases[] = {
        {1, 1, 0.5 * range / rho, 0.1 * range / rho, 0},
        {2, 1, 0.5, 0.1, 0},
        {3, 1, 0.5 / rho, 0.1 / rho, 0},
        {3, 2, 0.5 / rho, 0.1, 0}, // wire pitch stays in cm
        {3, 3, 0.5 / rho, 0.1, 0.2},
        {3, 0, 0.5 / rho, 0, 0},
    };
    for (const auto& c : cases) {
        auto p = pass();
        double* s = p->add(20, {{1, 12},
                                {2, 6},
                                {3, rho},
                                {4, double(c.mode)},
                                {5, 0.5},
                                {6, 12},
                                {7, 6},
                                {8, 100},
                                {9, double(c.key)},
                                {10, 0.1},
                                {11, 0.2},
                                {14, 90}});
        p->go();
        ASSERT_FALSE(run.b_error) << p->out;
        EXPECT_DOUBLE_EQ(s[26], c.g0) << c.mode << c.key;
        EXPECT_DOUBLE_EQ(s[27], c.slot27) << c.mode << c.key;
        EXPECT_DOUBLE_EQ(s[28], c.slot28);
        EXPECT_DOUBLE_EQ(s[24], 90 / 180.0 * 3.141592654);
        EXPECT_EQ(s[25], 42700);
        EXPECT_DOUBLE_EQ(s[1], simass(6, 12, 0));
        EXPECT_TRUE(p->printed("6 12.000000\n")) << p->out;
        char total[64];
        snprintf(total, sizeof total, "Total length is %13.2f cm.\n", c.g0);
        EXPECT_TRUE(p->printed(total));
    }
    const struct {
        std::initializer_list<std::pair<int, double>> slots;
        const char* message;
    } bad[] = {
        {{{1, 12}, {2, 6}, {3, rho}, {4, 4}, {5, 1}},
         " siinit : fehler bei matter i_dmode =    4\n"},
        {{{1, 12}, {2, 6}, {3, 0}, {4, 3}, {5, 1}},
         "<E> matter: density(0.000000) should be greater than 0\n"},
        {{{1, 12}, {2, 6}, {3, 0}, {4, 2}, {5, 1}},
         "<E> matter: density(0.000000) should be greater than 0\n"},
        {{{1, 12}, {2, 6}, {3, -1848}, {4, 2}, {5, 1}},
         "<E> matter: density(-1848.000000) should be greater than 0\n"},
        {{{1, 12}, {2, 6}, {3, NAN}, {4, 2}, {5, 1}},
         "<E> matter: density(nan) should be greater than 0\n"},
        {{{1, 12}, {2, 6}, {3, INFINITY}, {4, 1}, {5, 1}, {6, 12}, {7, 6}, {8, 100}},
         "<E> matter: density(inf) should be greater than 0\n"},
        {{{1, 12}, {2, 6}, {3, rho}, {4, 2}, {5, 1}, {9, 2}, {10, 0}}, "pitch"},
    };
    for (const auto& c : bad) {
        auto p = pass();
        p->add(20, c.slots);
        p->go();
        EXPECT_TRUE(run.b_error) << c.message;
        EXPECT_TRUE(p->printed(c.message)) << p->out;
    }
}

TEST_F(Setup2, GasMassAndRadiationLength) {
    auto p = pass();
    double* g = p->add(9, {{1, 40}, {2, 2.014}, {3, 1}, {4, 1}});
    p->go();
    ASSERT_FALSE(run.b_error) << p->out;
    EXPECT_EQ(g[25], 122400); // the truncated mass 2 marks deuterium
    EXPECT_DOUBLE_EQ(g[2], 2.014);
    EXPECT_TRUE(p->printed("Total length is         40.00 cm.\n"));

    auto q = pass();
    q->add(9, {{1, 40}, {2, 0.5}, {3, 6}});
    q->go();
    EXPECT_TRUE(run.b_error);
    EXPECT_TRUE(
        q->printed("<E> drift-in-gas: mass(     0) should be greater than charge(     6)\n"))
        << q->out;
}

TEST_F(Setup2, DecayQValueAndConstant) {
    setmymass(6, 14, 14.003241989);
    setmymass(7, 14, 14.003074004);
    {
        auto p = pass(); // carbon 14 given by its mass number
        double* d = p->add(29, {{1, 30}, {2, 14}, {3, 6}, {4, 2}, {5, 2000}});
        p->go();
        ASSERT_FALSE(run.b_error);
        EXPECT_DOUBLE_EQ(d[2], 14.003241989);
        EXPECT_DOUBLE_EQ(d[8], 14.003074004);
        EXPECT_NEAR(d[6], (14.003241989 - 14.003074004) * 931.4940428, 1e-9);
        EXPECT_GT(d[6], 0.0);
        EXPECT_DOUBLE_EQ(d[7], 0.6931471805599453 / 2.0);
        EXPECT_FALSE(p->printed("<W>"));
        EXPECT_TRUE(p->printed("Total length is         30.00 cm.\n"));
    }
    {
        // electron capture of nitrogen 14 has no energy: no decay, with a warning
        auto p = pass();
        double* d = p->add(29, {{2, 14}, {3, 7}, {4, 3}, {5, 2000}});
        p->go();
        ASSERT_FALSE(run.b_error);
        EXPECT_LT(d[6], 0.0);
        EXPECT_EQ(d[7], 0);
        char warning[160];
        snprintf(warning, sizeof warning,
                 "<W> decay: Q(%f MeV) of Z=7, A=14 is not positive: no such ion decays in "
                 "element 1, it is only transported\n",
                 d[6]);
        EXPECT_TRUE(p->printed(warning)) << p->out;
    }
    // slot 7: a decay constant, -1 for a decay forced along the section (a
    // half-life of 1e-8 ms or less), 0 for a decay without energy, whatever
    // its half-life
    const struct {
        double half_life, q, slot7;
    } constants[] = {{2000, 3, 0.6931471805599453 / 2.0},
                     {1e-8, 3, -1},
                     {0, 3, -1},
                     {2000, -0.5, 0},
                     {1e-9, -0.5, 0}};
    for (const auto& c : constants) {
        auto p = pass();
        double* d = p->add(29, {{2, 14.5}, {3, 6}, {4, 2}, {5, c.half_life}, {6, c.q}});
        p->go();
        ASSERT_FALSE(run.b_error);
        EXPECT_EQ(d[7], c.slot7) << c.half_life << " " << c.q;
        EXPECT_EQ(p->printed("<W> decay:"), c.q < 0) << p->out;
    }
    {
        auto p = pass(); // alpha decay; a half-life of 0 gives no decay constant
        double* d = p->add(29, {{2, 238}, {3, 92}, {4, 1}, {5, 0}, {9, 0}});
        p->go();
        const double q = (simass(92, 238, 1) - simass(90, 234, 1) - simass(2, 4, 1)) * 931.4940428;
        EXPECT_DOUBLE_EQ(d[6], q);
        EXPECT_EQ(d[7], -1);
    }
    {
        auto p = pass(); // a given Q is kept
        double* d = p->add(29, {{2, 14.5}, {3, 6}, {4, 6}, {5, 1}, {6, 3}});
        p->go();
        EXPECT_EQ(d[6], 3);
        EXPECT_EQ(d[2], 14.5);
        EXPECT_DOUBLE_EQ(d[7], 0.6931471805599453 / 0.001);
    }
    {
        auto p = pass();
        p->add(29, {{2, 1}, {3, 1}, {4, 1}});
        p->go();
        EXPECT_TRUE(run.b_error);
        EXPECT_TRUE(p->printed("<E> decay: mode 1 of Z=1, A=1 leaves no daughter nucleus\n"));
    }
}

TEST_F(Setup2, RigiditySlitBeamAndPrimaryMode) {
    auto p = pass();
    double* beam = p->add(2, {{2, 250}, {4, 300}, {5, 121}});
    double* slit = p->add(14, {{1, 12}, {2, 6}, {3, 100}, {4, 2}});
    p->add(23, {{2, 1.7}});
    p->go();
    ASSERT_FALSE(run.b_error) << p->out;
    EXPECT_TRUE(p->printed("<W> beam: Z_beam(   121) > 120 only in rough approximation\n"));
    EXPECT_EQ(p->d_ebeam, 250);
    EXPECT_EQ(beam[4], 300);
    const double b = 12 * std::sqrt(100 * 1962.9880856) / 6;
    EXPECT_DOUBLE_EQ(slit[13], b);
    EXPECT_DOUBLE_EQ(slit[14], b * 1.02);
    EXPECT_DOUBLE_EQ(slit[15], b * 0.98);
    EXPECT_EQ(run.i_primmode, 1);

    const struct {
        std::initializer_list<std::pair<int, double>> slots;
        int code;
        const char* message;
    } bad[] = {
        {{{2, 100}, {4, 20}, {5, 50}},
         2,
         "<E> beam: A_beam(    20) should be greater than Z_beam(    50)\n"},
        {{{2, 100}, {4, 12}, {5, 6}, {7, 1}, {13, 5}}, 2, "needs a second width"},
        // no nucleus: no protons, no mass, or not numbers
        {{{2, 1000}, {3, 238}, {4, 92}, {5, 0}},
         2,
         "<E> beam: element 1 is no nucleus: Z_beam(0) should be at least 1 and A_beam(92) "
         "above 0\n"},
        {{{2, 100}, {4, 0}, {5, 0}}, 2, "no nucleus: Z_beam(0) should be at least 1 and A_beam(0)"},
        {{{2, 100}, {4, 12}, {5, 0.5}}, 2, "no nucleus: Z_beam(0.5)"},
        {{{2, 100}, {4, -12}, {5, -6}}, 2, "no nucleus: Z_beam(-6)"},
        {{{2, 100}, {4, NAN}, {5, 6}}, 2, "A_beam(nan) above 0"},
        {{{2, 100}, {4, 12}, {5, NAN}}, 2, "no nucleus: Z_beam(nan)"},
        {{{2, 100}, {4, INFINITY}, {5, 6}}, 2, "A_beam(inf) above 0"},
        {{{1, 12}, {2, 0}, {3, 100}, {4, 2}}, 14, "give no reference rigidity"},
    };
    for (const auto& c : bad) {
        auto q = pass();
        q->add(c.code, c.slots);
        q->go();
        EXPECT_TRUE(run.b_error) << c.message;
        EXPECT_TRUE(q->printed(c.message)) << q->out;
    }
}

} // namespace
} // namespace keltar
