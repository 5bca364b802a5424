// Element keywords: the slots their lines fill, the reader's running counts
// and the refusals.
#include "control/external.h"
#include "control/input.h"
#include "core/options.h"
#include "reader_fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace keltar {
namespace {

using testing_reader::ABORT_71;
using testing_reader::ReaderRun;

// Expects slots first.. of element e to hold `values`.
void expect_slots(const ReaderRun& r, int e, int first, const std::vector<double>& values) {
    for (std::size_t i = 0; i < values.size(); ++i)
        EXPECT_DOUBLE_EQ(r.slot(e, first + static_cast<int>(i)), values[i])
            << "element " << e << " slot " << first + i;
}

bool has(const std::string& out, const std::string& text) {
    return out.find(text) != std::string::npos;
}

TEST(Elements, BeamShiftAndSimpleLayouts) {
    ReaderRun r;
    r.read("t\n"
           "beam\n100\n50 0 132 50 0\n1\n1 2 3 4 5\n2\n6 7 8 9 10\n3\n11 12 13 14 15\n"
           "shift\n1 2 3 4 5 6 7\n"
           "drift-in-gas\n1 2 3 4\n5 6\n"
           "br_slit\n1 2 3 4\n5 6 7 8\n9 10 11 12\n"
           "stop\n12 6\n"
           "rand\n1 2 3 4 5 6 7\n"
           "primary-beam\n2 1\n"
           "cooler\n1 2 3\n"
           "equilibrium_charge_states\n1 2\n"
           "in-flight-decay\n1 2 3 4 5 6 7\n"
           "decay-in-magnet\n1 2 3 4 5 6 7\n8 9 10 11 12 13\n"
           "reset\nsave\nsave\n");
    EXPECT_FALSE(run.b_error);
    EXPECT_EQ(r.elements(), 14);
    const int codes[] = {0, 2, 5, 9, 14, 17, 19, 23, 30, 31, 29, 29, 18, 7, 7};
    for (int e = 1; e <= 14; ++e) EXPECT_EQ(r.i_data[e], codes[e]) << e;
    expect_slots(r, 1, 1, {100, 50, 0, 132, 50, 0, 1, 1, 2, 3, 4, 5, 2, 6, 7, 8, 9, 10, 3});
    expect_slots(r, 1, 20, {11, 12, 13, 14, 15, 0});
    expect_slots(r, 2, 1, {1, 2, 3, 4, 5, 6, 0});
    expect_slots(r, 3, 1, {1, 2, 3, 4, 5, 6});
    expect_slots(r, 4, 1, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12});
    expect_slots(r, 5, 1, {12, 6});
    expect_slots(r, 6, 1, {1, 2, 3, 4, 5, 6, 7});
    expect_slots(r, 7, 1, {2, 1});
    expect_slots(r, 8, 1, {1, 2, 3});
    expect_slots(r, 9, 1, {1, 2, 0});
    expect_slots(r, 10, 1, {1, 2, 3, 4, 5, 6, 0, 0, 7, 0});
    expect_slots(r, 11, 1, {1, 2, 3, 4, 5, 6, 0, 0, 7, 8, 9, 10, 11, 12, 13});
    EXPECT_EQ(opt.ntuple_num, 2);
}

TEST(Elements, WedgeMatterAndTargets) {
    ReaderRun r;
    r.read("t\n"
           "target\n9 4 1848 22 23 24\n131.9 50\n1 1000 238 92 1000\n11 12 13 14 20 21\n"
           "reaction-target\n1 2 3 22 24 25\n4 5 1 7 8\n6 7 8 9 10 17\n11 12 13 14 20 21\n"
           "wedge\n1 2 3\n4 5 6 24 25\n7 8 9 10\n11 12 20 21 23\n13 14 15 16\n"
           "matter\n1 2 3\n4 5 6 7 8\n9 10 11\n12 13 14\n15 16 21\n17 18 19 20\n");
    EXPECT_FALSE(run.b_error);
    ASSERT_EQ(r.elements(), 4);
    // target
    expect_slots(r, 1, 1, {9, 4, 1848, 131.9, 50, 1, 1000, 238, 92, 1000, 11, 12, 13, 14});
    expect_slots(r, 1, 20, {20, 21, 22, 23, 24, -1, -1});
    EXPECT_EQ(r.i_fraglist, 1);
    EXPECT_EQ(r.i_z_all[1], 50);
    EXPECT_DOUBLE_EQ(r.d_a_all[1], 131.9);
    EXPECT_DOUBLE_EQ(r.d_e1_all[1], 23);
    EXPECT_DOUBLE_EQ(r.d_e2_all[1], 24);
    // reaction target: defaults of the missing fields and channels
    expect_slots(r, 2, 1, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14});
    expect_slots(r, 2, 17, {17});
    expect_slots(r, 2, 20, {20, 21, 22, 1, 24, 25, -1, -1});
    expect_slots(r, 2, 31, {7, 8, -1, 0, 0, -1});
    expect_slots(r, 2, 58, {0, 0, -1});
    // wedge
    expect_slots(r, 3, 1, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16});
    expect_slots(r, 3, 20, {20, 21, 0, 23, 24, 25});
    // matter
    expect_slots(r, 4, 1,
                 {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21});
}

