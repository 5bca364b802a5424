#include "output/statistics.h"

#include "control/driver.h"
#include "output/table.h"
#include "output/table_lines.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <regex>
#include <string>
#include <tuple>
#include <vector>

using namespace keltar;

namespace {

// A ray as the driver hands it over: x, a, y, b, E, t, m, Z, electrons,
// weight, range, tof, delta e.
struct Ray {
    double d[N_PARTICLE] = {-1000, 1.0, 2.0, 3.0, 4.0,  100.0, 0.5, 12.0,
                            6.0,   0.0, 0.5, 0.0, 0.25, 1.5,   0.0};
    Ray& set(int j, double v) {
        d[j] = v;
        return *this;
    }
};

struct StatsTest : ::testing::Test {
    std::unique_ptr<Statistics> s = std::make_unique<Statistics>();
    std::string names[MAX_EW_POINTS + 1];

    void SetUp() override {
        for (double& r : frag.d_v_gs) r = 1.0;
        table_lines.lines.clear();
        run.b_check = false;
    }
    void TearDown() override { table_lines.lines.clear(); }

    void alloc(int n, int u, int p) { ASSERT_EQ(erwa_alloc(*s, n, u, p), 0); }

    std::string print(int i_fragment, long l_beam, const s_table* tab = nullptr) {
        FILE* saved = run.out;
        run.out = std::tmpfile();
        erwaprn(*s, i_fragment, tab, l_beam, names);
        std::fflush(run.out);
        std::rewind(run.out);
        std::string text;
        char buf[4096];
        for (std::size_t got; (got = std::fread(buf, 1, sizeof buf, run.out)) > 0;)
            text.append(buf, got);
        std::fclose(run.out);
        run.out = saved;
        return text;
    }
};

// (point, pattern text, count) of every block, in print order.
std::vector<std::tuple<int, std::string, long>> blocks(const std::string& text) {
    static const std::regex block(
        R"(expected value +(\d+)[^\n]*\n[\s\S]*?(?:charge-state pattern: (\d+)\n)?   tr: particles  = +(\d+))");
    std::vector<std::tuple<int, std::string, long>> out;
    for (std::sregex_iterator it(text.begin(), text.end(), block), end; it != end; ++it)
        out.emplace_back(std::stoi((*it)[1]), (*it)[2], std::stol((*it)[3]));
    return out;
}

TEST_F(StatsTest, OneRayAtOnePointPrintsTheExactBlock) {
    alloc(1, 0, 1);
    names[1] = "exit";
    s->d_sleng[1] = 12.5;
    frag.d_v_gs[1] = 0.2;
    frag.d_v_gs[2] = 0.4;
    erwasum(Ray().d, 1, *s, 1);
    const std::string expected =
        "\n  ********* expected value   1 *********************************************\n"
        "        (exit)\n\n"
        "   i_fragment  =         2\n"
        "   tr: particles  =          1 wi: particles  =           0.250 (         0.500)\n"
        "      tr: opt    =        0.1    tr: total =      0.025\n"
        "      yield  =            0.01 particles/incident particles\n"
        "                       z   =         12.5000cm\n"
        "\n     <     x     >=  1.000000e+00 cm     sigma     x     =  0.000000e+00 cm   \n"
        "   max     x      =  1.000000e+00 cm       min     x     =  1.000000e+00 cm   \n"
        "\n     <     a     >=  2.000000e+00 mrad   sigma     a     =  0.000000e+00 mrad \n"
        "   max     a      =  2.000000e+00 mrad     min     a     =  2.000000e+00 mrad \n"
        "\n     <     y     >=  3.000000e+00 cm     sigma     y     =  0.000000e+00 cm   \n"
        "   max     y      =  3.000000e+00 cm       min     y     =  3.000000e+00 cm   \n"
        "\n     <     b     >=  4.000000e+00 mrad   sigma     b     =  0.000000e+00 mrad \n"
        "   max     b      =  4.000000e+00 mrad     min     b     =  4.000000e+00 mrad \n"
        "\n     <  energy   >=  1.000000e+02 MeV/u  sigma  energy   =  0.000000e+00 MeV/u\n"
        "   max  energy    =  1.000000e+02 MeV/u    min  energy   =  1.000000e+02 MeV/u\n"
        "\n     <   time    >=  5.000000e-01 mu s   sigma   time    =  0.000000e+00 mu s \n"
        "   max   time     =  5.000000e-01 mu s     min   time    =  5.000000e-01 mu s \n"
        "\n     <  mass     >=  1.200000e+01  u     sigma  mass     =  0.000000e+00  u   \n"
        "   max  mass      =  1.200000e+01  u       min  mass     =  1.200000e+01  u   \n"
        "\n     <    z      >=  6.000000e+00        sigma    z      =  0.000000e+00      \n"
        "   max    z       =  6.000000e+00          min    z      =  6.000000e+00      \n"
        "\n     < electrons >=  0.000000e+00        sigma electrons =  0.000000e+00      \n"
        "   max electrons  =  0.000000e+00          min electrons =  0.000000e+00      \n"
        "\n     <  nf/nsf   >=  5.000000e-01        sigma  nf/nsf   =  0.000000e+00      \n"
        "   max  nf/nsf    =  5.000000e-01          min  nf/nsf   =  5.000000e-01      \n"
        "\n     <  tof-tim  >=  2.500000e-01 mu s   sigma  tof-tim  =  0.000000e+00 mu s \n"
        "   max  tof-tim   =  2.500000e-01 mu s     min  tof-tim  =  2.500000e-01 mu s \n"
        "\n     <  delta e  >=  1.500000e+00 MeV    sigma  delta e  =  0.000000e+00 MeV  \n"
        "   max  delta e   =  1.500000e+00 MeV      min  delta e  =  1.500000e+00 MeV  \n"
        "\n     <   brho    >=  2.955754e+00  Tm    sigma   brho    =  0.000000e+00  Tm  \n"
        "   max   brho     =  2.955754e+00  Tm      min   brho    =  2.955754e+00  Tm  \n";
    EXPECT_EQ(print(2, 10), expected);
}

TEST_F(StatsTest, PrimaryBeamAndEmptyPointHeads) {
    alloc(1, 0, 2);
    names[1] = "first";
    names[2] = "second";
    erwasum(Ray().d, 1, *s, 1);
    erwasum(Ray().set(P_W, 1.5).d, 1, *s, 1);
    const std::string text = print(0, 4);
    const std::string head1 =
        "\n  ********* expected value   1 *********************************************\n"
        "        (first)\n\n"
        " primary beam\n"
        "   tr: particles  =          2 wi: teilchen  =           2.000\n"
        "      tr: opt    =        0.5    tr: total =        0.5\n"
        "                       z   =          0.0000cm\n";
    EXPECT_EQ(text.rfind(head1, 0), 0u) << text;
    // no ray reached point 2: head only, no z line, no component lines
    const std::string head2 =
        "\n  ********* expected value   2 *********************************************\n"
        "        (second)\n\n"
        " primary beam\n"
        "   tr: particles  =          0 wi: teilchen  =           0.000\n"
        "      tr: opt    =          0    tr: total =          0\n";
    ASSERT_GE(text.size(), head2.size());
    EXPECT_EQ(text.substr(text.size() - head2.size()), head2);
    EXPECT_EQ(text.find("yield"), std::string::npos);
    EXPECT_EQ(text.find("charge-state pattern"), std::string::npos);
}

TEST_F(StatsTest, MeanSigmaMaxMinAndRangeOverSeveralRays) {
    alloc(1, 0, 1);
    for (double e : {100.0, 102.0, 104.0})
        erwasum(Ray().set(P_E, e).set(P_RANGE, e - 90.0).d, 1, *s, 1);
    const std::string text = print(1, 3);
    EXPECT_NE(text.find("     <  energy   >=  1.020000e+02 MeV/u  sigma  energy   =  2.000000e+00 "
                        "MeV/u\n   max  energy    =  1.040000e+02 MeV/u    min  energy   =  "
                        "1.000000e+02 MeV/u\n"),
              std::string::npos)
        << text;
    const std::string range = "\n\n     < range > =  1.200000e+01 mg/cm**2 sigma range=  "
                              "2.000000e+00 mg/cm**2\n     max range =  1.400000e+01 mg/cm**2  "
                              "min range =  1.000000e+01 mg/cm**2\n";
    ASSERT_GE(text.size(), range.size());
    EXPECT_EQ(text.substr(text.size() - range.size()), range);
}

TEST_F(StatsTest, RaysWithNonNumbersAmongEntriesOneToThirteenAreLeftOut) {
    alloc(1, 0, 1);
    erwasum(Ray().set(P_YP, NAN).d, 1, *s, 1);
    erwasum(Ray().set(P_DE, NAN).d, 1, *s, 1);
    erwasum(Ray().set(0, NAN).set(P_BRHO, NAN).d, 1, *s, 1); // not checked
    EXPECT_EQ(s->block(1, 1).i_number, 1);
    EXPECT_EQ(s->l_outside, 0);
}

TEST_F(StatsTest, OneChargeStateElementBetweenPointsSplitsTheLaterPoints) {
    // N = 3, one charge-state element between points 1 and 2; pattern 2
    // (one bound electron) is never taken, so its point 3 is not printed
    alloc(3, 1, 3);
    s->i_ewumlad[1] = 0;
    s->i_ewumlad[2] = 1;
    s->i_ewumlad[3] = 1;
    for (int r = 0; r < 3; ++r) erwasum(Ray().d, 1, *s, 1);
    for (int e : {0, 2}) {
        const int pos = e + 3 * (1 - 1) + 1;
        erwasum(Ray().d, 2, *s, pos);
        erwasum(Ray().d, 3, *s, pos);
    }
    const std::vector<std::tuple<int, std::string, long>> expected = {
        {1, "00", 3},   {2, "0000", 1}, {3, "0000", 1},
        {2, "0001", 0}, {2, "0002", 1}, {3, "0002", 1}};
    EXPECT_EQ(blocks(print(1, 10)), expected);
}

TEST_F(StatsTest, TwoChargeStateElementsGiveNinePatternsEachPrintedOnce) {
    alloc(3, 2, 2);
    s->i_ewumlad[1] = 0;
    s->i_ewumlad[2] = 2;
    erwasum(Ray().d, 1, *s, 1);
    // electrons 1 then 2: index 1 -> 1 + 1 = 2 -> 2 + 3 * 1 + 1 = 6
    erwasum(Ray().d, 2, *s, 6);
    std::vector<std::tuple<int, std::string, long>> expected = {{1, "00", 1}};
    for (int a = 0; a < 3; ++a)
        for (int b = 0; b < 3; ++b)
            expected.emplace_back(2, "000" + std::to_string(a) + "0" + std::to_string(b),
                                  a == 1 && b == 2 ? 1 : 0);
    EXPECT_EQ(blocks(print(1, 10)), expected);
}

// The room set aside for a fragment's printout holds it at its longest:
// every pattern of every point holding rays, every number at its widest
// (a weight of 1e307 printed with %f has 308 digits). The bound counts the
// patterns a fragment of so many rays can fill, so that it stays near the
// printout it bounds.
TEST_F(StatsTest, TheBoundOfAPrintoutHoldsItAtItsLongest) {
    alloc(3, 2, 3);
    s->i_ewumlad[1] = 0;
    s->i_ewumlad[2] = 1;
    s->i_ewumlad[3] = 2;
    Ray widest;
    for (double& v : widest.d) v = -1.0e300;
    widest.set(P_W, 1.0e307);
    for (int point = 1; point <= 3; ++point)
        for (int pattern = 1; pattern <= s->i_chbnd; ++pattern)
            erwasum(widest.d, point, *s, pattern);
    const long long rays = 9; // as many as the last point has patterns
    const long long bound = erwaprn_bound(*s, names, rays);
    const std::string text = print(1, rays);
    EXPECT_EQ(blocks(text).size(), 1u + 3u + 9u);
    EXPECT_LE(static_cast<long long>(text.size()), bound);
    EXPECT_LT(bound, 3 * static_cast<long long>(text.size()));
    // one ray can fill one pattern at each point only
    EXPECT_LT(erwaprn_bound(*s, names, 1), bound / 2);
}

TEST_F(StatsTest, IndicesOutsideTheArraysAreNeverStored) {
    alloc(2, 1, 2); // patterns 1..2, points 1..2
    for (auto [point, pattern] : {std::pair{0, 1}, {3, 1}, {1, 0}, {1, 3}, {-5, -5}})
        erwasum(Ray().d, point, *s, pattern);
    EXPECT_EQ(s->l_outside, 5);
    for (const ErwaBlock& b : s->d_aver) EXPECT_EQ(b.i_number, 0);
    testing::internal::CaptureStdout();
    print(1, 10);
    EXPECT_NE(testing::internal::GetCapturedStdout().find("5 rays outside"), std::string::npos);
    erwa_clear(*s);
    EXPECT_EQ(s->l_outside, 0);
}

TEST_F(StatsTest, FragmentRateZeroPrintsZeroWeights) {
    alloc(1, 0, 1);
    frag.d_v_gs[1] = 0.3;
    frag.d_v_gs[3] = 0.0;
    erwasum(Ray().set(P_W, 0.0).d, 1, *s, 1);
    const std::string text = print(3, 10);
    EXPECT_NE(text.find(" wi: particles  =           0.000 (         0.000)\n"), std::string::npos)
        << text;
    EXPECT_NE(text.find("    tr: total =          0\n"), std::string::npos);
    EXPECT_EQ(text.find("nan"), std::string::npos);
    EXPECT_EQ(text.find("inf"), std::string::npos);
}

TEST_F(StatsTest, ClearingZeroesCountsAndSums) {
    alloc(2, 1, 2);
    erwasum(Ray().set(P_RANGE, 5.0).d, 2, *s, 2);
    erwa_clear(*s);
    for (const ErwaBlock& b : s->d_aver) {
        EXPECT_EQ(b.i_number, 0);
        for (const ErwaSums& c : b.d_aver) EXPECT_EQ(c.sum + c.sum2 + c.max + c.min, 0.0);
    }
    for (auto h : s->i_rnumber) EXPECT_EQ(h, 0);
}

s_table make_table(const std::vector<std::array<int, 2>>& user) {
    s_table t;
    t.i_tabsize = static_cast<int>(user.size()) + 2;
    t.i_tabdata.push_back({0, 0, 0});
    t.i_tabdata.push_back({0, 0, 7});
    t.i_tabdata.push_back({0, 0, 8});
    for (auto [point, code] : user) t.i_tabdata.push_back({0, point, code});
    return t;
}

TEST_F(StatsTest, TableCellsOfOnePattern) {
    alloc(1, 0, 2);
    s->d_sleng[2] = 30.0;
    const s_table tab = make_table({{1, 15},
                                    {2, 5},
                                    {2, 105},
                                    {2, 11},
                                    {2, 111},
                                    {1, 18},
                                    {2, 118},
                                    {2, 205},
                                    {1, 19},
                                    {2, 17},
                                    {3, 5}});
    for (int r = 0; r < 4; ++r) erwasum(Ray().d, 1, *s, 1);
    erwasum(Ray().set(P_E, 100.0).set(P_RANGE, 10.0).d, 2, *s, 1);
    erwasum(Ray().set(P_E, 102.0).set(P_RANGE, 14.0).d, 2, *s, 1);
    frag.d_v_gs[1] = 0.5;
    print(1, 8, &tab);
    ASSERT_EQ(table_lines.lines.size(), 1u);
    const ew& line = table_lines.lines[0];
    EXPECT_EQ(line.i_ew_result, 13);
    EXPECT_EQ(line.c_cpat, "");
    struct Cell {
        int row;
        double value, tr;
    };
    const double w2 = 1.0 / 8.0 * 0.5; // W/l_beam * r1 at point 2, weight 0.5 per ray
    for (Cell c :
         {Cell{1, 12.0, 0.25}, Cell{2, 6.0, 0.25}, Cell{3, 0.5, 0.5}, Cell{4, 101.0, 0.25},
          Cell{5, std::sqrt(2.0), 0.25}, Cell{6, 12.0, 0.25}, Cell{7, std::sqrt(8.0), 0.25},
          Cell{8, 0.125, 0.5}, Cell{9, w2 / std::sqrt(2.0), 0.25}, Cell{10, 0.0, 0.25},
          Cell{11, 0.0, 0.0}, Cell{12, 30.0, 0.25}, Cell{13, 0.0, 0.0}}) {
        EXPECT_DOUBLE_EQ(line.d_ew_result[c.row][1], c.value) << "row " << c.row;
        EXPECT_DOUBLE_EQ(line.d_ew_result[c.row][2], c.tr) << "row " << c.row;
    }
}

TEST_F(StatsTest, TableRowOfAnUntakenPatternKeepsTheEveryPointColumns) {
    alloc(2, 1, 2);
    s->i_ewumlad[2] = 1;
    const s_table tab = make_table({{2, 15}});
    erwasum(Ray().d, 1, *s, 1);
    erwasum(Ray().set(P_M, 11.0).d, 2, *s, 1);
    print(1, 4, &tab);
    ASSERT_EQ(table_lines.lines.size(), 2u);
    const ew& taken = table_lines.lines[0];
    const ew& untaken = table_lines.lines[1];
    EXPECT_EQ(taken.c_cpat, "0000");
    EXPECT_EQ(untaken.c_cpat, "0001");
    EXPECT_EQ(untaken.i_cpat, 4);
    EXPECT_DOUBLE_EQ(taken.d_ew_result[1][1], 11.0);
    EXPECT_DOUBLE_EQ(taken.d_ew_result[3][1], 0.25);
    EXPECT_DOUBLE_EQ(untaken.d_ew_result[1][1], 11.0); // left by the pattern before
    EXPECT_EQ(untaken.d_ew_result[3][1], 0.0);
    EXPECT_EQ(untaken.d_ew_result[3][2], 0.0);
}

TEST_F(StatsTest, NoRayAtTheFirstPointStoresAZeroRow) {
    alloc(1, 0, 1);
    const s_table tab = make_table({{1, 5}, {1, 15}});
    print(1, 4, &tab);
    ASSERT_EQ(table_lines.lines.size(), 1u);
    for (int i = 1; i <= 4; ++i) {
        EXPECT_EQ(table_lines.lines[0].d_ew_result[i][1], 0.0);
        EXPECT_EQ(table_lines.lines[0].d_ew_result[i][2], 0.0);
    }
}

TEST(Statistics, AllocationRefusesHugeSetUps) {
    Statistics s;
    testing::internal::CaptureStdout();
    EXPECT_EQ(erwa_alloc(s, 76, 9, 1), -18);
    EXPECT_EQ(erwa_alloc(s, 76, 3, 500), -18);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("error*main #4* allocation error d_aver"), std::string::npos) << out;
    EXPECT_TRUE(s.d_aver.empty());
    EXPECT_EQ(charge_path_bound(76, 9), 84590643846578176LL); // 76^9 needs 64 bits

    ASSERT_EQ(erwa_alloc(s, 3, 2, 4), 0);
    EXPECT_EQ(s.i_chbnd, 9);
    EXPECT_EQ(s.d_aver.size(), 10u * 5u);
    EXPECT_EQ(std::string(s.c_chargepat.data()), std::string(8, ' '));
    EXPECT_EQ(s.c_chargepat.size(), 10u);
}

} // namespace
