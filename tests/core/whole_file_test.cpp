// The whole-file reader tells a file that cannot be opened from one that
// opened but cannot be read whole, and says which.
#include "core/whole_file.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace keltar;

namespace {

class WholeFile : public ::testing::Test {
  protected:
    fs::path dir;
    void SetUp() override {
        std::string tmpl = (fs::temp_directory_path() / "keltar-whole-XXXXXX").string();
        ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
        dir = tmpl;
    }
    void TearDown() override { fs::remove_all(dir); }
    fs::path write(const std::string& name, const std::string& text) {
        std::ofstream(dir / name, std::ios::binary) << text;
        return dir / name;
    }
};

TEST_F(WholeFile, EachFailureIsNamed) {
    fs::create_directory(dir / "sub");
    write("empty", "");
    write("eleven", "eleven byte");
    write("ten", "ten bytes.");
    struct Case {
        const char* name;
        FileRead status;
        const char* why;
    } cases[] = {
        {"missing", FileRead::cannot_open, "cannot be opened: No such file or directory"},
        {"sub", FileRead::unreadable, "is a directory"},
        {"empty", FileRead::unreadable, "is empty"},
        {"eleven", FileRead::unreadable, "is larger than 10 bytes"},
        {"ten", FileRead::read, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string text = "old", why;
        EXPECT_EQ(read_whole_file((dir / c.name).string(), text, &why, 10), c.status);
        EXPECT_EQ(why, c.why);
        EXPECT_EQ(text, c.status == FileRead::read ? "ten bytes." : "");
    }
    EXPECT_EQ(size_phrase(WHOLE_FILE_LIMIT), "64 MB");
}

// A stream's size is unknown beforehand: the limit holds while reading, and
// a stream that yields nothing is empty too.
TEST_F(WholeFile, StreamsKeepTheLimitWhileReading) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    ASSERT_EQ(::write(fds[1], "0123456789ab", 12), 12);
    close(fds[1]);
    FILE* fp = fdopen(fds[0], "r");
    std::string text = "kept:", why;
    EXPECT_FALSE(read_whole_stream(fp, text, &why, 10));
    EXPECT_EQ(why, "is larger than 10 bytes");
    fclose(fp);

    ASSERT_EQ(pipe(fds), 0);
    close(fds[1]);
    const std::string path = "/dev/fd/" + std::to_string(fds[0]);
    std::string empty;
    EXPECT_EQ(read_whole_file(path, empty, &why), FileRead::unreadable);
    EXPECT_EQ(why, "is empty");
    close(fds[0]);
}

} // namespace