TEST(Elements, DriftCollimatorsAndSlits) {
    ReaderRun r;
    r.read("t\n"
           "drift 0\n25\n"
           "drift 25\n"
           "coll\n1 0 0 2 3 4\n"
           "slit\n1 3\n"
           "coll 2 1 1 5 5\n"
           "slit -1 1 -2\n");
    ASSERT_EQ(r.elements(), 6);
    EXPECT_EQ(r.slot(1, 1), 25);
    EXPECT_EQ(r.slot(2, 1), 25);
    expect_slots(r, 3, 1, {1, 0, 0, 2, 3, 4});
    EXPECT_EQ(r.slot(3, 10), 1);
    expect_slots(r, 4, 1, {1, 2, 0, 1, 10});
    EXPECT_EQ(r.slot(4, 10), 0);
    expect_slots(r, 5, 1, {2, 1, 1, 5, 5, 0});
    EXPECT_EQ(r.slot(5, 10), 2);
    expect_slots(r, 6, 1, {1, 0, 4, 1, 6});
    for (int e = 3; e <= 6; ++e) EXPECT_EQ(r.i_data[e], 4);
}

TEST(Elements, MatrixPathsShareSlots) {
    ReaderRun r;
    r.c_mafile = "maps/";
    r.read("t\n"
           "matrix\nq1.mat\n12 6 100\n3 1\n"
           "magnet q2.mat 2 1 12 6 100\n"
           "matrix q1.mat 2 1 12 6 100\n"
           "matrix \"'q3.mat'x\" 2 1 12 6 100\n"
           "matrix\n\n1 2 3\n4 5\n"
           "matrix\n\n\n\n");
    ASSERT_EQ(r.elements(), 6);
    EXPECT_EQ(r.c_mem[1], "maps/q1.mat");
    EXPECT_EQ(r.c_mem[2], "maps/q2.mat");
    EXPECT_EQ(r.c_mem[3], "maps/q1.mat");
    EXPECT_EQ(r.c_mem[4], "maps/q3.mat");
    EXPECT_EQ(r.c_mem[5], "");
    EXPECT_EQ(r.c_mem[6], "");
    const double slot1[] = {0, 1, 2, 1, 4, 5, 5};
    for (int e = 1; e <= 6; ++e) EXPECT_EQ(r.slot(e, 1), slot1[e]) << e;
    expect_slots(r, 1, 2, {12, 6, 100, 3, 1});
    expect_slots(r, 2, 2, {12, 6, 100, 2, 1});
    expect_slots(r, 5, 2, {1, 2, 3, 4, 5});
    EXPECT_TRUE(has(r.out, "warning * name of matrix file doesn't exist. \n"));
    EXPECT_EQ(r.c_mafile, "");

    // the path is cut to 254 characters
    ReaderRun l;
    l.c_mafile = std::string(200, 'd') + "/";
    l.read("t\nmatrix " + std::string(100, 'n') + " 1 1 1 1 1\n");
    EXPECT_EQ(l.c_mem[1].size(), 254u);
}

TEST(Elements, FourHundredthMatrixElementStopsTheRun) {
    std::string text = "t\n";
    for (int i = 0; i < MAX_MATRIX_ELEMENTS; ++i) text += "matrix m.mat 1 1 1 1 1\n";
    ReaderRun ok;
    ok.read(text);
    EXPECT_FALSE(run.b_error);
    EXPECT_EQ(ok.elements(), MAX_MATRIX_ELEMENTS);
    ReaderRun over;
    over.read(text + "magnet m.mat 1 1 1 1 1\ndrift 1\n");
    EXPECT_TRUE(run.b_error);
    EXPECT_EQ(over.out, "   siread: c_keyword = magnet\n");
}

