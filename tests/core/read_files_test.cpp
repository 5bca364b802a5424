// The list of files a run reads: found again under every other name of a
// file (symbolic or hard link), never under the name of another file.
#include "core/read_files.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using namespace keltar;

class ReadFiles : public ::testing::Test {
  protected:
    fs::path dir;
    void SetUp() override {
        clear_read_files();
        dir = fs::temp_directory_path() / ("keltar_read_files_" + std::to_string(getpid()));
        fs::remove_all(dir);
        fs::create_directories(dir);
        for (const char* name : {"table", "other"}) std::ofstream(dir / name) << name;
    }
    void TearDown() override {
        clear_read_files();
        fs::remove_all(dir);
    }
    std::string at(const char* name) const { return (dir / name).string(); }
};

TEST_F(ReadFiles, AFileIsFoundUnderEveryNameOfIt) {
    note_read_file(at("table"), "mass table");
    fs::create_symlink(dir / "table", dir / "link");
    fs::create_hard_link(dir / "table", dir / "hard");
    for (const char* name : {"table", "link", "hard"}) {
        SCOPED_TRACE(name);
        const ReadFile* f = find_read_file(at(name));
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(f->path, at("table"));
        EXPECT_STREQ(f->what, "mass table");
    }
    EXPECT_EQ(find_read_file(at("other")), nullptr);
    EXPECT_EQ(find_read_file(at("missing")), nullptr);
}

// A file noted twice keeps the name and kind it was first noted with; a
// name that is no file is passed over, also when the file comes later.
TEST_F(ReadFiles, FirstNoteWinsAndMissingFilesAreNotNoted) {
    note_read_file(at("table"), "input file");
    note_read_file(at("table"), "matrix file");
    note_read_file(at("missing"), "matrix file");
    std::ofstream(dir / "missing") << "made later";
    EXPECT_STREQ(find_read_file(at("table"))->what, "input file");
    EXPECT_EQ(find_read_file(at("missing")), nullptr);
    clear_read_files();
    EXPECT_EQ(find_read_file(at("table")), nullptr);
}

} // namespace
