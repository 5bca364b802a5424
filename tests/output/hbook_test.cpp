#include "output/hbook.h"

#include "core/keltar.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

using namespace keltar;
namespace fs = std::filesystem;

namespace {

// --- a reader of the .hbk format, strict about its table of contents ------------------

struct Section {
    std::string kind, title;
    int id = 0;
    std::map<std::string, std::string> meta;
    std::vector<std::string> names;
    std::vector<std::vector<double>> rows;

    double at(size_t row, const std::string& column) const {
        for (size_t c = 0; c < names.size(); ++c)
            if (names[c] == column) return rows.at(row).at(c);
        ADD_FAILURE() << "no column " << column;
        return NAN;
    }
};

std::vector<std::string> words(const std::string& s) {
    std::istringstream in(s);
    std::vector<std::string> w;
    for (std::string x; in >> x;) w.push_back(x);
    return w;
}

// Parses the file through its table of contents and checks that every
// section's column-name line and rows stand where the contents say, that
// sections are separated by two blank lines, and that every row has one
// number per column.
std::vector<Section> read_hbk(const fs::path& p) {
    std::ifstream f(p);
    std::vector<std::string> lines;
    for (std::string l; std::getline(f, l);) lines.push_back(l);
    std::vector<Section> out;
    EXPECT_FALSE(lines.empty());
    if (lines.empty()) return out;
    EXPECT_EQ(lines[0], "# KELTAR-HBK 1");
    size_t n_sections = 0;
    for (const std::string& l : lines)
        if (l.rfind("# sections: ", 0) == 0) n_sections = std::stoul(l.substr(12));
    size_t toc_seen = 0;
    for (size_t i = 0; i < lines.size() && lines[i].rfind("#", 0) == 0; ++i) {
        if (lines[i].rfind("# toc: ", 0) != 0 ||
            lines[i] == "# toc: section kind id names_line rows title")
            continue;
        std::istringstream in(lines[i].substr(7));
        size_t number, names_line, rows;
        Section s;
        in >> number >> s.kind >> s.id >> names_line >> rows;
        std::getline(in, s.title);
        if (!s.title.empty()) s.title.erase(0, 1);
        EXPECT_EQ(number, toc_seen++);
        // metadata: comment lines back to "# section: n"
        size_t m = names_line - 2;
        while (m > 0 && lines[m].rfind("# section: ", 0) != 0) {
            const std::string& l = lines[m];
            const size_t colon = l.find(": ");
            if (colon != std::string::npos) s.meta[l.substr(2, colon - 2)] = l.substr(colon + 2);
            --m;
        }
        EXPECT_EQ(lines[m], "# section: " + std::to_string(number));
        if (number > 0) {
            EXPECT_EQ(lines.at(m - 1), "");
            EXPECT_EQ(lines.at(m - 2), "");
        }
        EXPECT_EQ(s.meta["kind"], s.kind);
        EXPECT_EQ(s.meta["id"], std::to_string(s.id));
        EXPECT_EQ(s.meta["title"], s.title);
        EXPECT_EQ(s.meta["rows"], std::to_string(rows));
        s.names = words(lines.at(names_line - 1));
        for (size_t r = 0; r < rows; ++r) {
            std::vector<double> row;
            for (const std::string& w : words(lines.at(names_line + r))) {
                char* end = nullptr;
                row.push_back(std::strtod(w.c_str(), &end));
                EXPECT_EQ(*end, '\0') << w;
            }
            EXPECT_EQ(row.size(), s.names.size()) << "row " << r;
            s.rows.push_back(row);
        }
        const size_t after = names_line + rows;
        if (after < lines.size())
            EXPECT_EQ(lines[after], "");
        else
            EXPECT_EQ(number + 1, n_sections);
        out.push_back(s);
    }
    EXPECT_EQ(out.size(), n_sections);
    return out;
}

std::string slurp(const fs::path& p) {
    std::ifstream f(p);
    return std::string(std::istreambuf_iterator<char>(f), {});
}

class Hbook : public ::testing::Test {
  protected:
    fs::path dir;
    std::string stem;

