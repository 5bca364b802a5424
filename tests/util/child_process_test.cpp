// Child processes behind a pipe: a stop signal to the program's process
// group must not end gzip or gunzip before the program has closed their pipe.
#include "util/child_process.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace {

using keltar::ChildPipe;

std::string temp_name() {
    char name[] = "/tmp/keltar-child-XXXXXX";
    const int fd = mkstemp(name);
    if (fd >= 0) close(fd);
    return name;
}

TEST(ChildProcess, StopSignalsLeaveGzipAndGunzipToTheEndOfTheirInput) {
    const std::string path = temp_name();
    ChildPipe gz;
    ASSERT_TRUE(keltar::gzip_open(path, gz));
    ASSERT_GE(std::fputs("first record\n", gz.fp), 0);
    std::fflush(gz.fp);
    kill(gz.pid, SIGINT);
    kill(gz.pid, SIGTERM);
    std::fputs("second record\n", gz.fp);
    EXPECT_EQ(keltar::child_close(gz), 0); // gzip ended by itself, at the end of its input

    ChildPipe gunzip;
    ASSERT_TRUE(keltar::gunzip_open(path, gunzip));
    kill(gunzip.pid, SIGINT);
    kill(gunzip.pid, SIGTERM);
    std::string text;
    char buf[256];
    for (size_t n; (n = std::fread(buf, 1, sizeof buf, gunzip.fp)) > 0;) text.append(buf, n);
    EXPECT_EQ(keltar::child_close(gunzip), 0);
    EXPECT_EQ(text, "first record\nsecond record\n");
    std::remove(path.c_str());
}

} // namespace
