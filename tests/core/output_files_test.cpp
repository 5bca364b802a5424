// The files a run makes and removes before its first ray: an earlier file
// that a child writes the successor of stays whole beside it, files set
// aside come back whole when the run is refused, and only the very files
// the run made are removed.
#include "core/output_files.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using namespace keltar;

class OutputFiles : public ::testing::Test {
  protected:
    fs::path dir;
    void SetUp() override {
        remove_made_outputs();
        dir = fs::temp_directory_path() / ("keltar_output_files_" + std::to_string(getpid()));
        fs::remove_all(dir);
        fs::create_directories(dir / "data");
    }
    void TearDown() override {
        remove_made_outputs();
        fs::remove_all(dir);
    }
    std::string at(const std::string& name) const { return (dir / name).string(); }
    void put(const std::string& name, const std::string& text) const {
        std::ofstream(dir / name) << text;
    }
    std::string text(const std::string& name) const {
        std::ifstream in(dir / name);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }
};

// The successor of an earlier file stands in the directory of the file a
// link leads to, with its mode, and is the run's own: removed with the
// other files the run made when it ends before its first ray.
TEST_F(OutputFiles, AStagedSuccessorStandsBesideTheEarlierFile) {
    put("data/run.asc.gz", "earlier");
    ::chmod(at("data/run.asc.gz").c_str(), 0640);
    fs::create_symlink("data/run.asc.gz", dir / "run.asc.gz");
    std::string staged, target;
    const int fd = stage_beside(at("run.asc.gz"), &staged, &target);
    ASSERT_GE(fd, 0) << std::strerror(errno);
    ::close(fd);
    EXPECT_EQ(fs::path(staged).parent_path(), fs::path(target).parent_path());
    EXPECT_TRUE(fs::equivalent(target, dir / "data/run.asc.gz"));
    struct stat st;
    ASSERT_EQ(::stat(staged.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(text("data/run.asc.gz"), "earlier");
    remove_made_outputs();
    EXPECT_FALSE(fs::exists(staged));
    EXPECT_EQ(text("data/run.asc.gz"), "earlier");
}

// A file the run made and another program has replaced since under its
// name is not the run's: it stays; the run's other files go.
TEST_F(OutputFiles, OnlyTheVeryFilesTheRunMadeAreRemoved) {
    PreparedOutput out, tab;
    ASSERT_EQ(prepare_output(at("run.out"), false, &out), "");
    ASSERT_EQ(prepare_output(at("run.tab"), false, &tab), "");
    EXPECT_TRUE(out.made && tab.made);
    put("other", "another program's");
    fs::rename(dir / "other", dir / "run.out");
    remove_made_outputs();
    EXPECT_EQ(text("run.out"), "another program's");
    EXPECT_FALSE(fs::exists(dir / "run.tab"));
}

// Files set aside come back under their names when the run is refused, and
// are gone once it goes on; one that cannot be set aside says why.
TEST_F(OutputFiles, FilesSetAsideComeBackWhole) {
    put("run.tab", "earlier table");
    put("run.coll", "earlier counts");
    SetAside aside;
    ASSERT_EQ(set_aside(at("run.tab"), aside), "");
    ASSERT_EQ(set_aside(at("run.coll"), aside), "");
    EXPECT_FALSE(fs::exists(dir / "run.tab"));
    EXPECT_EQ(set_aside(at("none"), aside), std::strerror(ENOENT));
    restore_set_aside(aside);
    EXPECT_EQ(text("run.tab"), "earlier table");
    EXPECT_EQ(text("run.coll"), "earlier counts");

    ASSERT_EQ(set_aside(at("run.tab"), aside), "");
    drop_set_aside(aside);
    EXPECT_FALSE(fs::exists(dir / "run.tab"));
    // nothing is left behind under a hidden name
    for (const auto& e : fs::directory_iterator(dir))
        EXPECT_NE(e.path().filename().string().rfind(".keltar-", 0), 0u) << e.path();
}

} // namespace