TEST(Elements, ReadElementAcceptedAndRefused) {
    const std::string usage = "   Usage READ\n         number_of_beam\n         filename\n"
                              "         format ISAVE fragment option\n"
                              "   The READ keyword is ignored\n";
    const struct {
        const char* lines;
        std::string message;
    } refusals[] = {
        {"100\n\n5 0 1\n", "warning: no input filename; the READ keyword ignored\n" + usage},
        {"100\nf.asc\n5 0\n", "warning: please specify format, isave,fragment\n" + usage},
        {"100\nf.asc\n7 0 1\n", "warning: format should be possitive integer and less than 7\n"
                                "   The READ keyword is ignored\n"},
        {"100\nf.asc\n5 -1 1\n", "warning: ISAVE should be zero or possitive integer.\n"
                                 "the FILEIN keyword ignored\n"},
        {"100\nf.asc\n1 0 1\n", "Read: tarux format cannot be read\n"},
        {"100\nf.asc\n2 0 1\n", "Read: cwn format cannot be read, yet\n"},
        {"100\nf.asc\n3 0 1\n", "Read: nwn format cannot be read, yet\n"},
        {"100\nf.asc\n4 0 1\n", "Read: ckeltar format cannot be read, yet\n"},
    };
    for (const auto& c : refusals) {
        ReaderRun r;
        r.read(std::string("t\nread\n") + c.lines + "drift 7\n");
        EXPECT_EQ(r.out, c.message);
        EXPECT_EQ(r.elements(), 1);
        EXPECT_EQ(r.i_data[1], 3);
        expect_slots(r, 1, 1, {7, 0});
        EXPECT_EQ(read_settings.read_file_format, 0);
    }
    ReaderRun r;
    r.read("t\nread\n500\nold.asc\n6 2 -1\nread\n100\nnew.asc\n1 0 1\n");
    EXPECT_EQ(r.elements(), 1);
    EXPECT_EQ(r.i_data[1], 8);
    EXPECT_EQ(r.slot(1, 1), 500);
    EXPECT_EQ(read_settings.read_filename, "old.asc");
    EXPECT_EQ(read_settings.read_file_format, 6);
    EXPECT_EQ(read_settings.read_file_isave, 2);
    EXPECT_EQ(read_settings.read_file_fragment, -1);
    EXPECT_EQ(read_settings.read_file_option, 0);

    // a read element cut short by the end of the file makes no element
    ReaderRun cut;
    cut.read("t\ndrift 1\nread\n500\n");
    EXPECT_EQ(cut.elements(), 1);
    EXPECT_EQ(cut.slot(2, 1), 0);
}

TEST(Elements, FragmentList) {
    ReaderRun r;
    r.read("t\nfragment\n2 3\n50 132 100 200\n50 131.5\n20 39.9999999\nfragment\n1 2\n");
    EXPECT_FALSE(run.b_error);
    EXPECT_EQ(r.elements(), 2);
    EXPECT_EQ(r.i_fraglist, 3);
    EXPECT_EQ(r.i_z_all[1], 50);
    // a mass number is replaced by the nuclide's mass in u
    EXPECT_NE(r.d_a_all[1], 132.0);
    EXPECT_NEAR(r.d_a_all[1], 132.0, 0.5);
    EXPECT_EQ(r.d_e1_all[1], 100);
    EXPECT_EQ(r.d_e2_all[1], 200);
    EXPECT_EQ(r.d_a_all[2], 131.5);
    EXPECT_EQ(r.d_e1_all[2], 0);
    EXPECT_EQ(r.i_z_all[3], 20);
    EXPECT_NE(r.d_a_all[3], 40.0);
    EXPECT_NEAR(r.d_a_all[3], 40.0, 0.5);
    expect_slots(r, 2, 1, {1, 2});

    const struct {
        const char* text;
        const char* message;
    } errors[] = {
        {"fragment\n3 1\n50 132\n", "   siread: ungueltiger mode in 'fragmente'\n"},
        {"target\n9 4 1\n132 50\n\n\nfragment\n2 500\n", "   siread: zu viele fragmente\n"},
        {"fragment\n2 2\n50 132\n48\n", "fragment 2 of 'fragmente' needs Z >= 1"},
        {"fragment\n2 1\n0 12\n", "fragment 1 of 'fragmente' needs Z >= 1"},
        {"fragment\n2 1\n6 0.4\n", "(Z=6, mass=0.4)"},
    };
    for (const auto& c : errors) {
        ReaderRun e;
        e.read(std::string("t\n") + c.text);
        EXPECT_TRUE(run.b_error) << c.text;
        EXPECT_TRUE(has(e.out, c.message)) << e.out;
    }
}