    void SetUp() override {
        initialize_root();
        std::string t = (fs::temp_directory_path() / "hbook_test_XXXXXX").string();
        ASSERT_NE(mkdtemp(t.data()), nullptr);
        dir = t;
        stem = (dir / "run7").string();
    }
    void TearDown() override {
        close_root();
        fs::remove_all(dir);
    }
    fs::path file() const { return stem + ".hbk"; }
    std::vector<Section> close_and_read() {
        close_root();
        return read_hbk(file());
    }
};

// --- file lifecycle ------------------------------------------------------------------------

TEST_F(Hbook, OpenTwiceCloseTwiceAndUnwritablePath) {
    initialize_root();
    EXPECT_EQ(run.keltar_mode, 1);
    ASSERT_EQ(open_root(stem.c_str()), 0);
    EXPECT_EQ(root_used, 1);
    EXPECT_TRUE(fs::exists(file()));

    testing::internal::CaptureStdout();
    EXPECT_EQ(open_root((dir / "other").string().c_str()), 1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "OPEN_HBOOK:error, hbook file is already opened\n");
    EXPECT_FALSE(fs::exists(dir / "other.hbk"));
    EXPECT_EQ(root_used, 1);

    EXPECT_TRUE(close_and_read().empty());
    EXPECT_EQ(root_used, 0);
    const std::string written = slurp(file());
    close_root(); // nothing open: only the flag
    EXPECT_EQ(root_used, 0);
    EXPECT_EQ(slurp(file()), written);
    EXPECT_EQ(written.rfind("# KELTAR-HBK 1\n", 0), 0u);

    const std::string bad = (dir / "no" / "such" / "dir").string();
    testing::internal::CaptureStdout();
    EXPECT_EQ(open_root(bad.c_str()), -1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "cannot open hbook file: " + bad + ".hbk\n");
    EXPECT_EQ(root_used, 0);
}

// Bookings made after begin_root land in the file create_root_file makes;
// until then the file is not touched, and a session closed before it is
// made writes nothing.
TEST_F(Hbook, FileMadeOnlyWhenCreatedAfterTheBookings) {
    const std::string earlier = "an earlier run's histograms\n";
    std::ofstream(file()) << earlier;
    ASSERT_EQ(begin_root(stem.c_str()), 0);
    mhbook1(1, "kept", 4, 0.0, 1.0);
    mhf1(1, 0.3, 1.0);
    close_root();
    EXPECT_EQ(root_used, 0);
    EXPECT_EQ(slurp(file()), earlier);

    ASSERT_EQ(begin_root(stem.c_str()), 0);
    mhbook1(2, "made", 4, 0.0, 1.0);
    EXPECT_EQ(slurp(file()), earlier);
    ASSERT_EQ(create_root_file(), 0);
    mhf1(2, 0.3, 1.0);
    const auto sections = close_and_read();
    ASSERT_EQ(sections.size(), 1u);
    EXPECT_EQ(sections[0].id, 2);
    EXPECT_EQ(sections[0].at(2, "content"), 1.0);

    const std::string bad = (dir / "no" / "such" / "dir").string();
    ASSERT_EQ(begin_root(bad.c_str()), 0);
    testing::internal::CaptureStdout();
    EXPECT_EQ(create_root_file(), -1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "cannot open hbook file: " + bad + ".hbk\n");
    EXPECT_EQ(root_used, 0);
}

TEST_F(Hbook, BookingWithoutFileIsReportedAndFillsAreHarmless) {
    testing::internal::CaptureStdout();
    mhbook1(101, "1:X", 10, 0, 1);
    mhbook2(102, "2:X*A", 10, 0, 1, 10, 0, 1);
    EXPECT_EQ(open_root_tree(), -1);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out, "OPEN_HBOOK1:error, hbook file was not opened\n"
                   "OPEN_HBOOK2:error, hbook file was not opened\n"
                   "OPEN_CWNTUPLE:error, hbook file was not opened\n");
    float row[15] = {};
    mhf1(101, 0.5, 1);
    mhf2(102, 0.5, 0.5, 1);
    write_root_ntuple(1, row);
    write_root_tree();

