// Child processes behind a pipe: a stop signal to the program's process
// group must not end gzip or gunzip before the program has closed their
// pipe; a relayed child's output reaches its file only once opened, and a
// child that has ended is seen without being waited for.
#include "util/child_process.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/wait.h>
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

std::string text_of(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

const char* const CAT[] = {"cat", nullptr};

// Nothing of the child's output reaches the file before the relay is
// opened, everything after, the close included.
TEST(ChildProcess, ARelayedChildWritesItsFileOnlyOnceOpened) {
    const std::string path = temp_name();
    std::ofstream(path) << "earlier";
    const int fd = open(path.c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    ChildPipe cat;
    ASSERT_TRUE(keltar::child_spawn_relayed_writer(CAT, fd, cat));
    std::fputs("first\n", cat.fp);
    std::fflush(cat.fp);
    EXPECT_EQ(text_of(path), "earlier");
    ASSERT_EQ(ftruncate(fd, 0), 0);
    close(fd);
    keltar::child_relay_open(cat);
    std::fputs("second\n", cat.fp);
    EXPECT_EQ(keltar::child_close(cat), 0);
    EXPECT_EQ(text_of(path), "first\nsecond\n");
    std::remove(path.c_str());
}

// A write into the file that fails is a failed write through the stream,
// with its errno, and a failed close.
TEST(ChildProcess, ARelayedChildsFullFileFailsTheWrites) {
    const int fd = open("/dev/full", O_WRONLY | O_CLOEXEC);
    if (fd < 0) GTEST_SKIP() << "no /dev/full";
    ChildPipe cat;
    ASSERT_TRUE(keltar::child_spawn_relayed_writer(CAT, fd, cat));
    close(fd);
    keltar::child_relay_open(cat);
    // more than the two pipes hold: the relay has to move some of it
    const std::string chunk(4096, 'x');
    int err = 0;
    for (int i = 0; i < 1024 && err == 0; ++i)
        if (std::fwrite(chunk.data(), 1, chunk.size(), cat.fp) != chunk.size()) err = errno;
    if (err == 0 && std::fflush(cat.fp) != 0) err = errno;
    EXPECT_EQ(err, ENOSPC);
    EXPECT_NE(keltar::child_close(cat), 0);
}

// A child that has ended is seen so, with its status, and is still there
// for child_close to wait for.
TEST(ChildProcess, AChildThatHasEndedIsSeenWithoutWaitingForIt) {
    const char* const false_argv[] = {"false", nullptr};
    const int fd = open("/dev/null", O_WRONLY | O_CLOEXEC);
    ChildPipe child;
    ASSERT_TRUE(keltar::child_spawn_writer(false_argv, fd, child));
    close(fd);
    siginfo_t info{};
    ASSERT_EQ(waitid(P_PID, id_t(child.pid), &info, WEXITED | WNOWAIT), 0);
    int status = 0, sig = 0;
    EXPECT_TRUE(keltar::child_has_ended(child, &status, &sig));
    EXPECT_EQ(status, 1);
    EXPECT_EQ(keltar::child_close(child), 1);

    ChildPipe cat;
    const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
    ASSERT_TRUE(keltar::child_spawn_writer(CAT, null, cat));
    close(null);
    EXPECT_FALSE(keltar::child_has_ended(cat, &status, &sig));
    EXPECT_EQ(keltar::child_close(cat), 0);
}

} // namespace