TEST(Elements, TargetPositionAndFragmentIdentifierAreFatal) {
    EXPECT_EXIT(
        {
            ReaderRun r;
            r.read("t\ntarget\n9 4 1\n132 50\n\n\nreaction_target\n9 4 1\n100 40 2\n", false);
        },
        ::testing::ExitedWithCode(ABORT_71),
        "<E> siread : Fragment identifier :2.000000 is not defined");
    EXPECT_EXIT(
        {
            ReaderRun r;
            r.read("t\nreaction-target\n9 4 1\n100 40\n", false);
        },
        ::testing::ExitedWithCode(ABORT_71), "Fragment identifier :1.000000 is not defined");
    EXPECT_EXIT(
        {
            ReaderRun r;
            r.read("t\ntarget\n9 4 1\n\n\n\ntarget\n", false);
        },
        ::testing::ExitedWithCode(ABORT_71), "  siread: invalid target position");
    EXPECT_EXIT(
        {
            ReaderRun r;
            r.read("t\nfragment\n2 1\n50 132.5\ntarget\n", false);
        },
        ::testing::ExitedWithCode(ABORT_71), "  siread: invalid target position");
    // identifier 0 and one inside the list are fine
    ReaderRun r;
    r.read("t\nreaction-target\n9 4 1\n100 40 0\n\n\n");
    EXPECT_FALSE(run.b_error);
    EXPECT_EQ(r.slot(1, 23), 0);
}

TEST(Elements, ExpectedValuePointsAndLoops) {
    ReaderRun r;
    r.read("t\n"
           "expected_values exit\n"
           "loop 3\n"
           "erwartungswerte exit\n"
           "expected-values\n"
           "endloop\n"
           "expected-values after\n");
    EXPECT_FALSE(run.b_error);
    ASSERT_EQ(r.elements(), 6);
    EXPECT_EQ(r.slot(2, 1), 3);
    expect_slots(r, 1, 1, {1, 0});
    expect_slots(r, 3, 1, {2, 3});
    expect_slots(r, 4, 1, {4, 5});
    expect_slots(r, 6, 1, {6, 0});
    EXPECT_EQ(r.erwa_name[1], "exit");
    EXPECT_EQ(r.erwa_name[2], "exit(first loop)");
    EXPECT_EQ(r.erwa_name[3], "exit (final loop)");
    EXPECT_EQ(r.erwa_name[4], "");
    EXPECT_EQ(r.erwa_name[5], "");
    EXPECT_EQ(r.erwa_name[6], "after");

    std::string many = "t\n";
    for (int i = 0; i < MAX_EW_POINTS; ++i) many += "expected-values p\n";
    ReaderRun ok;
    ok.read(many);
    EXPECT_FALSE(run.b_error);
    ReaderRun over;
    over.read(many + "expected-values p\n");
    EXPECT_TRUE(run.b_error);
    EXPECT_EQ(over.out, "number of 'erwartungswerte' should be less than 500\n");
}

TEST(Elements, HistogramsAreCheckedOnTheKeywordLine) {
    const char* usage = "************* error happened in hbook command **************\n"
                        "usage: 'hbook' (1|2) xid xbin xmin xmax [yid ybin ymin ymax]\n";
    ReaderRun r;
    r.read("t\n"
           "hbook 2 1 100 -1 1 2 100 -5 5\n"
           "hbook 2 1 100 -1 1\n"
           "hbook 1 15 100 0 1\n"
           "hbook 2 1 100 -1 1 0 100 -5 5\n"
           "hbook\n"
           "hbook 7 14 50 0 1\n");
    ASSERT_EQ(r.elements(), 2);
    expect_slots(r, 1, 1, {2, 1, 100, -1, 1, 2, 100, -5, 5, 0});
    expect_slots(r, 2, 1, {1, 14, 50, 0, 1, 0});
    EXPECT_EQ(r.i_data[3], 1);
    EXPECT_EQ(opt.hbook_histogram_num, 6);
    EXPECT_EQ(r.out, std::string(usage) + usage + usage + usage);
}

TEST(Elements, TableRowsBecomeTheTableLayout) {
    ReaderRun r;
    r.read("t\n"
           "table\n2\n1 5\n2 105\n"
           "tabelle\n5\n1 7\n3 18\n0 5\n4 4\n");
    ASSERT_EQ(r.elements(), 2); // "4 4" is read as a keyword of its own
    EXPECT_EQ(r.slot(1, 1), 2);
    EXPECT_EQ(r.slot(2, 1), 2);
    ASSERT_NE(r.p_table, nullptr);
    EXPECT_EQ(r.p_table->i_tabsize, 4);
    ASSERT_EQ(r.p_table->i_tabdata.size(), 5u);
    for (int row = 0; row <= 2; ++row)
        EXPECT_EQ(r.p_table->i_tabdata[row], (std::array<int, 3>{0, 0, 0}));
    EXPECT_EQ(r.p_table->i_tabdata[3], (std::array<int, 3>{0, 1, 7}));
    EXPECT_EQ(r.p_table->i_tabdata[4], (std::array<int, 3>{0, 3, 18}));

    ReaderRun none;
    none.read("t\ntable\n3\n\n");
    EXPECT_EQ(none.slot(1, 1), 0);
    EXPECT_EQ(none.p_table, nullptr);
}