    ASSERT_EQ(open_root(stem.c_str()), 0);
    mhf1(101, 0.5, 1); // unknown id in an open file
    EXPECT_TRUE(close_and_read().empty());
}

// --- histograms --------------------------------------------------------------------------

TEST_F(Hbook, OneDimensionalBinsUnderflowOverflowAndNonNumbers) {
    ASSERT_EQ(open_root(stem.c_str()), 0);
    mhbook1(101, "1:X", 10, 0.0, 1.0);
    struct Fill {
        double x, w;
        int bin; // -1: binned nowhere
    };
    const Fill fills[] = {
        {-0.5, 1, 0},   {-INFINITY, 2, 0}, {0.0, 1, 1},    {0.05, 0.5, 1},    {0.1, 1, 2},
        {0.999, 3, 10}, {1.0, 1, 11},      {1e300, 1, 11}, {INFINITY, 1, 11}, {NAN, 7, -1},
    };
    std::vector<double> sumw(12, 0.0), sumw2(12, 0.0);
    for (const Fill& f : fills) {
        mhf1(101, f.x, f.w);
        if (f.bin >= 0) {
            sumw[f.bin] += f.w;
            sumw2[f.bin] += f.w * f.w;
        }
    }
    mhf2(101, 0.5, 0.5, 100); // wrong dimension: ignored
    mhf1(999, 0.5, 100);      // unknown id: ignored

    const auto s = close_and_read();
    ASSERT_EQ(s.size(), 1u);
    EXPECT_EQ(s[0].kind, "h1");
    EXPECT_EQ(s[0].id, 101);
    EXPECT_EQ(s[0].title, "1:X");
    EXPECT_EQ(s[0].meta.at("bins"), "10");
    EXPECT_EQ(s[0].meta.at("xmin"), "0");
    EXPECT_EQ(s[0].meta.at("xmax"), "1");
    EXPECT_EQ(s[0].meta.at("entries"), "10");
    EXPECT_EQ(s[0].meta.at("nan_entries"), "1");
    ASSERT_EQ(s[0].rows.size(), 12u);
    for (size_t b = 0; b < 12; ++b) {
        EXPECT_EQ(s[0].at(b, "bin"), double(b));
        EXPECT_EQ(s[0].at(b, "content"), sumw[b]) << b;
        EXPECT_EQ(s[0].at(b, "sumw2"), sumw2[b]) << b;
    }
    EXPECT_EQ(s[0].at(0, "x_low"), -INFINITY);
    EXPECT_EQ(s[0].at(0, "x_high"), 0.0);
    EXPECT_EQ(static_cast<float>(s[0].at(2, "x_low")), 0.1f);
    EXPECT_EQ(s[0].at(11, "x_low"), 1.0);
    EXPECT_EQ(s[0].at(11, "x_high"), INFINITY);
    // edges are written in their shortest form
    EXPECT_NE(slurp(file()).find("\n2 0.1 0.2 1 1\n"), std::string::npos);
}

TEST_F(Hbook, ValuesAtWrittenEdgesFallIntoTheUpperBin) {
    ASSERT_EQ(open_root(stem.c_str()), 0);
    mhbook1(101, "edges", 7, -1.3, 2.9);
    close_root();
    // read the written edges back and fill exactly on them
    const auto booked = read_hbk(file());
    ASSERT_EQ(booked.size(), 1u);
    ASSERT_EQ(open_root(stem.c_str()), 0);
    mhbook1(101, "edges", 7, -1.3, 2.9);
    for (size_t b = 1; b <= 7; ++b) mhf1(101, booked[0].at(b, "x_low"), 1.0);
    const auto s = close_and_read();
    for (size_t b = 1; b <= 7; ++b) EXPECT_EQ(s[0].at(b, "content"), 1.0) << b;
}

TEST_F(Hbook, TwoDimensionalCells) {
    ASSERT_EQ(open_root(stem.c_str()), 0);
    mhbook2(102, "2:X*A", 2, 0.0, 2.0, 3, 0.0, 3.0);
    mhf2(102, 0.5, 2.5, 1.0);  // ix 1, iy 3
    mhf2(102, 1.5, 0.5, 2.0);  // ix 2, iy 1
    mhf2(102, -1.0, 9.0, 4.0); // ix 0, iy 4
    mhf2(102, 0.5, NAN, 8.0);  // nowhere
    mhf1(102, 0.5, 16.0);      // wrong dimension: ignored
    const auto s = close_and_read();
    ASSERT_EQ(s.size(), 1u);
    EXPECT_EQ(s[0].kind, "h2");
    EXPECT_EQ(s[0].meta.at("entries"), "4");
    EXPECT_EQ(s[0].meta.at("nan_entries"), "1");
    ASSERT_EQ(s[0].rows.size(), 4u * 5u);
    std::map<std::pair<int, int>, double> content;
    for (size_t r = 0; r < s[0].rows.size(); ++r) {
        const int ix = static_cast<int>(s[0].at(r, "ix")), iy = static_cast<int>(s[0].at(r, "iy"));
        EXPECT_EQ(r, static_cast<size_t>(iy * 4 + ix)); // iy outer, ix inner
        if (ix >= 1 && ix <= 2) {
            EXPECT_EQ(s[0].at(r, "x_low"), ix - 1.0);
        }
        if (iy >= 1 && iy <= 3) {
            EXPECT_EQ(s[0].at(r, "y_high"), double(iy));
        }
        if (s[0].at(r, "content") != 0) content[{ix, iy}] = s[0].at(r, "content");
    }
    const std::map<std::pair<int, int>, double> expected = {
        {{1, 3}, 1.0}, {{2, 1}, 2.0}, {{0, 4}, 4.0}};
    EXPECT_EQ(content, expected);
}

TEST_F(Hbook, RefusedBookingsLeaveNoHistogram) {
    ASSERT_EQ(open_root(stem.c_str()), 0);
    mhbook1(101, "first", 4, 0, 1);
    testing::internal::CaptureStdout();
    mhbook1(101, "again", 8, 0, 1);                   // id in use: the first stays
    mhbook1(103, "no bins", 0, 0, 1);                 //
    mhbook1(104, "empty", 10, 1, 1);                  //
    mhbook1(105, "nan", 10, NAN, 1);                  //
    mhbook1(106, "float overflow", 10, 0, 1e300);     //
    mhbook2(107, "huge", 100000, 0, 1, 100000, 0, 1); // more cells than the layer holds
    mhbook2(108, "negative", 10, 0, 1, -5, 0, 1);     //
    // refused before anything is allocated: the edges alone would take 8 GB
    mhbook1(109, "enormous", 2000000000, 0, 1);
    mhbook2(110, "enormous", 2000000000, 0, 1, 1, 0, 1);
    EXPECT_EQ(open_root_ntuple(101, "clash"), -1); //
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("OPEN_HBOOK1:error, id 101 is already booked"), std::string::npos) << out;
    EXPECT_NE(out.find("OPEN_HBOOK2:error, histogram 107 not booked: too many bins"),
              std::string::npos)
        << out;
    for (int id : {109, 110})
        EXPECT_NE(out.find("histogram " + std::to_string(id) + " not booked: too many bins"),
                  std::string::npos)
            << out;
    for (int id = 103; id <= 110; ++id) {
        mhf1(id, 0.5, 1);
        mhf2(id, 0.5, 0.5, 1);
    }
    mhf1(101, 0.5, 1);
    const auto s = close_and_read();
    ASSERT_EQ(s.size(), 1u);
    EXPECT_EQ(s[0].title, "first");
    EXPECT_EQ(s[0].rows.size(), 6u);
    EXPECT_EQ(s[0].at(3, "content"), 1.0);
}

// --- ntuples -------------------------------------------------------------------------------