TEST(Elements, ChargeStates) {
    ReaderRun r;
    r.read("t\n"
           "charge_states\n3 10\n50 30\n"
           "umladung\n80 0\n\n"
           "charge-states\n-80 2\n1 2\n"
           "charge-states\n0\n\n");
    EXPECT_FALSE(run.b_error);
    ASSERT_EQ(r.elements(), 4);
    expect_slots(r, 1, 1, {3, 10, 50, 30, 0, 0});
    expect_slots(r, 2, 1, {76, 0, 0});
    expect_slots(r, 3, 1, {-76, 2, 1, 2, 0});
    expect_slots(r, 4, 1, {0, 0, 0});
    const std::string warn = "*siread:warning *number of charge states should be less than 76\n";
    EXPECT_EQ(r.out, "012\n" + warn + "0\n" + warn + "012\n");

    // 76 probabilities need a line longer than the ordinary limit
    std::string probs;
    for (int i = 0; i < 76; ++i) probs += "1.31578947 ";
    ASSERT_GT(probs.size(), 254u);
    ReaderRun l;
    l.read("t\ncharge-states\n76 0\n" + probs + "\ndrift 1\n");
    EXPECT_FALSE(run.b_error);
    EXPECT_EQ(l.elements(), 2);
    EXPECT_DOUBLE_EQ(l.slot(1, 78), 1.31578947);

    const struct {
        const char* text;
        const char* message;
    } errors[] = {
        {"charge-states\n2 -1\n50 50\n", "cannot have a negative number of bound electrons"},
        {"loop 2\ncharge-states\n2 0\n50 50\n", "charge-states keyword cannot be used inside"},
    };
    for (const auto& c : errors) {
        ReaderRun e;
        e.read(std::string("t\n") + c.text);
        EXPECT_TRUE(run.b_error) << c.text;
        EXPECT_TRUE(has(e.out, c.message)) << e.out;
    }
    ReaderRun longer;
    longer.read("t\ncharge-states\n2 0\n" + std::string(2100, '1') + "\n");
    EXPECT_TRUE(run.b_error);
    EXPECT_TRUE(has(longer.out, "line 4 of the input file is longer than 2047 characters"));
}

TEST(Elements, CallLoadsAUserFunction) {
    ReaderRun r;
    r.read("t\ncall libm.so.6 cos\n1 2 3\n  some text\ncall libm.so.6 sin\n\n");
    EXPECT_FALSE(run.b_error);
    ASSERT_EQ(r.elements(), 2);
    EXPECT_EQ(r.i_data[1], 28);
    EXPECT_EQ(r.slot(1, 1), 0);
    EXPECT_EQ(r.slot(2, 1), 1);
    const s_ext_function& f = external.p_ext_function[0];
    EXPECT_NE(f.symbol, nullptr);
    EXPECT_EQ(f.opt_par[2], 3);
    EXPECT_EQ(f.opt_par[3], EXT_NOT_GIVEN);
    EXPECT_STREQ(f.opt_lst, "  some text ");
    EXPECT_STREQ(external.p_ext_function[1].name, "sin");
    EXPECT_EQ(external.p_ext_function[1].opt_par[0], EXT_NOT_GIVEN);

    EXPECT_EXIT(
        {
            ReaderRun d;
            d.read("t\ncall no_such_library_here.so f\n\n\n", false);
        },
        ::testing::ExitedWithCode(ABORT_71),
        "error: the external library no_such_library_here.so was not found");
    EXPECT_EXIT(
        {
            ReaderRun d;
            d.read("t\ncall libm.so.6\n\n\n", false);
        },
        ::testing::ExitedWithCode(ABORT_71), "");
}

TEST(Elements, EndOfFileInsideAnElementKeepsWhatWasRead) {
    ReaderRun r;
    r.read("t\ndrift 1\nwedge\n1 2 3\n4 5 6\n");
    EXPECT_FALSE(run.b_error);
    ASSERT_EQ(r.elements(), 2);
    EXPECT_EQ(r.i_data[2], 12);
    expect_slots(r, 2, 1, {1, 2, 3, 4, 5, 6, 0});
}

} // namespace
} // namespace keltar