TEST_F(Hbook, RowWiseNtuplesAreStreamedAndCopiedAtClose) {
    ASSERT_EQ(open_root(stem.c_str()), 0);
    ASSERT_EQ(open_root_ntuple(1, "Save 1"), 0);
    mhbook1(101, "1:X", 2, 0, 1);
    ASSERT_EQ(open_root_ntuple(2, "Save 2"), 0);
    // nothing but the .hbk file in the directory: the row files are unlinked
    size_t entries = 0;
    for (const auto& e : fs::directory_iterator(dir)) {
        ++entries;
        EXPECT_EQ(e.path(), file());
    }
    EXPECT_EQ(entries, 1u);

    const int n = 10000; // more than one read-back chunk
    float row[15];
    for (int r = 0; r < n; ++r) {
        for (int k = 0; k < 15; ++k) row[k] = static_cast<float>(r) * 0.001f + k / 3.0f;
        write_root_ntuple(1, row);
        if (r % 1000 == 0) write_root_ntuple(2, row);
        write_root_ntuple(3, row); // not booked
    }
    row[0] = NAN;
    row[1] = -INFINITY;
    write_root_ntuple(2, row);

    const auto s = close_and_read();
    ASSERT_EQ(s.size(), 3u);
    EXPECT_EQ(s[0].kind, "ntuple");
    EXPECT_EQ(s[0].title, "Save 1");
    EXPECT_EQ(s[1].kind, "h1");
    EXPECT_EQ(s[2].title, "Save 2");
    const std::vector<std::string> tags = {"X",     "A",    "Y",  "B",        "energy",
                                           "time",  "mass", "z",  "electron", "nf_nsf",
                                           "range", "tof",  "dE", "brho",     "weight"};
    EXPECT_EQ(s[0].names, tags);
    ASSERT_EQ(s[0].rows.size(), static_cast<size_t>(n));
    ASSERT_EQ(s[2].rows.size(), 11u);
    for (int r : {0, 4095, 4096, 9999})
        for (int k = 0; k < 15; ++k)
            EXPECT_EQ(static_cast<float>(s[0].rows[r][k]),
                      static_cast<float>(r) * 0.001f + k / 3.0f);
    EXPECT_TRUE(std::isnan(s[2].rows[10][0]));
    EXPECT_EQ(s[2].rows[10][1], -INFINITY);
    EXPECT_EQ(fs::directory_iterator(dir)->path(), file());
}

TEST_F(Hbook, ColumnWiseNtupleOneRowPerSavePoint) {
    ASSERT_EQ(open_root(stem.c_str()), 0);
    ASSERT_EQ(open_root_tree(), 0);
    EXPECT_EQ(open_root_tree(), 0); // booked once only

    double v[N_PARTICLE];
    for (int k = 0; k < N_PARTICLE; ++k) v[k] = k + 0.5;

    // event 1: two save points
    cwn_clear();
    ASSERT_EQ(cwn_add_save_point(v, 3.25, 0.125), 0);
    v[P_X] = -2.0;
    ASSERT_EQ(cwn_add_save_point(v, 4.0, 0.25), 0);
    n_teilchen.range = 12.5f;
    n_teilchen.fragmentation_position = 3.0f;
    write_root_tree();
    // event 2: no save point
    cwn_clear();
    write_root_tree();
    // a full record refuses a 16th save point and is written whole
    cwn_clear();
    for (int i = 0; i < 15; ++i) ASSERT_EQ(cwn_add_save_point(v, i, 1.0), 0);
    EXPECT_EQ(cwn_add_save_point(v, 99, 1.0), -1);
    EXPECT_EQ(n_teilchen.record_length, 15);
    write_root_tree();
    // records that could not come from cwn_add_save_point are refused
    n_teilchen.record_length = 16;
    write_root_tree();
    n_teilchen.record_length = -1;
    write_root_tree();

    testing::internal::CaptureStdout();
    const auto s = close_and_read();
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "CLOSE_HBOOK:warning, 2 events with more than 15 save points were not written\n");
    ASSERT_EQ(s.size(), 1u);
    EXPECT_EQ(s[0].kind, "cwntuple");
    EXPECT_EQ(s[0].id, 1);
    EXPECT_EQ(s[0].title, "SAVE");
    EXPECT_EQ(s[0].meta.at("block"), "TEILCHEN");
    EXPECT_EQ(s[0].meta.at("description"),
              "N[0,15]:I,X(N):R,A(N):R,Y(N):R,B(N):R,ENERGY(N):R,TIME(N):R,MASS(N):R,Z(N):R,"
              "ELNUM(N):R,TOF(N):R,DE(N):R,BRHO(N):R,WEIGHT(N):R,RANGE:R,tpos:R");
    EXPECT_EQ(s[0].meta.at("events"), "3");
    EXPECT_EQ(s[0].meta.at("refused_events"), "2");
    ASSERT_EQ(s[0].rows.size(), 2u + 1u + 15u);

    EXPECT_EQ(s[0].at(0, "event"), 1.0);
    EXPECT_EQ(s[0].at(0, "N"), 2.0);
    EXPECT_EQ(s[0].at(0, "k"), 1.0);
    EXPECT_EQ(s[0].at(0, "X"), 1.5);
    EXPECT_EQ(s[0].at(1, "X"), -2.0);
    EXPECT_EQ(s[0].at(0, "ELNUM"), 9.5);
    EXPECT_EQ(s[0].at(0, "TOF"), 12.5);
    EXPECT_EQ(s[0].at(0, "DE"), 13.5);
    EXPECT_EQ(s[0].at(1, "BRHO"), 4.0);
    EXPECT_EQ(s[0].at(1, "WEIGHT"), 0.25);
    EXPECT_EQ(s[0].at(1, "RANGE"), 12.5);
    EXPECT_EQ(s[0].at(1, "tpos"), 3.0);

    EXPECT_EQ(s[0].at(2, "event"), 2.0);
    EXPECT_EQ(s[0].at(2, "N"), 0.0);
    EXPECT_EQ(s[0].at(2, "k"), 0.0);
    EXPECT_TRUE(std::isnan(s[0].at(2, "X")));
    EXPECT_EQ(s[0].at(2, "RANGE"), -1000.0);

    EXPECT_EQ(s[0].at(17, "event"), 3.0);
    EXPECT_EQ(s[0].at(17, "k"), 15.0);
    EXPECT_EQ(s[0].at(17, "BRHO"), 14.0);
}

TEST_F(Hbook, ColumnWiseNtupleNeedsItsId) {
    ASSERT_EQ(open_root(stem.c_str()), 0);
    ASSERT_EQ(open_root_ntuple(1, "Save 1"), 0);
    testing::internal::CaptureStdout();
    EXPECT_EQ(open_root_tree(), -1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "OPEN_CWNTUPLE:error, id 1 is already booked\n");
    n_teilchen.record_length = 1;
    write_root_tree();
    const auto s = close_and_read();
    ASSERT_EQ(s.size(), 1u);
    EXPECT_EQ(s[0].kind, "ntuple");
    EXPECT_TRUE(s[0].rows.empty());
}

// --- the end of the process ------------------------------------------------------------------

TEST_F(Hbook, FatalExitCompletesTheOpenFile) {
    const auto run_and_abort = [this] {
        open_root(stem.c_str());
        mhbook1(101, "1:X", 2, 0, 1);
        mhf1(101, 0.25, 2.0);
        open_root_ntuple(1, "Save 1");
        const float row[15] = {1, 2, 3};
        write_root_ntuple(1, row);
        keltar_abort(-36);
    };
    EXPECT_EXIT(run_and_abort(), testing::ExitedWithCode(static_cast<unsigned char>(-36)), "");
    const auto s = read_hbk(file());
    ASSERT_EQ(s.size(), 2u);
    EXPECT_EQ(s[0].at(1, "content"), 2.0);
    ASSERT_EQ(s[1].rows.size(), 1u);
    EXPECT_EQ(s[1].rows[0][2], 3.0);
}

} // namespace
